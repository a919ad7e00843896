#pragma once
// What the buffer's tests share.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "buffer/buffer.h"

namespace buffer::testing {

// A new buffer holding text, with the cursor at `cursor`.
inline Buffer WithText(std::string_view text, Position cursor = {}) {
  Buffer b = New();
  b.SetText(text);
  b.SetCursor(cursor);
  return b;
}

// A folder in memory where there is one, else "" (the tests' own
// temporary folder): for tests that save many large files and look at
// their bytes, not at the disk.
inline std::string MemoryFolder() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "";
}

}  // namespace buffer::testing
