#pragma once
// Word wrap for text shown in a box of cells: the message dialogs and the
// agent's conversation wrap prose the same way. Widths count display cells.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Cuts the text at LF and wraps each piece at the last blank that fits in
// width cells (a word longer than the width is broken where it must be);
// a width of 0 or less gives no lines.
std::vector<std::string> Wrap(std::string_view text, int width);
// The wrapped pieces of one line (no LF) at width cells, appended to out.
void WrapLine(std::string_view line, int width, std::vector<std::string>& out);
// Wraps line from byte `from`, where an earlier wrap of a shorter form of
// the line left its last piece (0 for the whole line); appends the pieces
// and gives the byte where the last of them begins (npos when the line ends
// in blanks after a break, so that none is open). The pieces before the last
// never change as the line grows, so a line that streams in is wrapped
// once, not again from its start at every chunk.
std::size_t WrapFrom(std::string_view line, int width, std::size_t from, std::vector<std::string>& out);

}  // namespace ui
