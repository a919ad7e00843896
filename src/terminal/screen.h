#pragma once
// A Screen is the character grid of one terminal: the visible rows, the
// cursor, the current style, the scroll region, the rows that scrolled off
// the top (a bounded history) and the alternate screen of full-screen
// programs. It receives characters and editing operations, never bytes: the
// parser is its only writer, the terminal view reads it and resizes it.
// Every operation is total: counts and positions out of range are clamped.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "terminal/line.h"
#include "tty/style.h"

namespace terminal {

struct Cursor {
  int Row = 0;
  int Col = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

enum EraseMode : int {
  EraseToEnd = 0,
  EraseToStart = 1,
  EraseAll = 2,
};

inline constexpr int DefaultScrollback = 2000;
inline constexpr int TabWidth = 8;

class Screen {
 public:
  Screen(int width, int height);

  std::pair<int, int> Size() const { return {width_, height_}; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Text is never reflowed. Narrowing hides the cells past the new width
  // rather than dropping them: a row keeps them until it is erased or
  // characters are inserted into or deleted from it, so widening again
  // brings them back. Widening pads rows with blanks.
  void Resize(int width, int height);

  // --- Writing and cursor movement.

  // Writes one character at the cursor: two cells for a wide one, joined to
  // the cell before for a combining mark. Control characters are dropped.
  void WriteRune(char32_t r);
  // Writes a run of printable ASCII (0x20 to 0x7E only), as WriteRune would
  // one by one.
  void WriteASCII(const char* text, std::size_t n);
  void LineFeed();
  void ReverseLineFeed();
  void CarriageReturn();
  void Backspace();
  // To the next tab stop, at most the last column.
  void Tab();
  // Back n tab stops, at least column 0.
  void BackTab(int n);
  void SetTabStop();
  void ClearTabStop();
  void ClearAllTabStops();
  void MoveTo(int row, int col);
  void MoveBy(int rows, int cols);
  // Saves the cursor, the style and the character set; restoring brings all
  // three back.
  void SaveCursor();
  void RestoreCursor();
  terminal::Cursor Cursor() const { return cursor_; }
  // A character went into the last column; the next one wraps first.
  bool WrapPending() const { return wrapPending_; }

  // --- Style and modes.

  const tty::Style& Style() const { return style_; }
  void SetStyle(const tty::Style& style) {
    style_ = style;
    blank_ = Cell::Of(U' ', style);
  }
  void SetCursorVisible(bool on) { cursorVisible_ = on; }
  bool CursorVisible() const { return cursorVisible_; }
  void SetAutoWrap(bool on) {
    autoWrap_ = on;
    wrapPending_ = false;
  }
  bool AutoWrap() const { return autoWrap_; }
  // Cursor keys send their application forms (ESC O A rather than ESC [ A).
  void SetApplicationCursor(bool on) { applicationCursor_ = on; }
  bool ApplicationCursor() const { return applicationCursor_; }
  // The program wants pastes wrapped in ESC [ 200 ~ and ESC [ 201 ~.
  void SetBracketedPaste(bool on) { bracketedPaste_ = on; }
  bool BracketedPaste() const { return bracketedPaste_; }
  // Written characters push the rest of the row right instead of replacing.
  void SetInsertMode(bool on) { insertMode_ = on; }
  bool InsertMode() const { return insertMode_; }
  bool Alternate() const { return alternate_; }
  // G0 is the line-drawing set (ESC ( 0) rather than ASCII; the parser
  // maps characters through it, the screen saves it with the cursor.
  void SetLineDrawing(bool on) { lineDrawing_ = on; }
  bool LineDrawing() const { return lineDrawing_; }

  // --- Editing.

  // Rows from 0, both included.
  void SetScrollRegion(int top, int bottom);
  std::pair<int, int> ScrollRegion() const { return {top_, bottom_}; }
  void ScrollUp(int n);
  void ScrollDown(int n);
  void InsertLines(int n);
  void DeleteLines(int n);
  void InsertChars(int n);
  void DeleteChars(int n);
  void EraseChars(int n);
  void EraseDisplay(int mode);
  void EraseLine(int mode);
  void UseAlternate(bool on);
  // Full reset: the primary screen, blank, with every mode as at the start.
  // The size and the history's bound stay.
  void Reset();

  // --- Reading for drawing.

  // A visible row, 0 at the top. It holds at least Width() cells; those
  // past Width() are hidden.
  const terminal::Line& Line(int row) const {
    assert(row >= 0 && row < height_);
    return lines_[index(row)];
  }
  // The history of the screen shown: always empty on the alternate screen.
  int ScrollbackLen() const;
  // Row i of the history, 0 the oldest. Rows keep the width they had.
  const terminal::Line& ScrollbackLine(int i) const;
  int MaxScrollback() const { return maxScrollback_; }
  // At most n rows of history (0 keeps none); the oldest go first.
  void SetMaxScrollback(int n);

 private:
  void wrap();
  // Writes a character of w cells (1 or 2) at the cursor.
  void writeCells(char32_t r, int w);
  void joinMark(char32_t r);
  void clampCursor();
  // Stores a row leaving the top of the primary screen's region, and gives
  // back a row whose storage can be reused (the oldest history row, once
  // the history is full).
  terminal::Line remember(terminal::Line&& row);
  // Rows leaving the top go to the history: the primary screen's, when its
  // region starts at the top and the history may hold any.
  bool keepsHistory() const { return !alternate_ && top_ == 0 && maxScrollback_ > 0; }
  void resetTabStops(int from);
  // The visible rows are a ring too, so that scrolling the whole screen
  // moves its start instead of its rows.
  std::size_t index(int row) const {
    const int i = first_ + row;
    return static_cast<std::size_t>(i >= height_ ? i - height_ : i);
  }
  terminal::Line& row(int r) { return lines_[index(r)]; }
  terminal::Line& cur() { return row(cursor_.Row); }
  // Rows [first, last) turn so that middle comes first.
  void rotateRows(int first, int middle, int last);
  void reverseRows(int first, int last);
  // Makes lines_[0] the top row again.
  void linearize();

  int width_;
  int height_;
  std::vector<terminal::Line> lines_;
  int first_ = 0;  // the index in lines_ of the top row
  // The history, a ring: history_[historyHead_] is the oldest row.
  std::vector<terminal::Line> history_;
  std::size_t historyHead_ = 0;
  int maxScrollback_ = DefaultScrollback;
  terminal::Cursor cursor_;
  tty::Style style_;
  Cell blank_;  // a blank in style_, the pattern of every cell made
  terminal::Cursor savedCursor_;
  tty::Style savedStyle_;
  bool savedLineDrawing_ = false;
  int top_ = 0;
  int bottom_;
  std::vector<std::uint8_t> tabStops_;  // one flag per column
  bool cursorVisible_ = true;
  bool autoWrap_ = true;
  bool applicationCursor_ = false;
  bool bracketedPaste_ = false;
  bool insertMode_ = false;
  bool wrapPending_ = false;
  bool alternate_ = false;
  bool lineDrawing_ = false;
  std::vector<terminal::Line> primaryLines_;
  terminal::Cursor primaryCursor_;
  tty::Style primaryStyle_;
};

inline Screen NewScreen(int width, int height) { return Screen(width, height); }

}  // namespace terminal
