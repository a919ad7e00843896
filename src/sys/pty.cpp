#include "sys/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

base::Expected<Pty> OpenPty() {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return base::Fail(base::ErrnoError("open", "/dev/ptmx", errno));
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    const int e = errno;
    ::close(m);
    return base::Fail(base::ErrnoError("unlock", "pseudo-terminal", e));
  }
  char name[128];
  if (::ptsname_r(m, name, sizeof name) != 0) {
    const int e = errno;
    ::close(m);
    return base::Fail(base::ErrnoError("ptsname", "", e));
  }
  return Pty{m, name};
}

base::Status SetWinSize(int fd, int rows, int cols) {
  struct winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows < 0 ? 0 : rows);
  ws.ws_col = static_cast<unsigned short>(cols < 0 ? 0 : cols);
  if (::ioctl(fd, TIOCSWINSZ, &ws) != 0) return base::Fail(base::ErrnoError("set window size", "", errno));
  return base::Ok();
}

}  // namespace sys
