#include "ui/desktop.h"

#include <algorithm>

#include "ui/test_util.h"

namespace ui {
namespace {

using namespace ui::testing;

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : screen(80, 25) { desk->SetBounds(area); }

  // Adds a window with a probe content at r.
  Window* AddWindow(const std::string& title, const Rect& r, Probe** probe = nullptr) {
    auto content = std::make_unique<Probe>();
    if (probe != nullptr) *probe = content.get();
    auto w = NewWindow(title, std::move(content));
    w->SetBounds(r);
    return desk->Add(std::move(w));
  }
  void Draw() {
    Painter root = NewPainter(screen);
    Painter p = root.Sub(area);
    desk->Draw(p, Classic());
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const auto& w : desk->Windows()) out.push_back(w->Title());
    return out;
  }

  const Rect area{0, 1, 80, 23};
  tty::SimScreen screen;
  std::unique_ptr<Desktop> desk = NewDesktop();
};

TEST_F(DesktopTest, StackingNumbersAndFocus) {
  Probe *pa, *pb, *pc;
  AddWindow("a", {0, 1, 20, 10}, &pa);
  AddWindow("b", {5, 3, 20, 10}, &pb);
  Window* c = AddWindow("c", {10, 5, 20, 10}, &pc);
  EXPECT_EQ(desk->Active(), c);
  EXPECT_TRUE(pc->Focused());
  EXPECT_FALSE(pa->Focused());
  desk->Next();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(pb->Focused());
  EXPECT_FALSE(pc->Focused());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(desk->Windows()[static_cast<std::size_t>(i)]->Number(), i + 1);
  EXPECT_TRUE(desk->Windows()[2]->Active());
  EXPECT_FALSE(desk->Windows()[0]->Active());
  // The bottom window raised by number becomes number 3.
  EXPECT_TRUE(desk->FocusNumber(1));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c->Number(), 3);
  EXPECT_FALSE(desk->FocusNumber(0));
  EXPECT_FALSE(desk->FocusNumber(4));
  // Focus of the top window repeats the focus calls.
  const std::size_t calls = pc->focusCalls.size();
  EXPECT_TRUE(desk->Focus(c));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_GT(pc->focusCalls.size(), calls);
  EXPECT_TRUE(pc->focusCalls.back());
  // Keys go to the active window's content only.
  EXPECT_TRUE(desk->HandleKey(R('x')));
  EXPECT_EQ(pc->keys.size(), 1u);
  EXPECT_TRUE(pa->keys.empty());
  // Removing hands the window back; removing it again fails.
  auto removed = desk->Remove(c);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(desk->Remove(c), nullptr);
  EXPECT_FALSE(desk->Focus(c));
  EXPECT_EQ(desk->Active()->Title(), "b");
  EXPECT_TRUE(pb->Focused());
}

TEST_F(DesktopTest, DrawsFramesTitlesNumbersAndShadows) {
  Probe* pa;
  AddWindow("under", {2, 2, 30, 8}, &pa);
  AddWindow("Main", {10, 4, 40, 10});
  Draw();
  // Desktop pattern where no window is.
  EXPECT_EQ(screen.GetContent(70, 20).Ch, U'░');
  EXPECT_EQ(StyleAt(screen, 70, 20), St("desktop"));
  // The active window's top row, column by column.
  const std::string row = Cells(screen, 10, 4, 40);
  auto rep = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "═";
    return s;
  };
  EXPECT_EQ(row, "╔═[x]" + rep(12) + " Main " + rep(11) + "2═[■]╗");
  EXPECT_EQ(Cells(screen, 10, 4, 5), "╔═[x]");
  EXPECT_EQ(Cells(screen, 10 + 34, 4, 6), "2═[■]╗");
  const int len = 6;  // " Main "
  EXPECT_EQ(Cells(screen, 10 + (40 - len) / 2, 4, len), " Main ");
  EXPECT_EQ(StyleAt(screen, 10 + (40 - len) / 2 + 1, 4), St("window.title.active"));
  EXPECT_EQ(StyleAt(screen, 10, 4), St("window.frame.active"));
  EXPECT_EQ(StyleAt(screen, 12, 4), St("window.frame.active"));
  EXPECT_EQ(Cells(screen, 10, 13, 40), "╚" + rep(38) + "╝");
  EXPECT_EQ(StyleAt(screen, 20, 8), St("window.body"));
  // The window underneath: single frame, inactive styles, its content drawn
  // at its interior's top-left, covered where the top window lies.
  EXPECT_EQ(Cells(screen, 2, 2, 5), "┌─[x]");
  EXPECT_EQ(StyleAt(screen, 2, 2), St("window.frame.inactive"));
  EXPECT_EQ(screen.GetContent(3, 3).Ch, U'P');
  EXPECT_EQ(pa->drawnSize, (Rect{0, 0, 28, 6}));
  EXPECT_EQ(screen.GetContent(2 + 30 - 6, 2).Ch, U'1');
  // Shadow: two columns right from the second row to the row below, and the
  // row below from the third column; characters kept.
  EXPECT_EQ(StyleAt(screen, 50, 5), St("shadow"));
  EXPECT_EQ(StyleAt(screen, 51, 14), St("shadow"));
  EXPECT_EQ(StyleAt(screen, 12, 14), St("shadow"));
  EXPECT_EQ(screen.GetContent(50, 5).Ch, U'░');
  EXPECT_NE(StyleAt(screen, 50, 4), St("shadow"));
  EXPECT_NE(StyleAt(screen, 11, 14), St("shadow"));
}

