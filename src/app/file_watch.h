#pragma once
// Watching the open files on disk. The watcher keeps, for every file open in
// an editing window, named by its key (the final path its buffer resolved),
// the stamp it last saw; its task compares it with the disk once per
// interval, notes which files differ and wakes the loop, which then acts on
// those files alone. Only stamps are read, one status read of each file a
// look, on the task with the lock released, so the loop never waits for the
// disk and a pass costs nothing for files that did not change. While no task
// runs (the App driven pass by pass), taking the changes looks at the files
// there and then instead.
//
// What the watcher starts from is the version its buffer holds: the stamp
// the buffer's own read or save took from its descriptor. So whatever
// another program did while the file was read or written is a change still
// to be seen, never taken for the editor's own.
//
// A file is looked at by the path its buffer opened it by, its links
// followed by the system: a link along that path pointed elsewhere, like a
// file renamed over it, gives the stamp of another file (the stamp holds the
// file's device and inode), which counts as a change on disk; only then is
// the path followed again, to say which file it names now.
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

#include "base/file.h"
#include "base/timer.h"

namespace app {

// What is known of a file on disk to notice that it changed (base::FileStamp:
// which file, its size, its modification and change times): equal stamps
// mean the file is taken as unchanged.
using fileStamp = base::FileStamp;
// The stamp of path; the empty stamp when it cannot be examined.
inline fileStamp stampOf(const std::string& path) { return base::StampOf(path); }

// A change the watcher saw of an open file: its key, the file its path names
// now (the key unless a link along the path was pointed elsewhere) and that
// file's stamp.
struct fileChange {
  std::string key;
  std::string target;
  fileStamp stamp;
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
  // Watches the file of key from the version its buffer holds (read or
  // saved just now); path is the buffer's own, which names the file. What
  // was seen of it before is superseded: the next look compares the disk
  // with that version.
  void Watch(const std::string& key, const std::string& path, const fileStamp& version);
  // Takes the file as it is now as seen, its buffer keeping what it has: a
  // change found before is forgotten.
  void Seen(const std::string& key);
  // The file is no longer open.
  void Forget(const std::string& key);
  // The files whose stamp differs from the one last seen, each once per
  // change, with what was seen; that is what is last seen from then on.
  std::vector<fileChange> TakeChanged();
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

  struct watched {
    std::string path;    // its buffer's own
    std::string target;  // the file the path named when last seen
    fileStamp seen;      // that file's stamp then
  };

  std::function<void()> wake_;
  // Over the fields down to toolsChanged_.
  mutable std::mutex mu_;
  std::map<std::string, watched> files_;
  std::map<std::string, fileChange> changed_;  // found and not taken yet
  std::function<std::string()> toolsWhere_;
  fileStamp toolsStamp_;
  bool toolsChanged_ = false;
  std::unique_ptr<base::Ticker> ticker_;
};

}  // namespace app
