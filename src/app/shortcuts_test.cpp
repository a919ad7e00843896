// The one table of keys against what is made of it and what its keys do:
// the function keys with every set of modifiers, the widgets' tables taken
// in whole, the keys a terminal leaves to the editor, the menus' key texts,
// the status bar, and every key the App answers pressed on it through the
// simulated screen.

#include "app/shortcuts.h"

#include <functional>
#include <set>

#include "agentview/keys.h"
#include "app/completion.h"
#include "app/test_util.h"
#include "editor/keys.h"
#include "filetree/view.h"
#include "lsp/convert.h"
#include "lsp/test_fake_server.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "terminal/view.h"
#include "ui/menu.h"
#include "ui/painter.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;
using testing::R;

constexpr std::uint8_t Shift = tty::ModShift, Ctrl = tty::ModCtrl, AltMod = tty::ModAlt;

// Modifiers beyond those a row names are not looked at: Shift-F2 saves like
// F2, Ctrl and Alt change no function key, and only F7 and F12 tell Shift
// apart. A terminal window on top leaves every bound function key to the
// editor, whatever is held.
TEST(Shortcuts, FunctionKeysLookOnlyAtTheModifiersTheirRowsName) {
  struct fkey {
    int n;
    command plain;
    command shifted;
  };
  const fkey keys[] = {
      {1, &App::DescribeSymbol, &App::DescribeSymbol},
      {2, &App::SaveFile, &App::SaveFile},
      {3, &App::OpenFile, &App::OpenFile},
      {4, &App::NewFile, &App::NewFile},
      {5, nullptr, nullptr},
      {6, &App::NextWindow, &App::NextWindow},
      {7, &App::FindNext, &App::FindPrevious},
      {8, &App::NewTerminal, &App::NewTerminal},
      {9, &App::ProjectTree, &App::ProjectTree},
      {10, nullptr, nullptr},  // the menu bar's
      {11, nullptr, nullptr},
      {12, &App::GoToDefinition, &App::FindReferences},
  };
  for (const fkey& k : keys) {
    for (std::uint8_t mods = 0; mods < 8; ++mods) {
      const tty::KeyEvent ev{tty::FKey(k.n), 0, mods};
      SCOPED_TRACE(tty::Describe(ev));
      const shortcut* s = globalShortcut(ev);
      const command want = (mods & Shift) != 0 ? k.shifted : k.plain;
      EXPECT_EQ(s == nullptr ? nullptr : s->run, want);
      EXPECT_TRUE(editorOwnedKey(ev));
    }
  }
}

TEST(Shortcuts, CtrlAndAltKeysLookOnlyAtTheirOwnModifier) {
  const std::pair<tty::KeyEvent, command> cases[] = {
      {K(tty::Key::CtrlF, Shift), &App::Find},
      {K(tty::Key::CtrlG, AltMod), &App::GoToLine},
      {K(tty::Key::CtrlT, Shift | AltMod), &App::SymbolInProject},
      {K(tty::Key::CtrlW), &App::CloseFile},
      {R(U'X', AltMod | Shift), &App::Quit},
      {R(U'x', AltMod | Ctrl), &App::Quit},
      {Alt(U'0'), &App::ListWindows},
      {R(U'x'), nullptr},
      {K(tty::Key::CtrlZ), nullptr},  // the editing view's
      {Alt(U'f'), nullptr},           // the menu bar's
  };
  for (const auto& [ev, want] : cases) {
    const shortcut* s = globalShortcut(ev);
    EXPECT_EQ(s == nullptr ? nullptr : s->run, want) << tty::Describe(ev);
  }
  const shortcut* number = globalShortcut(Alt(U'7'));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->owner, keyOwner::number);
}

