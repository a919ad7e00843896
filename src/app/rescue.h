#pragma once
// The rescue of unsaved work when the editor must end without asking: the
// terminal went away (SIGHUP, or its input ended), another program asked it
// to stop (SIGTERM, SIGINT, SIGQUIT), or a deadly signal is ending it.
// Each modified buffer is written beside its file, as the file's path with
// ".save" added (then ".1.save", ".2.save", … when that exists), or into
// the working directory as "untitled.save", "untitled.1.save", … when it
// has no file; never over an existing file, and never over the file
// itself, which keeps what was last saved. Where a file's folder cannot be
// written, the copy goes into the working directory under the file's name.

#include <atomic>
#include <string>
#include <vector>

#include "buffer/buffer.h"

namespace app {

// The permission bits of a rescued copy: only its owner may read it.
inline constexpr mode_t rescueFileMode = 0600;

class Rescue {
 public:
  // Writes each modified buffer of buffers; does nothing after the first
  // call (one rescue per run, whichever thread calls).
  void SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir);
  bool Done() const { return done_.load(); }
  // What the rescue did, one line per buffer, for standard error once the
  // terminal is back: where each copy went, or why it could not be made.
  const std::vector<std::string>& Report() const { return report_; }

 private:
  std::vector<std::string> report_;
  std::atomic<bool> done_{false};
};

}  // namespace app