// The pattern shows in every desktop cell no window covers, and in none
// when a window lies over the whole desktop; frames drawn one after the
// other on the same screen, as while typing.
TEST_F(DesktopTest, PatternWhereNoWindowCovers) {
  Window* w = AddWindow("w", area);
  auto patternCells = [&] {
    int n = 0;
    for (int y = area.Y; y < area.Bottom(); ++y) {
      for (int x = area.X; x < area.Right(); ++x) n += screen.GetContent(x, y).Ch == U'░' ? 1 : 0;
    }
    return n;
  };
  struct Case {
    Rect bounds;
    int pattern;
  };
  const Case cases[] = {
      {area, 0},
      {{0, 1, 79, 23}, 23},       // the last column free
      {{0, 2, 80, 22}, 80},       // the top row free
      {{-5, 0, 90, 30}, 0},       // beyond the desktop on every side
      {{0, 1, 80, 23}, 0},
      {{10, 5, 20, 5}, 80 * 23 - 20 * 5},
  };
  for (const Case& c : cases) {
    w->SetBounds(c.bounds);
    Draw();
    EXPECT_EQ(patternCells(), c.pattern) << c.bounds.X << "," << c.bounds.Y << " " << c.bounds.W << "x" << c.bounds.H;
  }
}

// A content that writes every cell of its rectangle, as the editing view
// does.
class Opaque : public Box {
 public:
  void Draw(Painter& p, const theme::Theme&) override { p.Fill(p.Size(), U'o', {}); }
  bool PaintsEveryCell() const override { return true; }
};

// A frame drawn again as it stands changes no row of the screen but the
// windows' title rows (the title is written over the frame's edge): not
// the pattern, not a shadow over it or over another window, not a window's
// sides or content, whether the windows lie apart, overlap, touch or hide
// one another, so that the rows of a window's content stay as they are.
TEST_F(DesktopTest, AFrameDrawnAgainChangesNoRow) {
  struct Case {
    std::vector<Rect> layout;
    int shown;  // windows drawn
  };
  const std::vector<Case> cases = {
      {{{3, 2, 30, 8}}, 1},
      {{{0, 1, 30, 20}, {40, 3, 35, 15}}, 2},
      {{{-3, 1, 20, 5}, {60, 18, 30, 10}}, 2},
      {{area}, 1},
      // Windows hidden under the one on top, which are not drawn.
      {{{3, 2, 30, 8}, {3, 2, 30, 8}, {3, 2, 30, 8}}, 1},
      {{{10, 5, 20, 6}, {0, 1, 30, 20}, {40, 3, 35, 15}, area}, 1},
      // Overlapping, as new windows are placed, and side by side, as tiled.
      {{{0, 1, 78, 23}, {2, 3, 76, 21}, {4, 5, 74, 19}}, 3},
      {{{0, 1, 40, 12}, {40, 1, 40, 12}, {0, 13, 40, 11}, {40, 13, 40, 11}}, 4},
      {{{5, 4, 30, 10}, {20, 8, 30, 10}, {1, 2, 12, 20}}, 3},
  };
  for (const auto& [layout, shown] : cases) {
    while (!desk->Windows().empty()) desk->Remove(desk->Windows().back().get());
    for (const Rect& r : layout) {
      auto w = NewWindow("w", std::make_unique<Opaque>());
      w->SetBounds(r);
      desk->Add(std::move(w));
    }
    Draw();
    EXPECT_EQ(std::ranges::count_if(desk->Windows(), [](const auto& w) { return w->Shown(); }), shown);
    std::vector<std::uint64_t> versions;
    for (int y = 0; y < 25; ++y) versions.push_back(screen.RowVersion(y));
    Draw();
    for (int y = 0; y < 25; ++y) {
      if (std::ranges::any_of(desk->Windows(), [&](const auto& w) { return w->Shown() && w->Bounds().Y == y; })) {
        continue;
      }
      EXPECT_EQ(screen.RowVersion(y), versions[static_cast<std::size_t>(y)])
          << "row " << y << " of the layout beginning " << layout[0].X << "," << layout[0].Y;
    }
  }
}

