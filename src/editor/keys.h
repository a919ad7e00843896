#pragma once
// The editing view's keys: the one table its key handling goes through,
// which the application also reads for its menus' key texts and Help.

#include "ui/keys.h"

namespace editor {

// What a key of the editing view does.
enum class Command {
  Move,  // the movement of the key (Ctrl changes it); with Shift the selection follows
  Copy,
  Cut,
  Paste,
  SelectAll,
  Indent,
  Unindent,
  Complete,  // asks for completions (OnCompletionRequest)
  InsertLine,
  Redo,
  DeleteLine,
  Undo,
  NewLine,
  DeleteBack,
  DeleteForward,
};

// Every key the view binds. A character key with neither Ctrl nor Alt is
// typed; any other key the table does not hold is not taken.
const ui::KeyTable<Command>& Keys();

}  // namespace editor
