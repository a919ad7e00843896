#include "base/width.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace base {

int CellWidth(char32_t c) {
  // Nothing below the combining diacritics is wide or zero-width, and this
  // is the common case by far.
  if (c < 0x300) return 1;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 1;  // drawn as U+FFFD
  const utf8proc_int32_t cp = static_cast<utf8proc_int32_t>(c);
  const int w = utf8proc_charwidth(cp);
  if (w >= 2) return 2;
  if (w == 1) return 1;
  // utf8proc gives 0 to controls as well as to marks; a control is drawn as
  // its picture, one cell. Only marks, format characters and the like join
  // the cell before them.
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
      return 1;
    default:
      return 0;
  }
}

std::size_t TextWidth(std::u32string_view text) {
  std::size_t n = 0;
  for (char32_t c : text) n += static_cast<std::size_t>(CellWidth(c));
  return n;
}

std::size_t TextWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    n += static_cast<std::size_t>(CellWidth(DecodeRune(utf8, pos)));
  }
  return n;
}

}  // namespace base
