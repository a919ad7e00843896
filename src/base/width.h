#pragma once
// How many cells of a character-cell terminal a character takes. Everything
// that lays text out on a screen (the toolkit, the editing view, the terminal
// emulator) measures with these, so that what we place is where the user's
// terminal draws it.

#include <cstddef>
#include <string_view>

namespace base {

// The cells c takes: 2 for wide and emoji-presentation characters (East Asian
// Wide and Fullwidth), 0 for combining marks and other zero-width characters,
// which join the cell before them, and 1 for everything else. Control
// characters and undecodable bytes count 1, since they are drawn as pictures.
int CellWidth(char32_t c);

// The cells of a whole text: the sum of its characters' widths.
std::size_t TextWidth(std::u32string_view text);
// The same for UTF-8 text (undecodable bytes take one cell each).
std::size_t TextWidth(std::string_view utf8);

// The display column after c drawn at displayCol: a tab reaches the next
// multiple of tabWidth (tabWidth > 0), any other character adds its width.
// With tabWidth 0 a tab is one cell like any other character.
inline int NextDisplayColumn(int displayCol, char32_t c, int tabWidth) {
  if (c == U'\t' && tabWidth > 0) return displayCol + tabWidth - displayCol % tabWidth;
  return displayCol + CellWidth(c);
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
