#pragma once
// The one place that knows which numbers are characters and how a character
// folds: every component asks here rather than testing ranges of its own.

#include <string>
#include <string_view>

namespace base {

// What stands in for a character that cannot be shown or encoded.
inline constexpr char32_t replacementChar = 0xFFFD;

// True for a Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// White space in Unicode's sense (the White_Space property): tab, LF, VT,
// FF, CR, the space, NEL, the no-break spaces, the typographic spaces of
// U+2000 to U+200A, the line and paragraph separators and the ideographic
// space.
constexpr bool IsSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The simple lower-case mapping of c, one character for one, so that the
// columns of a folded text are the columns of the text; anything that is not
// a scalar value (an undecodable byte among them) stays as it is.
char32_t foldCaseLookup(char32_t c);  // for characters from U+0080 on
inline char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  return foldCaseLookup(c);
}
// Every character of a UTF-8 text folded (undecodable bytes kept).
std::string FoldCase(std::string_view utf8);

}  // namespace base
