/*
 * Folds case through utf8proc beyond ASCII, and whole texts one decoded character at a time.
 */
#include "base/unicode.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace base {

char32_t foldCaseLookup(char32_t c) {
  if (!IsScalar(c)) return c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // DecodeRune moves pos, so the loop has no step.
  for (std::size_t pos = 0; pos < utf8.size();) AppendUTF8(out, FoldCase(DecodeRune(utf8, pos)));
  return out;
}

}  // namespace base
