// The one table of shortcuts against what is made of it: the names of key
// events, the global dispatch and the menus' key texts.

#include "app/shortcuts.h"

#include <set>

#include "app/test_util.h"
#include "ui/painter.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;
using testing::R;

TEST(Shortcuts, KeyEventsAreNamedAsTheTableNamesThem) {
  const std::vector<std::pair<tty::KeyEvent, std::string>> cases = {
      {K(tty::Key::F2), "F2"},
      {K(tty::Key::F12, tty::ModShift), "Shift-F12"},
      {K(tty::Key::F7, tty::ModShift | tty::ModCtrl), "Shift-F7"},  // only Shift counts
      {K(tty::Key::F2, tty::ModAlt), "F2"},
      {K(tty::Key::CtrlT), "Ctrl-T"},
      {K(tty::Key::CtrlSpace), "Ctrl-Space"},
      {Alt(U'x'), "Alt-X"},
      {Alt(U'X'), "Alt-X"},
      {R(U'X', tty::ModAlt | tty::ModShift), "Alt-X"},
      {Alt(U'0'), "Alt-0"},
      {K(tty::Key::Escape), "Esc"},
      {K(tty::Key::Delete, tty::ModShift), "Shift-Del"},
      {K(tty::Key::Insert, tty::ModCtrl), "Ctrl-Ins"},
      {K(tty::Key::Insert, tty::ModShift), "Shift-Ins"},
      {R(U'x'), ""},
      {Alt(U'é'), ""},
      {K(tty::Key::Up), ""},
  };
  for (const auto& [ev, name] : cases) EXPECT_EQ(keyName(ev), name) << tty::Describe(ev);
}

TEST(Shortcuts, EachKeyOnceAndEachGlobalOneDispatched) {
  std::set<std::string_view> keys;
  for (const shortcut& s : shortcuts()) {
    EXPECT_TRUE(keys.insert(s.key).second) << s.key << " twice";
    EXPECT_EQ(s.run == nullptr, s.owner == keyOwner::bar) << s.key;
  }
  EXPECT_EQ(globalShortcut(Alt(U'x'))->run, &App::Quit);
  EXPECT_EQ(globalShortcut(K(tty::Key::F12, tty::ModShift))->run, &App::FindReferences);
  EXPECT_EQ(globalShortcut(K(tty::Key::F12))->run, &App::GoToDefinition);
  EXPECT_EQ(globalShortcut(Alt(U'0'))->run, &App::ListWindows);
  // The window's own keys are the window's: Ctrl-Z reaches the editing view.
  EXPECT_EQ(globalShortcut(K(tty::Key::CtrlZ)), nullptr);
  EXPECT_EQ(globalShortcut(K(tty::Key::F5)), nullptr);
  EXPECT_EQ(keyOf(&App::CloseFile), "Ctrl-W");
  EXPECT_EQ(keyOf(&App::SaveFileAs), "");
}

class ShortcutMenusTest : public testing::AppTest {};

TEST_F(ShortcutMenusTest, EveryKeyTextOfTheMenusIsTheTables) {
  std::set<std::string> shown;
  for (const ui::Menu& m : a->MenuBar().Menus()) {
    for (const ui::MenuItem& it : m.Items) {
      if (it.Shortcut.empty()) continue;
      SCOPED_TRACE(it.Label);
      shown.insert(it.Shortcut);
      const auto s = std::find_if(shortcuts().begin(), shortcuts().end(),
                                  [&](const shortcut& k) { return k.key == it.Shortcut; });
      ASSERT_NE(s, shortcuts().end());
      EXPECT_EQ(ui::PlainLabel(m.Label), s->menu);
    }
  }
  // The Agent menu is read on opening.
  a->MenuBar().OpenMenu(8);
  for (const ui::MenuItem& it : a->MenuBar().Menus()[8].Items) {
    if (!it.Shortcut.empty()) shown.insert(it.Shortcut);
  }
  for (const shortcut& s : shortcuts()) {
    if (s.run != nullptr) {
      EXPECT_EQ(shown.count(std::string(s.key)), 1u) << s.key << " is in no menu";
    }
  }
}

}  // namespace
}  // namespace app
