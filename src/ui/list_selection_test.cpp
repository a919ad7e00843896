#include "ui/list_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using tty::Key;

TEST(ListSelection, SelectHoldsTheIndexWithinTheRows) {
  struct tc {
    int from;
    int index;
    int count;
    int want;
    bool moved;
  };
  const tc cases[] = {
      {0, 3, 10, 3, true},    {3, 3, 10, 3, false},  // the same row is no move
      {3, -5, 10, 0, true},   {3, 42, 10, 9, true},  // held at either end
      {9, 42, 10, 9, false},  {0, -1, 10, 0, false},
      {4, 2, 0, 0, false},    // no rows: row 0, and nothing moved to
  };
  for (const tc& c : cases) {
    ListSelection sel;
    sel.Select(c.from, 10);
    EXPECT_EQ(sel.Select(c.index, c.count), c.moved) << c.from << " -> " << c.index << " of " << c.count;
    EXPECT_EQ(sel.Selected(), c.want) << c.from << " -> " << c.index << " of " << c.count;
  }
}

// Keys in a box of `height` lines over `count` rows, each selection then
// scrolled into view as a draw does.
TEST(ListSelection, KeysMoveTheSelectionAndTheBoxFollows) {
  struct tc {
    int count;
    int height;
    std::vector<Key> keys;
    int selected;
    int top;
  };
  const tc cases[] = {
      {30, 10, {Key::End}, 29, 20},
      {30, 10, {Key::End, Key::PgUp}, 19, 19},
      {30, 10, {Key::PgDn, Key::PgDn, Key::PgDn, Key::PgDn}, 29, 20},  // PgDn near the end: the last row
      {30, 10, {Key::End, Key::Home}, 0, 0},
      {30, 10, {Key::Down, Key::Down, Key::Up}, 1, 0},
      {30, 10, {Key::Up}, 0, 0},
      {30, 10, {Key::PgDn}, 10, 1},
      {5, 10, {Key::End}, 4, 0},    // everything fits: no scrolling
      {30, 0, {Key::PgDn}, 1, 0},   // a box without lines pages by one and scrolls not
      {30, -3, {Key::PgDn, Key::PgDn}, 2, 0},
      {0, 10, {Key::End, Key::Down}, 0, 0},
  };
  for (const tc& c : cases) {
    ListSelection sel;
    for (Key k : c.keys) {
      const std::optional<int> to = sel.KeyTarget(k, c.height);
      ASSERT_TRUE(to) << static_cast<int>(k);
      sel.Select(*to, c.count);
      sel.ScrollToSelection(c.height, c.count);
    }
    const std::string what = std::to_string(c.keys.size()) + " keys over " + std::to_string(c.count) + " rows in " +
                             std::to_string(c.height) + " lines";
    EXPECT_EQ(sel.Selected(), c.selected) << what;
    EXPECT_EQ(sel.Top(), c.top) << what;
  }
  for (Key k : {Key::Enter, Key::Left, Key::Right, Key::Rune, Key::F5}) {
    EXPECT_FALSE(ListSelection().KeyTarget(k, 10)) << static_cast<int>(k);
  }
}

// The box changes under a scrolled list: it grows (the last page stays
// full) or shrinks (the selection stays in view).
TEST(ListSelection, ScrollingKeepsTheSelectionShownAndTheBoxFull) {
  struct tc {
    int height;
    int count;
    int top;
  };
  // From row 25 of 30 selected in a box of 10: rows 16 to 25 shown.
  const tc cases[] = {
      {10, 30, 16}, {20, 30, 10}, {40, 30, 0}, {3, 30, 23}, {1, 30, 25}, {0, 30, 16},
  };
  for (const tc& c : cases) {
    ListSelection sel;
    sel.Select(25, 30);
    sel.ScrollToSelection(10, 30);
    ASSERT_EQ(sel.Top(), 16);
    sel.ScrollToSelection(c.height, c.count);
    EXPECT_EQ(sel.Top(), c.top) << c.height << " lines over " << c.count << " rows";
  }
  ListSelection sel;
  sel.Select(25, 30);
  sel.ScrollToSelection(10, 30);
  sel.ScrollToTop();
  EXPECT_EQ(sel.Top(), 0);
  EXPECT_EQ(sel.Selected(), 25);
}

TEST(ListSelection, DroppedRowsTakeTheSelectionAndTopAlong) {
  struct tc {
    int by;
    int count;  // rows left
    int selected;
    int top;
  };
  // From row 12 selected and row 10 on top.
  const tc cases[] = {
      {0, 35, 12, 10}, {4, 31, 8, 6}, {11, 19, 1, 0}, {20, 10, 0, 0}, {40, 0, 0, 0},
      {0, 5, 4, 4},  // rows gone from the end as well: held to the last left
  };
  for (const tc& c : cases) {
    ListSelection sel;
    sel.Select(19, 30);
    sel.ScrollToSelection(10, 30);
    sel.Select(12, 30);
    sel.ScrollToSelection(10, 30);
    ASSERT_EQ(sel.Top(), 10);
    sel.Drop(c.by, c.count);
    EXPECT_EQ(sel.Selected(), c.selected) << c.by << " dropped, " << c.count << " left";
    EXPECT_EQ(sel.Top(), c.top) << c.by << " dropped, " << c.count << " left";
  }
}

}  // namespace
}  // namespace ui