TEST(Shortcuts, TheKeysATerminalLeavesToTheEditor) {
  const std::pair<tty::KeyEvent, bool> cases[] = {
      {K(tty::Key::F1), true},
      {K(tty::Key::F12, Ctrl | Shift), true},
      {K(tty::Key::F10, AltMod), true},
      {K(tty::Key::F13), false},
      {Alt(U'x'), true},
      {Alt(U'X'), true},
      {Alt(U'0'), true},
      {Alt(U'9'), true},
      {R(U'1', AltMod | Ctrl), true},
      {R(U'x'), false},
      {Alt(U'f'), false},
      {K(tty::Key::CtrlW), false},
      {K(tty::Key::CtrlF), false},
      {K(tty::Key::Escape), false},
      {K(tty::Key::PgUp, Shift), false},
  };
  for (const auto& [k, want] : cases) EXPECT_EQ(editorOwnedKey(k), want) << tty::Describe(k);
  const shortcut* w = questionShortcut(K(tty::Key::CtrlW));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->question, overQuestion::closesAsker);
  ASSERT_NE(questionShortcut(Alt(U'X')), nullptr);
  EXPECT_EQ(questionShortcut(Alt(U'X'))->run, &App::Quit);
  EXPECT_EQ(questionShortcut(K(tty::Key::F2)), nullptr);
}

// Each widget's table is in the one table whole, each row once, as the
// widget's own; no two of the App's own rows take one key.
TEST(Shortcuts, EveryWidgetsRowsAreInTheTableOnce) {
  int rows = 0;
  const auto check = [&](const auto& table) {
    for (const auto& row : table) {
      ++rows;
      const auto same = [&](const shortcut& s) {
        return (s.owner == keyOwner::window || s.owner == keyOwner::bar) && s.key == row.Key && s.does == row.Does &&
               s.keys == row.Keys;
      };
      EXPECT_EQ(std::count_if(shortcuts().begin(), shortcuts().end(), same), 1) << row.Key << " " << row.Does;
    }
  };
  check(editor::Keys());
  check(agentview::PickerKeys());
  check(agentview::WindowKeys());
  check(agentview::InputKeys());
  check(agentview::ScrollKeys());
  check(filetree::Keys());
  check(terminal::ViewKeys());
  check(completionKeys());
  check(ui::MenuBarKeys());
  const auto widgetRows = std::count_if(shortcuts().begin(), shortcuts().end(), [](const shortcut& s) {
    return s.owner == keyOwner::window || s.owner == keyOwner::bar;
  });
  EXPECT_EQ(widgetRows, rows);

  for (const shortcut& s : shortcuts()) {
    SCOPED_TRACE(s.key);
    EXPECT_FALSE(s.keys.empty());
    if (s.owner == keyOwner::shortcut) {
      EXPECT_NE(s.run, nullptr);
    }
    if (s.owner == keyOwner::shortcut || s.owner == keyOwner::number) {
      for (const ui::KeyMatch& k : s.keys) EXPECT_EQ(globalShortcut(k.Event()), &s);
    }
  }
}

TEST(Shortcuts, TheStatusBarsKeysInKeyboardOrder) {
  std::vector<std::string> shown;
  for (const shortcut* s : statusKeys()) shown.push_back(std::string(s->key) + " " + std::string(s->status));
  EXPECT_EQ(shown, (std::vector<std::string>{"F1 Describe", "F2 Save", "F3 Open", "F6 Window", "F7 Next", "F10 Menu",
                                             "Alt-X Exit"}));
}

class ShortcutMenusTest : public testing::AppTest {};

TEST_F(ShortcutMenusTest, EveryKeyTextOfTheMenusIsTheTables) {
  std::set<std::string> shown;
  const auto look = [&](const ui::Menu& m) {
    for (const ui::MenuItem& it : m.Items) {
      if (it.Shortcut.empty()) continue;
      SCOPED_TRACE(it.Label);
      shown.insert(it.Shortcut);
      const auto s = std::find_if(shortcuts().begin(), shortcuts().end(),
                                  [&](const shortcut& k) { return k.key == it.Shortcut && k.run != nullptr; });
      ASSERT_NE(s, shortcuts().end());
      EXPECT_EQ(ui::PlainLabel(m.Label), s->menu);
    }
  };
  for (const ui::Menu& m : a->MenuBar().Menus()) look(m);
  // The Agent menu is read on opening.
  a->MenuBar().OpenMenu(8);
  look(a->MenuBar().Menus()[8]);
  // Every command with a key shows its first one.
  std::vector<command> commands;
  for (const shortcut& s : shortcuts()) {
    if (s.run != nullptr && std::find(commands.begin(), commands.end(), s.run) == commands.end()) {
      commands.push_back(s.run);
      EXPECT_EQ(shown.count(std::string(s.key)), 1u) << s.key << " is in no menu";
    }
  }
  // The Edit menu's clipboard keys are the Insert and Delete ones.
  for (const char* key : {"Shift-Del", "Ctrl-Ins", "Shift-Ins", "Esc", "Ctrl-Space", "Ctrl-Z"}) {
    EXPECT_EQ(shown.count(key), 1u) << key;
  }
  EXPECT_EQ(shown.count("Ctrl-C"), 0u);
}

