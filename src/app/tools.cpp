// The project's tools: the flavour's tools menu and one further menu per
// menu name of the tools file, whose items run tools. The runs are the
// helper's (tool_runs.h); here is what it asks of the application.

#include "app/app.h"
#include "app/dialogs.h"
#include "base/path.h"
#include "base/text.h"
#include "ui/painter.h"

namespace app {

namespace {

ui::MenuItem toolItem(std::string label, std::function<void()> action, std::function<bool()> enabled) {
  ui::MenuItem it;
  it.Label = std::move(label);
  it.Action = std::move(action);
  it.Enabled = std::move(enabled);
  return it;
}

}  // namespace

std::string App::toolsMenuName() const { return tools::DefaultMenuName(profile_); }

base::Expected<tools::List> App::loadTools() const {
  auto wd = base::WorkingDir();
  if (!wd) return base::Fail(wd.error());
  return tools::Load(profile_, *wd);
}

void App::setMenuItems(const std::string& label, std::vector<ui::MenuItem> items) {
  const auto& menus = menu_->Menus();
  for (std::size_t i = 0; i < menus.size(); ++i) {
    if (menus[i].Label == label) {
      menu_->SetItems(static_cast<int>(i), std::move(items));
      return;
    }
  }
}

std::vector<ui::MenuItem> App::toolItems() {
  std::vector<ui::MenuItem> items = commandItems(toolsMenuName());
  if (!items.empty()) {
    ui::MenuItem sep;
    sep.Separator = true;
    items.push_back(std::move(sep));
  }
  items.push_back(toolItem(std::string(createToolsLabel), [this] { CreateTools(); },
                           [this] { return !HasProjectTools(); }));
  items.push_back(toolItem(std::string(openToolsLabel), [this] { OpenTools(); }, [this] { return HasProjectTools(); }));
  return items;
}

std::vector<ui::MenuItem> App::commandItems(const std::string& menu) {
  auto list = loadTools();
  if (!list) {
    // The item cannot say why; the status bar can.
    Message(list.error().Message());
    return {toolItem("Cannot read tools", nullptr, [] { return false; })};
  }
  std::vector<ui::MenuItem> items;
  for (const tools::Tool& t : list->In(menu)) items.push_back(toolItem(t.Name, [this, t] { RunTool(t); }, nullptr));
  return items;
}

void App::refreshToolMenus() {
  // An open menu stays as it is; the bar follows once it has closed.
  if (menu_->Open()) return;
  // A created, changed or removed tools file (as the watcher has seen it)
  // rebuilds the whole bar, and so does a new width, which may move tool
  // menus into More or out of it.
  const bool restamped = fileWatch_.TakeToolsChanged();
  const int width = screenRect().W;
  if (!restamped && width == menuWidth_) return;
  menuWidth_ = width;
  menu_->SetMenus(allMenus());
}

void App::RunTool(const tools::Tool& tool) { toolRuns_.Run(tool); }

void App::CreateTools() {
  createProjectFile(
      toolsMenuName(), [this](const std::string& dir) { return tools::Create(profile_, dir); }, tools::ErrExists);
}

}  // namespace app
