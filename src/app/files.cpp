// Where new windows go, closing a window by its kind, the exit, a paste
// into the editing window on top, and the rescue of unsaved work when the
// program must end without questions. The editing windows themselves are
// the Documents helper's (documents.h).

#include <algorithm>

#include "app/app.h"
#include "base/path.h"

namespace app {
namespace {

inline constexpr int newWindowOffset = 2;
inline constexpr int maxWindowOffsets = 8;

}  // namespace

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

void App::CloseFile() {
  if (ui::Window* w = desktop_->Active()) closeWindow(w);
}

void App::closeWindow(ui::Window* win) {
  if (terminals_.View(win) != nullptr) {
    terminals_.Close(win);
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
  docs_.Close(win);
}

void App::Quit() {
  // One question at a time, bottom window first: each answer starts the
  // exit again.
  if (!docs_.ReadyToQuit([this] { Quit(); })) return;
  terminals_.CloseAll();
  agents_.CloseAll();
  docs_.CancelAutosave();
  quitting_ = true;
}

bool App::pasteIntoEditor(const std::string& text) {
  editor::View* v = activeView();
  if (v == nullptr) return false;
  // One edit at the cursor, replacing the selection: one undo step, never
  // merged into a typing run, with no auto-indent and no completion.
  v->PasteText(text);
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

void App::RescueNow() { rescueAll(); }

void App::rescueAndEnd(int signal) {
  screen_.GiveBack();
  rescueAll();
  // A signal ends the loop here; a terminal that went away has ended it.
  if (signal != 0 && endSignal_ == 0) {
    endSignal_ = signal;
    quitting_ = true;
  }
}

}  // namespace app
