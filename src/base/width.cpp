#include "base/width.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace base {

int cellWidthLookup(char32_t c) {
  if (!IsScalar(c)) return 1;  // drawn as U+FFFD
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

std::size_t FitPrefix(std::u32string_view text, std::size_t cells) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    used += static_cast<std::size_t>(CellWidth(text[i]));
    if (used > cells) return i;
  }
  return text.size();
}

std::size_t FitPrefix(std::string_view utf8, std::size_t cells) {
  std::size_t used = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    used += static_cast<std::size_t>(CellWidth(DecodeRune(utf8, pos)));
    if (used > cells) return start;
  }
  return utf8.size();
}

std::size_t FitSuffix(std::u32string_view text, std::size_t cells) {
  std::size_t used = 0;
  std::size_t start = text.size();
  // Walks back one character with its marks at a time.
  std::size_t i = text.size();
  while (i > 0) {
    std::size_t j = i - 1;
    while (j > 0 && CellWidth(text[j]) == 0) --j;
    used += TextWidth(text.substr(j, i - j));
    if (used > cells) break;
    start = j;
    i = j;
  }
  return start;
}

}  // namespace base
