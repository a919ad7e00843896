// Editing windows and the file commands: opening a buffer into a new
// window, its title, where new windows go, saving, closing a window with
// the question about unsaved changes, and the exit.

#include <fmt/format.h>

#include <cerrno>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "editor/buffer_lines.h"
#include "lsp/convert.h"

namespace app {
namespace {

inline constexpr int newWindowOffset = 2;
inline constexpr int maxWindowOffsets = 8;

}  // namespace

std::string pathKey(const std::string& path) { return lsp::CanonicalPath(path); }

std::string windowTitle(const buffer::Buffer& b) {
  std::string title = b.Path().empty() ? std::string("Untitled") : base::BaseName(b.Path());
  if (b.Modified()) title += " *";
  return title;
}

editor::View* App::editorViewOf(const ui::Window* w) {
  return w == nullptr ? nullptr : dynamic_cast<editor::View*>(w->Content());
}

editor::View* App::activeView() const { return editorViewOf(desktop_->Active()); }

bool App::onDesktop(const ui::Window* w) const {
  for (const auto& x : desktop_->Windows()) {
    if (x.get() == w) return true;
  }
  return false;
}

ui::Window* App::windowOf(const editor::View* v) const {
  for (const auto& w : desktop_->Windows()) {
    if (w->Content() == v) return w.get();
  }
  return nullptr;
}

ui::Rect App::newWindowBounds() const {
  const ui::Rect d = desktopRect();
  const int k = newWindowOffset * (windowsOpened_ % maxWindowOffsets);
  return {d.X + k, d.Y + k, std::max(d.W - k - 2, ui::MinWindowWidth), std::max(d.H - k, ui::MinWindowHeight)};
}

ui::Window* App::placeWindow(const std::function<ui::Window*(const ui::Rect&)>& add) {
  // The desktop takes the screen's rectangle now, not at the next layout:
  // before the first frame (files named on the command line) or after a
  // resize not yet laid out, the new window would otherwise be placed for
  // one rectangle and then refitted as if the desktop had grown under it.
  desktop_->SetBounds(desktopRect());
  ui::Window* w = add(newWindowBounds());
  // Only a window that came counts for the next one's place.
  if (w != nullptr) ++windowsOpened_;
  return w;
}

ui::Window* App::placeWindow(std::unique_ptr<ui::Window> w) {
  return placeWindow([this, &w](const ui::Rect& r) {
    w->SetBounds(r);
    return desktop_->Add(std::move(w));
  });
}

void App::openBuffer(buffer::Buffer b) {
  std::unique_ptr<editor::View> v = editor::NewView(std::move(b), clipboard_);
  editor::View* view = v.get();
  std::unique_ptr<ui::Window> w = ui::NewWindow(windowTitle(view->Buffer()), std::move(v));
  ui::Window* win = w.get();
  win->OnClose = [this, win] {
    closeWindow(win);
    return true;
  };
  view->OnChange = [this, win, view] { viewChanged(win, view); };
  view->OnCompletionRequest = [this] { RequestCompletion(); };
  decideIndent(*view);
  placeWindow(std::move(w));
  stampFile(view->Buffer().Path());
  code_.Opened(view->Buffer());
}

void App::decideIndent(editor::View& v) const {
  // A file without indented lines indents with blanks in the editor's own
  // language (and when it is new), with tabs in any other (a Makefile needs
  // them).
  const buffer::Buffer& b = v.Buffer();
  const bool own = b.Path().empty() ||
                   editor::LanguageOf(b).Name == base::ToLowerASCII(profile_.Language);
  v.SetIndentTabs(editor::IndentsWithTabs(b, !own));
}

void App::viewChanged(ui::Window* win, editor::View* view) {
  win->SetTitle(windowTitle(view->Buffer()));
  code_.Changed(view->Buffer());
  code_.RefreshCompletionPrefix();
  noteEdit();
}

std::string App::currentDirectory() const {
  const editor::View* v = activeView();
  return v == nullptr ? std::string() : v->Buffer().Path();
}

ui::Window* App::windowFor(const std::string& path) const {
  const std::string key = pathKey(path);
  for (const auto& w : desktop_->Windows()) {
    const editor::View* v = editorViewOf(w.get());
    if (v != nullptr && !v->Buffer().Path().empty() && pathKey(v->Buffer().Path()) == key) return w.get();
  }
  return nullptr;
}

void App::NewFile() { openBuffer(buffer::New()); }

void App::OpenFile() {
  std::shared_ptr<FileDialog> f = NewFileDialog("Open", currentDirectory(), screenRect());
  pushModal(f->TakeDialog(), [this, f](ui::Result r) {
    if (r == ui::ResultOK) Open(f->Path());
  });
}

bool App::Open(const std::string& path) {
  if (path.empty()) return false;
  if (ui::Window* w = windowFor(path)) return desktop_->Focus(w);
  auto b = buffer::Open(path);
  if (!b) {
    ShowMessage("Cannot open", b.error().Message());
    return false;
  }
  openBuffer(std::move(*b));
  return true;
}

void App::SaveFile() {
  if (editor::View* v = activeView()) saveThen(v, nullptr);
}

void App::SaveFileAs() {
  if (editor::View* v = activeView()) saveAsThen(v, nullptr);
}

void App::saveThen(editor::View* v, std::function<void()> then) {
  const std::string path = v->Buffer().Path();
  if (path.empty()) {
    saveAsThen(v, std::move(then));
    return;
  }
  if (save(v, path) && then) then();
}

void App::saveAsThen(editor::View* v, std::function<void()> then) {
  std::shared_ptr<FileDialog> f = NewFileDialog("Save as", currentDirectory(), screenRect());
  pushModal(f->TakeDialog(), [this, f, v, then = std::move(then)](ui::Result r) {
    // The view must still be on the desktop: nothing else may have closed
    // it while the dialog was open, but a save into a closed view would
    // reach freed memory.
    if (r != ui::ResultOK || windowOf(v) == nullptr) return;
    const std::string path = f->Path();
    const auto info = base::Stat(path);
    const bool replaces = info && info->Exists && otherWindowFor(path, v) == nullptr &&
                          (v->Buffer().Path().empty() || pathKey(v->Buffer().Path()) != pathKey(path));
    if (!replaces) {
      if (save(v, path) && then) then();
      return;
    }
    // Another file is there: a stray Enter must replace nothing.
    pushModal(NewConfirmDialog("Save as", base::BaseName(path) + " exists. Replace it?", screenRect(), true),
              [this, v, path, then](ui::Result answer) {
                if (answer != ui::ResultOK || windowOf(v) == nullptr) return;
                if (save(v, path) && then) then();
              });
  });
}

bool App::save(editor::View* v, const std::string& path) {
  if (path.empty()) return false;
  // Two windows on one file would each keep their own text, and whichever
  // saved last would overwrite the other's save unseen.
  if (const ui::Window* other = otherWindowFor(path, v)) {
    ShowMessage("Cannot save", fmt::format("{} is open in window {}.\nSave under another name, or close\n"
                                           "that window first.",
                                           base::BaseName(path), other->Number()));
    return false;
  }
  // A folder that is not there is said in plain words, not as the system
  // call that failed on it.
  const std::string folder = base::DirName(path);
  if (const auto dir = base::Stat(folder); !dir && (base::HasErrno(dir.error(), ENOENT) ||
                                                   base::HasErrno(dir.error(), ENOTDIR))) {
    ShowMessage("Cannot save", "No folder " + folder);
    return false;
  }
  const std::string previous = v->Buffer().Path();
  const auto before = base::Stat(path);
  const bool created = !(before && before->Exists);
  if (auto st = v->Buffer().SaveAs(path); !st) {
    ShowMessage("Cannot save", st.error().Message());
    return false;
  }
  // Under a new name the server forgets the old document; afterSave
  // announces the new one.
  if (!previous.empty() && pathKey(previous) != pathKey(path)) code_.Closed(previous);
  afterSave(v, path, created);
  return true;
}

ui::Window* App::otherWindowFor(const std::string& path, const editor::View* v) const {
  const std::string key = pathKey(path);
  for (const auto& w : desktop_->Windows()) {
    const editor::View* o = editorViewOf(w.get());
    if (o != nullptr && o != v && !o->Buffer().Path().empty() && pathKey(o->Buffer().Path()) == key) return w.get();
  }
  return nullptr;
}

void App::afterSave(editor::View* v, const std::string& path, bool created) {
  stampFile(path);
  v->RefreshSyntax();
  if (ui::Window* w = windowOf(v)) w->SetTitle(windowTitle(v->Buffer()));
  code_.Saved(path, v->Buffer(), created);
  refreshTree();
  Message("Saved " + base::BaseName(path));
  reapplySettings(path, "Saved");
}

void App::CloseFile() {
  if (ui::Window* w = desktop_->Active()) closeWindow(w);
}

void App::closeWindow(ui::Window* win) {
  if (terminalView(win) != nullptr) {
    closeTerminal(win);
    return;
  }
  if (tree_.Holds(win)) {
    closeTree();
    return;
  }
  if (agents_.Holds(win)) {
    agents_.Close(win);
    return;
  }
  editor::View* v = editorViewOf(win);
  if (v == nullptr || !v->Buffer().Modified() || savedByAutosave(win)) {
    discard(win);
    return;
  }
  const std::string question = win->Title() + " has unsaved changes. Save them?";
  pushModal(NewConfirmDialog("Close", question, screenRect()), [this, win, v](ui::Result r) {
    if (!onDesktop(win)) return;
    if (r == ui::ResultOK) {
      desktop_->Focus(win);
      saveThen(v, [this, win] {
        if (onDesktop(win)) discard(win);
      });
    } else if (r == ui::ResultNo) {
      discard(win);
    }
  });
}

void App::discard(ui::Window* win) {
  if (const editor::View* v = editorViewOf(win)) code_.Closed(v->Buffer().Path());
  code_.HidePopup();
  desktop_->Remove(win);
}

void App::Quit() {
  for (const auto& w : desktop_->Windows()) {
    const editor::View* v = editorViewOf(w.get());
    // With autosave on, a quiet save of a named file takes the question's
    // place.
    if (v != nullptr && v->Buffer().Modified() && !savedByAutosave(w.get())) {
      confirmQuit(w.get());
      return;
    }
  }
  closeTerminals();
  agents_.CloseAll();
  cancelAutosave();
  quitting_ = true;
}

void App::confirmQuit(ui::Window* win) {
  editor::View* v = editorViewOf(win);
  const std::string question = win->Title() + " has unsaved changes. Save them?";
  pushModal(NewConfirmDialog("Exit", question, screenRect()), [this, win, v](ui::Result r) {
    if (!onDesktop(win)) return;
    if (r == ui::ResultOK) {
      desktop_->Focus(win);
      saveThen(v, [this, win] {
        if (onDesktop(win)) discard(win);
        Quit();
      });
    } else if (r == ui::ResultNo) {
      discard(win);
      Quit();
    }
  });
}

bool App::pasteIntoEditor(const std::string& text) {
  editor::View* v = activeView();
  if (v == nullptr) return false;
  if (text.empty()) return true;
  // One edit at the cursor, replacing the selection: one undo step, never
  // merged into a typing run, with no auto-indent and no completion.
  buffer::Buffer& b = v->Buffer();
  std::optional<buffer::Range> sel = b.Selection();
  if (!sel) {
    b.SetCursor(b.Cursor());  // ends a typing run, so the paste undoes alone
    sel = buffer::Range{b.Cursor(), b.Cursor()};
  }
  const buffer::Position end = b.ReplaceRange(*sel, text);
  b.SetCursor(end);
  v->EnsureCursorVisible();
  if (ui::Window* w = windowOf(v)) viewChanged(w, v);
  return true;
}

void App::rescueAll() {
  std::vector<const buffer::Buffer*> buffers;
  for (const auto& w : desktop_->Windows()) {
    if (const editor::View* v = editorViewOf(w.get())) buffers.push_back(&v->Buffer());
  }
  auto wd = base::WorkingDir();
  rescue_.SaveAll(buffers, wd ? *wd : std::string("."));
}

std::vector<std::string> App::RescueNow() {
  rescueAll();
  return rescue_.Report();
}

void App::rescueAndEnd(int signal) {
  rescueAll();
  // A signal ends the loop here; a terminal that went away has ended it.
  if (signal != 0 && endSignal_ == 0) {
    endSignal_ = signal;
    quitting_ = true;
  }
}

}  // namespace app
