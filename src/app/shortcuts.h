#pragma once
// The keyboard: one table of every key that works. The global dispatch,
// the keys a terminal window leaves to the editor, the keys that act over
// an agent's question, the menus' key texts, the status bar and
// Help ▸ Keyboard are all made from it. The App's own keys are rows of it;
// the keys of the editing view, the agent view, the project tree, the
// terminal view, the completion list and the closed menu bar are rows of
// those widgets' own tables, which their key handling goes through and
// which this table takes in whole, so that no key is bound in one place and
// named in another.

#include <string>
#include <string_view>
#include <vector>

#include "tty/event.h"
#include "ui/keys.h"

namespace app {

class App;
using command = void (App::*)();

// Who answers a key of the table.
enum class keyOwner {
  shortcut,  // the global shortcuts: its command runs, whatever window is on top
  number,    // the window numbers
  bar,       // the closed menu bar
  window,    // the widget that has the keys, through its own table
};

// What a key does while an agent's question is the top dialog.
enum class overQuestion {
  no,           // the dialog takes it, as any dialog takes every key
  runs,         // its command runs
  closesAsker,  // the asking agent's window closes, its questions answered "cancelled"
};

struct shortcut {
  std::string_view key;    // as the menus and Help show it: "F2", "Shift-F7", "Ctrl-W", "Alt-X"
  std::string_view does;   // Help's words for it
  std::string_view menu;   // the menu it belongs to: Help's group
  std::string_view where;  // where a widget's key works ("in the project tree"), else ""
  command run;             // the App command a menu item shows this key for; null for none
  keyOwner owner;
  // The keys it takes, with the modifiers it looks at: Shift-F2 saves like
  // F2, and only F7 and F12 tell Shift apart.
  std::vector<ui::KeyMatch> keys;
  std::string_view status = "";   // its label on the status bar; "" when it is not there
  bool keptFromTerminal = false;  // the editor keeps it while a terminal window is on top
  overQuestion question = overQuestion::no;
};

// Every key, grouped by menu in the bar's order.
const std::vector<shortcut>& shortcuts();
// The App's own row (a global shortcut or the window numbers) that takes
// ev, or null.
const shortcut* globalShortcut(const tty::KeyEvent& ev);
// The row that acts on ev over an agent's question, or null.
const shortcut* questionShortcut(const tty::KeyEvent& ev);
// A key the editor keeps while a terminal window has the focus: F1 to F12
// with any modifiers, and the rows the table keeps (Alt-X, Alt with a digit).
// A kept key the editor does not bind (F5, F11) still reaches the terminal
// as the top window's content.
bool editorOwnedKey(const tty::KeyEvent& ev);
// The key text a menu item of run shows: its first key, or "".
std::string keyOf(command run);
// The keys on the status bar, in keyboard order: the function keys by
// number, then the others.
std::vector<const shortcut*> statusKeys();
// The text of Help ▸ Keyboard: each group's heading (the menu's name, and
// where its widget's keys work), then one "KEY  what it does" line per row,
// the words in one column.
std::vector<std::string> keyboardHelp();

}  // namespace app
