/*
 * Defines the four key tables that the view looks keys up in. Each row joins a key's help text
 * with the key matches that find it and the Command to run. A handler finds the row for a key and
 * runs its Command, passing the key along where one row covers several, as with Choose. The tables
 * are function-local statics, built on the first call, so references to them and to their rows
 * stay valid until the program ends.
 */
#include "agentview/keys.h"

#include "agentview/picker.h"

namespace agentview {

using tty::Key;
using ui::Match;

namespace {

// In a Match below, modifiers before the key must be held and modifiers after it must not be;
// those left out make no difference. So Match(Shift, Key::Insert, Ctrl) takes Shift-Ins and
// Alt-Shift-Ins but not Ctrl-Shift-Ins.
constexpr std::uint8_t Shift = tty::ModShift, Ctrl = tty::ModCtrl, Alt = tty::ModAlt;

}  // namespace

const ui::KeyTable<Command>& PickerKeys() {
  using enum Command;
  // Alt and Ctrl leave a key to the window and the input box.
  static const ui::KeyTable<Command> table = {
      {"Tab", "Take the chosen file or command", {Match(Key::Tab, Alt | Ctrl)}, Take},
      {"Enter", "Take it, unless it is typed out already", {Match(Key::Enter, Alt | Ctrl)}, TakeUntyped},
      {"Esc", "Close the list", {Match(Key::Escape, Alt | Ctrl)}, Dismiss},
      {"Up, Down", "Move through the list", {Match(Key::Up, Alt | Ctrl), Match(Key::Down, Alt | Ctrl)}, Choose},
      {"PgUp, PgDn",
       "Move through the list by a page",
       {Match(Key::PgUp, Alt | Ctrl), Match(Key::PgDn, Alt | Ctrl)},
       Choose},
  };
  return table;
}

const ui::KeyTable<Command>& WindowKeys() {
  using enum Command;
  // The modifiers keep the rows apart: Enter refuses Alt, which the Alt-Enter row demands, and
  // Shift-Ins refuses Ctrl, so Ctrl-Shift-Ins copies and does not paste.
  static const ui::KeyTable<Command> table = {
      {"Enter", "Send the input to the agent", {Match(Key::Enter, Alt)}, Send},
      {"Alt-Enter", "Start a new input line", {Match(Alt, Key::Enter)}, NewLine},
      {"Tab", "Switch between the input and the conversation", {Match(Key::Tab, Shift | Ctrl | Alt)}, SwitchFocus},
      {"Ctrl-C", "Copy the selection, or the block at the caret", {Match(Key::CtrlC)}, Copy},
      {"Ctrl-Ins", "Copy the selection, or the block at the caret", {Match(Ctrl, Key::Insert)}, Copy},
      {"Ctrl-V", "Paste into the input", {Match(Key::CtrlV)}, Paste},
      {"Shift-Ins", "Paste into the input", {Match(Shift, Key::Insert, Ctrl)}, Paste},
      {"Esc", "Drop the selection, or cancel the agent's turn", {Match(Key::Escape)}, ClearOrCancel},
  };
  return table;
}

const ui::KeyTable<Command>& InputKeys() {
  using enum Command;
  // No row here refuses a modifier, so Ctrl-Left moves the caret just as Left does.
  static const ui::KeyTable<Command> table = {
      {"@", "Mention a project file, chosen from a list", {ui::CharMatch(mentionRune)}, Type},
      {"/", "At the input's start: the agent's commands", {ui::CharMatch(commandRune)}, Type},
      {"Backspace",
       "Delete the character before the caret",
       {Match(Key::Backspace), Match(Key::Backspace2)},
       DeleteBack},
      {"Del", "Delete the character at the caret", {Match(Key::Delete)}, DeleteForward},
      {"Left, Right", "Move the caret", {Match(Key::Left), Match(Key::Right)}, CaretMove},
      {"Home, End", "Go to the start or end of the line", {Match(Key::Home), Match(Key::End)}, CaretMove},
      {"Up, Down", "The row above or below, then the conversation", {Match(Key::Up), Match(Key::Down)}, CaretRow},
  };
  return table;
}

const ui::KeyTable<Command>& ScrollKeys() {
  using enum Command;
  // The first three rows refuse Shift and the last demands it, so no key fits two rows. They share
  // one command, which has to tell them apart by the key and its Shift.
  static const ui::KeyTable<Command> table = {
      {"Up, Down", "Move the caret a line", {Match(Key::Up, Shift), Match(Key::Down, Shift)}, Scroll},
      {"PgUp, PgDn", "Move the caret a page", {Match(Key::PgUp, Shift), Match(Key::PgDn, Shift)}, Scroll},
      {"Home, End",
       "The first line; the last, following the end",
       {Match(Key::Home, Shift), Match(Key::End, Shift)},
       Scroll},
      {"Shift-arrows",
       "Select lines as the caret moves (PgUp… too)",
       {Match(Shift, Key::Up), Match(Shift, Key::Down), Match(Shift, Key::PgUp), Match(Shift, Key::PgDn),
        Match(Shift, Key::Home), Match(Shift, Key::End)},
       Scroll},
  };
  return table;
}

}  // namespace agentview
