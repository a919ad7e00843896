// The window, theme and information commands: arranging and listing the
// desktop's windows, the theme chooser (which stores the choice in the
// project settings file), the line-number switch, the language server's
// report, and the Help menu's two boxes.

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "app/about.h"
#include "app/app.h"
#include "app/dialogs.h"
#include "app/shortcuts.h"
#include "base/path.h"
#include "base/text.h"
#include "settings/settings.h"

namespace app {

// --- windows ---

void App::NextWindow() { desktop_->Next(); }
void App::ProjectTree() {
  if (tree_.IsOpen()) {
    desktop_->Focus(tree_.Window());
    return;
  }
  auto wd = base::WorkingDir();
  if (!wd) {
    ShowMessage("Project tree", std::string(noWorkingDirText) + wd.error().Message());
    return;
  }
  placeWindow([&](const ui::Rect& bounds) -> ui::Window* {
    auto st = tree_.Open(
        *desktop_, *wd, bounds, [this](const std::string& path) { Open(path); }, [this] { closeTree(); });
    if (!st) {
      ShowMessage("Project tree", st.error().Message());
      return nullptr;
    }
    return tree_.Window();
  });
}

void App::closeTree() {
  tree_.Close(*desktop_);
  code_.HidePopup();
}

void App::refreshTree() { tree_.Refresh(); }
void App::TileWindows() { desktop_->Tile(); }
void App::CascadeWindows() { desktop_->Cascade(); }
void App::MaximizeWindow() {
  if (ui::Window* w = desktop_->Active()) desktop_->ToggleMaximize(w);
}

void App::ListWindows() {
  const auto& all = desktop_->Windows();
  if (all.empty()) return;
  std::vector<std::string> entries;
  std::vector<const ui::Window*> listed;
  for (const auto& w : all) {
    entries.push_back(fmt::format("{}. {}", w->Number(), w->Title()));
    listed.push_back(w.get());
  }
  const int last = static_cast<int>(entries.size()) - 1;
  auto [d, list] = NewChoiceDialog("Windows", std::move(entries), last, screenRect());
  ui::ListBox* l = list;
  pushModal(std::move(d), [this, l, listed = std::move(listed)](ui::Result r) {
    const int i = l->Selected();
    if (r != ui::ResultOK || i < 0 || i >= static_cast<int>(listed.size())) return;
    // A window listed may have gone meanwhile; Focus does nothing then.
    desktop_->Focus(listed[static_cast<std::size_t>(i)]);
  });
}

// --- options ---

void App::ChooseTheme() {
  std::vector<std::string> names = theme::Available(profile_.ThemeDir());
  int selected = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == themeName_) {
      selected = static_cast<int>(i);
      break;
    }
  }
  auto shared = std::make_shared<std::vector<std::string>>(names);
  auto [d, list] = NewChoiceDialog("Theme", std::move(names), selected, screenRect());
  ui::ListBox* l = list;
  pushModal(std::move(d), [this, l, shared](ui::Result r) {
    const int i = l->Selected();
    if (r != ui::ResultOK || i < 0 || i >= static_cast<int>(shared->size())) return;
    setTheme((*shared)[static_cast<std::size_t>(i)]);
    if (rememberTheme(themeName_)) Message("Theme: " + theme_->Name());
  });
}

bool App::rememberTheme(const std::string& name) {
  if (settingsPath_.empty()) return true;  // no settings file: this run only
  if (auto st = settings::SetTheme(settingsPath_, name); !st) {
    Message("Theme set for this session only: " + st.error().Message());
    return false;
  }
  return true;
}

void App::ToggleLineNumbers() {
  if (editor::View* v = activeView()) v->SetLineNumbers(!v->LineNumbers());
}

// --- information ---

void App::ShowKeyboardHelp() {
  // Longer than a message box can show on a small screen: a list that
  // scrolls when it must.
  auto [d, list] = NewOutputDialog("Keyboard", keyboardHelp(), screenRect());
  // Enter closes it, as it closes a message box.
  ui::Dialog* box = d.get();
  list->OnChoose = [box](int) { box->Close(ui::ResultOK); };
  pushModal(std::move(d), nullptr);
}

void App::ShowAbout() {
  ShowMessage("About", aboutText(profile_.Name, profile_.Language, version::Current(), theme_->Name()));
}

}  // namespace app
