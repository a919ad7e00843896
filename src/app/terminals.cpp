#include "app/terminals.h"

#include <memory>
#include <tuple>
#include <utility>

#include "base/path.h"
#include "tools/run.h"

namespace app {

void Terminals::New() {
  terminal::ViewOptions o;
  o.Options.Dir = Directory();
  Open(std::move(o));
}

ui::Window* Terminals::Open(terminal::ViewOptions options) {
  if (!options.OnChange) options.OnChange = [this] { host_.Wake(); };
  if (!options.OnExit) options.OnExit = [this] { host_.Wake(); };
  // Called while the view takes a key, on the main loop.
  options.OnRefused = [this] { host_.Message("The terminal's program is not reading its input: keys dropped"); };
  auto made = terminal::NewView(std::move(options));
  if (!made) {
    ReportFailure(made.error());
    return nullptr;
  }
  terminal::View* view = made->get();
  auto w = ui::NewWindow(view->Title(), std::move(*made));
  ui::Window* win = w.get();
  win->OnClose = [this, win] {
    Close(win);
    return true;
  };
  host_.AddWindow(std::move(w));  // whose bounds size the view and its terminal
  views_[win] = view;
  return win;
}

std::string Terminals::Directory() const {
  if (const std::string path = host_.TopFilePath(); !path.empty()) {
    if (auto abs = base::AbsPath(path)) return base::DirName(*abs);
  }
  auto wd = base::WorkingDir();
  return wd ? *wd : std::string();
}

void Terminals::ReportFailure(const base::Error& err) {
  if (err.Is(terminal::ErrUnsupported)) {
    host_.ShowMessage("Terminal",
                      "Terminal windows are not supported on this\nplatform yet — Linux, macOS and Windows have "
                      "them.\n\nEverything else in the editor works as usual.");
    return;
  }
  host_.ShowMessage("Terminal", err.Message());
}

terminal::View* Terminals::View(const ui::Window* w) const {
  const auto it = views_.find(w);
  return it == views_.end() ? nullptr : it->second;
}

terminal::View* Terminals::Active() const { return View(host_.TopWindow()); }

bool Terminals::Paste(const std::string& text) {
  terminal::View* v = Active();
  if (v == nullptr) return false;
  v->Paste(text);  // one paste, bracketed when the program asked for that
  return true;
}

void Terminals::Close(ui::Window* w) {
  const auto it = views_.find(w);
  if (it == views_.end()) return;
  terminal::View* view = it->second;
  views_.erase(it);
  // The window, and with it the view, lives on the task until the program
  // has ended.
  std::shared_ptr<ui::Window> window(host_.RemoveWindow(w));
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
