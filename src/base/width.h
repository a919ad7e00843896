#pragma once
// How many cells of a character-cell terminal a character takes. Everything
// that lays text out on a screen (the toolkit, the editing view, the terminal
// emulator) measures with these, so that what we place is where the user's
// terminal draws it.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace base {

// The cells c takes, as the user's terminal counts them: what the C
// library's wcwidth gives under a UTF-8 locale (2 for wide characters, 0 for
// those that join the cell before them: combining marks, the vowels and
// finals of decomposed Hangul, format characters; 1 for the rest, spacing
// vowel signs among them), read from a table made from it. A character
// newer than the C library's tables keeps the width utf8proc gives it.
// Control characters and undecodable bytes count 1, since they are drawn
// as pictures. Nothing below the combining diacritics is wide or
// zero-width, and that is the common case by far: it costs no call.
int cellWidthLookup(char32_t c);  // for characters from U+0300 on
inline int CellWidth(char32_t c) { return c < 0x300 ? 1 : cellWidthLookup(c); }

// Whether c is a vowel or final jamo of decomposed Hangul, which has no
// cell of its own: the terminal draws it in the cell of the character
// before it, the syllable it continues or, out of place, any other.
constexpr bool IsHangulVowelOrFinal(char32_t c) {
  return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7C6) || (c >= 0xD7CB && c <= 0xD7FB);
}

// The cells of a whole text: the sum of its characters' widths.
std::size_t TextWidth(std::u32string_view text);
// The same for UTF-8 text (undecodable bytes take one cell each).
std::size_t TextWidth(std::string_view utf8);
// TextWidth as the int that screen coordinates are.
inline int TextCells(std::u32string_view text) { return static_cast<int>(TextWidth(text)); }
inline int TextCells(std::string_view utf8) { return static_cast<int>(TextWidth(utf8)); }

// The display column after c drawn at displayCol: a tab reaches the next
// multiple of tabWidth (tabWidth > 0), any other character adds its width.
// With tabWidth 0 a tab is one cell like any other character.
inline int NextDisplayColumn(int displayCol, char32_t c, int tabWidth) {
  if (c == U'\t' && tabWidth > 0) return displayCol + tabWidth - displayCol % tabWidth;
  return displayCol + CellWidth(c);
}

// Columns of a line of n characters read through at(i) (a std::u32string,
// a buffer's line): the display column where character charCol begins
// (charCol held to 0..n), and the character that covers display column
// displayCol (either half of a wide character gives that character; past the
// end gives n, before the start 0).
template <class CharAt>
int DisplayColumnOf(const CharAt& at, std::size_t n, int charCol, int tabWidth) {
  const std::size_t end = charCol < 0 ? 0 : std::min(static_cast<std::size_t>(charCol), n);
  int d = 0;
  for (std::size_t i = 0; i < end; ++i) d = NextDisplayColumn(d, at(i), tabWidth);
  return d;
}
template <class CharAt>
int CharColumnAt(const CharAt& at, std::size_t n, int displayCol, int tabWidth) {
  if (displayCol < 0) return 0;
  int d = 0;
  for (std::size_t i = 0; i < n; ++i) {
    d = NextDisplayColumn(d, at(i), tabWidth);
    if (d > displayCol) return static_cast<int>(i);
  }
  return static_cast<int>(n);
}
inline int DisplayColumnOf(std::u32string_view text, int charCol, int tabWidth) {
  return DisplayColumnOf([text](std::size_t i) { return text[i]; }, text.size(), charCol, tabWidth);
}
inline int CharColumnAt(std::u32string_view text, int displayCol, int tabWidth) {
  return CharColumnAt([text](std::size_t i) { return text[i]; }, text.size(), displayCol, tabWidth);
}

// The length of the longest beginning of text that takes at most `cells`
// cells, in characters: a wide character that would cross the limit is left
// out whole, and the zero-width characters after the last character kept
// stay with it.
std::size_t FitPrefix(std::u32string_view text, std::size_t cells);
// The same for UTF-8 text, in bytes.
std::size_t FitPrefix(std::string_view utf8, std::size_t cells);
// Where the longest end of text that takes at most `cells` cells begins (an
// index into text): it never begins inside a wide character, nor with the
// zero-width characters of a character left out.
std::size_t FitSuffix(std::u32string_view text, std::size_t cells);

}  // namespace base
