/*
 * Opens the master side of a pseudo-terminal ready for its slave to be opened by name, and sets a
 * terminal's window size.
 */
#include "sys/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace sys {

base::Expected<Pty> OpenPty() {
  base::UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!m.Valid()) return base::Fail(base::ErrnoError("open", "/dev/ptmx", errno));
  if (::grantpt(m.Get()) != 0 || ::unlockpt(m.Get()) != 0) {
    return base::Fail(base::ErrnoError("unlock", "pseudo-terminal", errno));
  }
  char name[128];
  if (::ptsname_r(m.Get(), name, sizeof name) != 0) return base::Fail(base::ErrnoError("ptsname", "", errno));
  // The descriptor leaves m only here, after the last step that can fail; from now on the caller
  // must close it.
  return Pty{m.Release(), name};
}

base::Status SetWinSize(int fd, int rows, int cols) {
  struct winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows < 0 ? 0 : rows);
  // Negative sizes become 0 before the cast, which would turn -1 into 65535.
  ws.ws_col = static_cast<unsigned short>(cols < 0 ? 0 : cols);
  if (::ioctl(fd, TIOCSWINSZ, &ws) != 0) return base::Fail(base::ErrnoError("set window size", "", errno));
  return base::Ok();
}

}  // namespace sys
