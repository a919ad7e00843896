/*
 * Edits one row of cells in place and moves the separate list of combining marks along with them.
 * Cells sit in a flat vector and marks in a second one sorted by column, so an edit can skip them
 * when there are none. Blank, Insert and Delete first call Prepare, which clears wide characters
 * that an edge of the edit would split, and only then move or fill cells.
 */
#include "terminal/line.h"

#include <algorithm>
#include <limits>

namespace terminal {

namespace {

// Enough for any real grapheme; a child repeating marks forever on one cell
// must not grow the row without bound.
constexpr std::size_t maxMarks = 16;

// The kind goes in the top byte and the value in the low 24 bits: a kind numbered 2 with value
// 0x112233 packs to 0x02112233.
constexpr std::uint32_t packColor(tty::Color c) {
  return (static_cast<std::uint32_t>(c.GetKind()) << 24) | (c.Value() & 0xFFFFFF);
}

constexpr tty::Color unpackColor(std::uint32_t v) {
  switch (static_cast<tty::Color::Kind>(v >> 24)) {
    case tty::Color::Kind::Palette: return tty::Color::Palette(static_cast<std::uint8_t>(v));
    case tty::Color::Kind::RGB: return tty::Color::Hex(v & 0xFFFFFF);
    default: return tty::Color::Default();
  }
}

}  // namespace

Cell Cell::Of(char32_t rune, const tty::Style& style, std::uint8_t width) {
  return Cell{rune,        packColor(style.Fg), packColor(style.Bg), packColor(style.UnderlineColor), style.Attrs,
              static_cast<std::uint8_t>(style.UnderlineStyle), width};
}

tty::Style Cell::Style() const {
  tty::Style s;
  s.Fg = unpackColor(Fg);
  s.Bg = unpackColor(Bg);
  s.UnderlineColor = unpackColor(UnderlineColor);
  s.Attrs = Attrs;
  s.UnderlineStyle = static_cast<tty::Underline>(UnderlineStyle);
  return s;
}

std::u32string_view Line::Marks(int col) const {
  for (const Mark& m : marks_) {
    if (m.Col == col) return m.Text;
    // The list is sorted by column, so a larger column proves that this cell has no marks.
    if (m.Col > col) break;
  }
  return {};
}

std::u32string Line::Text(int cells) const {
  const int n = cells < 0 ? Width() : std::min(cells, Width());
  std::u32string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int col = 0; col < n; ++col) {
    const Cell& c = cells_[static_cast<std::size_t>(col)];
    if (c.Width == 0) continue;
    // With n = 5, a wide character starting at column 4 would need column 5; one space stands in,
    // so the text still fills five columns.
    if (c.Width == 2 && col + 1 >= n) {
      out += U' ';  // half a wide character is not shown
      continue;
    }
    out += c.Rune;
    if (!marks_.empty()) out += Marks(col);
  }
  return out;
}

void Line::Reset(int width, const Cell& blank) {
  cells_.assign(static_cast<std::size_t>(width), blank);
  marks_.clear();
}

void Line::Widen(int width, const Cell& blank) {
  if (Width() < width) cells_.resize(static_cast<std::size_t>(width), blank);
}

void Line::Cut(int width, const Cell& blank) {
  if (Width() <= width) return;
  cells_.resize(static_cast<std::size_t>(width));
  if (width > 0 && cells_.back().Width == 2) cells_.back() = blank;  // its second half went
  if (!marks_.empty()) dropMarks(width, std::numeric_limits<int>::max());
}

void Line::Blank(int from, int to, const Cell& blank) {
  from = std::max(from, 0);
  to = std::min(to, Width());
  if (from >= to) return;
  Prepare(from, to, blank);
  std::fill(cells_.begin() + from, cells_.begin() + to, blank);
}

void Line::Prepare(int from, int to, const Cell& blank) {
  // A covered cell at from has its first half at from - 1, outside the range, where the caller's
  // overwrite would not reach it. When from is above 0 it must also be below Width(), as it is
  // used as an index.
  if (from > 0 && cells_[static_cast<std::size_t>(from)].Width == 0) {
    cells_[static_cast<std::size_t>(from - 1)] = blank;
    dropMarks(from - 1, from);
  }
  if (to < Width() && cells_[static_cast<std::size_t>(to)].Width == 0) {
    cells_[static_cast<std::size_t>(to)] = blank;
  }
  if (!marks_.empty()) dropMarks(from, to);
}

void Line::Insert(int col, int n, const Cell& blank) {
  const int w = Width();
  if (col < 0 || col >= w || n <= 0) return;
  n = std::min(n, w - col);
  Prepare(col, col, blank);  // a wide character the gap would split goes whole
  std::move_backward(cells_.begin() + col, cells_.end() - n, cells_.end());
  std::fill(cells_.begin() + col, cells_.begin() + col + n, blank);
  if (cells_.back().Width == 2) cells_.back() = blank;  // its second half fell off
  if (!marks_.empty()) {
    // Dropped first, while columns still match the old layout. With w = 10, col = 2 and n = 3,
    // marks at 7 to 9 go and one at 6 moves to 9; shifting first would drop that one instead.
    dropMarks(w - n, w);
    shiftMarks(col, n);
  }
}

void Line::Delete(int col, int n, const Cell& blank) {
  const int w = Width();
  if (col < 0 || col >= w || n <= 0) return;
  n = std::min(n, w - col);
  Prepare(col, col + n, blank);
  std::move(cells_.begin() + col + n, cells_.end(), cells_.begin() + col);
  std::fill(cells_.end() - n, cells_.end(), blank);
  // Prepare has emptied [col, col + n) of marks, so the shifted ones cannot collide and the list
  // stays sorted.
  if (!marks_.empty()) shiftMarks(col + n, -n);
}

void Line::AddMark(int col, char32_t mark) {
  auto it = std::lower_bound(marks_.begin(), marks_.end(), col, [](const Mark& m, int c) { return m.Col < c; });
  if (it == marks_.end() || it->Col != col) it = marks_.insert(it, Mark{col, {}});
  if (it->Text.size() < maxMarks) it->Text += mark;
}

void Line::dropMarks(int from, int to) {
  std::erase_if(marks_, [&](const Mark& m) { return m.Col >= from && m.Col < to; });
}

void Line::shiftMarks(int from, int by) {
  for (Mark& m : marks_) {
    if (m.Col >= from) m.Col += by;
  }
}

}  // namespace terminal
