/*
 * Keeps one table of the program's keys and answers from it which command a key runs, which keys
 * work over a question, which ones a terminal window does not get, and what menus, status bar and
 * help show. The App's own keys are written out here, while the widgets' rows are copied from the
 * tables those widgets provide, so the help follows them. The table is built on first use and not
 * changed afterwards. Its order matters: lookups return the first row that takes the event, and
 * the help prints rows in sequence.
 */
#include "app/shortcuts.h"

#include <algorithm>
#include <initializer_list>

#include "agentview/keys.h"
#include "app/app.h"
#include "app/completion.h"
#include "base/width.h"
#include "editor/keys.h"
#include "filetree/view.h"
#include "terminal/view.h"
#include "ui/menu.h"

namespace app {
namespace {

using tty::Key;
using ui::CharMatch;
using ui::Match;

constexpr std::uint8_t Shift = tty::ModShift, Alt = tty::ModAlt;

// A row may have several matches and any one is enough: Alt-X has one for x and one for X.
bool takes(const shortcut& s, const tty::KeyEvent& ev) {
  return std::any_of(s.keys.begin(), s.keys.end(), [&](const ui::KeyMatch& k) { return k.Matches(ev); });
}

// The table as it is written: the App's own keys, and the rows of the
// widgets' tables, each under the menu it belongs to.
class builder {
 public:
  // In the order they will be searched and shown; build() moves them out at the end.
  std::vector<shortcut> rows;

