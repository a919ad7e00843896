#include "editor/keys.h"

namespace editor {

const ui::KeyTable<Command>& Keys() {
  using enum Command;
  using tty::Key;
  using ui::Match;
  constexpr std::uint8_t Shift = tty::ModShift, Ctrl = tty::ModCtrl;
  // The rows take disjoint keys, so their order does not matter. Alt is
  // looked at by none of them.
  static const ui::KeyTable<Command> table = {
      // Ctrl makes Left and Right go by words and Home and End to the ends of
      // the text; Shift moves the selection's end with the cursor.
      {"Arrows",
       "Move the cursor",
       {Match(Key::Up, Shift), Match(Key::Down, Shift), Match(Key::Left, Shift | Ctrl),
        Match(Key::Right, Shift | Ctrl)},
       Move},
      {"PgUp, PgDn", "Move by a page", {Match(Key::PgUp, Shift), Match(Key::PgDn, Shift)}, Move},
      {"Home, End",
       "Go to the start or end of the line",
       {Match(Key::Home, Shift | Ctrl), Match(Key::End, Shift | Ctrl)},
       Move},
      {"Ctrl-Left/Right", "Move by a word", {Match(Ctrl, Key::Left, Shift), Match(Ctrl, Key::Right, Shift)}, Move},
      {"Ctrl-Home/End",
       "Go to the start or end of the text",
       {Match(Ctrl, Key::Home, Shift), Match(Ctrl, Key::End, Shift)},
       Move},
      {"Shift-arrows",
       "Select as the cursor moves (PgUp, Home… too)",
       {Match(Shift, Key::Up), Match(Shift, Key::Down), Match(Shift, Key::Left), Match(Shift, Key::Right),
        Match(Shift, Key::PgUp), Match(Shift, Key::PgDn), Match(Shift, Key::Home), Match(Shift, Key::End)},
       Move},
      // The clipboard: the menus show the first key of each command.
      {"Shift-Del", "Cut", {Match(Shift, Key::Delete)}, Cut},
      {"Ctrl-X", "Cut", {Match(Key::CtrlX)}, Cut},
      {"Ctrl-Ins", "Copy", {Match(Ctrl, Key::Insert)}, Copy},
      {"Ctrl-C", "Copy", {Match(Key::CtrlC)}, Copy},
      {"Shift-Ins", "Paste", {Match(Shift, Key::Insert, Ctrl)}, Paste},
      {"Ctrl-V", "Paste", {Match(Key::CtrlV)}, Paste},
      {"Ctrl-A", "Select all", {Match(Key::CtrlA)}, SelectAll},
      {"Tab", "Indent the selected lines, or insert an indent", {Match(Key::Tab, Shift)}, Indent},
      {"Shift-Tab",
       "Unindent the selected lines, or the line",
       {Match(Key::Backtab), Match(Shift, Key::Tab)},
       Unindent},
      {"Ctrl-Space", "Completion", {Match(Key::CtrlSpace)}, Complete},
      {"Ctrl-N", "Insert a line", {Match(Key::CtrlN)}, InsertLine},
      {"Ctrl-R", "Redo", {Match(Key::CtrlR)}, Redo},
      {"Ctrl-Y", "Delete the line", {Match(Key::CtrlY)}, DeleteLine},
      {"Ctrl-Z", "Undo", {Match(Key::CtrlZ)}, Undo},
      {"Enter", "Break the line, keeping its indent", {Match(Key::Enter)}, NewLine},
      {"Backspace",
       "Delete the character before the cursor",
       {Match(Key::Backspace), Match(Key::Backspace2)},
       DeleteBack},
      {"Del", "Delete the character at the cursor", {Match(Key::Delete, Shift)}, DeleteForward},
  };
  return table;
}

}  // namespace editor