// A content that fills its rows with wide characters.
class WideText : public Box {
 public:
  void Draw(Painter& p, const theme::Theme&) override {
    for (int y = 0; y < p.Size().H; ++y) p.Text(0, y, std::string_view("日本語日本語日本語日本語日本語"), {});
  }
};

// Layouts drawn one after the other on the same screen, as while typing
// and moving windows: every cell is what it is when the pattern is laid
// over the whole desktop first and each window drawn over it, shadows,
// wide characters cut at a window's edge and windows too small to draw
// among them.
TEST_F(DesktopTest, FramesAreThoseOfThePatternDrawnEverywhereFirst) {
  std::vector<Window*> ws;
  for (int i = 0; i < 4; ++i) {
    auto w = NewWindow("w" + std::to_string(i), std::make_unique<WideText>());
    ws.push_back(desk->Add(std::move(w)));
  }
  const std::vector<std::vector<Rect>> layouts = {
      {{3, 2, 30, 8}, {20, 5, 31, 10}, {45, 1, 40, 6}, {7, 14, 1, 5}},
      {{-4, 0, 20, 30}, {21, 3, 9, 9}, {60, 20, 30, 10}, {10, 10, 60, 4}},
      {area, {5, 5, 10, 5}, {0, 0, 0, 0}, {79, 23, 5, 5}},
      {{2, 4, 30, 8}, {2, 4, 30, 8}, {33, 4, 1, 1}, {11, 6, 2, 2}},
      // Hidden under the one above: the same place, inside a larger one
      // (a shadow sticking out of it), and under one over the whole desktop.
      {{5, 5, 20, 6}, {5, 5, 20, 6}, {4, 3, 24, 7}, {40, 2, 30, 9}},
      {{10, 4, 20, 6}, {45, 6, 30, 10}, {0, 0, 80, 23}, {60, 20, 10, 3}},
  };
  tty::SimScreen reference(80, 25);
  for (const auto& layout : layouts) {
    for (std::size_t i = 0; i < ws.size(); ++i) ws[i]->SetBounds(layout[i]);
    Draw();
    Painter p = NewPainter(reference).Sub(area);
    p.Fill(p.Size(), U'░', Classic().Style("desktop"));
    for (Window* w : ws) w->Draw(p, Classic());
    for (int y = 0; y < 25; ++y) {
      for (int x = 0; x < 80; ++x) {
        ASSERT_EQ(screen.GetContent(x, y), reference.GetContent(x, y))
            << "cell " << x << "," << y << " of the layout beginning " << layout[0].X << "," << layout[0].Y;
      }
    }
  }
}

// Windows over wide characters: a frame edge over half of one blanks the
// other half, and a wide title is cut between characters.
TEST_F(DesktopTest, WindowsOverWideCharacters) {
  auto under = NewWindow("下", std::make_unique<WideText>());
  under->SetBounds({2, 2, 30, 8});
  desk->Add(std::move(under));
  // The top window's left edge at column 10 falls on the right half of the
  // character at columns 9 and 10 (the text starts at column 3).
  AddWindow("ファイル名がとても長いウィンドウの題名", {10, 4, 30, 6});
  Draw();
  EXPECT_EQ(Cells(screen, 3, 3, 10), "日本語日本");
  EXPECT_EQ(Cells(screen, 3, 5, 8), "日本語 ║");  // 日 of 9-10 gave way to the frame
  EXPECT_EQ(screen.GetContent(9, 5).Part, tty::CellPart::Whole);
  // The title: 30 - 13 = 17 cells at most, "…" after 16 cells of text.
  EXPECT_EQ(Cells(screen, 10, 4, 30), "╔═[x] ファイル名がとて… 2═[■]╗");
}

TEST_F(DesktopTest, NarrowWindowsDropTitleNumberAndBoxes) {
  struct Case {
    int w;
    std::string top;
  };
  const Case cases[] = {
      {14, "╔═[x]═══1═[■]╗"}, {15, "╔═[x] L… 1═[■]╗"},
      {9, "╔═[x]═══╗"},       {10, "╔═[x1═[■]╗"},  // the number covers the close box's bracket
      {7, "╔═════╗"},
  };
  for (const Case& c : cases) {
    desk = NewDesktop();
    desk->SetBounds(area);
    screen.Clear();
    AddWindow("Long title", {0, 1, c.w, 5});
    Draw();
    EXPECT_EQ(Cells(screen, 0, 1, c.w), c.top) << c.w;
  }
}

