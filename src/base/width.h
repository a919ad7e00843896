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

}  // namespace base
