#pragma once
// Lookaheads several scanners share: what the rest of the line, or the
// part before a column, holds.

#include <string_view>

#include "syntax/scanner.h"

namespace syntax {

// The first character at or after column `from` that is not a blank or a
// tab, or 0 when only blanks remain.
inline char32_t NextNonBlank(const LineScanner& s, int from) {
  const std::u32string_view line = s.Line();
  for (int i = from < 0 ? 0 : from; i < s.Len(); ++i) {
    const char32_t r = line[static_cast<std::size_t>(i)];
    if (!IsBlank(r)) return r;
  }
  return 0;
}

// Whether every character of the line before column `end` is a blank, a tab
// or one of `also`.
inline bool OnlyBefore(const LineScanner& s, int end, std::u32string_view also = {}) {
  const std::u32string_view line = s.Line();
  for (int i = 0; i < end && i < s.Len(); ++i) {
    const char32_t r = line[static_cast<std::size_t>(i)];
    if (!IsBlank(r) && also.find(r) == std::u32string_view::npos) return false;
  }
  return true;
}

}  // namespace syntax
