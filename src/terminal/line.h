#pragma once
// A Line is one row of a terminal screen: a fixed number of cells, each with
// its character and style, plus the combining marks that joined some of them.
// Wide characters take two cells: the first holds the character, the second
// is covered by it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tty/style.h"

namespace terminal {

struct Cell {
  char32_t Rune = U' ';
  tty::Style Style;
  // 1 for an ordinary cell, 2 for the first cell of a wide character, 0 for
  // the cell a wide character covers (its Rune is a space, never drawn).
  std::uint8_t Width = 1;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Line {
 public:
  Line() = default;
  Line(int width, const tty::Style& blank) { Reset(width, blank); }

  int Width() const { return static_cast<int>(cells_.size()); }
  const Cell& At(int col) const { return cells_[static_cast<std::size_t>(col)]; }
  // The combining marks drawn over the cell, in the order they came; empty
  // for most cells.
  std::u32string_view Marks(int col) const;
  bool HasMarks() const { return !marks_.empty(); }
  // The row's characters as a terminal shows them, marks included, covered
  // cells left out and trailing blanks kept.
  std::u32string Text() const;

  // --- Editing, used by the screen.

  // Makes the row width blanks of the style, reusing its storage.
  void Reset(int width, const tty::Style& blank);
  // A copy of the row cut or padded (with blanks of the style) to width.
  Line Fitted(int width, const tty::Style& blank) const;
  Cell& Mut(int col) { return cells_[static_cast<std::size_t>(col)]; }
  Cell* Data() { return cells_.data(); }
  // Cells [from, to) become blanks of the style.
  void Blank(int from, int to, const tty::Style& blank);
  // Before cells [from, to) are overwritten: a wide character cut in half by
  // either edge of the range is blanked whole, and marks in the range go.
  void Prepare(int from, int to, const tty::Style& blank);
  // Cells from col move right by n (lost past the end); n blanks at col.
  void Insert(int col, int n, const tty::Style& blank);
  // n cells at col go; the cells right of them move left, blanks at the end.
  void Delete(int col, int n, const tty::Style& blank);
  // Appends a combining mark to the cell (at most maxMarks per cell).
  void AddMark(int col, char32_t mark);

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
