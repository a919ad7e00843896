// Keys through the chain of layers, the mouse, the shortcuts, the menus'
// enabled tests and bracketed paste.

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

TEST(EditorOwnedKey, Table) {
  const std::pair<tty::KeyEvent, bool> cases[] = {
      {K(tty::Key::F1), true},        {K(tty::Key::F12, tty::ModCtrl | tty::ModShift), true},
      {K(tty::Key::F13), false},      {Alt('x'), true},
      {Alt('X'), true},               {Alt('0'), true},
      {Alt('9'), true},               {R('x'), false},
      {Alt('f'), false},              {K(tty::Key::CtrlW), false},
      {K(tty::Key::Escape), false},   {R('1', tty::ModAlt | tty::ModCtrl), true},
  };
  for (const auto& [k, want] : cases) EXPECT_EQ(editorOwnedKey(k), want) << tty::Describe(k);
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
      {"~C~ode", "~D~escribe symbol", false},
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
  // The test process's folder has no project settings.
  EXPECT_TRUE(enabled("~O~ptions", "~C~reate project settings"));
  EXPECT_FALSE(enabled("~O~ptions", "~P~roject settings…"));
}

// --- bracketed paste ---

class PasteTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    a->SetSteadyClock([this] { return clock; });
  }
  void Paste(const std::vector<tty::KeyEvent>& keys, bool end = true) {
    a->Handle(tty::PasteEvent{true});
    Keys(keys);
    if (end) a->Handle(tty::PasteEvent{false});
  }
  std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
};

TEST_F(PasteTest, IntoADialogAsTextOnly) {
  auto [d, field] = NewPromptDialog("Go to line", "Line:", "1", AppPeer::ScreenRect(*a));
  ui::InputLine* in = field;
  bool closed = false;
  AppPeer::Push(*a, std::move(d), [&](ui::Result) { closed = true; });
  Paste({R('2'), K(tty::Key::Enter), R('3'), K(tty::Key::Tab), K(tty::Key::CtrlW), R(U'\x7f'), R(U'é'),
         K(tty::Key::Escape), R('4')});
  EXPECT_FALSE(closed);  // neither Enter nor Esc acted
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(in->Text(), "123é4");
  EXPECT_FALSE(AppPeer::Pasting(*a));
}

TEST_F(PasteTest, IntoADialogWithAButtonFocused) {
  bool closed = false;
  AppPeer::Push(*a, NewConfirmDialog("Exit", "Save?", AppPeer::ScreenRect(*a)), [&](ui::Result) { closed = true; });
  Paste({R('y'), K(tty::Key::Enter), R(' ')});
  EXPECT_FALSE(closed);
  EXPECT_EQ(a->Modals(), 1);
}

TEST_F(PasteTest, KeysAreOnlyCollectedUntilTheEnd) {
  testing::Probe* probe = AddWindow("one");
  Paste({R('a'), Alt('x'), K(tty::Key::F10)}, false);
  EXPECT_TRUE(probe->keys.empty());
  EXPECT_FALSE(a->Quitting());
  EXPECT_EQ(AppPeer::Pasted(*a), 3u);
  // Mouse and wake-ups are handled normally meanwhile.
  a->Handle(tty::InterruptEvent{});
  EXPECT_TRUE(AppPeer::Pasting(*a));
  a->Handle(tty::PasteEvent{true});  // a new start drops the unfinished paste
  EXPECT_EQ(AppPeer::Pasted(*a), 0u);
  a->Handle(tty::PasteEvent{false});
  EXPECT_FALSE(AppPeer::Pasting(*a));
  EXPECT_TRUE(probe->keys.empty());
}

TEST_F(PasteTest, IntoAWindowWithoutTextTheKeysArrive) {
  testing::Probe* probe = AddWindow("one");
  Paste({R('a'), K(tty::Key::Tab), R('b')});
  ASSERT_EQ(probe->keys.size(), 3u);
  EXPECT_EQ(probe->keys[1], K(tty::Key::Tab));
}

TEST_F(PasteTest, APasteWithoutEndEndsAfterASecondOfSilence) {
  testing::Probe* probe = AddWindow("one");
  Paste({R('a'), R('b')}, false);
  clock += std::chrono::milliseconds(999);
  a->Handle(tty::InterruptEvent{});
  EXPECT_TRUE(AppPeer::Pasting(*a));
  clock += std::chrono::milliseconds(1);
  a->Handle(tty::InterruptEvent{});  // the paste timer's wake-up
  EXPECT_FALSE(AppPeer::Pasting(*a));
  EXPECT_EQ(probe->keys.size(), 2u);
  // Later keys are keys again, Alt-X included; the late end marker does
  // nothing.
  a->Handle(tty::PasteEvent{false});
  EXPECT_EQ(probe->keys.size(), 2u);
  Key(Alt('x'));
  EXPECT_TRUE(a->Quitting());
}

TEST_F(PasteTest, AKeyAfterTheSilenceIsTypedNotCollected) {
  Paste({R('a')}, false);
  clock += std::chrono::seconds(5);
  Key(Alt('x'));
  EXPECT_FALSE(AppPeer::Pasting(*a));
  EXPECT_TRUE(a->Quitting());
}

TEST_F(PasteTest, PastedKeysKeepThePasteOpen) {
  Paste({R('a')}, false);
  for (int i = 0; i < 5; ++i) {
    clock += std::chrono::milliseconds(900);
    Key(R('b'));
  }
  EXPECT_TRUE(AppPeer::Pasting(*a));
  EXPECT_EQ(AppPeer::Pasted(*a), 6u);
}

TEST_F(PasteTest, APasteEndsPastItsSizeLimit) {
  testing::Probe* probe = AddWindow("one");
  probe->consume = false;
  AppPeer::SetPasteLimit(*a, 4096);
  a->Handle(tty::PasteEvent{true});
  // Four bytes a character: the limit passes at the last one.
  const std::size_t n = 4096 / 4;
  for (std::size_t i = 0; i < n; ++i) Key(R(U'\U0001F600'));
  EXPECT_TRUE(AppPeer::Pasting(*a));
  Key(R(U'\U0001F600'));
  EXPECT_FALSE(AppPeer::Pasting(*a));
  EXPECT_EQ(probe->keys.size(), n + 1);
}

TEST(PastedText, Table) {
  const std::vector<tty::KeyEvent> keys = {R('a'),           K(tty::Key::Tab), R('b'),         K(tty::Key::Enter),
                                           K(tty::Key::CtrlJ), R(U'ü'),        K(tty::Key::Up), K(tty::Key::F1),
                                           K(tty::Key::Escape), K(tty::Key::Backspace2), R('c')};
  EXPECT_EQ(pastedText(keys), "a\tb\n\nüc");
  EXPECT_EQ(pastedText({}), "");
}

}  // namespace
}  // namespace app
