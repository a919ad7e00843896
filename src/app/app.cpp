// The App object: construction, the main loop with its per-pass chores,
// layout and drawing, event routing, resizing and the modal stack.

#include "app/app.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "app/dialogs.h"
#include "app/shortcuts.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "ui/painter.h"

namespace app {

std::unique_ptr<App> New(tty::Screen& screen, const std::string& themeName, const profile::Profile& profile) {
  std::unique_ptr<App> a(new App(screen, profile));
  a->setTheme(themeName);
  a->screen_.EnablePaste();
  // The tools file is looked at with the open files, on the watcher's task.
  a->fileWatch_.WatchTools([p = a->profile_] {
    auto wd = base::WorkingDir();
    return wd ? tools::Path(p, *wd) : std::string();
  });
  a->menuWidth_ = a->screenRect().W;
  a->menu_ = ui::NewMenuBar(a->allMenus());
  a->status_->SetItems(a->statusItems());
  return a;
}

App::App(tty::Screen& s, const profile::Profile& p)
    : screen_(s),
      profile_(p),
      desktop_(ui::NewDesktop()),
      menu_(ui::NewMenuBar({})),
      status_(ui::NewStatusBar({})) {}

App::~App() {
  // The timers and the agents call back into the App: they end before
  // anything else goes.
  agents_.CloseAll();
  docs_.CancelAutosave();
  terminals_.CloseAll();
  fileWatch_.Stop();
}

std::vector<ui::StatusItem> App::statusItems() {
  // A click on an item is a press of its key.
  std::vector<ui::StatusItem> items;
  for (const shortcut* s : statusKeys()) {
    const tty::KeyEvent key = s->keys.front().Event();
    items.push_back({std::string(s->key), std::string(s->status), [this, key] { typeKey(key); }});
  }
  return items;
}

void App::UseSettings(const settings::Settings& s, const std::string& path) {
  settingsPath_ = path;
  docs_.UseAutosave(s.Autosave, s.AutosaveDelay);
}

// A message too tall for the screen scrolls rather than losing its end,
// where an error usually says what to fix.
void App::ShowMessage(const std::string& title, const std::string& message) {
  pushModal(NewLongMessageDialog(title, message, screenRect()), nullptr);
}

void App::Message(const std::string& text) { status_->SetMessage(text); }

void App::pushModal(std::unique_ptr<ui::Dialog> dialog, std::function<void(ui::Result)> onClose) {
  code_.HidePopup();
  modals_.push_back(modal{std::move(dialog), std::move(onClose)});
}

void App::settleModals() {
  while (!modals_.empty() && modals_.back().dialog->Done()) {
    // The entry leaves the stack first but lives until its close action has
    // read the dialog's controls.
    modal top = std::move(modals_.back());
    modals_.pop_back();
    if (top.onClose) top.onClose(top.dialog->Result());
  }
}

void App::wake() { (void)screen_.PostWakeup(); }

ui::Rect App::screenRect() const {
  const auto [w, h] = screen_.Size();
  return {0, 0, w, h};
}

ui::Rect App::desktopRect() const {
  const auto [w, h] = screen_.Size();
  return {0, menuBarHeight, w, std::max(h - menuBarHeight - statusBarHeight, 0)};
}

void App::setTheme(const std::string& name) {
  const std::string dir = profile_.ThemeDir();
  auto loaded = theme::Load(name, dir);
  if (loaded) {
    theme_ = *loaded;
    themeName_ = name;
  } else {
    theme_ = theme::Default(dir);
    themeName_ = theme::defaultName;
  }
  screen_.SetCursorStyle(tty::CursorShape::SteadyBlock, theme_->Style("editor.cursor").Bg);
}

// --- the loop ---

base::Status App::Run(const std::function<void()>& afterFirstFrame) {
  // The watcher looks at the open files while the loop runs, and stops
  // however the loop ends.
  fileWatch_.Start(fileWatchInterval);
  struct stopper {
    FileWatcher& watch;
    ~stopper() { watch.Stop(); }
  } watching{fileWatch_};
  bool first = true;
  while (!quitting_) {
    tick();
    layout();
    draw();
    if (first && afterFirstFrame) afterFirstFrame();
    first = false;
    std::optional<tty::Event> ev = screen_.PollEvent();
    if (!ev) {
      // The terminal is gone: nobody can be asked about unsaved work.
      rescueAndEnd(0);
      break;
    }
    handle(*ev);
  }
  return base::Ok();
}

void App::tick() {
  code_.DropStaleCompletionAsk();
  code_.Deliver();
  code_.AnnounceOpenDocuments();
  refreshToolMenus();
  toolRuns_.Refresh();
  toolRuns_.ReloadAfterRuns();
  docs_.ReloadChanged();
  docs_.SaveDue();
  terminals_.RefreshTitles();
  agents_.RefreshTitles();
  agents_.AskNextQuestion();
  agents_.ServeFiles();
  code_.RefreshMarks();
}

void App::layout() {
  const auto [w, h] = screen_.Size();
  menu_->SetBounds({0, 0, w, menuBarHeight});
  status_->SetBounds({0, h - statusBarHeight, w, statusBarHeight});
  desktop_->SetBounds(desktopRect());
}

void App::draw() {
  ui::Painter p = ui::NewPainter(screen_);
  paint(p);
  screen_.Show();
  // A window coloured from a guess (a jump far down a large file): passes
  // go on, each carrying its scan a step further, until it is exact. One
  // hidden under another is not drawn, and waits until it shows.
  for (const auto& w : desktop_->Windows()) {
    if (const editor::View* v = editorViewOf(w.get()); v != nullptr && w->Shown() && !v->HighlightCache().Settled()) {
      wake();
      break;
    }
  }
}

void App::paint(ui::Painter& p) {
  screen_.HideCursor();  // a focused view or input line shows it again
  ui::Painter dp = p.Sub(desktopRect());
  desktop_->Draw(dp, *theme_);
  updateStatus();
  status_->Draw(p, *theme_);
  menu_->Draw(p, *theme_);
  for (modal& m : modals_) m.dialog->Draw(p, *theme_);
  code_.DrawPopup(p, *theme_);
}

void App::updateStatus() {
  // With an editing window on top, its cursor position leads, then the
  // file's first error, or else the language status.
  if (const editor::View* v = activeView()) {
    status_->SetExtra(v->CursorStatus() + "  " + code_.StatusText(docs_.KeyOf(v)));
    return;
  }
  status_->SetExtra(code_.Link().Status());
}

void App::handle(const tty::Event& ev) {
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, tty::MouseEvent>) {
          handleMouse(e);
        } else if constexpr (std::is_same_v<T, tty::PasteEvent>) {
          handlePaste(e);
        } else if constexpr (std::is_same_v<T, tty::KeyEvent>) {
          handleKey(e);
        } else if constexpr (std::is_same_v<T, tty::ResizeEvent>) {
          resize();
        } else if constexpr (std::is_same_v<T, tty::EndEvent>) {
          rescueAndEnd(e.Signal);
        }
        // An interrupt (a wake-up) only makes another pass.
      },
      ev);
  // The documents are announced by the pass that follows, the first chore
  // of every pass.
  settleModals();
}

void App::resize() {
  screen_.Sync();
  code_.HidePopup();
  const ui::Rect r = screenRect();
  for (modal& m : modals_) m.dialog->CenterIn(r);
}

}  // namespace app
