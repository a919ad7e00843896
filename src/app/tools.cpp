// The project's tools: the flavour's tools menu and one further menu per
// menu name of the tools file, choosing a tool (its placeholders' values
// asked for first), running it captured into the output dialog or in a
// terminal window, and looking at the open files again once it has ended.
// The state of the runs is the helper's (tool_runs.h).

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

ui::Menu App::toolchainMenu() {
  const std::string label = profile_.ToolsMenu;
  return {label, {}, [this, label] { setMenuItems(label, toolItems()); }};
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
  if (!list) return {toolItem("Cannot read tools", nullptr, [] { return false; })};
  std::vector<ui::MenuItem> items;
  for (const tools::Tool& t : list->In(menu)) items.push_back(toolItem(t.Name, [this, t] { RunTool(t); }, nullptr));
  return items;
}

std::vector<ui::Menu> App::toolMenus(std::set<char32_t>& taken) {
  auto list = loadTools();
  if (!list) return {};
  std::vector<ui::Menu> menus;
  for (const std::string& name : list->MenuNames()) {
    if (name == toolsMenuName()) continue;
    const std::string label = ui::HotKeyLabel(name, taken);
    menus.push_back({label, {}, [this, label, name] { setMenuItems(label, commandItems(name)); }});
  }
  return menus;
}

fileStamp App::toolsFileStamp() const {
  auto wd = base::WorkingDir();
  if (!wd) return {};
  return stampOf(tools::Path(profile_, *wd));
}

void App::refreshToolMenus() {
  // A created, changed or removed tools file rebuilds the whole bar.
  if (toolRuns_.Restamp(toolsFileStamp())) menu_->SetMenus(allMenus());
}

void App::RunTool(const tools::Tool& tool) {
  const std::vector<tools::Placeholder> placeholders = tool.Placeholders();
  if (placeholders.empty()) {
    runFilledTool(tool, tool.Command);
    return;
  }
  askForParameters(tool, placeholders);
}

void App::askForParameters(const tools::Tool& tool, const std::vector<tools::Placeholder>& placeholders) {
  const std::string title = ui::PlainLabel(tool.Name);
  const int fits = MaxParameterFields(screenRect().H);
  const int wanted = static_cast<int>(placeholders.size());
  if (wanted > fits) {
    ShowMessage(toolsMenuName(), base::Sprintf("%s asks for %d values, and only %d fit on a screen this tall.\n\n"
                                               "Make the terminal taller, or split the command into two tools.",
                                               {title, wanted, fits}));
    return;
  }
  std::vector<std::string> labels;
  for (const tools::Placeholder& p : placeholders) labels.push_back(p.Label);
  auto params =
      std::make_shared<ParametersDialog>(NewParametersDialog(title, labels, toolRuns_.Values(tool.Name), screenRect()));
  // The fields live in the dialog, which the modal stack keeps until the
  // close action has read them.
  pushModal(std::move(params->dialog), [this, params, tool](ui::Result r) {
    if (r != ui::ResultOK) return;
    std::map<std::string, std::string> values = params->Values();
    toolRuns_.Remember(tool.Name, values);
    runFilledTool(tool, tool.Fill(values));
  });
}

void App::runFilledTool(const tools::Tool& tool, const std::string& command) {
  auto wd = base::WorkingDir();
  if (!wd) {
    ShowMessage(toolsMenuName(), std::string(noWorkingDirText) + wd.error().Message());
    return;
  }
  if (tool.Where() == tools::OutputTerminal) {
    runInTerminal(command, *wd);
    return;
  }
  runCaptured(tool, command, *wd);
}

void App::runInTerminal(const std::string& command, const std::string& directory) {
  terminal::ViewOptions o = CommandTerminal(command, directory);
  // Called on the terminal's reader task: it only marks and wakes the loop.
  o.OnExit = [this] {
    toolRuns_.MarkRan();
    wake();
  };
  // A terminal that cannot start has been reported already.
  if (terminals_.Open(std::move(o)) == nullptr) return;
  Message("Running " + command);
}

void App::runCaptured(const tools::Tool& tool, const std::string& command, const std::string& directory) {
  auto dialog = toolRuns_.StartCaptured(command, directory, tool.Where() == tools::OutputEditor, screenRect());
  if (!dialog) {
    ShowMessage(toolsMenuName(), dialog.error().Message());
    return;
  }
  pushModal(std::move(*dialog), [this](ui::Result) { finishRun(); });
}

void App::refreshRunningTool() { toolRuns_.Refresh(); }

void App::finishRun() {
  ToolRuns::Finished f = toolRuns_.Finish();
  if (!f.run) return;
  if (f.toEditor) openOutputInEditor(*f.run);
  toolRuns_.Retire(std::move(f.run));
}

void App::openOutputInEditor(const tools::Run& run) {
  buffer::Buffer b = buffer::New();
  b.SetText(base::JoinLines(run.Lines()));  // as an edit: the new window counts as modified
  b.SetCursor({0, 0});
  b.ClearSelection();
  openBuffer(std::move(b));
  if (ui::Window* w = desktop_->Active()) w->SetTitle(run.Command());
}

std::pair<int, int> App::reloadUnmodifiedBuffers() {
  int reloaded = 0;
  int skipped = 0;
  // Reloading changes no window: the list is walked as it is.
  for (const auto& w : desktop_->Windows()) {
    editor::View* v = editorViewOf(w.get());
    if (v == nullptr || v->Buffer().Path().empty()) continue;
    if (v->Buffer().Modified()) {
      ++skipped;
      // This pass's message says so already; the watch need not report
      // the change as well.
      const std::string path = v->Buffer().Path();
      fileWatch_.See(pathKey(path), path);
    } else if (reloadFromDisk(w.get(), v)) {
      ++reloaded;
    }
  }
  return {reloaded, skipped};
}

void App::reloadAfterTools() {
  // Taken and cleared at once: a run that ends during the reload marks
  // again and is seen on the next pass.
  if (!toolRuns_.TakeRan()) return;
  const auto [reloaded, skipped] = reloadUnmodifiedBuffers();
  refreshTree();
  if (reloaded == 0 && skipped == 0) return;
  if (skipped == 0) {
    Message("Reloaded " + base::Plural(reloaded, "file"));
    return;
  }
  Message((reloaded > 0 ? "Reloaded " + base::Plural(reloaded, "file") : std::string("Command finished")) + "; " +
          base::Plural(skipped, "file") + " with unsaved changes left alone");
}

void App::CreateTools() {
  createProjectFile(
      toolsMenuName(), [this](const std::string& dir) { return tools::Create(profile_, dir); }, tools::ErrExists);
}

}  // namespace app
