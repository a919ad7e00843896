// The places of the commands that the menus, the shortcuts and the status
// bar call. The desktop's own arrangements work already; the edit, search,
// code, theme and information commands are built on the editing windows and
// the language link in their own files as they land, and until then do
// nothing.

#include "app/app.h"

namespace app {

// The file commands and the exit are in files.cpp.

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
