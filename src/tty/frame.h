#pragma once
// The frame encoder: turns the next frame's cell grid into the bytes that
// change an xterm-compatible terminal from the frame it shows to the new one.
// It remembers what the terminal shows (cells, current attributes, cursor
// position, visibility, shape and colour) and writes only what differs: an
// unchanged frame costs zero bytes, one changed cell a cursor move, the
// attribute change it needs and the character. A wide character is written
// once for its two cells and moves the terminal's cursor by two; a
// character's combining marks follow it.
//
// It only appends to a string, so it is tested and measured without a
// terminal; TerminalScreen writes the result in one go.

#include <cstddef>
#include <optional>
#include <string>

#include "tty/screen.h"
#include "tty/style.h"

namespace tty {

// Where the cursor should be after the frame, and how it looks.
struct CursorState {
  bool Visible = false;
  int X = 0;
  int Y = 0;
  CursorShape Shape = CursorShape::Default;
  Color Col;  // the terminal's own cursor colour when default
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

class FrameEncoder {
 public:
  // Forgets what the terminal shows: the next Encode erases the screen and
  // draws every cell that is not a default blank.
  void Invalidate();
  // Whether it knows what the terminal shows (false before the first Encode
  // and after Invalidate).
  bool Valid() const { return valid_; }

  // Appends to out the bytes that show next and then place the cursor.
  // With changedRowsOnly, the rows next does not mark changed (RowChanged)
  // are taken to be as the last Encode of next left them, which holds when
  // its changes are cleared after every Encode of it and at no other time:
  // only the rows written since are looked at.
  void Encode(const CellGrid& next, const CursorState& cursor, std::string& out, bool changedRowsOnly = false);

  // Appends the bytes that put back what frames changed beyond the cells:
  // default attributes, the terminal's own cursor shape and colour, and a
  // visible cursor. Used when the terminal is handed back.
  void Restore(std::string& out);

  // Of the last Encode: the bytes spent on cells (cursor moves, attribute
  // changes and characters, not the final cursor placement) and the number
  // of cells written.
  std::size_t CellBytes() const { return cellBytes_; }
  std::size_t CellsWritten() const { return cellsWritten_; }

  // The character a cell shows: controls (C0, DEL, C1), surrogates and
  // values past U+10FFFF become U+FFFD, so a cell can never inject a
  // control sequence.
  static char32_t Printable(char32_t c);
  // Whether a mark of a cell's character is written after it: combining
  // marks are, and the vowels and finals of decomposed Hangul, which the
  // terminal draws in the cell before them whether they continue a syllable
  // there or not; other zero-width characters (format characters such as
  // joiners and direction overrides) show nothing and could make the
  // terminal join or reorder cells, so they stay in the grid only.
  static bool ShownMark(char32_t m);
  // Appends the SGR sequence that changes the terminal's attributes from
  // `from` to `to`; from == nullopt means unknown (starts with a reset).
  // Returns the attributes the terminal has afterwards.
  static Style AppendSGR(const std::optional<Style>& from, const Style& to, std::string& out);

 private:
  void moveTo(int x, int y, std::string& out);
  void placeCursor(const CursorState& cursor, int w, int h, std::string& out);

  CellGrid front_;  // what the terminal shows
  bool valid_ = false;
  std::optional<Style> sgr_;  // the terminal's current attributes
  bool posKnown_ = false;
  int cx_ = 0;
  int cy_ = 0;
  std::optional<bool> cursorVisible_;
  CursorShape shape_ = CursorShape::Default;
  Color cursorColor_;
  std::size_t cellBytes_ = 0;
  std::size_t cellsWritten_ = 0;
};

}  // namespace tty
