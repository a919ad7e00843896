/*
 * Keeps a grid of character cells up to date as text, cursor moves, scrolls, erasures and size
 * changes arrive. Written text lands at the cursor, and filling the last column sets wrapPending_,
 * so the line break waits for the next character. Line feeds that reach the region's edge become
 * scrolls, which either move the start of the row ring or rotate rows, and may pass leaving rows
 * to the history ring. Blanks are made from blank_, which follows the current style. Row numbers
 * go through first_, so code that indexes lines_ by screen position or hands it over calls
 * linearize first.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cstdint>

#include "base/unicode.h"
#include "base/width.h"

namespace terminal {

namespace {

// What never goes into a cell: the C0 and C1 controls and DEL.
constexpr bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r < 0xA0); }

// The value comes in as 64 bits so that a sum of two ints is clamped before it could overflow.
int clampInt(std::int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

}  // namespace

// A size of at least 1 by 1 means row 0 and column 0 exist, which every later clamp to height_ - 1
// or width_ - 1 relies on.
Screen::Screen(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), bottom_(height_ - 1) {
  lines_.resize(static_cast<std::size_t>(height_));
  for (auto& row : lines_) row.Reset(width_, blank_);
  resetTabStops(0);
}

// --- Writing.

void Screen::wrap() {
  cursor_.Col = 0;
  wrapPending_ = false;
  LineFeed();
}

void Screen::WriteRune(char32_t r) {
  if (isControl(r)) return;
  // Values that are not Unicode scalars, such as surrogates, are stored as the replacement
  // character.
  if (!base::IsScalar(r)) r = base::replacementChar;
  const int w = base::CellWidth(r);
  if (w == 0) {
    joinMark(r);
    return;
  }
  writeCells(r, w);
}

void Screen::writeCells(char32_t r, int w) {
  if (width_ < w) return;  // a one-column screen cannot show a wide one
  // A pending wrap without auto wrap is simply forgotten, so the character overwrites the last
  // column.
  if (wrapPending_ && autoWrap_) wrap();
  wrapPending_ = false;
  if (cursor_.Col + w > width_) {
    // No room for both halves: a wide character never straddles rows.
    if (autoWrap_) {
      // With 80 columns and the cursor at 79, a wide character needs 79 + 2 = 81, so it goes to
      // column 0 of the next row. Without auto wrap it steps back to column 78.
      wrap();
    } else {
      cursor_.Col = width_ - w;
    }
  }
  // The row is looked up after wrapping, since a wrap changes the cursor's row or scrolls the
  // grid.
  terminal::Line& row = cur();
  const int col = cursor_.Col;
  if (insertMode_) {
    row.Cut(width_, blank_);
    row.Insert(col, w, blank_);
  }
  row.Prepare(col, col + w, blank_);
  Cell& first = row.Mut(col);
  first = blank_;
  first.Rune = r;
  // A wide character is a cell of Width 2 followed by one of Width 0; joinMark uses the 0 to find
  // its way back to the first half.
  if (w == 2) {
    first.Width = 2;
    Cell& second = row.Mut(col + 1);
    second = blank_;
    second.Width = 0;
  }
  // The cursor never stands past the last column. A wide character at 78 of 80 leaves it at 79
  // with the wrap pending, where it would otherwise be 80.
  if (col + w >= width_) {
    cursor_.Col = width_ - 1;
    wrapPending_ = true;
  } else {
    cursor_.Col = col + w;
  }
}

void Screen::joinMark(char32_t r) {
  // The mark belongs to the character written last: under the cursor while
  // a wrap is pending, else just left of it.
  int col = wrapPending_ ? cursor_.Col : cursor_.Col - 1;
  // At column 0 with no wrap pending there is no character to the left in this row, so the mark is
  // dropped.
  if (col < 0) return;
  terminal::Line& row = cur();
  if (row.At(col).Width == 0 && col > 0) --col;
  row.AddMark(col, r);
}

// Fills as much of a row as fits in one pass instead of going cell by cell through WriteRune. From
// column 75 of 80, twelve characters put five in this row, then wrap and put seven in the next,
// leaving the cursor at column 7. Insert mode takes the slow path because each character must
// first push the row right.
void Screen::WriteASCII(const char* text, std::size_t n) {
  if (insertMode_) {
    for (std::size_t i = 0; i < n; ++i) WriteRune(static_cast<unsigned char>(text[i]));
    return;
  }
  while (n > 0) {
    if (wrapPending_ && autoWrap_) wrap();
    wrapPending_ = false;
    terminal::Line& row = cur();
    const int col = cursor_.Col;
    const int room = width_ - col;
    // The cursor is inside the row, so room is at least 1 and each pass makes progress. Taking the
    // minimum as size_t keeps a huge n from being cut short by the conversion to int.
    const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(room), n));
    row.Prepare(col, col + k, blank_);
    Cell* cells = row.Data() + col;
    for (int i = 0; i < k; ++i) {
      cells[i] = blank_;
      cells[i].Rune = static_cast<unsigned char>(text[i]);
    }
    text += k;
    n -= static_cast<std::size_t>(k);
    // Fewer characters than room means the text has run out, so n is 0 and the loop ends.
    if (k < room) {
      cursor_.Col = col + k;
      continue;
    }
    cursor_.Col = width_ - 1;
    wrapPending_ = true;
    if (!autoWrap_ && n > 0) {
      // Without wrapping every further character replaces the last cell.
      cells[k - 1].Rune = static_cast<unsigned char>(text[n - 1]);
      n = 0;
    }
  }
}

// Scrolls only from the region's last row. Below the region the cursor moves down to the screen's
// last row and then stays there. The column is kept.
void Screen::LineFeed() {
  wrapPending_ = false;
  if (cursor_.Row == bottom_) {
    ScrollUp(1);
  } else if (cursor_.Row < height_ - 1) {
    ++cursor_.Row;
  }
}

void Screen::ReverseLineFeed() {
  wrapPending_ = false;
  if (cursor_.Row == top_) {
    ScrollDown(1);
  } else if (cursor_.Row > 0) {
    --cursor_.Row;
  }
}

void Screen::CarriageReturn() {
  cursor_.Col = 0;
  wrapPending_ = false;
}

void Screen::Backspace() {
  wrapPending_ = false;
  if (cursor_.Col > 0) --cursor_.Col;
}

void Screen::Tab() {
  wrapPending_ = false;
  // The search starts one column on, so a stop under the cursor does not hold it. From column 8
  // the default stops lead to 16; from 77 of 80 no stop is left and the cursor goes to 79.
  int col = cursor_.Col + 1;
  while (col < width_ && !tabStops_[static_cast<std::size_t>(col)]) ++col;
  cursor_.Col = std::min(col, width_ - 1);
}

void Screen::BackTab(int n) {
  wrapPending_ = false;
  for (n = std::max(n, 1); n > 0 && cursor_.Col > 0; --n) {
    int col = cursor_.Col - 1;
    while (col > 0 && !tabStops_[static_cast<std::size_t>(col)]) --col;
    cursor_.Col = col;
  }
}

void Screen::SetTabStop() { tabStops_[static_cast<std::size_t>(cursor_.Col)] = 1; }
void Screen::ClearTabStop() { tabStops_[static_cast<std::size_t>(cursor_.Col)] = 0; }
void Screen::ClearAllTabStops() { std::fill(tabStops_.begin(), tabStops_.end(), 0); }

// Sets the default stops, one every TabWidth columns, from the given column on, and leaves those
// before it as they were. tabStops_ always gets width_ entries, so the cursor's column is a valid
// index.
void Screen::resetTabStops(int from) {
  tabStops_.resize(static_cast<std::size_t>(width_));
  for (int col = from; col < width_; ++col) tabStops_[static_cast<std::size_t>(col)] = col % TabWidth == 0 ? 1 : 0;
}

void Screen::MoveTo(int row, int col) {
  cursor_.Row = std::clamp(row, 0, height_ - 1);
  cursor_.Col = std::clamp(col, 0, width_ - 1);
  wrapPending_ = false;
}

void Screen::MoveBy(int rows, int cols) {
  MoveTo(clampInt(std::int64_t{cursor_.Row} + rows, 0, height_ - 1),
         clampInt(std::int64_t{cursor_.Col} + cols, 0, width_ - 1));
}

void Screen::SaveCursor() {
  savedCursor_ = cursor_;
  savedStyle_ = style_;
  savedLineDrawing_ = lineDrawing_;
}

void Screen::RestoreCursor() {
  cursor_ = savedCursor_;
  // Going through SetStyle rebuilds blank_ as well; assigning style_ alone would leave later
  // blanks in the old style.
  SetStyle(savedStyle_);
  lineDrawing_ = savedLineDrawing_;
  // The screen may have shrunk since the cursor was saved.
  clampCursor();
  wrapPending_ = false;
}

void Screen::clampCursor() {
  cursor_.Row = std::clamp(cursor_.Row, 0, height_ - 1);
  cursor_.Col = std::clamp(cursor_.Col, 0, width_ - 1);
}

// --- Scrolling and the history.

terminal::Line Screen::remember(terminal::Line&& row) {
  // Callers check keepsHistory first: with a bound of 0 the full branch would index an empty ring.
  // While the ring is filling, historyHead_ is 0, so appending keeps the rows in order.
  if (history_.size() < static_cast<std::size_t>(maxScrollback_)) {
    history_.push_back(std::move(row));
    return {};
  }
  // Full: the new row takes the oldest row's place, and the oldest row's
  // storage comes back for reuse.
  swap(history_[historyHead_], row);
  // With three rows a, b, c and the head at 0, a new row d gives d, b, c with the head at 1, and a
  // is returned.
  historyHead_ = (historyHead_ + 1) % history_.size();
  return std::move(row);
}

int Screen::ScrollbackLen() const { return alternate_ ? 0 : static_cast<int>(history_.size()); }

const terminal::Line& Screen::ScrollbackLine(int i) const {
  assert(i >= 0 && i < ScrollbackLen());
  return history_[(historyHead_ + static_cast<std::size_t>(i)) % history_.size()];
}

void Screen::SetMaxScrollback(int n) {
  n = std::max(n, 0);
  // Putting the oldest row first lets erase drop rows from the front, and lets remember append
  // after the newest row if the bound grows.
  std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(historyHead_), history_.end());
  historyHead_ = 0;
  if (history_.size() > static_cast<std::size_t>(n)) {
    history_.erase(history_.begin(), history_.end() - n);
  }
  maxScrollback_ = n;
}

void Screen::reverseRows(int first, int last) {
  for (--last; first < last; ++first, --last) swap(row(first), row(last));
}

// Three reversals turn the rows in place. With A B C D E and middle at C, the parts become B A and
// E D C, and reversing the whole gives C D E A B.
void Screen::rotateRows(int first, int middle, int last) {
  if (first == middle || middle == last) return;
  reverseRows(first, middle);
  reverseRows(middle, last);
  reverseRows(first, last);
}

void Screen::linearize() {
  std::rotate(lines_.begin(), lines_.begin() + first_, lines_.end());
  first_ = 0;
}

void Screen::ScrollUp(int n) {
  // Limited to the region's height, so a larger count just blanks the region.
  const int count = std::min(std::max(n, 0), bottom_ - top_ + 1);
  if (count == 0) return;
  const bool keep = keepsHistory();
  // The rows leaving the top, oldest first, then blanked for the bottom.
  for (int r = top_; r < top_ + count; ++r) {
    terminal::Line& leaving = row(r);
    // The row handed back, empty or the evicted oldest one, fills the slot and is blanked below.
    if (keep) leaving = remember(std::move(leaving));
    leaving.Reset(width_, blank_);
  }
  if (top_ == 0 && bottom_ == height_ - 1) {
    // The blanked rows become the bottom ones just by moving the start. With 24 rows, first_ at 20
    // and a count of 5, the new start is 25 - 24 = 1.
    first_ = static_cast<int>(index(count));
  } else {
    rotateRows(top_, top_ + count, bottom_ + 1);
  }
}

// Rows pushed off the bottom are turned round to the top and blanked there; nothing comes back
// from the history.
void Screen::ScrollDown(int n) {
  const int count = std::min(std::max(n, 0), bottom_ - top_ + 1);
  if (count == 0) return;
  rotateRows(top_, bottom_ + 1 - count, bottom_ + 1);
  for (int r = top_; r < top_ + count; ++r) row(r).Reset(width_, blank_);
}

void Screen::InsertLines(int n) {
  const int at = cursor_.Row;
  if (at < top_ || at > bottom_) return;
  n = std::min(std::max(n, 1), bottom_ - at + 1);
  // With the cursor on row 5, bottom_ 9 and n 2, rows 8 and 9 come to 5 and 6 to be blanked, and
  // rows 5 to 7 move to 7 to 9.
  rotateRows(at, bottom_ + 1 - n, bottom_ + 1);
  for (int r = at; r < at + n; ++r) row(r).Reset(width_, blank_);
  wrapPending_ = false;
}

void Screen::DeleteLines(int n) {
  const int at = cursor_.Row;
  if (at < top_ || at > bottom_) return;
  n = std::min(std::max(n, 1), bottom_ - at + 1);
  // The deleted rows end up at the bottom of the region and are blanked there, without entering
  // the history.
  rotateRows(at, at + n, bottom_ + 1);
  for (int r = bottom_ - n + 1; r <= bottom_; ++r) row(r).Reset(width_, blank_);
  wrapPending_ = false;
}

// --- Editing within a row.

// Inserting, deleting and erasing drop the row's hidden cells: what moves
// or is cleared is the row as it is seen.

void Screen::InsertChars(int n) {
  cur().Cut(width_, blank_);
  cur().Insert(cursor_.Col, std::max(n, 1), blank_);
  wrapPending_ = false;
}

void Screen::DeleteChars(int n) {
  cur().Cut(width_, blank_);
  cur().Delete(cursor_.Col, std::max(n, 1), blank_);
  wrapPending_ = false;
}

void Screen::EraseChars(int n) {
  // Bounding the count by the columns left keeps the end within the visible row and the sum from
  // overflowing.
  n = std::min(std::max(n, 1), width_ - cursor_.Col);
  cur().Blank(cursor_.Col, cursor_.Col + n, blank_);
  wrapPending_ = false;
}

void Screen::EraseDisplay(int mode) {
  wrapPending_ = false;
  switch (mode) {
    case EraseToEnd:
      cur().Blank(cursor_.Col, width_, blank_);
      // Without the cut, text hidden by an earlier narrowing would reappear beside the erased part
      // on widening.
      cur().Cut(width_, blank_);
      for (int r = cursor_.Row + 1; r < height_; ++r) row(r).Reset(width_, blank_);
      break;
    case EraseToStart:
      for (int r = 0; r < cursor_.Row; ++r) row(r).Reset(width_, blank_);
      // The cursor's own cell is erased in both directions; the end of the range is exclusive,
      // hence the + 1.
      cur().Blank(0, cursor_.Col + 1, blank_);
      cur().Cut(width_, blank_);
      break;
    case EraseAll:
      for (auto& row : lines_) row.Reset(width_, blank_);
      break;
    default:
      break;
  }
}

void Screen::EraseLine(int mode) {
  wrapPending_ = false;
  switch (mode) {
    case EraseToEnd:
      cur().Blank(cursor_.Col, width_, blank_);
      cur().Cut(width_, blank_);
      break;
    case EraseToStart:
      cur().Blank(0, cursor_.Col + 1, blank_);
      cur().Cut(width_, blank_);
      break;
    case EraseAll:
      cur().Reset(width_, blank_);
      break;
    default:
      break;
  }
}

void Screen::SetScrollRegion(int top, int bottom) {
  // A bottom not below top stands for the last row, so 0 and 0 select the whole screen.
  if (bottom <= top) bottom = height_ - 1;
  top = std::clamp(top, 0, height_ - 1);
  bottom = std::clamp(bottom, 0, height_ - 1);
  // Both ends past the screen clamp to the same row; the old region and the cursor then stay.
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  MoveTo(0, 0);
}

// --- Screens, reset and size.

void Screen::UseAlternate(bool on) {
  // Switching on twice would otherwise overwrite the stored primary rows with the alternate ones.
  if (on == alternate_) return;
  // first_ describes lines_ alone, so the rows must start at index 0 before they are exchanged.
  linearize();
  if (on) {
    primaryLines_ = std::move(lines_);
    primaryCursor_ = cursor_;
    primaryStyle_ = style_;
    lines_.assign(static_cast<std::size_t>(height_), terminal::Line(width_, blank_));
    cursor_ = {};
  } else {
    lines_ = std::move(primaryLines_);
    primaryLines_.clear();
    cursor_ = primaryCursor_;
    SetStyle(primaryStyle_);
    clampCursor();
  }
  alternate_ = on;
  wrapPending_ = false;
  top_ = 0;
  bottom_ = height_ - 1;
}

void Screen::Reset() {
  alternate_ = false;
  primaryLines_.clear();
  first_ = 0;
  // The style comes first, since the rows below are blanked with the blank_ it sets.
  SetStyle({});
  savedStyle_ = {};
  lines_.resize(static_cast<std::size_t>(height_));
  for (auto& row : lines_) row.Reset(width_, blank_);
  history_.clear();
  historyHead_ = 0;
  cursor_ = {};
  savedCursor_ = {};
  lineDrawing_ = false;
  savedLineDrawing_ = false;
  cursorVisible_ = true;
  autoWrap_ = true;
  applicationCursor_ = false;
  bracketedPaste_ = false;
  insertMode_ = false;
  wrapPending_ = false;
  top_ = 0;
  bottom_ = height_ - 1;
  resetTabStops(0);
}

void Screen::Resize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == width_ && height == height_) return;
  // Just enough top rows leave to keep the cursor's row on the grid.
  const int drop = std::max(0, std::min(height_ - height, cursor_.Row - height + 1));
  // Read before top_ is reset below, so the old region decides. Going from 24 rows to 10 with the
  // cursor on row 20 drops min(14, 11) = 11 rows from the top; rows 11 to 20 stay and the cursor
  // lands on row 9.
  const bool keep = keepsHistory();
  linearize();
  std::vector<terminal::Line> rows;
  rows.reserve(static_cast<std::size_t>(height));
  for (int r = 0; r < height_; ++r) {
    terminal::Line& old = lines_[static_cast<std::size_t>(r)];
    if (r < drop) {
      if (keep) remember(std::move(old));
    } else if (static_cast<int>(rows.size()) < height) {
      old.Widen(width, blank_);
      rows.push_back(std::move(old));
    }
  }
  while (static_cast<int>(rows.size()) < height) rows.emplace_back(width, blank_);
  lines_ = std::move(rows);
  if (alternate_) {
    // blank_ has the alternate screen's style here, so padding for the primary rows is built from
    // their own saved style.
    const Cell primaryBlank = Cell::Of(U' ', primaryStyle_);
    std::vector<terminal::Line> saved;
    saved.reserve(static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
      if (r < static_cast<int>(primaryLines_.size())) {
        saved.push_back(std::move(primaryLines_[static_cast<std::size_t>(r)]));
        saved.back().Widen(width, primaryBlank);
      } else {
        saved.emplace_back(width, primaryBlank);
      }
    }
    // The stored rows must match the new height, because index() wraps at height_ once they are
    // shown again.
    primaryLines_ = std::move(saved);
    primaryCursor_.Row = std::clamp(primaryCursor_.Row, 0, height - 1);
    primaryCursor_.Col = std::clamp(primaryCursor_.Col, 0, width - 1);
  }
  const int oldWidth = width_;
  width_ = width;
  height_ = height;
  cursor_.Row -= drop;
  top_ = 0;
  bottom_ = height_ - 1;
  clampCursor();
  wrapPending_ = false;
  // Columns present at both widths keep their stops. Going from 80 to 132 sets defaults from
  // column 80 on; narrowing just drops the stops past the edge.
  resetTabStops(std::min(oldWidth, width_));
}

}  // namespace terminal
