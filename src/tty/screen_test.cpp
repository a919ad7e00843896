/*
 * Checks the cell grid by writing characters, marks and styles into small grids and reading them
 * back, then checks the order in which the in-memory screen hands out events. Most grid tests turn
 * a row into a string that shows wide characters' halves and marks, so one comparison covers
 * layout and content; styles need checks of their own. The change tests first settle a grid with
 * ClearChanged, since a new grid already counts as changed.
 */
#include "tty/screen.h"

#include <chrono>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/width.h"
#include "tty/sim_screen.h"

namespace tty {
namespace {

// A row written as characters, each part shown: "日<" for the left half of
// 日, ">" for a right half, marks after their character.
std::string parts(const CellGrid& g, int y) {
  // A right half adds only its ">" and skips its own character and marks, so a mark must be found
  // through the left half to appear. 日 with an acute accent reads as 日, the accent, "<", then ">".
  std::string out;
  for (int x = 0; x < g.Width(); ++x) {
    const Cell& c = g.At(x, y);
    if (c.Part == CellPart::Right) {
      out += '>';
      continue;
    }
    base::AppendUTF8(out, c.Ch);
    for (char32_t m : g.MarksAt(x, y)) base::AppendUTF8(out, m);
    if (c.Part == CellPart::Left) out += '<';
  }
  return out;
}

// One write to row 0; the writes of a case run in order, and later ones may cut or mark earlier
// ones.
struct write {
  int x;
  char32_t ch;
};

TEST(CellGrid, CharactersTakeTheirCells) {
  struct gridCase {
    const char* what;
    std::vector<write> writes;
    std::string want;
  };
  // Each wanted string covers all five cells: "日<>本<> " is two, two and one. At column 4 a wide
  // character would need column 5, so it leaves a blank. The last case writes ten marks, and only
  // CellGrid::maxMarks, eight, stay.
  const gridCase cases[] = {
      {"ASCII", {{0, 'a'}, {1, 'b'}}, "ab   "},
      {"a wide character takes two cells", {{0, U'日'}, {2, U'本'}}, "日<>本<> "},
      {"a mark joins the cell's character", {{0, 'e'}, {0, 0x0301}, {1, 'x'}}, "e\u0301x   "},
      {"a mark on a right half joins its wide character", {{1, U'中'}, {2, 0x0301}}, " 中\u0301<>  "},
      {"writing the right half blanks the left", {{0, U'日'}, {1, 'x'}}, " x   "},
      {"writing the left half blanks the right", {{1, U'日'}, {1, 'x'}}, " x   "},
      {"a wide character over a right half", {{0, U'日'}, {1, U'本'}}, " 本<>  "},
      {"a wide character over a left half", {{2, U'日'}, {1, U'本'}}, " 本<>  "},
      {"no room at the right edge: a blank", {{3, 'a'}, {4, U'日'}}, "   a "},
      {"a new character drops the old one's marks", {{0, 'e'}, {0, 0x0301}, {0, 'o'}}, "o    "},
      {"marks are capped", {{0, 'a'}, {0, 0x0300}, {0, 0x0300}, {0, 0x0300}, {0, 0x0300}, {0, 0x0300}, {0, 0x0300},
                            {0, 0x0300}, {0, 0x0300}, {0, 0x0300}, {0, 0x0300}},
       "a\u0300\u0300\u0300\u0300\u0300\u0300\u0300\u0300    "},
  };
  for (const auto& tc : cases) {
    CellGrid g;
    g.Resize(5, 1);
    g.Fill(Cell{});
    for (const write& w : tc.writes) g.Set(w.x, 0, w.ch, Style{});
    EXPECT_EQ(parts(g, 0), tc.want) << tc.what;
  }
}

TEST(CellGrid, SetStyleKeepsTheCharacterAndItsMarks) {
  CellGrid g;
  g.Resize(4, 1);
  g.Set(0, 0, U'日', Style{});
  g.Set(0, 0, 0x0301, Style{});
  const Style red = Style{}.Foreground(Color::Palette(1));
  // Each half is a cell with a style of its own, so styling the whole character takes two calls.
  g.SetStyle(0, 0, red);
  g.SetStyle(1, 0, red);
  EXPECT_EQ(parts(g, 0), "日\u0301<>  ");
  EXPECT_EQ(g.At(0, 0).St, red);
}

TEST(CellGrid, ResizeKeepsMarksAndBlanksACutWideCharacter) {
  CellGrid g;
  g.Resize(4, 2);
  g.Set(0, 0, 'e', Style{});
  g.Set(0, 0, 0x0301, Style{});
  g.Set(2, 0, U'日', Style{});
  g.Set(1, 1, 'z', Style{});
  // 日 holds columns 2 and 3; the new width keeps only column 2, and a left half alone must become
  // a blank.
  g.Resize(3, 2);
  EXPECT_EQ(parts(g, 0), "e\u0301  ");
  // Cells are stored row by row, so z moves from index 1*4+1 = 5 to 1*3+1 = 4. Left at index 5 it
  // would show in column 2.
  EXPECT_EQ(parts(g, 1), " z ");
  g.Resize(5, 3);
  // Growing again adds blanks and does not bring the cut character back.
  EXPECT_EQ(parts(g, 0), "e\u0301    ");
}

TEST(CellGrid, SameCellComparesMarks) {
  CellGrid a, b;
  a.Resize(2, 1);
  b.Resize(2, 1);
  a.Set(0, 0, 'e', Style{});
  b.Set(0, 0, 'e', Style{});
  a.Set(0, 0, 0x0301, Style{});
  b.Set(0, 0, 0x0300, Style{});
  // Both cells hold a marked e in the same style and so compare equal as Cells; only the marks
  // kept aside tell them apart.
  EXPECT_FALSE(a.SameCell(0, 0, b));
  b.CopyCell(0, 0, a);
  EXPECT_TRUE(a.SameCell(0, 0, b));
  EXPECT_EQ(std::u32string(b.MarksAt(0, 0)), U"\u0301");
}

// A filled area is what writing its cells one by one makes of it, over
// wide characters cut at its edges, marks, and beyond the grid; a fill
// that shows nothing new is no change.
TEST(CellGrid, FillAreaIsSetCellByCell) {
  // Differs from the style of the cells written beforehand, so the style comparison also shows
  // which cells the fill reached.
  static const Style bold = Style{}.With(AttrBold);
  struct Case {
    const char* what;
    int x, y, w, h;
    char32_t ch;
  };
  // The grid is 7 by 3. The fill beyond every edge spans columns -3 to 16 and rows -2 to 6, so it
  // covers the grid. With the wide character, each write cuts the one before it: columns 0 to 3
  // end blank and the last 本 takes columns 4 and 5, one past the area.
  const Case cases[] = {
      {"inside", 1, 0, 3, 2, 'x'},
      {"over both halves of wide characters", 2, 0, 3, 3, '-'},
      {"beginning on a right half", 3, 1, 2, 1, '-'},
      {"beyond every edge", -3, -2, 20, 9, '.'},
      {"nothing", 2, 1, 0, 2, '.'},
      {"a wide character", 0, 0, 5, 2, U'本'},
      {"a mark", 0, 0, 3, 1, 0x0301},
  };
  for (const Case& c : cases) {
    CellGrid filled, reference;
    for (CellGrid* g : {&filled, &reference}) {
      g->Resize(7, 3);
      g->Set(2, 0, U'日', Style{});
      g->Set(4, 1, U'日', Style{});
      g->Set(1, 2, 'e', Style{});
      g->Set(1, 2, 0x0301, Style{});
      g->Set(5, 2, U'月', Style{});
    }
    filled.FillArea(c.x, c.y, c.w, c.h, c.ch, bold);
    // Left to right, row by row, as FillArea promises; another order would leave different halves
    // of wide characters. Set ignores the positions outside the grid.
    for (int y = c.y; y < c.y + c.h; ++y) {
      for (int x = c.x; x < c.x + c.w; ++x) reference.Set(x, y, c.ch, bold);
    }
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(parts(filled, y), parts(reference, y)) << c.what << ", row " << y;
      for (int x = 0; x < 7; ++x) EXPECT_EQ(filled.At(x, y).St, reference.At(x, y).St) << c.what;
    }
    filled.ClearChanged();
    // Only one-cell characters can be filled again without a change: wide ones would overwrite
    // each other once more, and a mark would be added to those already there.
    if (base::CellWidth(c.ch) == 1) {
      filled.FillArea(c.x, c.y, c.w, c.h, c.ch, bold);
      EXPECT_FALSE(filled.Changed()) << c.what << ", filled again";
    }
  }
}

// A frame drawn again as it stands leaves the grid unchanged, so that the
// screen need not look at its cells; anything that shows otherwise changes
// it.
TEST(CellGrid, OnlyWhatShowsOtherwiseCountsAsAChange) {
  // Static, so the lambdas in the table can use it without a capture.
  static const Style bold = Style{}.With(AttrBold);
  struct Case {
    const char* what;
    std::function<void(CellGrid&)> write;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"the same character", [](CellGrid& g) { g.Set(0, 0, 'a', Style{}); }, false},
      {"the same style", [](CellGrid& g) { g.SetStyle(0, 0, Style{}); }, false},
      {"the same wide character", [](CellGrid& g) { g.Set(2, 0, U'日', Style{}); }, false},
      {"another character", [](CellGrid& g) { g.Set(0, 0, 'b', Style{}); }, true},
      {"another style", [](CellGrid& g) { g.SetStyle(0, 0, bold); }, true},
      {"a character with another style", [](CellGrid& g) { g.Set(0, 0, 'a', bold); }, true},
      {"a wide character's half", [](CellGrid& g) { g.Set(3, 0, 'x', Style{}); }, true},
      {"another wide character", [](CellGrid& g) { g.Set(2, 0, U'月', Style{}); }, true},
      {"a mark", [](CellGrid& g) { g.Set(0, 0, 0x0301, Style{}); }, true},
      {"a fill", [](CellGrid& g) { g.Fill(Cell{}); }, true},
      {"a new size", [](CellGrid& g) { g.Resize(5, 2); }, true},
  };
  for (const Case& c : cases) {
    CellGrid g;
    // True even before Resize, because the change clock starts one past the cleared mark.
    EXPECT_TRUE(g.Changed()) << "a new grid";
    g.Resize(4, 2);
    g.Set(0, 0, 'a', Style{});
    g.Set(2, 0, U'日', Style{});
    // The setup writes become the baseline, so Changed answers for the case's write alone.
    g.ClearChanged();
    c.write(g);
    EXPECT_EQ(g.Changed(), c.changed) << c.what;
  }
}

// The simulated screen polls as the terminal does: without waiting it
// gives only what is queued, and an event put back comes out first.
TEST(SimScreen, APollThatDoesNotWaitTakesOnlyWhatIsThere) {
  using namespace std::chrono_literals;
  SimScreen s;
  EXPECT_FALSE(s.PollEventFor(0ms));
  s.InjectRune('a');
  s.InjectRune('b');
  auto e = s.PollEventFor(0ms);
  // Stops the test here rather than dereferencing an empty optional below.
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'a', ModNone}));
  s.Requeue(*e);
  // Put back last, so it comes out first: the queue is now resize, a, b.
  s.Requeue(ResizeEvent{10, 5});
  for (const Event& want : {Event(ResizeEvent{10, 5}), Event(KeyEvent{Key::Rune, 'a', ModNone}),
                            Event(KeyEvent{Key::Rune, 'b', ModNone})}) {
    e = s.PollEventFor(0ms);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, want);
  }
  // Nothing is queued and no other thread injects, so this waits out its time and gives nothing.
  EXPECT_FALSE(s.PollEventFor(10ms));
}

}  // namespace
}  // namespace tty
