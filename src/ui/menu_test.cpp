#include "ui/menu.h"

#include <set>

#include "ui/statusbar.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using namespace ui::testing;

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() {
    bar = NewMenuBar(Build());
    bar->SetBounds({0, 0, 80, 1});
  }
  std::function<void()> Run(std::string name) {
    return [this, name] {
      ran.push_back(name);
      openWhenRun.push_back(bar->Open());
    };
  }
  std::vector<Menu> Build() {
    Menu file{"~F~ile", {}, [this] { ++fileOpens; }};
    file.Items = {
        {"~N~ew", "Ctrl+N", Run("new"), nullptr, false, {}},
        {"~O~pen", "", Run("open"), nullptr, false, {}},
        {"", "", nullptr, nullptr, true, {}},
        {"~D~isabled", "", Run("disabled"), [] { return false; }, false, {}},
        {"~R~ecent",
         "",
         nullptr,
         nullptr,
         false,
         {{"~a~.py", "", Run("a"), nullptr, false, {}}, {"~b~.py", "", Run("b"), nullptr, false, {}}}},
        {"E~x~it", "Alt-X", Run("exit"), nullptr, false, {}},
    };
    Menu edit{"~E~dit", {{"~U~ndo", "", Run("undo"), nullptr, false, {}}}, nullptr};
    Menu help{"~H~elp", {{"~A~bout", "", Run("about"), nullptr, false, {}}}, [this] { ++helpOpens; }};
    return {file, edit, help};
  }
  void Draw() {
    Painter p = NewPainter(screen);
    bar->Draw(p, Classic());
  }

  tty::SimScreen screen{80, 25};
  std::unique_ptr<MenuBar> bar;
  std::vector<std::string> ran;
  std::vector<bool> openWhenRun;
  int fileOpens = 0, helpOpens = 0;
};

TEST_F(MenuTest, KeysOpenNavigateAndChoose) {
  EXPECT_FALSE(bar->HandleKey(R('f')));
  EXPECT_FALSE(bar->HandleKey(R('z', tty::ModAlt)));
  EXPECT_TRUE(bar->HandleKey(K(tty::Key::F10)));
  EXPECT_EQ(bar->OpenIndex(), 0);
  EXPECT_EQ(bar->Highlight(), 0);
  EXPECT_EQ(fileOpens, 1);
  // Up from the first usable item wraps to the last usable one.
  bar->HandleKey(K(tty::Key::Up));
  EXPECT_EQ(bar->Highlight(), 5);
  bar->HandleKey(K(tty::Key::Down));
  bar->HandleKey(K(tty::Key::Down));
  bar->HandleKey(K(tty::Key::Down));  // skips the separator and the greyed item
  EXPECT_EQ(bar->Highlight(), 4);
  // Left from the first menu opens the last and runs its OnOpen.
  bar->HandleKey(K(tty::Key::Left));
  EXPECT_EQ(bar->OpenIndex(), 2);
  EXPECT_EQ(helpOpens, 1);
  bar->HandleKey(K(tty::Key::Right));  // wraps to the first again
  EXPECT_EQ(bar->OpenIndex(), 0);
  EXPECT_EQ(fileOpens, 2);
  // A greyed item's hot key does nothing; Alt+x is the open menu's item x.
  EXPECT_TRUE(bar->HandleKey(R('d')));
  EXPECT_TRUE(bar->Open());
  EXPECT_TRUE(bar->HandleKey(R('X', tty::ModAlt)));
  EXPECT_EQ(ran, (std::vector<std::string>{"exit"}));
  EXPECT_EQ(openWhenRun, (std::vector<bool>{false}));
  EXPECT_FALSE(bar->Open());
  // Alt with a title's hot key opens that menu; Enter runs the highlight.
  EXPECT_TRUE(bar->HandleKey(R('E', tty::ModAlt)));
  EXPECT_EQ(bar->OpenIndex(), 1);
  EXPECT_FALSE(bar->HandleKey(K(tty::Key::F5)));
  bar->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(ran.back(), "undo");
  bar->OpenMenu(0);
  bar->HandleKey(K(tty::Key::Escape));
  EXPECT_FALSE(bar->Open());
}

