// The App's side of autosave and of files changed on disk: which windows a
// due autosave saves and how, the quiet save that closing and exiting use
// instead of asking, and the pass that reloads files another program has
// rewritten. The timing and the stamps are the helpers' (autosave.h,
// file_watch.h).

#include "app/app.h"
#include "base/file.h"
#include "base/path.h"

namespace app {

void App::noteEdit() { autosave_.NoteEdit(); }

void App::cancelAutosave() { autosave_.Cancel(); }

void App::saveDueDocuments() {
  if (!autosave_.TakeDue()) return;
  // Every modified window with a name, not only the one typed in; a save
  // never adds or removes windows, but the list is copied all the same.
  std::vector<ui::Window*> windows;
  for (const auto& w : desktop_->Windows()) windows.push_back(w.get());
  for (ui::Window* w : windows) {
    if (editor::View* v = editorViewOf(w)) autosaveOne(v);
  }
}

void App::autosaveOne(editor::View* v) {
  if (v->Buffer().Modified() && !v->Buffer().Path().empty()) writeQuietly(v);
}

bool App::writeQuietly(editor::View* v) {
  const std::string path = v->Buffer().Path();
  const std::string name = base::BaseName(path);
  // Another program's change to the file would be undone unseen: only an
  // explicit save may write over it.
  if (fileWatch_.ChangedSinceRead(v->Buffer().FinalPath())) {
    Message(name + " changed on disk; not saved automatically — F2 saves over it");
    return false;
  }
  const auto before = base::Stat(v->Buffer().FinalPath());
  const bool created = !(before && before->Exists);
  if (auto st = v->Buffer().SaveAs(path); !st) {
    Message("Cannot save " + name + ": " + st.error().Message());
    return false;
  }
  afterSave(v, path, created);
  return true;
}

bool App::savedByAutosave(ui::Window* win) {
  editor::View* v = editorViewOf(win);
  if (v == nullptr || !autosave_.Enabled()) return false;
  if (!v->Buffer().Modified() || v->Buffer().Path().empty()) return false;
  return writeQuietly(v);
}

void App::stampFile(const buffer::Buffer& b) {
  if (!b.Path().empty()) fileWatch_.Record(b.FinalPath());
}

void App::reloadChangedFiles() {
  // Only the files the watcher names are looked at; reacting to a change
  // reloads a buffer at most, and the windows stay as they are.
  for (const std::string& key : fileWatch_.TakeChanged()) {
    if (ui::Window* w = windowForKey(key)) fileChangedOnDisk(w, editorViewOf(w));
  }
}

void App::fileChangedOnDisk(ui::Window* win, editor::View* v) {
  const std::string name = base::BaseName(v->Buffer().Path());
  if (v->Buffer().Modified()) {
    Message(name + " changed on disk; your unsaved changes are kept");
    return;
  }
  if (!reloadFromDisk(win, v)) return;
  Message("Reloaded " + name);
  // Another program's change to the settings counts as the editor's own.
  reapplySettings(v->Buffer(), "Reloaded");
}

bool App::reloadFromDisk(ui::Window* win, editor::View* v) {
  auto changed = v->Buffer().Reload();
  stampFile(v->Buffer());
  if (!changed || !*changed) return false;
  v->RefreshSyntax();
  decideIndent(*v);
  v->EnsureCursorVisible();
  win->SetTitle(windowTitle(v->Buffer()));
  code_.Changed(v->Buffer());
  return true;
}

}  // namespace app
