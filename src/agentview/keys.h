#pragma once
// The agent view's keys: the tables its chain of key handlers goes through,
// which the application also reads for its menus' key texts and Help. A key
// is offered to the picker's keys (while a list of files or commands shows),
// then the window's keys (whichever part has the keys; a row found there
// ends the key, taken or not), then the input box's keys (while it has the
// keys), then the conversation's.

#include "ui/keys.h"

namespace agentview {

// What a key of the agent view does.
enum class Command {
  // the picker
  Take,         // the highlighted choice replaces the typed word
  TakeUntyped,  // the same, but not taken when the word is the choice already
  Dismiss,      // the picker closes until the input changes
  Choose,       // the highlight moves: a row, or a page with PgUp and PgDn
  // the window
  SwitchFocus,    // the keys go between the input box and the conversation
  Copy,           // the selection, or the block at the caret; not taken with nothing to copy
  Paste,          // the clipboard's text; not taken without OnPaste
  ClearOrCancel,  // drops the selection, else cancels the turn; not taken when neither is there
  NewLine,
  Send,
  // the input box
  DeleteBack,
  DeleteForward,
  CaretMove,  // Left, Right, Home, End
  CaretRow,   // Up, Down: to the wrapped row above or below; not taken past the first or last
  Type,       // the character goes in (the pickers follow what is typed)
  // the conversation
  Scroll,  // the caret by the key; with Shift the selection follows it
};

const ui::KeyTable<Command>& PickerKeys();
const ui::KeyTable<Command>& WindowKeys();
// Any other character key is typed into the input box, whatever modifiers
// it carries.
const ui::KeyTable<Command>& InputKeys();
const ui::KeyTable<Command>& ScrollKeys();

}  // namespace agentview
