#pragma once
// The terminal screen: a grid of cells drawn by the program and shown as a
// frame, and the stream of input events. TerminalScreen drives the real
// terminal; SimScreen is a grid in memory for tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/width.h"
#include "tty/event.h"
#include "tty/style.h"

namespace tty {

class Screen {
 public:
  virtual ~Screen() = default;

  // Takes over the terminal (or readies the simulation).
  virtual base::Status Init() = 0;
  // Gives the terminal back as it was. Safe to call more than once.
  virtual void Fini() = 0;
  // Gives the terminal back for what the program writes on standard error
  // as it ends (the list of its rescue), which the full screen would hide
  // and take away: the modes and the screen as they were, while the
  // signals that end the program are still handled as before. Nothing
  // reaches the terminal afterwards; Fini does the rest. Safe to call more
  // than once.
  virtual void GiveBack() = 0;

  // Mouse reporting of every event (presses, releases, motion, wheel).
  virtual void EnableMouse() = 0;
  virtual void DisableMouse() = 0;
  virtual void EnablePaste() = 0;
  virtual void DisablePaste() = 0;

  // Width and height in cells.
  virtual std::pair<int, int> Size() const = 0;

  // Sets one cell of the next frame, as CellGrid::Set does (a wide
  // character takes the next cell too; a combining mark joins the cell's
  // character); outside the grid nothing happens.
  virtual void SetContent(int x, int y, char32_t ch, const Style& style) = 0;
  // Sets every cell of the w by h cells from (x, y) as SetContent would,
  // one after the other (the part outside the grid is left out): a frame
  // fills large areas, and one call for them all costs no call a cell.
  virtual void FillContent(int x, int y, int w, int h, char32_t ch, const Style& style) = 0;
  // Gives the cell a new style and keeps what it shows.
  virtual void SetStyle(int x, int y, const Style& style) = 0;
  // The cell of the next frame (a blank default cell outside the grid).
  virtual Cell GetContent(int x, int y) const = 0;
  // A number that changes whenever a cell of row y of the next frame
  // changes, and never comes back (0 outside the grid): what a widget
  // drew on the row and left there is still there while it is the same.
  virtual std::uint64_t RowVersion(int y) const = 0;
  // Fills the whole next frame with blanks of the default style.
  virtual void Clear() = 0;

  virtual void HideCursor() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual void SetCursorStyle(CursorShape shape, Color color) = 0;

  // Shows the frame: only cells that changed since the last Show reach the
  // terminal.
  virtual void Show() = 0;
  // Redraws every cell on the next Show (after a resize or a garbled screen).
  virtual void Sync() = 0;

  // Blocks until the next event; nullopt once the screen has been finished
  // and delivers no more events.
  virtual std::optional<Event> PollEvent() = 0;
  // The next event when one comes within wait (0: only one there now);
  // nullopt otherwise, and once the screen delivers no more events. For a
  // long task on the loop's own thread that looks for a key now and then.
  virtual std::optional<Event> PollEventFor(std::chrono::milliseconds wait) = 0;
  // Puts an event taken back in front of those not yet delivered: the next
  // poll gives it first.
  virtual void Requeue(Event e) = 0;
  // Posts an InterruptEvent from any thread. Never blocks; returns false when
  // the queue was full and the wake-up was dropped.
  virtual bool PostWakeup() = 0;

  // Puts text on the terminal's clipboard.
  virtual void SetClipboard(std::string_view text) = 0;
};

// The cell grid both screens keep for the next frame. Characters take the
// cells base::CellWidth gives them, as the user's terminal draws them: a
// wide character its cell (the left half) and the next (the right half), a
// combining mark none (it joins the character before it).
class CellGrid {
 public:
  // Marks kept per character; more are dropped, so that no cell can make a
  // frame grow without bound.
  static constexpr std::size_t maxMarks = 8;