TEST_F(ShortcutMenusTest, TheStatusBarIsMadeFromTheTable) {
  AddWindow("one");
  AddWindow("two");
  Frame();
  const std::string row = screen->Row(24);
  // Alt-X Exit does not fit beside the language server's state.
  EXPECT_EQ(row.rfind(" F1 Describe  F2 Save  F3 Open  F6 Window  F7 Next  F10 Menu  ", 0), 0u) << row;
  // A click on an item is a press of its key: "F6 Window" from column 32.
  a->Handle(testing::Press(33, 24));
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
  a->Handle(testing::Press(55, 24));  // "F10 Menu"
  EXPECT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(a->MenuBar().OpenIndex(), 0);
}

// Every key the App itself answers (the global shortcuts, the window
// numbers and the closed menu bar), pressed on the App with modifiers the
// row does not look at, does what its row says. The Code menu's keys ask
// the fake language server.
class ShortcutKeysTest : public testing::EditorTest {
 protected:
  void SetUp() override {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    EditorTest::SetUp();
  }
  void TearDown() override {
    stop();
    EditorTest::TearDown();
  }
  // A new App; with answers, on the fake server answering them, ready.
  void fresh(const std::string& answers) {
    stop();
    a.reset();
    profile::Profile p = testing::TestProfile();
    if (answers.empty()) {
      a = New(*screen, "zavro-classic", p);
      return;
    }
    Write("answers.json", answers);
    p.Server = lsp::testing::FakeServer({"--answers", dir + "/answers.json"});
    a = New(*screen, "zavro-classic", p);
    auto [ctx, c] = base::WithCancel(base::Background());
    cancel_ = c;
    a->StartLanguageServer(ctx, dir);
    ASSERT_TRUE(lsp::testing::WaitFor([&] { return a->Language().Ready(); }));
  }
  void stop() {
    if (cancel_) {
      a->Language().Stop(base::Background());
      cancel_();
      cancel_ = nullptr;
    }
  }
  // a.py of the project open in an editing window, the server told of it
  // when there is one.
  void openFile(const std::string& text) {
    Write("a.py", text);
    ASSERT_TRUE(a->Open(dir + "/a.py"));
    Frame();
    if (cancel_) {
      ASSERT_TRUE(lsp::testing::WaitFor([&] { return a->Language().Knows(dir + "/a.py"); }));
    }
  }
  void until(const std::function<bool()>& cond) {
    ASSERT_TRUE(lsp::testing::WaitFor([&] {
      Frame();
      return cond();
    })) << screen->Dump();
  }
  std::string top() { return a->TopDialog() == nullptr ? "" : a->TopDialog()->Title(); }
  std::string active() { return a->Desktop().Active() == nullptr ? "" : a->Desktop().Active()->Title(); }

  base::CancelFunc cancel_;
};

