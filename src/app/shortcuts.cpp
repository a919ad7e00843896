#include "app/shortcuts.h"

#include <algorithm>

#include "app/app.h"
#include "base/width.h"

namespace app {

const std::vector<shortcut>& shortcuts() {
  using enum keyOwner;
  static const std::vector<shortcut> table = {
      {"F4", "New file", "File", &App::NewFile, global},
      {"F3", "Open a file", "File", &App::OpenFile, global},
      {"F2", "Save", "File", &App::SaveFile, global},
      {"Ctrl-W", "Close the window", "File", &App::CloseFile, global},
      {"Alt-X", "Exit", "File", &App::Quit, global},
      {"Ctrl-Z", "Undo", "Edit", &App::Undo, window},
      {"Ctrl-R", "Redo", "Edit", &App::Redo, window},
      {"Ctrl-N", "Insert a line", "Edit", &App::InsertLine, window},
      {"Ctrl-Y", "Delete the line", "Edit", &App::DeleteLine, window},
      {"Shift-Del", "Cut", "Edit", &App::Cut, window},
      {"Ctrl-Ins", "Copy", "Edit", &App::Copy, window},
      {"Shift-Ins", "Paste", "Edit", &App::Paste, window},
      {"Ctrl-A", "Select all", "Edit", &App::SelectAll, window},
      {"Ctrl-F", "Find", "Search", &App::Find, global},
      {"F7", "Find next", "Search", &App::FindNext, global},
      {"Shift-F7", "Find previous", "Search", &App::FindPrevious, global},
      {"Ctrl-G", "Go to line", "Search", &App::GoToLine, global},
      {"Ctrl-Space", "Completion", "Run", &App::RequestCompletion, window},
      {"F1", "Describe the symbol", "Code", &App::DescribeSymbol, global},
      {"F12", "Go to definition", "Code", &App::GoToDefinition, global},
      {"Shift-F12", "Find references", "Code", &App::FindReferences, global},
      {"Ctrl-T", "Symbol in project", "Code", &App::SymbolInProject, global},
      {"F6", "Next window", "Window", &App::NextWindow, global},
      {"F8", "New terminal", "Window", &App::NewTerminal, global},
      {"F9", "Project tree", "Window", &App::ProjectTree, global},
      {"Alt-0", "List the windows", "Window", &App::ListWindows, global},
      {"Alt-1…9", "Go to window 1 to 9", "Window", nullptr, bar},
      {"F10", "Open the menu bar", "Window", nullptr, bar},
      {"Esc", "Cancel the agent's turn", "Agent", &App::CancelAgentTurn, window},
  };
  return table;
}

std::string keyName(const tty::KeyEvent& ev) {
  const std::string shift = ev.Has(tty::ModShift) ? "Shift-" : "";
  if (ev.Code >= tty::Key::F1 && ev.Code <= tty::Key::F24) {
    return shift + "F" + std::to_string(static_cast<int>(ev.Code) - static_cast<int>(tty::Key::F1) + 1);
  }
  if (ev.Code == tty::Key::CtrlSpace) return "Ctrl-Space";
  if (ev.Code >= tty::Key::CtrlA && ev.Code <= tty::Key::CtrlZ) {
    return std::string("Ctrl-") + static_cast<char>('A' + (static_cast<int>(ev.Code) - static_cast<int>(tty::Key::CtrlA)));
  }
  if (ev.Code == tty::Key::Rune && ev.Has(tty::ModAlt) && ev.Ch < 0x80 &&
      ((ev.Ch >= U'a' && ev.Ch <= U'z') || (ev.Ch >= U'A' && ev.Ch <= U'Z') || (ev.Ch >= U'0' && ev.Ch <= U'9'))) {
    const char c = static_cast<char>(ev.Ch);
    return std::string("Alt-") + static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (ev.Code == tty::Key::Escape) return "Esc";
  if (ev.Code == tty::Key::Delete) return shift + "Del";
  if (ev.Code == tty::Key::Insert) return (ev.Has(tty::ModCtrl) ? "Ctrl-" : shift) + "Ins";
  return "";
}

const shortcut* globalShortcut(const tty::KeyEvent& ev) {
  const std::string name = keyName(ev);
  if (name.empty()) return nullptr;
  for (const shortcut& s : shortcuts()) {
    if (s.owner == keyOwner::global && s.key == name) return &s;
  }
  return nullptr;
}

std::string keyOf(command run) {
  for (const shortcut& s : shortcuts()) {
    if (s.run != nullptr && s.run == run) return std::string(s.key);
  }
  return "";
}

std::vector<std::string> keyboardHelp() {
  std::size_t widest = 0;
  for (const shortcut& s : shortcuts()) widest = std::max(widest, base::TextWidth(s.key));
  std::vector<std::string> lines;
  std::string_view menu;
  for (const shortcut& s : shortcuts()) {
    if (s.menu != menu) {
      if (!lines.empty()) lines.emplace_back();
      menu = s.menu;
      lines.emplace_back(menu);
    }
    lines.push_back("  " + std::string(s.key) + std::string(widest - base::TextWidth(s.key) + 2, ' ') +
                    std::string(s.does));
  }
  return lines;
}

}  // namespace app
