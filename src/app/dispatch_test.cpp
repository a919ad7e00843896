// Keys through the chain of layers, the mouse, the shortcuts, the menus'
// enabled tests and bracketed paste.

#include <set>

#include "app/dialogs.h"
#include "app/test_util.h"
#include "base/utf8.h"

namespace app {
namespace {

using testing::Alt;
using testing::AppTest;
using testing::K;
using testing::Press;
using testing::R;

TEST_F(AppTest, AnOpenDialogTakesEveryKey) {
  testing::Probe* probe = AddWindow("one");
  AddWindow("two");
  a->ShowMessage("Note", "text");
  const tty::KeyEvent keys[] = {K(tty::Key::CtrlW), K(tty::Key::F10), Alt('f'), Alt('1'),
                                K(tty::Key::F6),    R('z'),            K(tty::Key::F4)};
  for (const tty::KeyEvent& k : keys) {
    Key(k);
    EXPECT_EQ(a->Modals(), 1) << tty::Describe(k);
  }
  Key(Alt('x'));
  EXPECT_FALSE(a->Quitting());
  EXPECT_FALSE(a->MenuBar().Open());
  EXPECT_EQ(a->Desktop().Active()->Title(), "two");
  EXPECT_TRUE(probe->keys.empty());
  Key(K(tty::Key::Escape));
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(AppTest, ADialogOverAnOpenMenuComesFirst) {
  AddWindow("one");
  AddWindow("two");
  Key(K(tty::Key::F10));
  ASSERT_TRUE(a->MenuBar().Open());
  a->ShowMessage("Note", "text");
  Key(K(tty::Key::F6));
  Key(K(tty::Key::Escape));  // closes the dialog, not the menu
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(a->Desktop().Active()->Title(), "two");
}

TEST_F(AppTest, GlobalShortcutWhileAMenuIsOpen) {
  AddWindow("one");
  AddWindow("two");
  Key(K(tty::Key::F10));
  ASSERT_TRUE(a->MenuBar().Open());
  // A key the menu does not use goes on down the chain and acts; the menu
  // stays open.
  Key(K(tty::Key::F6));
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
  EXPECT_TRUE(a->MenuBar().Open());
  // A character, with or without Alt, is the open menu's item hot key.
  Key(Alt('2'));
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
  EXPECT_TRUE(a->MenuBar().Open());
  Key(Alt('x'));  // "E~x~it" of the open File menu
  EXPECT_TRUE(a->Quitting());
}

TEST_F(AppTest, WindowNumbers) {
  testing::Probe* one = AddWindow("one");
  testing::Probe* two = AddWindow("two");
  Key(Alt('1'));
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
  // More than there are windows: not a shortcut, so the content gets it.
  Key(Alt('3'));
  ASSERT_EQ(one->keys.size(), 1u);
  EXPECT_EQ(one->keys[0], Alt('3'));
  // Numbers count from the bottom, which is now "two".
  Key(Alt('1'));
  EXPECT_EQ(a->Desktop().Active()->Title(), "two");
  EXPECT_TRUE(two->keys.empty());
}

TEST_F(AppTest, MenuBarKeysComeBeforeTheContent) {
  testing::Probe* probe = AddWindow("one");
  Key(Alt('w'));
  ASSERT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())].Label, "~W~indow");
  Key(K(tty::Key::Escape));
  EXPECT_FALSE(a->MenuBar().Open());
  // Keys nobody takes reach the top window's content.
  Key(R('a'));
  Key(K(tty::Key::Enter));
  Key(K(tty::Key::F5));
  Key(K(tty::Key::F11));
  ASSERT_EQ(probe->keys.size(), 4u);
  EXPECT_EQ(probe->keys[3], K(tty::Key::F11));
  EXPECT_TRUE(probe->keys.end() == std::find(probe->keys.begin(), probe->keys.end(), K(tty::Key::Escape)));
}