TEST_F(DesktopTest, ClippedAtTheScreenEdge) {
  AddWindow("edge", {70, 20, 30, 10});
  Draw();
  EXPECT_EQ(Cells(screen, 70, 20, 10), "╔═[x]═════");
  EXPECT_EQ(RowText(screen, 24), std::string(80, ' '));  // the status bar's row is not the desktop's
}

TEST_F(DesktopTest, MoveByTitleAndResizeByCorner) {
  Probe* p;
  Window* w = AddWindow("w", {10, 5, 30, 10}, &p);
  EXPECT_TRUE(desk->HandleMouse(Press(20, 5)));
  EXPECT_TRUE(w->Dragging());
  desk->HandleMouse(Drag(25, 8));
  EXPECT_EQ(w->Bounds(), (Rect{15, 8, 30, 10}));
  EXPECT_EQ(p->boundsSet.back(), (Rect{16, 9, 28, 8}));
  // The pointer leaving the window still drives the drag.
  desk->HandleMouse(Drag(75, 12));
  desk->HandleMouse(Release(75, 12));
  EXPECT_EQ(w->Bounds(), (Rect{65, 12, 30, 10}));
  EXPECT_FALSE(w->Dragging());
  EXPECT_TRUE(p->mouse.empty());
  // The title row never goes above the desktop's top.
  desk->HandleMouse(Press(70, 12));
  desk->HandleMouse(Drag(70, 0));
  desk->HandleMouse(Release(60, -5));
  EXPECT_EQ(w->Bounds(), (Rect{55, 1, 30, 10}));
  // Resize from the bottom-right corner, never below 12 by 4.
  w->SetBounds({10, 5, 30, 10});
  desk->HandleMouse(Press(39, 14));
  desk->HandleMouse(Drag(44, 16));
  EXPECT_EQ(w->Bounds(), (Rect{10, 5, 35, 12}));
  desk->HandleMouse(Drag(0, 0));
  desk->HandleMouse(Release(0, 0));
  EXPECT_EQ(w->Bounds(), (Rect{10, 5, 12, 4}));
}

TEST_F(DesktopTest, ActionsFireOncePerPress) {
  int closes = 0;
  Window* under = AddWindow("under", {0, 1, 30, 10});
  under->OnClose = [&] { return ++closes, true; };
  Window* top = AddWindow("top", {40, 1, 30, 10});
  // A drag that starts elsewhere and passes over the close box, the title
  // row and another window neither closes, nor raises, nor starts a drag.
  for (int x = 1; x < 6; ++x) EXPECT_TRUE(desk->HandleMouse(Drag(x, 1)));
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(desk->Active(), top);
  EXPECT_FALSE(under->Dragging());
  // A press on the lower window's close box raises it and closes once.
  desk->HandleMouse(Press(3, 1));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(desk->Active(), under);
  desk->HandleMouse(Drag(3, 1));
  desk->HandleMouse(Release(3, 1));
  EXPECT_EQ(closes, 1);
}

TEST_F(DesktopTest, CloseBoxMayRemoveTheWindowFromItsCallback) {
  Window* w = AddWindow("w", {0, 1, 30, 10});
  std::unique_ptr<Window> gone;
  w->OnClose = [&] {
    gone = desk->Remove(w);
    gone.reset();  // destroyed while its click is being handled
    return true;
  };
  EXPECT_TRUE(desk->HandleMouse(Press(3, 1)));
  EXPECT_TRUE(desk->Windows().empty());
}

TEST_F(DesktopTest, WheelAndInteriorEvents) {
  Probe *pa, *pb;
  Window* a = AddWindow("a", {0, 1, 30, 10}, &pa);
  Window* b = AddWindow("b", {40, 1, 30, 10}, &pb);
  // Wheel on a frame: consumed, nothing else.
  EXPECT_TRUE(desk->HandleMouse(Wheel(0, 5, true)));
  EXPECT_TRUE(pa->mouse.empty());
  EXPECT_EQ(desk->Active(), b);
  // Wheel over the lower window's interior: to its content, no raise.
  EXPECT_TRUE(desk->HandleMouse(Wheel(5, 5, false)));
  ASSERT_EQ(pa->mouse.size(), 1u);
  EXPECT_EQ(pa->mouse[0].X, 5);
  EXPECT_EQ(desk->Active(), b);
  // A press there raises it first.
  desk->HandleMouse(Press(5, 5));
  EXPECT_EQ(desk->Active(), a);
  EXPECT_EQ(pa->mouse.size(), 2u);
  // Bare desktop.
  EXPECT_FALSE(desk->HandleMouse(Press(35, 20)));
}

