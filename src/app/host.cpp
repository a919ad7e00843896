// The App as its helpers' host: the one object through which the terminal
// windows, the tool runs and the other helpers reach the desktop, the modal
// stack, the messages and the loop.

#include <memory>
#include <string>
#include <utility>

#include "app/app.h"

namespace app {

ui::Window* App::host::AddWindow(std::unique_ptr<ui::Window> w) { return a_.placeWindow(std::move(w)); }

std::unique_ptr<ui::Window> App::host::RemoveWindow(ui::Window* w) {
  auto gone = a_.desktop_->Remove(w);
  a_.completion_.Hide();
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

std::string App::host::TopFilePath() const {
  const editor::View* v = a_.activeView();
  return v == nullptr ? std::string() : v->Buffer().Path();
}

bool App::host::OpenTerminal(terminal::ViewOptions options) {
  return a_.terminals_.Open(std::move(options)) != nullptr;
}

void App::host::OpenText(const std::string& title, const std::string& text) { a_.openText(title, text); }

std::pair<int, int> App::host::ReloadFiles() {
  const auto counts = a_.reloadUnmodifiedBuffers();
  a_.refreshTree();
  return counts;
}

}  // namespace app
