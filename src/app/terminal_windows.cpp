// The application's side of terminal windows: the host through which the
// Terminals helper reaches the desktop, the boxes, the status line and the
// loop's wake-up, and the forwards that the menus and keys name.

#include <memory>
#include <string>
#include <utility>

#include "app/app.h"

namespace app {

ui::Window* App::terminalsHost::AddWindow(std::unique_ptr<ui::Window> w) { return a_.placeWindow(std::move(w)); }

std::unique_ptr<ui::Window> App::terminalsHost::RemoveWindow(ui::Window* w) {
  auto gone = a_.desktop_->Remove(w);
  a_.completion_.Hide();
  return gone;
}

ui::Window* App::terminalsHost::TopWindow() const { return a_.desktop_->Active(); }

std::string App::terminalsHost::TopFilePath() const {
  const editor::View* v = a_.activeView();
  return v == nullptr ? std::string() : v->Buffer().Path();
}

void App::terminalsHost::ShowMessage(const std::string& title, const std::string& text) {
  a_.ShowMessage(title, text);
}

void App::terminalsHost::Message(const std::string& text) { a_.Message(text); }

void App::terminalsHost::Wake() { a_.wake(); }

void App::NewTerminal() { terminals_.New(); }

}  // namespace app
