#include "filetree/view.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testutil/testutil.h"
#include "base/utf8.h"
#include "ui/test_util.h"

namespace filetree {
namespace {

using ui::testing::K;
using ui::testing::Press;
using ui::testing::St;

// A tree view over a small project, 30x6 cells at (2, 3), focused.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.Touch({"src/pkg/deep.py", "src/app.py", "docs/guide.md", "Makefile", "a.py", "b.py"});
    auto t = New(d.Path());
    ASSERT_TRUE(t);
    view = NewView(std::move(*t));
    view->SetBounds({2, 3, 30, 6});
    view->SetFocused(true);
    view->OnOpen = [this](const std::string& p) { opened.push_back(p); };
  }
  std::string Sel() { return view->Selected() == nullptr ? "" : view->Selected()->Name(); }
  void Keys(std::initializer_list<tty::Key> ks) {
    for (tty::Key k : ks) EXPECT_TRUE(view->HandleKey(K(k))) << static_cast<int>(k);
  }
  void Draw() {
    ui::Painter p = ui::NewPainter(screen);
    view->Draw(p, ui::testing::Classic());
  }
  std::string Line(int y) { return ui::testing::Cells(screen, 2, 3 + y, 30); }

  testutil::TempDir d;
  std::unique_ptr<View> view;
  std::vector<std::string> opened;
  tty::SimScreen screen{40, 12};
};

TEST_F(ViewTest, KeysMoveExpandCollapseAndOpen) {
  // Rows: docs/ src/ Makefile a.py b.py
  struct Step {
    std::vector<tty::Key> keys;
    std::string selected;
  };
  const std::vector<Step> steps = {
      {{tty::Key::Down}, "src"},
      {{tty::Key::Enter}, "src"},          // expands, stays
      {{tty::Key::Right}, "pkg"},          // an expanded folder: down one row
      {{tty::Key::Right}, "pkg"},          // a collapsed folder expands
      {{tty::Key::Down, tty::Key::Right}, "app.py"},  // a file: down one row
      {{tty::Key::Up, tty::Key::Left}, "pkg"},        // deep.py at depth 2 -> pkg
      {{tty::Key::Left}, "pkg"},                      // collapses it
      {{tty::Key::Left}, "src"},                      // then to its parent
      {{tty::Key::Enter}, "src"},                     // collapses src
      {{tty::Key::End}, "b.py"},
      {{tty::Key::Left}, "b.py"},                     // depth 0 file: nothing
      {{tty::Key::Home}, "docs"},
      {{tty::Key::PgDn}, "b.py"},                     // a page is the height, clamped
      {{tty::Key::PgUp}, "docs"},
      {{tty::Key::Up}, "docs"},
  };
  for (const Step& s : steps) {
    for (tty::Key k : s.keys) EXPECT_TRUE(view->HandleKey(K(k)));
    EXPECT_EQ(Sel(), s.selected) << "after key " << static_cast<int>(s.keys.back());
  }
  EXPECT_TRUE(opened.empty());
  Keys({tty::Key::End, tty::Key::Enter});
  EXPECT_EQ(opened, std::vector<std::string>{d.Join("b.py")});
  EXPECT_FALSE(view->HandleKey(ui::testing::R(U'x')));
  view->SetFocused(false);
  EXPECT_FALSE(view->HandleKey(K(tty::Key::Down)));
}

