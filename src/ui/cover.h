#pragma once
// A Cover tells, for each cell of an area of the screen, what the layers
// drawn one over the other there leave of each: the windows of a desktop,
// bottom to top. A layer's cell is hidden when a window of a higher layer
// takes it (that window writes every cell of its rectangle), and shaded
// when the shadow of a higher layer's window falls on it. A painter for a
// layer (Painter::OnLayer) writes no hidden cell and writes a shaded one
// in the shadow's style at once: each cell of a frame is then written by
// one layer alone, once, and a frame that shows what the one before it
// did changes no cell.

#include <array>
#include <cstdint>
#include <vector>

#include "ui/rect.h"

namespace ui {

class Cover {
 public:
  // Forgets every layer: area (absolute cells) holds none.
  void Reset(const Rect& area);
  // Window layer `layer`, above every one added before, takes rect, and
  // its shadow falls on shadow's rectangles (all absolute cells).
  void Add(int layer, const Rect& rect, const std::array<Rect, 2>& shadow);

  const Rect& Area() const { return area_; }
  // The highest layer whose window takes the cell, or -1.
  int Over(int x, int y) const { return at(over_, x, y); }
  // The highest layer whose shadow falls on the cell, or -1.
  int Shade(int x, int y) const { return at(shade_, x, y); }
  // Changes whenever Reset does, and never comes back: what was drawn
  // under one cover is not what another leaves showing.
  std::uint64_t Generation() const { return generation_; }

  // The cells of a row in runs alike: up to End (excluded), Over and Shade
  // are these.
  struct Run {
    int End;
    int Over, Shade;
  };
  // The runs of row y of the area, from its left edge to its right; made
  // when asked after the layers changed.
  const std::vector<Run>& Runs(int y) const;

 private:
  int at(const std::vector<std::int16_t>& cells, int x, int y) const {
    if (!area_.Contains(x, y)) return -1;
    return cells[static_cast<std::size_t>(y - area_.Y) * static_cast<std::size_t>(area_.W) +
                 static_cast<std::size_t>(x - area_.X)];
  }
  void mark(std::vector<std::int16_t>& cells, int layer, const Rect& r);

  Rect area_;
  std::vector<std::int16_t> over_, shade_;
  std::uint64_t generation_ = 0;
  // By row, made from the cells once layers are added.
  mutable std::vector<std::vector<Run>> runs_;
  mutable bool runsMade_ = false;
};

}  // namespace ui