TEST_F(AppTest, ShortcutsAreTakenEvenWhenTheirCommandDoesNothing) {
  testing::Probe* probe = AddWindow("one");
  const tty::KeyEvent keys[] = {
      K(tty::Key::F1), K(tty::Key::F2, tty::ModShift), K(tty::Key::F3),  K(tty::Key::F4),
      K(tty::Key::F7), K(tty::Key::F7, tty::ModShift), K(tty::Key::F8),  K(tty::Key::F9),
      K(tty::Key::F12), K(tty::Key::F12, tty::ModShift), K(tty::Key::CtrlF), K(tty::Key::CtrlF, tty::ModShift),
      K(tty::Key::CtrlG), K(tty::Key::CtrlT), K(tty::Key::CtrlW), Alt('0'),
  };
  for (const tty::KeyEvent& k : keys) Key(k);
  for (const tty::KeyEvent& k : probe->keys) ADD_FAILURE() << "reached the content: " << tty::Describe(k);
}

TEST_F(AppTest, AnyKeyClearsTheMessageButTheMouseDoesNot) {
  a->Message("Saved a.py");
  a->Handle(Press(40, 12));
  EXPECT_EQ(a->StatusBar().Message(), "Saved a.py");
  a->ShowMessage("Note", "text");
  Key(R('q'));  // taken by the dialog, and still it clears the message
  EXPECT_EQ(a->StatusBar().Message(), "");
}

TEST_F(AppTest, MouseGoesToTheTopDialogOnly) {
  Frame();
  a->ShowMessage("Note", "text");
  a->Handle(Press(2, 0));  // on "File"
  EXPECT_FALSE(a->MenuBar().Open());
  EXPECT_EQ(a->Modals(), 1);
  Key(K(tty::Key::Escape));
  a->Handle(Press(2, 0));
  EXPECT_TRUE(a->MenuBar().Open());
}

TEST_F(AppTest, StatusBarItemsAct) {
  screen = std::make_unique<tty::SimScreen>(100, 30);
  ASSERT_TRUE(screen->Init());
  a = New(*screen, "zavro-classic", testing::TestProfile());
  Frame();
  const std::string row = screen->Row(29);
  const std::size_t col = row.find("Alt-X");
  ASSERT_NE(col, std::string::npos);
  a->Handle(Press(static_cast<int>(base::DecodeUTF8(row.substr(0, col)).size()) + 1, 29));
  EXPECT_TRUE(a->Quitting());
}

// --- menus ---

TEST_F(AppTest, NoTwoItemsOfAMenuShareAHotKey) {
  for (const ui::Menu& m : a->MenuBar().Menus()) {
    std::set<char32_t> seen;
    for (const ui::MenuItem& it : m.Items) {
      if (it.Separator) continue;
      const ui::SplitLabel s = ui::SplitHotKey(it.Label);
      // A note that can never be chosen ("no agents configured") has none.
      if (!it.Action && it.Items.empty()) continue;
      EXPECT_GE(s.Index, 0) << m.Label << " " << it.Label;
      EXPECT_TRUE(seen.insert(s.Key).second) << m.Label << " " << it.Label;
    }
  }
  // Tile, reached by its letter now that New terminal has t.
  AddWindow("one", {0, 1, 30, 8});
  Frame();
  a->MenuBar().OpenMenu(6);
  Key(R('i'));
  EXPECT_FALSE(a->MenuBar().Open());
  EXPECT_EQ(a->Desktop().Windows()[0]->Bounds(), AppPeer::DesktopRect(*a));  // tiled: one window fills it
}

