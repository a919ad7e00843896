// The App as its helpers' host: the one object through which the terminal
// windows, the tool runs, the language features, the agents and the other
// helpers reach the desktop, the modal
// stack, the messages and the loop.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/path.h"

namespace app {

ui::Window* App::host::AddWindow(std::unique_ptr<ui::Window> w) { return a_.placeWindow(std::move(w)); }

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

std::string App::host::TopFilePath() const { return a_.currentDirectory(); }

bool App::host::OpenTerminal(terminal::ViewOptions options) {
  return a_.terminals_.Open(std::move(options)) != nullptr;
}

void App::host::OpenText(const std::string& title, const std::string& text) { a_.openText(title, text); }

std::pair<int, int> App::host::ReloadFiles() {
  const auto counts = a_.reloadUnmodifiedBuffers();
  a_.refreshTree();
  return counts;
}

bool App::host::OnTop(const ui::Window* w) const {
  return a_.modals_.empty() && w != nullptr && a_.desktop_->Active() == w && a_.onDesktop(w);
}

bool App::host::DialogOpen() const { return !a_.modals_.empty(); }

editor::View* App::host::ViewOf(const ui::Window* w) const { return editorViewOf(w); }

std::vector<editor::View*> App::host::Views() const {
  std::vector<editor::View*> out;
  for (const auto& w : a_.desktop_->Windows()) {
    if (editor::View* v = editorViewOf(w.get())) out.push_back(v);
  }
  return out;
}

const editor::View* App::host::ViewFor(const std::string& path) const { return editorViewOf(a_.windowFor(path)); }

void App::host::JumpTo(const lsp::Place& place) { a_.jumpTo(place); }

std::string App::host::ProjectDirectory() const {
  auto wd = base::WorkingDir();
  return wd ? *wd : std::string(".");
}

const ui::Dialog* App::host::TopDialog() const { return a_.TopDialog(); }

bool App::host::CloseModal(const ui::Dialog* dialog, ui::Result r) {
  auto& modals = a_.modals_;
  auto it = std::find_if(modals.begin(), modals.end(), [dialog](const modal& m) { return m.dialog.get() == dialog; });
  if (it == modals.end()) return false;
  // As when it closes on top: the entry leaves the stack first and lives
  // until its close action has run.
  modal m = std::move(*it);
  modals.erase(it);
  if (m.onClose) m.onClose(r);
  return true;
}

std::string App::host::ClipboardText() const { return a_.clipboard_.Text(); }

void App::host::SetClipboard(const std::string& text) {
  a_.clipboard_.SetText(text);
  a_.screen_.SetClipboard(text);
}

buffer::Buffer* App::host::OpenBuffer(const std::string& key) {
  const ui::Window* w = a_.windowFor(key);
  return w == nullptr ? nullptr : &a_.editorViewOf(w)->Buffer();
}

void App::host::BufferEdited(const std::string& key) {
  if (ui::Window* w = a_.windowFor(key)) a_.viewChanged(w, a_.editorViewOf(w));
}


}  // namespace app
