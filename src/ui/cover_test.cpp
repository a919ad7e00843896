#include "ui/cover.h"

#include <gtest/gtest.h>

#include "tty/sim_screen.h"
#include "ui/painter.h"

namespace ui {
namespace {

// Layers added bottom to top: each cell tells the highest that takes it and
// the highest whose shadow falls on it; outside the area, none.
TEST(Cover, TheHighestLayerTakesACellAndTheHighestShadowShadesIt) {
  Cover c;
  c.Reset({1, 1, 10, 5});
  c.Add(0, {1, 1, 6, 3}, {Rect{7, 2, 2, 3}, Rect{3, 4, 4, 1}});
  c.Add(1, {4, 2, 5, 2}, {Rect{9, 3, 2, 2}, Rect{6, 4, 3, 1}});
  struct Case {
    int x, y, over, shade;
  };
  const Case cases[] = {
      {1, 1, 0, -1}, {4, 2, 1, -1}, {8, 3, 1, 0},    {7, 2, 1, 0},   {9, 3, -1, 1},
      {6, 4, -1, 1}, {3, 4, -1, 0}, {10, 5, -1, -1}, {0, 0, -1, -1}, {11, 3, -1, -1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.Over(k.x, k.y), k.over) << k.x << "," << k.y;
    EXPECT_EQ(c.Shade(k.x, k.y), k.shade) << k.x << "," << k.y;
  }
  // What was drawn under one cover is not what another leaves showing.
  const auto before = c.Generation();
  c.Reset({1, 1, 10, 5});
  EXPECT_NE(c.Generation(), before);
  EXPECT_EQ(c.Over(4, 2), -1);
  Cover other;
  other.Reset({1, 1, 10, 5});
  EXPECT_NE(other.Generation(), c.Generation());
}

// A painter on a layer writes no cell a higher layer takes, writes the
// cells a higher layer's shadow falls on in the shadow's style, and the
// cells outside the cover's area as any painter does: by fills, text with
// wide characters cut by a higher layer, and shading.
TEST(Cover, APainterOnALayerLeavesWhatHigherLayersTake) {
  const tty::Style text = tty::Style{}.Foreground(tty::Color::Palette(2));
  const tty::Style shadow = tty::Style{}.Background(tty::Color::Palette(8));
  const tty::Style shade = tty::Style{}.With(tty::AttrReverse);
  Cover c;
  c.Reset({2, 0, 10, 3});
  c.Add(0, {2, 0, 10, 3}, {Rect{}, Rect{}});
  c.Add(1, {6, 1, 3, 2}, {Rect{9, 2, 2, 1}, Rect{3, 0, 3, 1}});
  tty::SimScreen screen(14, 3);
  ASSERT_TRUE(screen.Init());
  const Painter p = Painter(screen).OnLayer(c, 0, shadow);
  p.Fill({0, 0, 14, 3}, U'.', text);
  p.Text(4, 1, std::string_view("ab日本c"), text);
  p.Text(7, 2, std::string_view("x"), text);
  p.Shade({0, 2, 14, 1}, shade);
  screen.Show();
  // Row 0: the shadow of layer 1 on cells 3 to 5; rows 1 and 2: layer 1
  // takes cells 6 to 8, and on row 2 its shadow falls on 9 and 10.
  EXPECT_EQ(screen.Row(0), "..............");
  EXPECT_EQ(screen.Row(1), "....ab    c...");
  for (int x = 0; x < 14; ++x) {
    const tty::Cell c0 = screen.Shown(x, 0);
    EXPECT_EQ(c0.St, x >= 3 && x <= 5 ? shadow : text) << x;
    const tty::Cell c2 = screen.Shown(x, 2);
    if (x >= 6 && x <= 8) {
      EXPECT_EQ(c2.Ch, U' ') << "taken by the layer above: not written, " << x;
      EXPECT_EQ(c2.St, tty::Style{}) << x;
    } else {
      EXPECT_EQ(c2.St, x == 9 || x == 10 ? shadow : shade) << x;
    }
  }
  // 日 would take 6 and 7, which the layer above takes: nothing of it is
  // written; 本 at 8 and 9 keeps no half, 9 shows a blank.
  EXPECT_EQ(screen.Shown(6, 1).Ch, U' ');
  EXPECT_EQ(screen.Shown(6, 1).St, tty::Style{});
  EXPECT_EQ(screen.Shown(9, 1).Ch, U' ');
  EXPECT_EQ(screen.Shown(9, 1).St, text);
  EXPECT_EQ(screen.Shown(10, 1).Ch, U'c');
}

}  // namespace
}  // namespace ui