TEST_F(DesktopTest, StackingChangeEndsADrag) {
  Window* a = AddWindow("a", {0, 1, 30, 10});
  Window* b = AddWindow("b", {40, 1, 30, 10});
  desk->HandleMouse(Press(50, 1));
  ASSERT_TRUE(b->Dragging());
  desk->FocusNumber(1);  // Alt+1 in the middle of the drag
  EXPECT_FALSE(b->Dragging());
  EXPECT_FALSE(a->Dragging());
  desk->HandleMouse(Drag(55, 8));
  EXPECT_EQ(b->Bounds(), (Rect{40, 1, 30, 10}));
  EXPECT_EQ(a->Bounds(), (Rect{0, 1, 30, 10}));
}

TEST_F(DesktopTest, TileAndCascade) {
  for (int i = 0; i < 5; ++i) AddWindow(std::to_string(i), {3, 3, 20, 8});
  desk->SetBounds({0, 1, 30, 20});
  desk->Tile();
  const Rect want[] = {{0, 1, 12, 10}, {12, 1, 12, 10}, {24, 1, 12, 10}, {0, 11, 12, 10}, {12, 11, 12, 10}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(desk->Windows()[static_cast<std::size_t>(i)]->Bounds(), want[i]) << i;
  desk->SetBounds(area);
  desk->Tile();
  EXPECT_EQ(desk->Windows()[4]->Bounds(), (Rect{26, 12, 26, 11}));
  desk->Windows()[0]->Maximize(area);
  desk->Cascade();
  EXPECT_FALSE(desk->Windows()[0]->Maximized());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(desk->Windows()[static_cast<std::size_t>(i)]->Bounds(), (Rect{2 * i, 1 + 2 * i, 78 - 2 * i, 21 - 2 * i}));
  }
}

TEST_F(DesktopTest, MaximiseAndRestore) {
  Window* a = AddWindow("a", {5, 5, 30, 10});
  Draw();
  EXPECT_EQ(Cells(screen, 5 + 26, 5, 3), "[■]");
  // The maximise box.
  desk->HandleMouse(Press(5 + 27, 5));
  EXPECT_TRUE(a->Maximized());
  EXPECT_EQ(a->Bounds(), area);
  Draw();
  EXPECT_EQ(Cells(screen, 76, 1, 3), "[▬]");
  // A new window leaves the maximised one under it.
  Window* b = AddWindow("b", {10, 10, 20, 8});
  EXPECT_TRUE(a->Maximized());
  EXPECT_EQ(b->Bounds(), (Rect{10, 10, 20, 8}));
  desk->ToggleMaximize(a);
  EXPECT_FALSE(a->Maximized());
  EXPECT_EQ(a->Bounds(), (Rect{5, 5, 30, 10}));
}

TEST_F(DesktopTest, FollowsTheTerminalSize) {
  Window* a = AddWindow("a", {0, 1, 40, 10});
  Window* m = AddWindow("m", {10, 5, 20, 8});
  desk->ToggleMaximize(m);
  desk->SetBounds({0, 1, 100, 23});
  EXPECT_EQ(a->Bounds(), (Rect{0, 1, 60, 10}));
  EXPECT_EQ(m->Bounds(), (Rect{0, 1, 100, 23}));
  desk->SetBounds({0, 1, 20, 5});
  EXPECT_EQ(a->Bounds(), (Rect{0, 1, 12, 4}));
  // Shrinking to nothing and back loses no window's size.
  desk->SetBounds({0, 1, 80, 23});
  desk->ToggleMaximize(m);
  const Rect normal = m->Bounds();
  desk->ToggleMaximize(m);
  const Rect before = a->Bounds();
  desk->SetBounds({0, 1, 80, 0});
  desk->SetBounds({0, 1, 80, 23});
  EXPECT_EQ(a->Bounds(), before);
  EXPECT_EQ(m->Bounds(), (Rect{0, 1, 80, 23}));
  desk->ToggleMaximize(m);
  EXPECT_EQ(m->Bounds(), normal);
  // The same rectangle again changes nothing.
  a->SetBounds({50, 10, 50, 20});
  desk->SetBounds({0, 1, 80, 23});
  EXPECT_EQ(a->Bounds(), (Rect{50, 10, 50, 20}));
}

}  // namespace
}  // namespace ui
