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
