// The project: its own files (settings, tools and snippets, created from
// their templates and opened), re-applying the settings once their file is
// saved or reloaded, and short paths for messages. The project folder is
// the working directory at the moment of asking, and every file is read
// from disk at each use, so what other programs do to them is seen at once.

#include "app/app.h"

#include <optional>

#include "app/dialogs.h"
#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "settings/settings.h"
#include "snippets/snippets.h"
#include "tools/tools.h"
#include "ui/painter.h"

namespace app {

// --- the project's own files ---

std::string describeAutosave(const settings::Settings& s) {
  if (!s.Autosave) return "autosave off";
  return "autosave on (" + settings::FormatDuration(s.AutosaveDelay) + ")";
}

namespace {

projectFile settingsFile(const profile::Profile& p) {
  return {"Project settings", "Options ▸ Create project settings", settings::File(p)};
}

projectFile toolsFile(const profile::Profile& p) {
  const std::string menuName = tools::DefaultMenuName(p);
  return {menuName, menuName + " ▸ " + ui::PlainLabel(createToolsLabel), tools::File(p)};
}

projectFile snippetsFile(const profile::Profile& p) {
  return {"Snippets", "Snippets ▸ " + ui::PlainLabel(createSnippetsLabel), snippets::File(p)};
}

}  // namespace

void App::openProjectFile(const projectFile& file) {
  auto wd = base::WorkingDir();
  if (wd && file.file.Exists(*wd)) {
    Open(file.file.Path(*wd));
    return;
  }
  ShowMessage(file.title,
              "This project has no " + file.file.Relative() + " yet.\n\n" + file.creator + " makes one.");
}

bool App::hasProjectFile(const projectFile& file) const {
  auto wd = base::WorkingDir();
  return wd && file.file.Exists(*wd);
}

std::optional<std::string> App::createProjectFile(
    const std::string& title,
    const std::function<std::pair<std::string, base::Status>(const std::string&)>& create,
    const base::Error& exists) {
  auto wd = base::WorkingDir();
  if (!wd) {
    ShowMessage(title, std::string(noWorkingDirText) + wd.error().Message());
    return std::nullopt;
  }
  auto [path, st] = create(*wd);
  if (!st && !st.error().Is(exists)) {
    ShowMessage(title, st.error().Message());
    return std::nullopt;
  }
  // An existing file is never written over: it is only opened.
  Message((st ? "Created " : "Already there: ") + shortPath(path));
  Open(path);
  return path;
}

bool App::HasProjectSettings() const { return hasProjectFile(settingsFile(profile_)); }
bool App::HasProjectTools() const { return hasProjectFile(toolsFile(profile_)); }
bool App::HasProjectSnippets() const { return hasProjectFile(snippetsFile(profile_)); }

void App::OpenProjectSettings() { openProjectFile(settingsFile(profile_)); }
void App::OpenTools() {
  openProjectFile(toolsFile(profile_));
  // A file that does not load says why beside it.
  if (auto list = loadTools(); !list && HasProjectTools()) Message(list.error().Message());
}
void App::OpenSnippets() { openProjectFile(snippetsFile(profile_)); }

void App::CreateProjectSettings() {
  const std::string theme = themeName_;
  auto path = createProjectFile(
      "Project settings", [this, theme](const std::string& dir) { return settings::Create(profile_, dir, theme); },
      settings::ErrExists);
  // Its autosave values take effect once the file is saved.
  if (path) settingsPath_ = *path;
}

void App::CreateAgentsFile() {
  createProjectFile(
      "Agents", [this](const std::string& dir) { return acp::Create(profile_, dir); }, acp::ErrExists);
}

void App::CreateSnippets() {
  createProjectFile(
      "Snippets", [this](const std::string& dir) { return snippets::Create(profile_, dir); }, snippets::ErrExists);
}

void App::reapplySettings(const std::string& key, const buffer::Buffer& b, const std::string& how) {
  // Most files are not the settings file, and their names say so without
  // a look at the working directory.
  if (key.empty() || base::BaseName(key) != base::BaseName(settings::Path(profile_, "."))) return;
  auto wd = base::WorkingDir();
  if (!wd || key != base::ResolvePath(settings::Path(profile_, *wd))) return;
  const std::string& path = b.Path();
  auto s = settings::Load(profile_, *wd);
  if (!s) {
    Message(how + ", but not applied: " + s.error().Message());
    return;
  }
  settingsPath_ = settings::Path(profile_, *wd);
  docs_.UseAutosave(s->Autosave, s->AutosaveDelay);
  // The file's theme is for the next start; the running editor keeps its own.
  Message("Applied " + shortPath(path) + " — " + describeAutosave(*s));
}

std::string App::shortPath(const std::string& path) const {
  auto wd = base::WorkingDir();
  if (!wd) return path;
  auto rel = base::RelPath(*wd, path);
  if (!rel || !base::IsAbsPath(path) || rel->starts_with("/")) return path;
  return *rel;
}

}  // namespace app
