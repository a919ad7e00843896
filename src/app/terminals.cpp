#include "app/terminals.h"

#include <memory>
#include <tuple>
#include <utility>

#include "tools/run.h"

namespace app {

base::Expected<ui::Window*> Terminals::Open(ui::Desktop& desktop, terminal::ViewOptions options,
                                            const ui::Rect& bounds, std::function<void(ui::Window*)> onClose) {
  auto made = terminal::NewView(std::move(options));
  if (!made) return base::Fail(made.error());
  terminal::View* view = made->get();
  const std::string title = view->Title();
  auto w = ui::NewWindow(title, std::move(*made));
  ui::Window* win = w.get();
  win->SetBounds(bounds);  // which sizes the view and its terminal
  win->OnClose = [win, onClose = std::move(onClose)] {
    onClose(win);
    return true;
  };
  desktop.Add(std::move(w));
  views_[win] = view;
  return win;
}

terminal::View* Terminals::View(const ui::Window* w) const {
  const auto it = views_.find(w);
  return it == views_.end() ? nullptr : it->second;
}

terminal::View* Terminals::Active(const ui::Desktop& desktop) const { return View(desktop.Active()); }

void Terminals::Close(ui::Desktop& desktop, ui::Window* w) {
  const auto it = views_.find(w);
  if (it == views_.end()) return;
  terminal::View* view = it->second;
  views_.erase(it);
  // The window, and with it the view, lives on the task until the program
  // has ended.
  std::shared_ptr<ui::Window> window(desktop.Remove(w));
  closing_.Go([view, window] { (void)view->Close(); });
}

void Terminals::CloseAll() {
  // Each close may wait out the hang-up's grace for a program that ignores
  // it: all of them wait at once, so the exit waits for one grace at most.
  for (auto& [w, view] : views_) closing_.Go([v = view] { (void)v->Close(); });
  closing_.Wait();
  views_.clear();
}

void Terminals::RefreshTitles() {
  closing_.Reap();
  for (auto& [w, view] : views_) {
    std::string title = view->Title();
    if (title != w->Title()) w->SetTitle(std::move(title));
  }
}

terminal::ViewOptions CommandTerminal(const std::string& command, const std::string& dir) {
  terminal::ViewOptions o;
  std::tie(o.Options.Shell, o.Options.Args) = tools::ShellArgs(command);
  o.Options.Dir = dir;
  o.Name = command;
  return o;
}

}  // namespace app
