#pragma once
// The rescue of unsaved work when the editor must end without asking: the
// terminal went away (SIGHUP, or its input ended), another program asked it
// to stop (SIGTERM, SIGINT, SIGQUIT), or a deadly signal is ending it.
// Each modified buffer is written beside its file, as the file's name with
// ".save" added (then ".1.save", ".2.save", … when that exists), or into
// the working directory as "untitled.save", "untitled.1.save", … when it
// has no file; never over an existing file, and never over the file
// itself, which keeps what was last saved. Where a file's folder takes no
// new file, the copy goes into the working directory under the file's
// name, and where that takes none either, into the user's rescue folder.
// A name too long for its folder is shortened to fit, keeping its start
// and its extension. A copy that cannot be written whole is removed.

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "buffer/buffer.h"

namespace app {

// The permission bits of a rescued copy, and of the rescue folder made for
// them: only their owner may read them.
inline constexpr mode_t rescueFileMode = 0600;
inline constexpr mode_t rescueDirMode = 0700;

class Rescue {
 public:
  // rescueDir: the folder of last resort, made when first needed; "" when
  // there is none.
  explicit Rescue(std::string rescueDir = "") : rescueDir_(std::move(rescueDir)) {}

  // Writes each modified buffer of buffers; does nothing after the first
  // call (one rescue per run, whichever thread calls).
  void SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir);
  bool Done() const { return done_.load(); }
  // What the rescue did, one line per buffer, for standard error once the
  // terminal is back: where each copy went, or why it could not be made.
  const std::vector<std::string>& Report() const { return report_; }

 private:
  std::string rescueDir_;
  std::vector<std::string> report_;
  std::atomic<bool> done_{false};
};

}  // namespace app
