#pragma once
// Pseudo-terminals.

#include <string>

#include "base/error.h"

namespace sys {

struct Pty {
  int Master = -1;        // close-on-exec, owned by the caller
  std::string SlaveName;  // e.g. /dev/pts/3
};

// Opens a new master, unlocks it and learns its slave's name.
base::Expected<Pty> OpenPty();
// Sets the terminal's window size (rows and columns).
base::Status SetWinSize(int fd, int rows, int cols);

}  // namespace sys