// Each row of the key table through the view, with modifiers held that the
// rows do not look at. Rows: docs/ src/ Makefile a.py b.py.
TEST_F(ViewTest, EveryRowOfTheKeyTableActsWhateverTheModifiers) {
  struct Case {
    std::string_view row;
    tty::KeyEvent key;
    std::string from;
    std::string selected;
    bool srcOpen = false;  // src/ expanded afterwards
    std::size_t rows = 5;  // 6 once a refresh has read aaa.py
  };
  const std::uint8_t shift = tty::ModShift, ctrl = tty::ModCtrl, alt = tty::ModAlt;
  const std::vector<Case> cases = {
      {"Up, Down", K(tty::Key::Down, ctrl), "docs", "src"},
      {"Up, Down", K(tty::Key::Up, shift), "Makefile", "src"},
      {"PgUp, PgDn", K(tty::Key::PgDn, alt), "docs", "b.py"},
      {"PgUp, PgDn", K(tty::Key::PgUp), "b.py", "docs"},
      {"Home, End", K(tty::Key::End, ctrl), "src", "b.py"},
      {"Home, End", K(tty::Key::Home, shift), "a.py", "docs"},
      {"Enter", K(tty::Key::Enter, alt), "src", "src", true},
      {"Right", K(tty::Key::Right, ctrl), "src", "src", true},
      {"Right", K(tty::Key::Right), "a.py", "b.py"},
      {"Left", K(tty::Key::Left, shift), "a.py", "a.py"},
      {"F5, Ctrl-R", K(tty::Key::F5, shift), "a.py", "a.py", false, 6},
      {"F5, Ctrl-R", K(tty::Key::CtrlR, alt), "a.py", "a.py", false, 6},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + tty::Describe(c.key) + " on " + c.from);
    std::remove(d.Join("aaa.py").c_str());
    SetUp();
    const std::vector<Row> rows = view->Model().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Node->Name() == c.from) view->moveTo(static_cast<int>(i));
    }
    // A file that only a refresh shows, sorted before a.py.
    d.Write("aaa.py", "");
    const ui::KeyBinding<Command>* row = ui::FindKey(filetree::Keys(), c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, c.row);
    covered.insert(row->Key);
    EXPECT_TRUE(view->HandleKey(c.key));
    EXPECT_EQ(Sel(), c.selected);
    EXPECT_EQ(view->Model().Root().Children()[1].Expanded(), c.srcOpen);
    EXPECT_EQ(view->Model().Rows().size(), c.rows + (c.srcOpen ? 2 : 0));
  }
  for (const auto& row : filetree::Keys()) EXPECT_TRUE(covered.contains(row.Key)) << row.Key << " has no case";
}

TEST_F(ViewTest, RefreshKeepsPathOrClampsIndex) {
  Keys({tty::Key::Down, tty::Key::Enter, tty::Key::End});  // src open, b.py selected
  d.Write("src/aaa.py", "");
  Keys({tty::Key::F5});
  EXPECT_EQ(Sel(), "b.py");
  EXPECT_TRUE(view->Model().Root().Children()[1].Expanded());
  EXPECT_EQ(view->Model().Rows().size(), 8u);  // with src/aaa.py
  ASSERT_EQ(std::remove(d.Join("b.py").c_str()), 0);
  Keys({tty::Key::CtrlR});
  EXPECT_EQ(Sel(), "a.py");  // the index, clamped to the shorter list
}

TEST_F(ViewTest, PressSelectsThenChoosesDragAndReleaseDoNothing) {
  // Row 1 (src) is at screen row 4.
  EXPECT_TRUE(view->HandleMouse(Press(5, 4)));
  EXPECT_EQ(Sel(), "src");
  EXPECT_FALSE(view->Selected()->Expanded());
  EXPECT_TRUE(view->HandleMouse(ui::testing::Drag(5, 4)));
  EXPECT_TRUE(view->HandleMouse(ui::testing::Release(5, 4)));
  EXPECT_FALSE(view->Selected()->Expanded());
  EXPECT_TRUE(view->HandleMouse(Press(5, 4)));
  EXPECT_TRUE(view->Selected()->Expanded());
  EXPECT_TRUE(view->HandleMouse(ui::testing::Drag(5, 4)));
  EXPECT_TRUE(view->Selected()->Expanded());  // not toggled back by the drag
  // Rows: docs src pkg app.py Makefile a.py b.py; a press below the last
  // row selects the last and never opens it.
  view->SetBounds({2, 3, 30, 9});
  EXPECT_TRUE(view->HandleMouse(Press(5, 11)));
  EXPECT_EQ(Sel(), "b.py");
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(view->HandleMouse(Press(5, 9)));  // b.py again: opened
  EXPECT_EQ(opened, std::vector<std::string>{d.Join("b.py")});
  EXPECT_FALSE(view->HandleMouse(Press(0, 0)));  // outside
}

