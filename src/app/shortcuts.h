#pragma once
// The keyboard shortcuts: one table from which the global dispatch, the
// menus' key texts and Help ▸ Keyboard are all made, so that none of them
// can name a key the others do not know.

#include <string>
#include <string_view>
#include <vector>

#include "tty/event.h"

namespace app {

class App;
using command = void (App::*)();

// Who answers a key of the table.
enum class keyOwner {
  global,  // the global shortcuts, whatever window is on top
  window,  // the focused window itself (an editing or agent window)
  bar,     // the menu bar, or the window numbers
};

struct shortcut {
  std::string_view key;   // as the menus and Help show it: "F2", "Shift-F7", "Ctrl-W", "Alt-X"
  std::string_view does;  // Help's words for it
  std::string_view menu;  // the menu it belongs to, Help's group
  command run;            // the command it gives; null for the bar's own keys
  keyOwner owner;
};

// Every shortcut, grouped by menu in the bar's order.
const std::vector<shortcut>& shortcuts();
// A key event named as the table names keys ("Shift-F12", "Ctrl-T",
// "Alt-0"); "" for a key the table cannot hold. Only Shift counts with a
// function key, and Alt only with a character.
std::string keyName(const tty::KeyEvent& ev);
// The global shortcut of ev, or null.
const shortcut* globalShortcut(const tty::KeyEvent& ev);
// The key text a menu item of run shows: its shortcut's key, or "".
std::string keyOf(command run);
// The text of Help ▸ Keyboard: each menu's name, then one "KEY  what it
// does" line per key of it, the words in one column.
std::vector<std::string> keyboardHelp();

}  // namespace app
