#include "tty/screen.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace tty {

void CellGrid::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == w_ && h == h_) return;
  std::vector<Cell> next(static_cast<std::size_t>(w) * h);
  std::unordered_map<std::size_t, std::u32string> marks;
  for (int y = 0; y < std::min(h, h_); ++y) {
    for (int x = 0; x < std::min(w, w_); ++x) {
      Cell c = At(x, y);
      const std::size_t to = static_cast<std::size_t>(y) * w + x;
      if (c.Part == CellPart::Left && x + 1 >= w) c = Cell{U' ', c.St};  // its right half is cut off
      if (c.Marked) {
        if (auto it = marks_.find(index(x, y)); it != marks_.end()) marks.emplace(to, std::move(it->second));
      }
      next[to] = c;
    }
  }
  cells_ = std::move(next);
  marks_ = std::move(marks);
  w_ = w;
  h_ = h;
  touchAll();
}

std::uint64_t CellGrid::firstVersion() {
  // Room for 2^40 changes a grid.
  static std::atomic<std::uint64_t> grids{0};
  return (grids.fetch_add(1) + 1) << 40;
}

void CellGrid::touchAll() { versions_.assign(static_cast<std::size_t>(h_), ++clock_); }

void CellGrid::Fill(const Cell& c) {
  assert(c.Part == CellPart::Whole && !c.Marked && base::CellWidth(c.Ch) == 1);
  std::fill(cells_.begin(), cells_.end(), c);
  marks_.clear();
  touchAll();
}

static_assert(std::is_trivially_copyable_v<Cell>);

void CellGrid::FillArea(int x, int y, int w, int h, char32_t ch, const Style& style) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + std::max(w, 0), w_), y1 = std::min(y + std::max(h, 0), h_);
  if (x0 >= x1 || y0 >= y1) return;
  if (base::CellWidth(ch) != 1) {
    // A wide character or a mark written cell after cell: each write
    // changes what the one before it wrote, as Set has it.
    for (int r = y0; r < y1; ++r) {
      for (int c = x0; c < x1; ++c) Set(c, r, ch, style);
    }
    return;
  }
  // The cell every one becomes, its padding bytes zero as well: a cell
  // that holds it already is then found by comparing its bytes, which a
  // frame does for most of its cells.
  Cell want;
  std::memset(static_cast<void*>(&want), 0, sizeof want);
  want.Ch = ch;
  want.St.Fg = style.Fg;
  want.St.Bg = style.Bg;
  want.St.Attrs = style.Attrs;
  want.St.UnderlineStyle = style.UnderlineStyle;
  want.St.UnderlineColor = style.UnderlineColor;
  want.Part = CellPart::Whole;
  want.Marked = false;
  for (int r = y0; r < y1; ++r) {
    Cell* row = &cells_[index(0, r)];
    for (int c = x0; c < x1; ++c) {
      Cell& cell = row[c];
      if (std::memcmp(&cell, &want, sizeof(Cell)) == 0) continue;
      if (cell.Part != CellPart::Whole || cell.Marked) {
        setSlow(c, r, ch, style);
        continue;
      }
      // The same cell with other padding stays the same cell.
      if (cell.Ch != ch || cell.St != style) touch(r);
      std::memcpy(&cell, &want, sizeof(Cell));
    }
  }
}

void CellGrid::dropMarks(Cell& c, std::size_t i) {
  if (!c.Marked) return;
  marks_.erase(i);
  c.Marked = false;
}

void CellGrid::detach(int x, int y) {
  const std::size_t i = index(x, y);
  Cell& c = cells_[i];
  if (c.Part == CellPart::Right && x > 0) {
    Cell& left = cells_[i - 1];
    dropMarks(left, i - 1);
    left.Ch = U' ';
    left.Part = CellPart::Whole;
  } else if (c.Part == CellPart::Left && x + 1 < w_) {
    Cell& right = cells_[i + 1];
    right.Ch = U' ';
    right.Part = CellPart::Whole;
  }
  c.Part = CellPart::Whole;
  dropMarks(c, i);
}

void CellGrid::setSlow(int x, int y, char32_t ch, const Style& style) {
  const int width = base::CellWidth(ch);
  if (width == 0) {
    AddMark(x, y, ch);
    return;
  }
  const std::size_t i = index(x, y);
  // A wide character written again where it stands changes nothing.
  if (width == 2 && x + 1 < w_ && cells_[i] == Cell{ch, style, CellPart::Left} &&
      cells_[i + 1] == Cell{U' ', style, CellPart::Right}) {
    return;
  }
  touch(y);
  detach(x, y);
  if (width == 1) {
    cells_[i] = Cell{ch, style};
    return;
  }
  if (x + 1 >= w_) {  // no room for the right half
    cells_[i] = Cell{U' ', style};
    return;
  }
  detach(x + 1, y);
  cells_[i] = Cell{ch, style, CellPart::Left};
  cells_[i + 1] = Cell{U' ', style, CellPart::Right};
}

void CellGrid::AddMark(int x, int y, char32_t mark) {
  if (!Contains(x, y)) return;
  if (At(x, y).Part == CellPart::Right && x > 0) --x;
  const std::size_t i = index(x, y);
  std::u32string& marks = marks_[i];
  if (marks.size() < maxMarks) marks += mark;
  cells_[i].Marked = true;
  touch(y);
}

std::u32string_view CellGrid::MarksAt(int x, int y) const {
  if (!Contains(x, y) || !At(x, y).Marked) return {};
  const auto it = marks_.find(index(x, y));
  return it == marks_.end() ? std::u32string_view() : std::u32string_view(it->second);
}

void CellGrid::copyMarked(std::size_t i, const CellGrid& other) {
  touch(static_cast<int>(i / static_cast<std::size_t>(w_)));
  Cell& c = cells_[i];
  dropMarks(c, i);
  c = other.cells_[i];
  if (!c.Marked) return;
  const auto it = other.marks_.find(i);
  marks_[i] = it == other.marks_.end() ? std::u32string() : it->second;
}

}  // namespace tty