TEST_F(ShortcutKeysTest, EveryKeyTheAppAnswersDoesWhatItsRowSays) {
  struct Case {
    std::string_view row;
    tty::KeyEvent key;
    std::function<void()> before;
    std::function<void()> after;
    bool server = false;
  };
  const std::string loc = lsp::PathToURI(dir + "/a.py");
  const auto at = [&](int line) {
    return fmt::format(R"({{"uri": "{}", "range": {{"start": {{"line": {}, "character": 0}},
                       "end": {{"line": {}, "character": 0}}}}}})",
                       loc, line, line);
  };
  const std::string answers = R"({"textDocument/definition": )" + at(1) + R"(, "textDocument/references": [)" + at(0) +
                              ", " + at(1) +
                              R"(], "textDocument/hover": {"contents": {"kind": "plaintext", "value": "Does x."}}})";
  const auto windows = [this] {
    AddWindow("one");
    AddWindow("two");
  };
  const auto file = [this] { openFile("x = 1\nx\n"); };
  const auto found = [this, file] {
    file();
    Key(K(tty::Key::CtrlF));
    Type("x");
    Key(K(tty::Key::Enter));
    ASSERT_EQ(View()->Buffer().Cursor().Line, 1);
  };
  const auto dialog = [this](std::string title) { return [this, title] { until([&] { return top() == title; }); }; };
  const std::vector<Case> cases = {
      {"F4", K(tty::Key::F4, Shift), nullptr, [this] { EXPECT_EQ(active(), "Untitled"); }},
      {"F3", K(tty::Key::F3, Ctrl), nullptr, [this] { EXPECT_TRUE(top().starts_with("Open")) << top(); }},
      {"F2", K(tty::Key::F2, Shift),
       [this] {
         openFile("old\n");
         Type("new ");
       },
       [this] { EXPECT_EQ(Read("a.py"), "new old\n"); }},
      {"Ctrl-W", K(tty::Key::CtrlW, Shift), [this] { a->NewFile(); },
       [this] { EXPECT_TRUE(a->Desktop().Windows().empty()); }},
      {"Alt-X", R(U'X', AltMod | Shift), nullptr, [this] { EXPECT_TRUE(a->Quitting()); }},
      {"Ctrl-F", K(tty::Key::CtrlF, Shift), file, [this] { EXPECT_EQ(top(), "Find"); }},
      {"F7", K(tty::Key::F7, AltMod), found, [this] { EXPECT_EQ(View()->Buffer().Cursor().Line, 0); }},
      {"Shift-F7", K(tty::Key::F7, Shift | Ctrl), found, [this] { EXPECT_EQ(View()->Buffer().Cursor().Line, 0); }},
      {"Ctrl-G", K(tty::Key::CtrlG), file, [this] { EXPECT_EQ(top(), "Go to line"); }},
      // Without a file for the server F1 is the keyboard's help.
      {"F1", K(tty::Key::F1, Shift), nullptr, [this] { EXPECT_EQ(top(), "Keyboard"); }},
      {"F1", K(tty::Key::F1, AltMod), file, dialog("Symbol"), true},
      {"F12", K(tty::Key::F12, Ctrl), file, [this] { until([&] { return View()->Buffer().Cursor().Line == 1; }); },
       true},
      {"Shift-F12", K(tty::Key::F12, Shift | AltMod), file, dialog("References (2)"), true},
      {"Ctrl-T", K(tty::Key::CtrlT, Shift), nullptr, dialog("Symbol in project"), true},
      {"F6", K(tty::Key::F6, Shift), windows, [this] { EXPECT_EQ(active(), "one"); }},
      {"F8", K(tty::Key::F8, Shift), nullptr,
       [this] {
         ASSERT_EQ(a->Desktop().Windows().size(), 1u);
         EXPECT_NE(dynamic_cast<terminal::View*>(a->Desktop().Active()->Content()), nullptr);
       }},
      {"F9", K(tty::Key::F9, Shift), nullptr,
       [this] {
         ASSERT_EQ(a->Desktop().Windows().size(), 1u);
         EXPECT_NE(dynamic_cast<filetree::View*>(a->Desktop().Active()->Content()), nullptr);
       }},
      {"Alt-0", R(U'0', AltMod | Ctrl), windows, [this] { EXPECT_EQ(top(), "Windows"); }},
      {"Alt-1…9", Alt(U'1'), windows, [this] { EXPECT_EQ(active(), "one"); }},
      {"F10", K(tty::Key::F10, Shift), nullptr, [this] { EXPECT_EQ(a->MenuBar().OpenIndex(), 0); }},
      {"Alt-letter", R(U'S', AltMod), nullptr,
       [this] {
         ASSERT_TRUE(a->MenuBar().Open());
         EXPECT_EQ(a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())].Label, "~S~earch");
       }},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + tty::Describe(c.key));
    fresh(c.server ? answers : "");
    if (c.before) c.before();
    Key(c.key);
    c.after();
    covered.insert(c.row);
  }
  for (const shortcut& s : shortcuts()) {
    if (s.owner != keyOwner::window) {
      EXPECT_TRUE(covered.contains(s.key)) << s.key << " has no case";
    }
  }
}

}  // namespace
}  // namespace app