// Each key of the closed bar's table, with modifiers it does not look at.
TEST_F(MenuTest, TheClosedBarsKeyTable) {
  struct Case {
    std::string_view row;
    tty::KeyEvent key;
    int opens;  // the menu opened, -1 for none (the key not taken)
  };
  const Case cases[] = {
      {"F10", K(tty::Key::F10, tty::ModShift | tty::ModCtrl), 0},
      {"Alt-letter", R('e', tty::ModAlt | tty::ModCtrl), 1},
      {"Alt-letter", R('H', tty::ModAlt), 2},
      {"Alt-letter", R('q', tty::ModAlt), -1},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(tty::Describe(c.key));
    bar->Close();
    const KeyBinding<BarCommand>* row = FindKey(MenuBarKeys(), c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, c.row);
    covered.insert(row->Key);
    EXPECT_EQ(bar->HandleKey(c.key), c.opens >= 0);
    EXPECT_EQ(bar->OpenIndex(), c.opens);
  }
  for (const auto& row : MenuBarKeys()) EXPECT_TRUE(covered.contains(row.Key)) << row.Key;
}

TEST_F(MenuTest, Submenus) {
  bar->OpenMenu(0);
  bar->HandleKey(R('r'));  // the hot key of an item with a submenu opens it
  EXPECT_EQ(bar->OpenItem(), 4);
  EXPECT_EQ(bar->SubHighlight(), 0);
  bar->HandleKey(K(tty::Key::Down));
  bar->HandleKey(K(tty::Key::Left));
  EXPECT_EQ(bar->OpenItem(), -1);
  EXPECT_EQ(bar->Highlight(), 4);
  EXPECT_TRUE(bar->Open());
  bar->HandleKey(K(tty::Key::Right));
  EXPECT_EQ(bar->OpenItem(), 4);
  EXPECT_EQ(bar->SubmenuBounds(), (Rect{16, 5, 8, 4}));
  bar->HandleKey(K(tty::Key::Escape));
  EXPECT_FALSE(bar->Open());
  EXPECT_EQ(bar->OpenItem(), -1);
  bar->OpenMenu(0);
  bar->HandleKey(K(tty::Key::Up));
  bar->HandleKey(K(tty::Key::Up));
  bar->HandleKey(K(tty::Key::Enter));
  bar->HandleKey(R('b'));
  EXPECT_EQ(ran, (std::vector<std::string>{"b"}));
  EXPECT_EQ(openWhenRun, (std::vector<bool>{false}));
}

TEST_F(MenuTest, MouseOnTheBar) {
  EXPECT_TRUE(bar->HandleMouse(Press(2, 0)));
  EXPECT_EQ(bar->OpenIndex(), 0);
  EXPECT_TRUE(bar->HandleMouse(Release(2, 0)));
  EXPECT_TRUE(bar->HandleMouse(Press(5, 0)));  // the zone runs to the blank after the label
  EXPECT_FALSE(bar->Open());
  EXPECT_TRUE(bar->HandleMouse(Press(6, 0)));
  EXPECT_EQ(bar->OpenIndex(), 1);
  EXPECT_TRUE(bar->HandleMouse(Press(12, 0)));
  EXPECT_EQ(bar->OpenIndex(), 2);
  EXPECT_TRUE(bar->HandleMouse(Press(60, 0)));
  EXPECT_FALSE(bar->Open());
  EXPECT_FALSE(bar->HandleMouse(Press(60, 10)));  // below a closed bar
  // Dragging along the bar toggles nothing.
  for (int x = 0; x < 20; ++x) EXPECT_TRUE(bar->HandleMouse(Drag(x, 0)));
  EXPECT_FALSE(bar->Open());
}

