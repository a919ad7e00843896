#pragma once
// What the buffer's tests share.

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

}  // namespace buffer::testing
