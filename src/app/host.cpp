// The App as its helpers' host: the one object through which the documents,
// the terminal windows, the tool runs, the language features, the agents
// and the other helpers reach the desktop, the modal stack, the messages,
// the loop and each other.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/path.h"
#include "ui/painter.h"

namespace app {

ui::Window* App::host::AddWindow(std::unique_ptr<ui::Window> w) { return a_.placeWindow(std::move(w)); }

// Ownership passes to the caller, and the window lives on until the returned pointer is dropped.
// The popup is hidden on each removal, whichever window goes, once the desktop has let go of the
// window.
std::unique_ptr<ui::Window> App::host::RemoveWindow(ui::Window* w) {
  auto gone = a_.desktop_->Remove(w);
  a_.code_.HidePopup();
  return gone;
}

ui::Window* App::host::TopWindow() const { return a_.desktop_->Active(); }

void App::host::PushModal(std::unique_ptr<ui::Dialog> dialog, std::function<void(ui::Result)> onClose) {
  a_.pushModal(std::move(dialog), std::move(onClose));
}

ui::Rect App::host::ScreenRect() const { return a_.screenRect(); }

void App::host::ShowMessage(const std::string& title, const std::string& text) { a_.ShowMessage(title, text); }

void App::host::Message(const std::string& text) { a_.Message(text); }

void App::host::Wake() { a_.wake(); }

std::string App::host::TopFilePath() const { return a_.docs_.CurrentPath(); }

// The caller learns only whether a window came of it, not which one. The options are moved from
// and must not be used again.
bool App::host::OpenTerminal(terminal::ViewOptions options) {
  return a_.terminals_.Open(std::move(options)) != nullptr;
}

void App::host::OpenText(const std::string& title, const std::string& text) { a_.docs_.OpenText(title, text); }

// The documents reload before the tree is refreshed. The pair is handed on just as
// ReloadUnmodified counted it.
std::pair<int, int> App::host::ReloadFiles() {
  const auto counts = a_.docs_.ReloadUnmodified();
  a_.refreshTree();
  return counts;
}

// An open dialog makes this false even for the active window. The null test is needed because an
// empty desktop has a null active window, which would otherwise equal a null w.
bool App::host::OnTop(const ui::Window* w) const {
  return a_.modals_.empty() && w != nullptr && a_.desktop_->Active() == w;
}

bool App::host::DialogOpen() const { return !a_.modals_.empty(); }

editor::View* App::host::ViewOf(const ui::Window* w) const { return editorViewOf(w); }

std::vector<editor::View*> App::host::Views() const { return a_.docs_.Views(); }

const editor::View* App::host::ViewFor(const std::string& path) const {
  return editorViewOf(a_.docs_.WindowFor(path));
}

std::string App::host::KeyOf(const editor::View& v) const { return a_.docs_.KeyOf(&v); }

void App::host::JumpTo(const lsp::Place& place) { a_.jumpTo(place); }

// Asked anew on each call, so it follows a change of the working directory. When the directory
// cannot be read, "." still gives callers a usable relative path.
std::string App::host::ProjectDirectory() const {
  auto wd = base::WorkingDir();
  return wd ? *wd : std::string(".");
}

const ui::Dialog* App::host::TopDialog() const { return a_.TopDialog(); }

// Finds the dialog by address anywhere in the stack, not just on top: with A, B and C open,
// closing B leaves A and C. A dialog that is no longer there gives false, and no close action
// runs.
bool App::host::CloseModal(const ui::Dialog* dialog, ui::Result r) {
  auto& modals = a_.modals_;
  auto it = std::find_if(modals.begin(), modals.end(), [dialog](const modal& m) { return m.dialog.get() == dialog; });
  if (it == modals.end()) return false;
  // As when it closes on top: the entry leaves the stack first and lives
  // until its close action has run.
  modal m = std::move(*it);
  // The iterator is dead from here on. The close action may push or close dialogs itself, so
  // nothing after it touches the stack.
  modals.erase(it);
  if (m.onClose) m.onClose(r);
  return true;
}

std::string App::host::ClipboardText() const { return a_.clipboard_.Text(); }

// The text is kept twice: ClipboardText reads back the App's own copy, and the screen gets the
// other.
void App::host::SetClipboard(const std::string& text) {
  a_.clipboard_.SetText(text);
  a_.screen_.SetClipboard(text);
}

editor::View* App::host::OpenView(const std::string& key) { return editorViewOf(a_.docs_.WindowForKey(key)); }


// The list is a snapshot of borrowed pointers. The desktop keeps the ownership, so a pointer
// dangles once its window has been removed and destroyed.
std::vector<ui::Window*> App::host::Windows() const {
  std::vector<ui::Window*> out;
  for (const auto& w : a_.desktop_->Windows()) out.push_back(w.get());
  return out;
}

bool App::host::Focus(ui::Window* w) { return a_.desktop_->Focus(w); }

void App::host::Opened(const std::string& key, const buffer::Buffer& b) { a_.code_.Opened(key, b); }

void App::host::Changed(const std::string& key, const buffer::Buffer& b) { a_.code_.Changed(key, b); }

void App::host::Saved(const std::string& key, const buffer::Buffer& b, bool created) {
  a_.code_.Saved(key, b, created);
}

void App::host::Closed(const std::string& key) { a_.code_.Closed(key); }

void App::host::RequestCompletion() { a_.RequestCompletion(); }

void App::host::RefreshTree() { a_.refreshTree(); }

void App::host::Reapply(const std::string& key, const buffer::Buffer& b, const std::string& how) {
  a_.reapplySettings(key, b, how);
}

ReadWatch App::host::WatchRead(const std::string& path) { return a_.reading_.Watch(path); }

// Draws one whole frame at once, without waiting for the loop. Later drawing covers earlier, so
// the box comes after the App's own paint. The box is not put on the modal stack here.
void App::host::DrawOver(ui::Dialog& box) {
  a_.layout();
  ui::Painter p = ui::NewPainter(a_.screen_);
  a_.paint(p);
  box.Draw(p, *a_.theme_);
  a_.screen_.HideCursor();  // the box has no field to type in
  a_.screen_.Show();
}

// A wait of zero milliseconds makes this a look at the input, not a pause for it. An event the
// caller has no use for can go back through Requeue.
std::optional<tty::Event> App::host::PollNow() { return a_.screen_.PollEventFor(std::chrono::milliseconds(0)); }

void App::host::Requeue(tty::Event e) { a_.screen_.Requeue(std::move(e)); }

}  // namespace app