TEST_F(MenuTest, MouseInTheDropDown) {
  bar->OpenMenu(0);
  EXPECT_EQ(bar->DropdownBounds(), (Rect{0, 1, 16, 8}));
  // Outside: a wheel is not taken and closes nothing; a press closes.
  EXPECT_FALSE(bar->HandleMouse(Wheel(40, 10, true)));
  EXPECT_TRUE(bar->Open());
  // Pointing moves the highlight, opens and closes the submenu.
  EXPECT_TRUE(bar->HandleMouse(Hover(3, 3)));
  EXPECT_EQ(bar->Highlight(), 1);
  bar->HandleMouse(Hover(3, 6));
  EXPECT_EQ(bar->OpenItem(), 4);
  bar->HandleMouse(Hover(18, 7));  // into the submenu
  EXPECT_EQ(bar->SubHighlight(), 1);
  bar->HandleMouse(Hover(3, 7));
  EXPECT_EQ(bar->OpenItem(), -1);
  EXPECT_EQ(bar->Highlight(), 5);
  // Frame rows, separators and greyed items do nothing.
  bar->HandleMouse(Press(3, 1));
  bar->HandleMouse(Press(3, 4));
  bar->HandleMouse(Press(3, 5));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(bar->Highlight(), 5);
  // A drag over the items runs none of them; a press runs one, once.
  for (int y = 2; y <= 7; ++y) bar->HandleMouse(Drag(3, y));
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(bar->Open());
  bar->HandleMouse(Press(3, 3));
  bar->HandleMouse(Drag(3, 3));
  bar->HandleMouse(Release(3, 3));
  EXPECT_EQ(ran, (std::vector<std::string>{"open"}));
  EXPECT_FALSE(bar->Open());
  // A press in the submenu chooses there.
  bar->OpenMenu(0);
  bar->HandleMouse(Press(3, 6));
  EXPECT_EQ(bar->OpenItem(), 4);
  bar->HandleMouse(Press(18, 6));
  EXPECT_EQ(ran.back(), "a");
  bar->OpenMenu(0);
  EXPECT_TRUE(bar->HandleMouse(Press(40, 10)));
  EXPECT_FALSE(bar->Open());
}

TEST_F(MenuTest, ActionMayRebuildTheMenus) {
  bar->SetMenus({Menu{"~T~ools",
                      {{"~R~ebuild",
                        "",
                        [this] {
                          EXPECT_FALSE(bar->Open());
                          bar->SetMenus(Build());
                        },
                        nullptr,
                        false,
                        {}}},
                      nullptr}});
  bar->OpenMenu(0);
  bar->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(bar->Menus().size(), 3u);
  EXPECT_FALSE(bar->Open());
  // An empty menu is a bare frame in which Enter does nothing.
  bar->SetMenus({Menu{"~E~mpty", {}, nullptr}});
  bar->OpenMenu(0);
  EXPECT_EQ(bar->DropdownBounds(), (Rect{0, 1, 4, 2}));
  EXPECT_TRUE(bar->HandleKey(K(tty::Key::Enter)));
  bar->OpenMenu(5);
  EXPECT_EQ(bar->OpenIndex(), 0);
}

TEST_F(MenuTest, ItemsGivenOnOpeningGetHotKeysOfTheirOwn) {
  // Two tools whose names begin alike, and a submenu whose items do.
  bar->SetItems(1, {{"~B~uild", "", Run("build"), nullptr, false, {}},
                    {"~B~ench", "", Run("bench"), nullptr, false, {}},
                    {"Plain", "", Run("plain"), nullptr, false, {}},
                    {"", "", nullptr, nullptr, true, {}},
                    {"~B~oth",
                     "",
                     nullptr,
                     nullptr,
                     false,
                     {{"~T~est", "", Run("test"), nullptr, false, {}}, {"~T~ime", "", Run("time"), nullptr, false, {}}}}});
  const auto& items = bar->Menus()[1].Items;
  EXPECT_EQ(items[0].Label, "~B~uild");
  EXPECT_EQ(items[1].Label, "B~e~nch");
  EXPECT_EQ(items[2].Label, "Plain");  // no key of its own, none given
  EXPECT_EQ(items[4].Label, "B~o~th");
  EXPECT_EQ(items[4].Items[0].Label, "~T~est");
  EXPECT_EQ(items[4].Items[1].Label, "T~i~me");
  bar->OpenMenu(1);
  bar->HandleKey(R(U'e'));
  EXPECT_EQ(ran, (std::vector<std::string>{"bench"}));
}