  // One of the App's own keys.
  void own(std::string_view menu, std::string_view key, std::string_view does, command run,
           std::vector<ui::KeyMatch> keys, std::string_view status = "", bool kept = false,
           overQuestion question = overQuestion::no) {
    // The owner is what lets globalShortcut find the row. An empty status keeps it off the status
    // bar.
    rows.push_back({key, does, menu, "", run, keyOwner::shortcut, std::move(keys), status, kept, question});
  }
  // The window numbers, which raise the window the digit names when there
  // is one.
  void numbers(std::string_view menu, std::string_view key, std::string_view does, std::vector<ui::KeyMatch> keys) {
    // There is no command to run. The caller tells the row by its owner and takes the digit from
    // the event.
    rows.push_back({key, does, menu, "", nullptr, keyOwner::number, std::move(keys), "", true});
  }
  // The rows of a widget's table that give one of the commands in `only`
  // (every row when it is empty), in the table's order; run is the App
  // command whose menu item shows their key.
  template <class C>
  void widget(std::string_view menu, std::string_view where, const ui::KeyTable<C>& table,
              std::initializer_list<C> only = {}, command run = nullptr) {
    for (const ui::KeyBinding<C>& r : table) {
      // Filtering while walking the table keeps the table's order, whatever the order of `only`.
      if (only.size() > 0 && std::find(only.begin(), only.end(), r.Run) == only.end()) continue;
      // Owned by the window, so globalShortcut passes over it and the key is left to the widget.
      // The fields not given keep their defaults.
      rows.push_back({r.Key, r.Does, menu, where, run, keyOwner::window, r.Keys});
    }
  }
  // The closed menu bar's row of c.
  void bar(std::string_view menu, ui::BarCommand c, std::string_view status = "", bool kept = false) {
    for (const ui::KeyBinding<ui::BarCommand>& r : ui::MenuBarKeys()) {
      if (r.Run == c) rows.push_back({r.Key, r.Does, menu, "", nullptr, keyOwner::bar, r.Keys, status, kept});
    }
  }
};

std::vector<shortcut> build() {
  using E = editor::Command;
  using A = agentview::Command;
  // Names the bare true at the end of the calls below.
  constexpr bool kept = true;
  builder t;
  t.own("File", "F4", "New file", &App::NewFile, {Match(Key::F4)}, "", kept);
  t.own("File", "F3", "Open a file", &App::OpenFile, {Match(Key::F3)}, "Open", kept);
  t.own("File", "F2", "Save", &App::SaveFile, {Match(Key::F2)}, "Save", kept);
  // Like the other Ctrl-letter keys of the App it is not kept, so editorOwnedKey does not claim it
  // from a terminal window. It does work over a question, in its own way: closesAsker, where Exit
  // has runs.
  t.own("File", "Ctrl-W", "Close the window", &App::CloseFile, {Match(Key::CtrlW)}, "", false,
        overQuestion::closesAsker);
  t.own("File", "Alt-X", "Exit", &App::Quit, {CharMatch(U'x', 0, Alt), CharMatch(U'X', 0, Alt)}, "Exit", kept,
        overQuestion::runs);

  // The Edit menu's commands, whose items show the editing view's keys.
  const struct {
    E key;
    command run;
  } editMenu[] = {{E::Undo, &App::Undo},
                  {E::Redo, &App::Redo},
                  {E::InsertLine, &App::InsertLine},
                  {E::DeleteLine, &App::DeleteLine},
                  {E::Cut, &App::Cut},
                  {E::Copy, &App::Copy},
                  {E::Paste, &App::Paste},
                  {E::SelectAll, &App::SelectAll}};
  // One call for each command, because widget() gives every row it adds the same run, and keyOf
  // needs the right one for each menu item.
  for (const auto& item : editMenu) t.widget("Edit", "", editor::Keys(), {item.key}, item.run);
  t.widget("Edit", "", editor::Keys(), {E::Indent, E::Unindent, E::NewLine, E::DeleteBack, E::DeleteForward, E::Move});

  t.own("Search", "Ctrl-F", "Find", &App::Find, {Match(Key::CtrlF)});
  // The order of the arguments tells the pair apart: key first is the row for the plain key, Shift
  // first the one for the key with Shift. F12 below works the same way.
  t.own("Search", "F7", "Find next", &App::FindNext, {Match(Key::F7, Shift)}, "Next", kept);
  t.own("Search", "Shift-F7", "Find previous", &App::FindPrevious, {Match(Shift, Key::F7)}, "", kept);
  t.own("Search", "Ctrl-G", "Go to line", &App::GoToLine, {Match(Key::CtrlG)});

  t.widget("Run", "", editor::Keys(), {E::Complete}, &App::RequestCompletion);
  t.widget("Run", "in the completion list", completionKeys());

  t.own("Code", "F1", "Describe the symbol", &App::DescribeSymbol, {Match(Key::F1)}, "Describe", kept);
  t.own("Code", "F12", "Go to definition", &App::GoToDefinition, {Match(Key::F12, Shift)}, "", kept);
  t.own("Code", "Shift-F12", "Find references", &App::FindReferences, {Match(Shift, Key::F12)}, "", kept);
  t.own("Code", "Ctrl-T", "Symbol in project", &App::SymbolInProject, {Match(Key::CtrlT)});

  t.own("Window", "F6", "Next window", &App::NextWindow, {Match(Key::F6)}, "Window", kept);
  t.own("Window", "F8", "New terminal", &App::NewTerminal, {Match(Key::F8)}, "", kept);
  t.own("Window", "F9", "Project tree", &App::ProjectTree, {Match(Key::F9)}, "", kept);
  t.own("Window", "Alt-0", "List the windows", &App::ListWindows, {CharMatch(U'0', 0, Alt)}, "", kept);
  // One row stands for nine keys, as a range of characters.
  t.numbers("Window", "Alt-1…9", "Go to window 1 to 9", {CharMatch(U'1', U'9', Alt)});
  t.bar("Window", ui::BarCommand::OpenFirst, "Menu", kept);
  t.bar("Window", ui::BarCommand::OpenByHotKey);
  t.widget("Window", "in the project tree", filetree::Keys());
  t.widget("Window", "in a terminal window", terminal::ViewKeys());

  // The window's keys are added in three parts, with typing from the input's table between them,
  // to give the help this order. Clear or cancel stands apart because it alone carries a command.
  t.widget("Agent", "", agentview::WindowKeys(), {A::Send, A::NewLine, A::SwitchFocus});
  t.widget("Agent", "", agentview::InputKeys(), {A::Type});
  t.widget("Agent", "", agentview::WindowKeys(), {A::Copy, A::Paste});
  t.widget("Agent", "", agentview::WindowKeys(), {A::ClearOrCancel}, &App::CancelAgentTurn);
  t.widget("Agent", "in the input", agentview::InputKeys(),
           {A::DeleteBack, A::DeleteForward, A::CaretMove, A::CaretRow});
  t.widget("Agent", "in the conversation", agentview::ScrollKeys());
  t.widget("Agent", "in a list of files or commands", agentview::PickerKeys());
  // A member of a local object is not moved from implicitly, so without std::move the vector would
  // be copied.
  return std::move(t.rows);
}

// A row's place on the status bar: the function keys by number, then the
// others.
int keyboardOrder(const shortcut& s) {
  // Needs at least one match in the row. F1 gives 0 and F12 gives 11; 100 puts the rest after
  // every function key.
  const Key k = s.keys.front().Code;
  if (k >= Key::F1 && k <= Key::F24) return static_cast<int>(k) - static_cast<int>(Key::F1);
  return 100;
}

}  // namespace

const std::vector<shortcut>& shortcuts() {
  // The table lives until the program ends, so the row pointers that the functions below return
  // stay valid.
  static const std::vector<shortcut> table = build();
  return table;
}

const shortcut* globalShortcut(const tty::KeyEvent& ev) {
  for (const shortcut& s : shortcuts()) {
    // Rows owned by the menu bar or a window are skipped, since they are in the table only to be
    // shown or kept from terminals.
    if ((s.owner == keyOwner::shortcut || s.owner == keyOwner::number) && takes(s, ev)) return &s;
  }
  return nullptr;
}

const shortcut* questionShortcut(const tty::KeyEvent& ev) {
  for (const shortcut& s : shortcuts()) {
    if (s.question != overQuestion::no && takes(s, ev)) return &s;
  }
  return nullptr;
}

bool editorOwnedKey(const tty::KeyEvent& ev) {
  // Every function key stays the editor's, bound or not, so that a key the
  // table gains later does not change what a terminal window receives.
  if (ev.Code >= tty::Key::F1 && ev.Code <= tty::Key::F12) return true;
  // Decides for keys other than F1 to F12, such as Alt-X, Alt-0 and the window numbers.
  return std::any_of(shortcuts().begin(), shortcuts().end(),
                     [&](const shortcut& s) { return s.keptFromTerminal && takes(s, ev); });
}

std::string keyOf(command run) {
  for (const shortcut& s : shortcuts()) {
    // Many rows have no command. Without the null check, asking for a null command would return
    // the key of the first of them.
    if (s.run != nullptr && s.run == run) return std::string(s.key);
  }
  return "";
}

std::vector<const shortcut*> statusKeys() {
  std::vector<const shortcut*> out;
  for (const shortcut& s : shortcuts()) {
    if (!s.status.empty()) out.push_back(&s);
  }
  // Stable, so rows that share the place 100 stay in table order.
  std::stable_sort(out.begin(), out.end(),
                   [](const shortcut* a, const shortcut* b) { return keyboardOrder(*a) < keyboardOrder(*b); });
  return out;
}

std::vector<std::string> keyboardHelp() {
  std::size_t widest = 0;
  // Measured in columns, not bytes: the "…" in "Alt-1…9" is three bytes long but one column wide.
  for (const shortcut& s : shortcuts()) widest = std::max(widest, base::TextWidth(s.key));
  std::vector<std::string> lines;
  std::string heading;
  for (const shortcut& s : shortcuts()) {
    std::string h(s.menu);
    if (!s.where.empty()) h += " — " + std::string(s.where);
    // A heading is printed when it differs from the row before, so rows under the same heading
    // must be adjacent in the table or it would appear twice.
    if (h != heading) {
      if (!lines.empty()) lines.emplace_back();
      heading = h;
      lines.push_back(h);
    }
    // Pads every key to the widest plus two columns. If the widest were 12, F4 would get 12 - 2 +
    // 2 = 12 spaces.
    lines.push_back("  " + std::string(s.key) + std::string(widest - base::TextWidth(s.key) + 2, ' ') +
                    std::string(s.does));
  }
  return lines;
}

}  // namespace app
