#pragma once
// Watching the open files on disk. The watcher keeps, for every file open in
// an editing window, named by its key (its document's), the path it looks
// at and the stamp it last saw there; its task compares it with the disk once per
// interval, notes which files differ and wakes the loop, which then acts on
// those files alone. Only stamps are read, one status read of each file a
// look, on the task with the lock released, so the loop never waits for the
// disk and a pass costs nothing for files that did not change. While no task
// runs (the App driven pass by pass), taking the changes looks at the files
// there and then instead.
//
// What the watcher starts from is the version its window holds: the stamp
// the buffer's own read or save took from its descriptor. So whatever
// another program did while the file was read or written is a change still
// to be seen, never taken for the editor's own.
//
// A file is looked at by the path its window opened it by, its links
// followed by the system: a link along that path pointed elsewhere, like a
// file renamed over it, gives the stamp of another file (the stamp holds the
// file's device and inode), which counts as a change on disk; only then is
// the path followed again on the task, to say which file it names now. The
// watcher hands that back and keeps none of it.
//
// One file beside the open ones is watched the same way: the project's tools
// file, whose place follows the working directory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file_stamp.h"
#include "base/timer.h"

namespace app {

// A change the watcher saw of an open file: its key, the stamp now at its
// path (equal stamps mean the file is taken as unchanged), and, when that
// is the stamp of another file than the one seen there before, the file
// the path names now.
struct fileChange {
  std::string key;
  base::FileStamp stamp;
  std::optional<std::string> namedNow;
  friend bool operator==(const fileChange&, const fileChange&) = default;
};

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
  // Watches the file of key from the version its window holds (read or
  // saved just now); path is the window's own, which names the file. What
  // was seen of it before is superseded: the next look compares the disk
  // with that version.
  void Watch(const std::string& key, const std::string& path, const base::FileStamp& version);
  // Takes the file as it is now as seen, its window keeping what it has: a
  // change found before is forgotten. The stamp seen at the path; nothing
  // when key is not watched.
  std::optional<base::FileStamp> Seen(const std::string& key);
  // The file is no longer open.
  void Forget(const std::string& key);
  // The files whose stamp differs from the one last seen, each once per
  // change, with what was seen; that is what is last seen from then on.
  std::vector<fileChange> TakeChanged();
  // The stamps last seen (tests).
  std::map<std::string, base::FileStamp> Stamps() const;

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

  struct watched {
    std::string path;      // its window's own
    base::FileStamp seen;  // the stamp last seen there
  };

  std::function<void()> wake_;
  // Over the fields down to toolsChanged_.
  mutable std::mutex mu_;
  std::map<std::string, watched> files_;
  std::map<std::string, fileChange> changed_;  // found and not taken yet
  std::function<std::string()> toolsWhere_;
  base::FileStamp toolsStamp_;
  bool toolsChanged_ = false;
  std::unique_ptr<base::Ticker> ticker_;
};

}  // namespace app