TEST_F(MenuTest, Draws) {
  bar->OpenMenu(0);
  bar->HandleKey(K(tty::Key::Up));
  bar->HandleKey(K(tty::Key::Up));  // Recent
  bar->HandleKey(K(tty::Key::Right));
  Draw();
  EXPECT_EQ(RowText(screen, 0).substr(0, 19), " File  Edit  Help  ");
  EXPECT_EQ(StyleAt(screen, 0, 0), St("menu.selected"));
  EXPECT_EQ(StyleAt(screen, 1, 0), St("menu.selected"));
  EXPECT_EQ(StyleAt(screen, 7, 0), St("menu.shortcut"));
  EXPECT_EQ(StyleAt(screen, 8, 0), St("menu.item"));
  EXPECT_EQ(StyleAt(screen, 40, 0), St("menu.bar"));
  const char* rows[] = {
      "┌──────────────┐", "│ New   Ctrl+N │", "│ Open         │", "├──────────────┤",
      "│ Disabled     │", "│ Recent     ▶ │", "│ Exit    Alt-X│", "└──────────────┘",
  };
  for (int i = 0; i < 8; ++i) {
    if (i == 6) continue;
    EXPECT_EQ(Cells(screen, 0, 1 + i, 16), rows[i]) << i;
  }
  EXPECT_EQ(Cells(screen, 0, 7, 16), "│ Exit   Alt-X │");
  EXPECT_EQ(StyleAt(screen, 2, 2), St("menu.shortcut"));
  EXPECT_EQ(StyleAt(screen, 3, 2), St("menu.item"));
  EXPECT_EQ(StyleAt(screen, 2, 5), St("menu.disabled"));
  EXPECT_EQ(StyleAt(screen, 1, 6), St("menu.selected"));  // the item whose submenu is open
  EXPECT_EQ(StyleAt(screen, 2, 6), St("menu.selected"));
  // The submenu covers the drop-down where they meet, highlighted at its
  // first item; shadows right of and below both.
  EXPECT_EQ(Cells(screen, 16, 5, 8), "┌──────┐");
  EXPECT_EQ(Cells(screen, 16, 6, 8), "│ a.py │");
  EXPECT_EQ(StyleAt(screen, 18, 6), St("menu.selected"));
  EXPECT_EQ(StyleAt(screen, 18, 7), St("menu.shortcut"));
  EXPECT_EQ(StyleAt(screen, 24, 6), St("shadow"));
  EXPECT_EQ(StyleAt(screen, 5, 9), St("shadow"));
}

TEST(MenuWidths, WideLabelsAndShortcuts) {
  std::vector<Menu> menus = {
      {"~F~ile", {{"~N~ew", "", [] {}, nullptr, false, {}}}, nullptr},
      {"編~集~", {{"元に戻す", "Ctrl+Z", [] {}, nullptr, false, {}}, {"~q~", "", [] {}, nullptr, false, {}}}, nullptr},
  };
  auto bar = NewMenuBar(std::move(menus));
  bar->SetBounds({0, 0, 40, 1});
  bar->OpenMenu(1);
  // The second title starts after " File ": the drop-down is 8 + 6 + 3 + 4
  // cells wide, from one column before it.
  EXPECT_EQ(bar->DropdownBounds(), (Rect{6, 1, 21, 4}));
  tty::SimScreen s(40, 6);
  Painter p = NewPainter(s);
  bar->Draw(p, Classic());
  EXPECT_EQ(Cells(s, 0, 0, 12), " File  編集 ");
  EXPECT_EQ(StyleAt(s, 9, 0), St("menu.selected"));
  EXPECT_EQ(Cells(s, 6, 2, 21), "│ 元に戻す   Ctrl+Z │");
}

TEST(MenuPlacement, SubmenusAndDropDownsStayOnScreen) {
  auto make = [](int width) {
    MenuItem sub{"~S~ub", "", nullptr, nullptr, false, {{"~e~ntry1234", "", [] {}, nullptr, false, {}}}};
    auto bar = NewMenuBar(
        {Menu{"~F~irst menu title", {{"~x~", "", [] {}, nullptr, false, {}}}, nullptr}, Menu{"~T~wo", {sub}, nullptr}});
    bar->SetBounds({0, 0, width, 1});
    bar->OpenMenu(1);
    bar->HandleKey(K(tty::Key::Right));
    return bar;
  };
  // Two columns to spare for the shadow: to the right.
  EXPECT_EQ(make(43)->SubmenuBounds(), (Rect{28, 1, 13, 3}));
  // One fewer: to the left of the drop-down.
  EXPECT_EQ(make(42)->SubmenuBounds(), (Rect{5, 1, 13, 3}));
  // Never left of column 0; the drop-down itself is kept inside the screen.
  auto narrow = make(22);
  EXPECT_EQ(narrow->DropdownBounds(), (Rect{12, 1, 10, 3}));
  EXPECT_EQ(narrow->SubmenuBounds().X, 0);
  auto tiny = make(12);
  EXPECT_EQ(tiny->DropdownBounds().X, 2);
  EXPECT_EQ(tiny->SubmenuBounds(), (Rect{0, 1, 12, 3}));
}

// --- status bar ---