TEST_F(AppTest, MenuTitlesAndEnabledItems) {
  std::vector<std::string> titles;
  for (const ui::Menu& m : a->MenuBar().Menus()) titles.push_back(m.Label);
  EXPECT_EQ(titles, (std::vector<std::string>{"~F~ile", "~E~dit", "~S~earch", "~R~un", "~C~ode", "~O~ptions", "~W~indow",
                                              "S~n~ippets", "~A~gent", "~P~ython", "~H~elp"}));
  auto enabled = [&](const std::string& menu, const std::string& label) {
    for (const ui::Menu& m : a->MenuBar().Menus()) {
      if (m.Label != menu) continue;
      for (const ui::MenuItem& it : m.Items) {
        if (it.Label == label) return !it.Enabled || it.Enabled();
      }
    }
    ADD_FAILURE() << "no item " << label << " in " << menu;
    return false;
  };
  struct Case {
    std::string menu, label;
    bool withoutWindow;
  };
  const Case cases[] = {
      {"~F~ile", "~N~ew", true},
      {"~F~ile", "~S~ave", false},
      {"~F~ile", "Save ~a~s…", false},
      {"~F~ile", "~C~lose", false},
      {"~F~ile", "E~x~it", true},
      {"~E~dit", "~U~ndo", false},
      {"~E~dit", "Select ~a~ll", false},
      {"~S~earch", "~G~o to line…", false},
      {"~R~un", "~L~anguage server status", true},
      {"~C~ode", "Symbol in ~p~roject…", true},
      {"~C~ode", "Pro~b~lems…", true},
      {"~O~ptions", "~T~heme…", true},
      {"~O~ptions", "~L~ine numbers", false},
      {"~W~indow", "New ~t~erminal", true},
      {"~W~indow", "~P~roject tree", true},
      {"~W~indow", "~L~ist…", false},
      {"~H~elp", "~A~bout", true},
  };
  for (const Case& c : cases) EXPECT_EQ(enabled(c.menu, c.label), c.withoutWindow) << c.label;
  AddWindow("one");
  for (const Case& c : cases) EXPECT_TRUE(enabled(c.menu, c.label)) << c.label;
  // The commands about the file at hand want a Python file on top.
  EXPECT_FALSE(enabled("~C~ode", "~D~escribe symbol"));
  // The test process's folder has no project settings.
  EXPECT_TRUE(enabled("~O~ptions", "~C~reate project settings"));
  EXPECT_FALSE(enabled("~O~ptions", "~P~roject settings…"));
}

// --- bracketed paste ---

class PasteTest : public AppTest {
 protected:
  void Paste(const std::string& text, bool ended = true) { a->Handle(tty::PasteEvent{text, ended}); }
};

TEST_F(PasteTest, IntoADialogAsTextOnly) {
  auto [d, field] = NewPromptDialog("Go to line", "Line:", "1", AppPeer::ScreenRect(*a));
  ui::InputLine* in = field;
  bool closed = false;
  AppPeer::Push(*a, std::move(d), [&](ui::Result) { closed = true; });
  Paste("2\n3\t\x7f\u00e94");
  EXPECT_FALSE(closed);  // the line break did not confirm it
  ASSERT_EQ(a->Modals(), 1);
  // The field's old text was selected: the paste replaced it, as typing does.
  EXPECT_EQ(in->Text(), "23\u00e94");
}

TEST_F(PasteTest, IntoADialogWithAButtonFocused) {
  bool closed = false;
  AppPeer::Push(*a, NewConfirmDialog("Exit", "Save?", AppPeer::ScreenRect(*a)), [&](ui::Result) { closed = true; });
  Paste("y\n ");
  EXPECT_FALSE(closed);
  EXPECT_EQ(a->Modals(), 1);
}

TEST_F(PasteTest, IntoAWindowWithoutTextTheKeysArrive) {
  testing::Probe* probe = AddWindow("one");
  Paste("a\tb\n");
  const std::vector<tty::KeyEvent> want = {R('a'), K(tty::Key::Tab), R('b'), K(tty::Key::Enter)};
  EXPECT_EQ(probe->keys, want);
}

TEST_F(PasteTest, APasteThatWentQuietGoesOnUntilAnotherKey) {
  testing::Probe* probe = AddWindow("one");
  Paste("a", false);
  // Characters and line breaks from the slow link are still pasted text
  // (a window without text gets pasted text as keys).
  Key(R('b'));
  Key(K(tty::Key::Enter));
  const std::vector<tty::KeyEvent> want = {R('a'), R('b'), K(tty::Key::Enter)};
  EXPECT_EQ(probe->keys, want);
  // Alt-X is a key again at once.
  Key(Alt('x'));
  EXPECT_TRUE(a->Quitting());
}

}  // namespace
}  // namespace app