TEST_F(ViewTest, WheelMovesByThreeRowsEvenUnfocused) {
  view->SetFocused(false);
  EXPECT_TRUE(view->HandleMouse(ui::testing::Wheel(5, 5, false)));
  EXPECT_EQ(view->SelectedIndex(), 3);
  EXPECT_TRUE(view->HandleMouse(ui::testing::Wheel(5, 5, false)));
  EXPECT_EQ(view->SelectedIndex(), 4);  // clamped
  EXPECT_TRUE(view->HandleMouse(ui::testing::Wheel(5, 5, true)));
  EXPECT_EQ(view->SelectedIndex(), 1);
}

TEST_F(ViewTest, DrawsMarkersStylesScrollBarAndScrolls) {
  Keys({tty::Key::Down, tty::Key::Enter});
  Draw();
  EXPECT_EQ(Line(0), "▶ docs                       ▲");
  EXPECT_EQ(Line(1), "▼ src                        ▓");
  EXPECT_EQ(Line(2), "  ▶ pkg                      ░");
  EXPECT_EQ(Line(3), "    app.py                   ░");
  EXPECT_EQ(ui::testing::StyleAt(screen, 2, 3), St("tree.directory"));
  EXPECT_EQ(ui::testing::StyleAt(screen, 2, 6), St("tree.text"));
  // The selected row is filled across the text width in the focused style.
  EXPECT_EQ(ui::testing::StyleAt(screen, 30, 4), St("tree.selected"));
  view->SetFocused(false);
  Draw();
  EXPECT_EQ(ui::testing::StyleAt(screen, 30, 4), St("tree.unfocused"));
  // Rows: docs src pkg app.py Makefile a.py b.py; End scrolls the last into
  // the bottom line.
  view->SetFocused(true);
  Keys({tty::Key::End});
  Draw();
  EXPECT_EQ(view->Top(), 1);
  EXPECT_EQ(Line(5).substr(0, 8), "  b.py  ");
  Keys({tty::Key::Home});
  Draw();
  EXPECT_EQ(view->Top(), 0);
}

TEST(View, AnEmptyFolderHasNothingToSelectOrOpen) {
  testutil::TempDir d;
  auto t = New(d.Path());
  ASSERT_TRUE(t);
  View v(std::move(*t));
  v.SetBounds({0, 0, 20, 4});
  v.SetFocused(true);
  bool opened = false;
  v.OnOpen = [&](const std::string&) { opened = true; };
  for (tty::Key k : {tty::Key::Down, tty::Key::End, tty::Key::Enter, tty::Key::Right, tty::Key::Left}) {
    EXPECT_TRUE(v.HandleKey(K(k)));
  }
  EXPECT_TRUE(v.HandleMouse(Press(3, 1)));
  EXPECT_EQ(v.Selected(), nullptr);
  EXPECT_FALSE(opened);
  tty::SimScreen screen(20, 4);
  ui::Painter p = ui::NewPainter(screen);
  v.Draw(p, ui::testing::Classic());
  EXPECT_EQ(ui::testing::Cells(screen, 0, 1, 19), std::string(19, ' '));
}

// A row longer than the view is cut by display cells and ends in "…"; the
// last column is the scroll bar's.
TEST(View, LongNamesAreCutByDisplayCells) {
  struct Case {
    std::string name;
    int textWidth;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"abcdef", 8, "  abcdef"},
      {"abcdefg", 8, "  abcde…"},
      {"日本語.py", 11, "  日本語.py"},  // six cells of wide characters and three
      {"日本語.py", 8, "  日本… "},      // a wide character never half fits
      {"日本語.py", 6, "  日… "},
  };
  for (const Case& c : cases) {
    testutil::TempDir d;
    d.Touch({c.name});
    auto t = New(d.Path());
    ASSERT_TRUE(t);
    View v(std::move(*t));
    v.SetBounds({0, 0, c.textWidth + 1, 2});
    tty::SimScreen screen(20, 2);
    ui::Painter p = ui::NewPainter(screen);
    v.Draw(p, ui::testing::Classic());
    EXPECT_EQ(ui::testing::Cells(screen, 0, 0, c.textWidth), c.want) << c.name << " in " << c.textWidth;
  }
}

}  // namespace
}  // namespace filetree
