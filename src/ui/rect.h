#pragma once
// A Rect is a rectangle of screen cells in absolute coordinates (column 0 is
// the left edge, row 0 the top row). Zero or negative width or height is
// empty.

#include <algorithm>

namespace ui {

struct Rect {
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;

  constexpr int Right() const { return X + W; }
  constexpr int Bottom() const { return Y + H; }
  constexpr bool Contains(int x, int y) const { return x >= X && x < X + W && y >= Y && y < Y + H; }
  constexpr bool IsEmpty() const { return W <= 0 || H <= 0; }

  // The overlap; without one, an empty rectangle at the larger corner.
  constexpr Rect Intersect(const Rect& o) const {
    const int x = std::max(X, o.X), y = std::max(Y, o.Y);
    const int r = std::min(Right(), o.Right()), b = std::min(Bottom(), o.Bottom());
    if (r <= x || b <= y) return {x, y, 0, 0};
    return {x, y, r - x, b - y};
  }
  constexpr Rect Inset(int dx, int dy) const { return {X + dx, Y + dy, W - 2 * dx, H - 2 * dy}; }
  constexpr Rect Move(int dx, int dy) const { return {X + dx, Y + dy, W, H}; }
  constexpr Rect CenteredIn(const Rect& outer) const {
    return {outer.X + (outer.W - W) / 2, outer.Y + (outer.H - H) / 2, W, H};
  }
  // Moved inside outer without resizing; a larger rectangle ends at outer's
  // top-left.
  constexpr Rect ClampInto(const Rect& outer) const {
    return {std::max(std::min(X, outer.Right() - W), outer.X), std::max(std::min(Y, outer.Bottom() - H), outer.Y), W,
            H};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace ui
