// The application's side of terminal windows: opening one in the folder of
// the file being edited, the failure boxes, closing one or all, retitling,
// and handing a paste to the terminal on top.

#include <utility>

#include "app/app.h"
#include "base/path.h"

namespace app {

void App::NewTerminal() {
  terminal::ViewOptions o;
  o.Options.Dir = terminalDirectory();
  openTerminal(std::move(o));
}

ui::Window* App::openTerminal(terminal::ViewOptions options) {
  if (!options.OnChange) options.OnChange = [this] { wake(); };
  if (!options.OnExit) options.OnExit = [this] { wake(); };
  // Called while the view takes a key, on this loop.
  options.OnRefused = [this] { Message("The terminal's program is not reading its input: keys dropped"); };
  return placeWindow([&](const ui::Rect& bounds) -> ui::Window* {
    auto win = terminals_.Open(*desktop_, std::move(options), bounds, [this](ui::Window* w) { closeTerminal(w); });
    if (!win) {
      reportTerminalFailure(win.error());
      return nullptr;
    }
    return *win;
  });
}

std::string App::terminalDirectory() const {
  if (const editor::View* v = activeView(); v != nullptr && !v->Buffer().Path().empty()) {
    if (auto abs = base::AbsPath(v->Buffer().Path())) return base::DirName(*abs);
  }
  auto wd = base::WorkingDir();
  return wd ? *wd : std::string();
}

void App::reportTerminalFailure(const base::Error& err) {
  if (err.Is(terminal::ErrUnsupported)) {
    ShowMessage("Terminal",
                "Terminal windows are not supported on this\nplatform yet — Linux, macOS and Windows have "
                "them.\n\nEverything else in the editor works as usual.");
    return;
  }
  ShowMessage("Terminal", err.Message());
}

void App::closeTerminal(ui::Window* win) {
  terminals_.Close(*desktop_, win);
  completion_.Hide();
}

void App::closeTerminals() { terminals_.CloseAll(); }

terminal::View* App::activeTerminal() const { return terminals_.Active(*desktop_); }

terminal::View* App::terminalView(const ui::Window* win) const { return terminals_.View(win); }

void App::refreshTerminalTitles() { terminals_.RefreshTitles(); }

bool App::pasteIntoTerminal(const std::string& text) {
  terminal::View* v = activeTerminal();
  if (v == nullptr) return false;
  v->Paste(text);  // one paste, bracketed when the program asked for that
  return true;
}

}  // namespace app
