#pragma once
// Watching the open files on disk. The main loop keeps the stamp it last saw
// of every file open in an editing window, compares them with the disk at
// each pass and publishes a copy to the watcher task; the task compares that
// copy with the disk once per interval and wakes the loop only when something
// differs. Only stamps are read (status, never contents), so a pass costs one
// status read per open file whatever the files' sizes.
//
// Apart from what it last saw, the loop keeps the stamp each file had when
// its buffer last read or saved it: a buffer with unsaved changes whose file
// has since been changed by another program must not be saved over it
// quietly, and the last-seen stamp cannot tell, since a pass updates it as
// soon as it sees the change.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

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

// The watcher task's copy of the stamps, under its own lock.
class fileWatch {
 public:
  // Whether any file's stamp on disk differs from the copy. The statuses
  // are read with the lock held, so the loop's next publish waits for them.
  bool changed() const;
  void publish(std::map<std::string, fileStamp> stamps);

 private:
  mutable std::mutex mu_;
  std::map<std::string, fileStamp> stamps_;  // guarded by mu_
};

class FileWatcher {
 public:
  // wake is called on the watcher task when a file differs.
  explicit FileWatcher(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~FileWatcher() { Stop(); }
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts the watcher task, which looks every interval; Stop ends it.
  void Start(std::chrono::steady_clock::duration interval);
  void Stop();

  // The main loop's side. A file is named by its key, the final path its
  // buffer resolved, whose status is read as it is.
  // Records the file's stamp as it is now: as last seen, and as the one its
  // buffer read or saved.
  void Record(const std::string& key);
  // One file of a pass: stores its stamp now; true when a stamp was known
  // and differs.
  bool See(const std::string& key);
  // Ends a pass: forgets the files it did not see and publishes the rest,
  // when anything differs from what was last published.
  void EndPass();
  // The file's stamp on disk differs from the one recorded when its buffer
  // last read or saved it.
  bool ChangedSinceRead(const std::string& key) const;
  const std::map<std::string, fileStamp>& Stamps() const { return fileStamps_; }
  const fileWatch& Watch() const { return watch_; }

 private:
  std::function<void()> wake_;
  std::map<std::string, fileStamp> fileStamps_;  // last seen by the loop
  std::map<std::string, fileStamp> readStamps_;  // when last read or saved
  std::set<std::string> seen_;                   // during a pass
  // fileStamps_ differs from the watcher's copy: most passes see no change,
  // and then the table is neither copied nor handed over.
  bool unpublished_ = false;
  fileWatch watch_;
  std::unique_ptr<base::Ticker> ticker_;
};

}  // namespace app