  void Resize(int w, int h);
  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  // Writes ch at (x, y). A wide character takes this cell and the next, and
  // is a blank when there is no next cell; a zero-width character is added
  // to the cell's character as a mark (AddMark). Writing over either half
  // of a wide character blanks its other half.
  void Set(int x, int y, char32_t ch, const Style& style) {
    if (!Contains(x, y)) return;
    Cell& c = cells_[index(x, y)];
    // The common case: a one-cell character over a one-cell character.
    if (c.Part == CellPart::Whole && !c.Marked && base::CellWidth(ch) == 1) {
      if (c.Ch == ch && c.St == style) return;
      c.Ch = ch;
      c.St = style;
      touch(y);
      return;
    }
    setSlow(x, y, ch, style);
  }
  // Set for every cell of the w by h cells from (x, y), left to right and
  // row by row; the part outside the grid is left out.
  void FillArea(int x, int y, int w, int h, char32_t ch, const Style& style);
  // Adds a combining mark to the character shown at (x, y): the cell's own,
  // or the wide character whose right half it is.
  void AddMark(int x, int y, char32_t mark);
  // Gives the cell a new style, keeping its character and marks.
  void SetStyle(int x, int y, const Style& style) {
    if (!Contains(x, y)) return;
    Style& st = cells_[index(x, y)].St;
    if (st == style) return;
    st = style;
    touch(y);
  }
  Cell Get(int x, int y) const { return Contains(x, y) ? cells_[index(x, y)] : Cell{}; }
  const Cell& At(int x, int y) const { return cells_[index(x, y)]; }
  // The combining marks of the cell's character (empty for most cells).
  std::u32string_view MarksAt(int x, int y) const;
  // Whether the cell at (x, y) shows what the cell of other at (x, y) shows:
  // the same character, part, style and marks.
  bool SameCell(int x, int y, const CellGrid& other) const {
    const Cell& a = At(x, y);
    const Cell& b = other.At(x, y);
    return a == b && (!a.Marked || MarksAt(x, y) == other.MarksAt(x, y));
  }
  // Makes the cell at (x, y) what it is in other (same size), marks too.
  void CopyCell(int x, int y, const CellGrid& other) {
    touch(y);
    const std::size_t i = index(x, y);
    if (!cells_[i].Marked && !other.cells_[i].Marked) {
      cells_[i] = other.cells_[i];
      return;
    }
    copyMarked(i, other);
  }
  // Every cell becomes c, a one-cell character without marks.
  void Fill(const Cell& c);
  // Whether a cell may show something else since ClearChanged (or since the
  // grid was made): writing what a cell shows already does not count, so a
  // frame drawn again as it was leaves it false.
  bool Changed() const { return clock_ > cleared_; }
  // The same for the cells of row y (0 <= y < Height()).
  bool RowChanged(int y) const { return versions_[static_cast<std::size_t>(y)] > cleared_; }
  // Changes whenever a cell of row y does, and never comes back; 0 outside
  // the grid.
  std::uint64_t RowVersion(int y) const { return y >= 0 && y < h_ ? versions_[static_cast<std::size_t>(y)] : 0; }
  void ClearChanged() { cleared_ = clock_; }

 private:
  // The encoder walks the cells of two grids row by row.
  friend class FrameEncoder;

  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + x; }
  void touch(int y) { versions_[static_cast<std::size_t>(y)] = ++clock_; }
  void touchAll();
  void setSlow(int x, int y, char32_t ch, const Style& style);
  void copyMarked(std::size_t i, const CellGrid& other);
  // Makes (x, y) a cell of its own: the other half of a wide character it
  // belongs to becomes a blank, and its marks go.
  void detach(int x, int y);
  void dropMarks(Cell& c, std::size_t i);

  int w_ = 0;
  int h_ = 0;
  std::vector<Cell> cells_;
  std::unordered_map<std::size_t, std::u32string> marks_;  // by cell index
  // Counts changes from a start of the grid's own, so that no two grids
  // ever give a row the same version; a row changed since ClearChanged
  // when its version is past cleared_, which a new grid is (it is all
  // changed).
  std::vector<std::uint64_t> versions_;  // one a row: clock_ when it last changed
  std::uint64_t clock_ = firstVersion();
  std::uint64_t cleared_ = clock_ - 1;
  static std::uint64_t firstVersion();
};

}  // namespace tty
