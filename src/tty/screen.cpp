#include "tty/screen.h"

#include <algorithm>

namespace tty {

void CellGrid::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == w_ && h == h_) return;
  std::vector<Cell> next(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < std::min(h, h_); ++y) {
    for (int x = 0; x < std::min(w, w_); ++x) next[static_cast<std::size_t>(y) * w + x] = At(x, y);
  }
  cells_ = std::move(next);
  w_ = w;
  h_ = h;
}

void CellGrid::Fill(const Cell& c) { std::fill(cells_.begin(), cells_.end(), c); }

}  // namespace tty
