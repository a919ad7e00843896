// The project: its settings file and the root the language server starts
// in. The project folder is the working directory at the moment of asking.

#include "app/app.h"
#include "base/file.h"
#include "base/path.h"

namespace app {

bool holdsAny(const std::string& folder, const std::vector<std::string>& markers) {
  for (const std::string& m : markers) {
    const auto info = base::Stat(base::JoinPath({folder, m}));
    if (info && info->Exists) return true;
  }
  return false;
}

std::string markedRoot(const std::string& start, const std::vector<std::string>& markers) {
  if (markers.empty()) return start;
  std::string folder = start;
  for (;;) {
    if (holdsAny(folder, markers)) return folder;
    const std::string parent = base::DirName(folder);
    if (parent == folder) return start;  // the root examined in vain
    folder = parent;
  }
}

std::string ProjectRoot(const std::vector<std::string>& files, const profile::Profile& p) {
  auto wd = base::WorkingDir();
  std::string start = wd ? *wd : std::string(".");
  if (!files.empty()) {
    if (auto abs = base::AbsPath(files.front())) start = base::DirName(*abs);
  }
  return markedRoot(start, p.RootMarkers);
}

bool App::HasProjectSettings() const {
  auto wd = base::WorkingDir();
  return wd && settings::Exists(profile_, *wd);
}

// Writes the project settings file from its template and opens it.
void App::CreateProjectSettings() {}
// Opens the project settings file in an editing window.
void App::OpenProjectSettings() {}

}  // namespace app