class StatusTest : public ::testing::Test {
 protected:
  void Make(int w) {
    bar = NewStatusBar({{"F1", "Describe", [this] { ran.push_back("F1"); }},
                        {"F2", "Save", [this] { ran.push_back("F2"); }},
                        {"Alt-X", "Exit", nullptr}});
    bar->SetBounds({0, 24, w, 1});
  }
  void Draw() {
    screen.Clear();
    Painter p = NewPainter(screen);
    bar->Draw(p, Classic());
  }
  tty::SimScreen screen{80, 25};
  std::unique_ptr<StatusBar> bar;
  std::vector<std::string> ran;
};

TEST_F(StatusTest, ItemsLayout) {
  Make(80);
  Draw();
  EXPECT_EQ(RowText(screen, 24).substr(0, 36), " F1 Describe  F2 Save  Alt-X Exit   ");
  EXPECT_EQ(StyleAt(screen, 0, 24), St("statusbar"));
  EXPECT_EQ(StyleAt(screen, 1, 24), St("statusbar.key"));
  EXPECT_EQ(StyleAt(screen, 3, 24), St("statusbar"));
  EXPECT_EQ(StyleAt(screen, 14, 24), St("statusbar.key"));
  EXPECT_EQ(StyleAt(screen, 23, 24), St("statusbar.key"));  // the next item starts at 23
  bar->SetExtra("Ln 1, Col 1");
  Draw();
  EXPECT_EQ(Cells(screen, 68, 24, 12), "Ln 1, Col 1 ");
  EXPECT_EQ(StyleAt(screen, 68, 24), St("statusbar.hint"));
}

TEST_F(StatusTest, LongExtraAndMessage) {
  Make(20);
  bar->SetExtra("abcdefghijklmnopqrstuvwxyz");
  Draw();
  EXPECT_EQ(Cells(screen, 0, 24, 20), " abcdefghijklmnopqr ");
  bar->HandleMouse(Press(2, 24));
  EXPECT_TRUE(ran.empty());
  Make(40);
  bar->SetExtra("extra");
  bar->SetMessage("a message that is far too long to fit");
  Draw();
  EXPECT_EQ(Cells(screen, 0, 24, 40), " a message that is far too long t…extra ");
  EXPECT_EQ(Cells(screen, 33, 24, 7), "…extra ");
}

// The bar measures in cells: a wide extra text is cut between characters
// and right-aligned by its cells; a wide message ends in "…" before it.
TEST_F(StatusTest, WideTexts) {
  Make(21);
  bar->SetExtra("日本語日本語日本語日本語");  // 24 cells; 19 fit, cut to 18
  Draw();
  EXPECT_EQ(Cells(screen, 0, 24, 21), "  日本語日本語日本語 ");
  EXPECT_EQ(StyleAt(screen, 2, 24), St("statusbar.hint"));
  Make(20);
  bar->SetExtra("行 3");
  bar->SetMessage("保存しました: 注释.py");
  Draw();
  // The extra takes 4 cells from column 15; the message ends in "…" just
  // before it.
  EXPECT_EQ(Cells(screen, 0, 24, 20), " 保存しました:…行 3 ");
}

TEST_F(StatusTest, Clicks) {
  Make(80);
  bar->SetMessage("Saved");
  EXPECT_TRUE(bar->HandleMouse(Press(2, 24)));
  EXPECT_TRUE(ran.empty());
  bar->SetMessage("");
  EXPECT_TRUE(bar->HandleMouse(Press(2, 24)));
  EXPECT_TRUE(bar->HandleMouse(Press(21, 24)));  // the blanks after "Save" belong to it
  EXPECT_TRUE(bar->HandleMouse(Press(27, 24)));  // no action
  EXPECT_TRUE(bar->HandleMouse(Press(0, 24)));
  EXPECT_TRUE(bar->HandleMouse(Press(60, 24)));
  EXPECT_EQ(ran, (std::vector<std::string>{"F1", "F2"}));
  // Dragging across the items runs nothing.
  for (int x = 0; x < 40; ++x) bar->HandleMouse(Drag(x, 24));
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_FALSE(bar->HandleMouse(Press(2, 23)));
  // Items that do not fit are not drawn and cannot be clicked.
  Make(22);
  Draw();
  EXPECT_EQ(Cells(screen, 0, 24, 22), " F1 Describe          ");
  bar->HandleMouse(Press(15, 24));
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace ui
