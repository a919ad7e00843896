#pragma once
// The rescue of unsaved work when the editor must end without asking: the
// terminal went away (SIGHUP, or its input ended), another program asked it
// to stop (SIGTERM, SIGINT, SIGQUIT), or a deadly signal is ending it.
// Each modified buffer is written beside its file, as the file's name with
// ".save" added (then ".1.save", ".2.save", … when that exists), or into
// the working directory as "untitled.save", "untitled.1.save", … when it
// has no file; never over an existing file or through a link, and never
// over the file itself, which keeps what was last saved. Where a file's
// folder takes no new file, the copy goes into the working directory under
// the file's name, and where that takes none either, into the first of the
// user's rescue folders that does, and last into a new private folder of
// its own. A rescue folder is used only when it is the user's alone (see
// base::OpenOwnDir), and each copy there is made through the folder's
// descriptor, never by walking its path again. A name too long for its
// folder is shortened to fit, keeping its start and its extension. A copy
// that cannot be written whole is removed.
//
// The list goes to standard error as the rescue goes, one line for each
// copy as soon as it is whole (after the lines of the places it passed
// over, and why), or for a buffer that no place took, with every reason;
// a name in it is escaped (base::Escape), so that each line is one entry.
// After an end at once (a second signal) the lines written name every copy
// there is.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "buffer/buffer.h"

namespace app {

// The permission bits of a rescued copy, and of the rescue folders made for
// them: only their owner may read them.
inline constexpr mode_t rescueFileMode = 0600;
inline constexpr mode_t rescueDirMode = 0700;

// Where the rescue goes when neither a file's folder nor the working
// directory takes its copy, known before it is needed: the rescue may run
// in a signal handler, which must not look up the user.
struct RescuePlaces {
  // The user's rescue folders, in the order tried; each made where it is
  // missing.
  std::vector<std::string> Dirs;
  // The last resort: a new folder made by mkdtemp from this template
  // ("/tmp/zavro-python-rescue-XXXXXX"), once, when first needed; "" for
  // none.
  std::string TempTemplate;
};

class Rescue {
 public:
  // lineStart begins each line of the list ("zavro-python: "), written on
  // listFd with write(2), which is safe in a signal's aftermath.
  Rescue(RescuePlaces places, std::string lineStart, int listFd = STDERR_FILENO)
      : places_(std::move(places)), lineStart_(std::move(lineStart)), listFd_(listFd) {}

  // Writes each modified buffer of buffers, and its line of the list;
  // does nothing after the first call (one rescue per run, whichever
  // thread calls).
  void SaveAll(const std::vector<const buffer::Buffer*>& buffers, const std::string& workDir);

 private:
  RescuePlaces places_;
  std::string lineStart_;
  int listFd_;
  std::atomic<bool> done_{false};
};

}  // namespace app
