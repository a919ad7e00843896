// The places of the commands that the menus, the shortcuts and the status
// bar call. The exit and the desktop's own arrangements work already; the
// file, edit, search, code, theme and information commands are built on the
// editing windows and the language link in their own files as they land,
// and until then do nothing.

#include "app/app.h"

namespace app {

// --- file and window closing ---

// An untitled, empty buffer in a new editing window.
void App::NewFile() {}
// The file dialog, then Open of the chosen path.
void App::OpenFile() {}
// An editing window on path; a second mention raises its window. Until
// editing windows exist nothing can be opened.
bool App::Open(const std::string&) { return false; }
// Saves the active editing window (Save as for an untitled one).
void App::SaveFile() {}
// The file dialog, then a save under the chosen name.
void App::SaveFileAs() {}
// Closes the active window by its kind, asking about unsaved changes.
void App::CloseFile() {}

void App::Quit() {
  // The exit first offers, bottom window first and one question at a time,
  // to save each modified editing window, and closes every terminal and
  // agent session; with none of them on the desktop yet, what is left is to
  // stop the autosave timer and end the loop before its next pass.
  cancelAutosave();
  quitting = true;
}

// --- edit and search: each acts on the active editing view ---

void App::Undo() {}
void App::Redo() {}
void App::InsertLine() {}
void App::DeleteLine() {}
void App::Cut() {}
void App::Copy() {}
void App::Paste() {}
void App::SelectAll() {}
void App::Find() {}
void App::FindNext() {}
void App::FindPrevious() {}
void App::GoToLine() {}

// --- code: the language server's requests on the active editing view ---

void App::RequestCompletion() {}
void App::ShowLanguageStatus() {}
void App::DescribeSymbol() {}
void App::GoToDefinition() {}
void App::GoToTypeDefinition() {}
void App::FindImplementations() {}
void App::FindReferences() {}
void App::SymbolInFile() {}
void App::SymbolInProject() {}
void App::ShowProblems() {}

// --- options ---

void App::ChooseTheme() {}
void App::ToggleLineNumbers() {}

// --- windows ---

void App::NextWindow() { desktop->Next(); }
// A terminal window running the user's shell (terminal windows).
void App::NewTerminal() {}
// Opens or raises the project tree window (the project tree).
void App::ProjectTree() {}
void App::TileWindows() { desktop->Tile(); }
void App::CascadeWindows() { desktop->Cascade(); }
void App::MaximizeWindow() {
  if (ui::Window* w = desktop->Active()) desktop->ToggleMaximize(w);
}
// The choice list of every window, raising the one picked.
void App::ListWindows() {}

// --- help ---

void App::ShowKeyboardHelp() {}
void App::ShowAbout() {}

}  // namespace app
