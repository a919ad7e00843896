#pragma once
// A Line is one row of a terminal screen: its cells, each with its
// character and style, plus the combining marks that joined some of them.
// Wide characters take two cells: the first holds the character, the second
// is covered by it. A row may hold more cells than its screen is wide: what
// a narrower window cut off, kept unseen so that widening brings it back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tty/style.h"

namespace terminal {

// One cell: its character, its width and its style. The style is kept
// packed (20 bytes a cell rather than 36), since a screen with its history
// holds some 160 thousand cells and scrolling writes a row of them per line.
struct Cell {
  char32_t Rune = U' ';
  std::uint32_t Fg = 0;  // colours as packColor makes them
  std::uint32_t Bg = 0;
  std::uint32_t UnderlineColor = 0;
  std::uint16_t Attrs = 0;
  std::uint8_t UnderlineStyle = 0;
  // 1 for an ordinary cell, 2 for the first cell of a wide character, 0 for
  // the cell a wide character covers (its Rune is a space, never drawn).
  std::uint8_t Width = 1;

  // A cell of the character, style and width.
  static Cell Of(char32_t rune, const tty::Style& style, std::uint8_t width = 1);
  tty::Style Style() const;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Line {
 public:
  Line() = default;
  Line(int width, const Cell& blank) { Reset(width, blank); }

  int Width() const { return static_cast<int>(cells_.size()); }
  const Cell& At(int col) const { return cells_[static_cast<std::size_t>(col)]; }
  // The combining marks drawn over the cell, in the order they came; empty
  // for most cells.
  std::u32string_view Marks(int col) const;
  bool HasMarks() const { return !marks_.empty(); }
  // The characters of the first cells (all of them by default) as a
  // terminal shows them, marks included, covered cells left out and
  // trailing blanks kept; a wide character whose second cell lies past them
  // shows as a blank.
  std::u32string Text(int cells = -1) const;

  // --- Editing, used by the screen.

  // blank is a space in the style that blanks take.
  // Makes the row width blanks, reusing its storage.
  void Reset(int width, const Cell& blank);
  // Pads the row with blanks to at least width cells; cells past it stay.
  void Widen(int width, const Cell& blank);
  // Drops the cells past width (a wide character cut in half goes whole).
  void Cut(int width, const Cell& blank);
  Cell& Mut(int col) { return cells_[static_cast<std::size_t>(col)]; }
  Cell* Data() { return cells_.data(); }
  // Cells [from, to) become blanks.
  void Blank(int from, int to, const Cell& blank);
  // Before cells [from, to) are overwritten: a wide character cut in half by
  // either edge of the range is blanked whole, and marks in the range go.
  void Prepare(int from, int to, const Cell& blank);
  // Cells from col move right by n (lost past the end); n blanks at col.
  void Insert(int col, int n, const Cell& blank);
  // n cells at col go; the cells right of them move left, blanks at the end.
  void Delete(int col, int n, const Cell& blank);
  // Appends a combining mark to the cell (at most maxMarks per cell).
  void AddMark(int col, char32_t mark);

  // Scrolling swaps rows: a few pointers each, never their cells.
  friend void swap(Line& a, Line& b) noexcept {
    a.cells_.swap(b.cells_);
    a.marks_.swap(b.marks_);
  }

 private:
  struct Mark {
    int Col;
    std::u32string Text;
  };
  void dropMarks(int from, int to);
  void shiftMarks(int from, int by);

  std::vector<Cell> cells_;
  std::vector<Mark> marks_;  // few, sorted by column
};

}  // namespace terminal
