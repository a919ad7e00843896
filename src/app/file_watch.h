#pragma once
// Watching the open files on disk. The watcher keeps the stamp last seen of
// every file open in an editing window, named by its key (the final path its
// buffer resolved); its task compares them with the disk once per interval,
// notes which files differ and wakes the loop, which then acts on those
// files alone. Only stamps are read (status, never contents), and they are
// read on the task with the lock released, so the loop never waits for the
// disk and a pass costs nothing for files that did not change. While no task
// runs (the App driven pass by pass), taking the changes looks at the files
// there and then instead.
//
// Apart from what it last saw, the watcher keeps the stamp each file had
// when its buffer last read or saved it: a buffer with unsaved changes whose
// file has since been changed by another program must not be saved over it
// quietly, and the last-seen stamp cannot tell, since it is updated as soon
// as the change is seen.
//
// A file is also watched by the path its buffer opened it by: when a link
// along that path is pointed elsewhere, the path names another file, which
// counts as a change on disk (the loop follows it or leaves the buffer
// alone, as for any change); the task finds it by following the path again
// on each look.
//
// One file beside the open ones is watched the same way: the project's tools
// file, whose place follows the working directory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/timer.h"

namespace app {

// What is known of a file on disk to notice that it changed: equal stamps
// mean the file is taken as unchanged.
struct fileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t modTime = 0;  // nanoseconds since the epoch
  friend bool operator==(const fileStamp&, const fileStamp&) = default;
};
// The stamp of path; the empty stamp when it cannot be examined.
fileStamp stampOf(const std::string& path);

class FileWatcher {
 public:
  // wake is called on the watcher task when it has found a change.
  explicit FileWatcher(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~FileWatcher() { Stop(); }
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts the watcher task, which looks every interval; Stop ends it.
  void Start(std::chrono::steady_clock::duration interval);
  void Stop();

  // --- the main loop's side; a file is named by its key ---
  // Records the file's stamp as it is now: as last seen, and as the one its
  // buffer read or saved; path is the buffer's own, which names the file.
  // A change found before is forgotten when this is what it found (the
  // loop's own save).
  void Record(const std::string& key, const std::string& path);
  // Takes the file the path names and its stamp as they are now as seen,
  // its buffer keeping what it read: a change found before is forgotten.
  void Seen(const std::string& key);
  // The file is no longer open.
  void Forget(const std::string& key);
  // The files whose stamp, or the file their path names, differs from the
  // one last seen, each named once per change; what was found is what is
  // last seen from then on.
  std::vector<std::string> TakeChanged();
  // The file the key's path names now, its links followed there and then:
  // the key itself unless a link along the path has been pointed elsewhere
  // (or for a file not watched).
  std::string Target(const std::string& key) const;
  // The path names another file than the one its buffer last read or
  // saved, or that file's stamp on disk differs from the one recorded then.
  bool ChangedSinceRead(const std::string& key) const;
  // The stamps last seen (tests).
  std::map<std::string, fileStamp> Stamps() const;

  // --- the tools file ---
  // Where the file is, asked each time it is looked at (on the task); its
  // stamp now is the one it was last seen with.
  void WatchTools(std::function<std::string()> where);
  // Whether the tools file has changed since this was last true.
  bool TakeToolsChanged();
  // Looks at the tools file now rather than on the task's next tick: a key
  // that may open the menu bar meets the file as it is, even one created a
  // moment before.
  void LookAtToolsNow() { lookTools(); }

 private:
  // The task's look, and the one taking the changes makes without a task:
  // the stamps read with the lock released, the changes noted under it.
  // Whether anything new was found.
  bool look();
  bool lookTools();

  // What a look sees of a file: the file its path names and that file's
  // stamp.
  struct sight {
    std::string target;
    fileStamp stamp;
    friend bool operator==(const sight&, const sight&) = default;
  };
  struct watched {
    std::string path;  // its buffer's own
    sight seen;        // last seen
    fileStamp read;    // the key's stamp when its buffer last read or saved it
  };
  static sight sightOf(const std::string& path);

  std::function<void()> wake_;
  // Over the fields down to toolsChanged_.
  mutable std::mutex mu_;
  std::map<std::string, watched> files_;
  std::map<std::string, sight> changed_;  // found and not taken yet: what was found
  std::function<std::string()> toolsWhere_;
  fileStamp toolsStamp_;
  bool toolsChanged_ = false;
  std::unique_ptr<base::Ticker> ticker_;
};

}  // namespace app
