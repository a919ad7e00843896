#include "app/project_root.h"

#include <optional>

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

namespace {

// The first folder upward from start that holds one of markers, if any.
std::optional<std::string> findMarked(const std::string& start, const std::vector<std::string>& markers) {
  if (markers.empty()) return std::nullopt;
  std::string folder = start;
  for (;;) {
    if (holdsAny(folder, markers)) return folder;
    const std::string parent = base::DirName(folder);
    if (parent == folder) return std::nullopt;  // the root examined in vain
    folder = parent;
  }
}

}  // namespace

std::string markedRoot(const std::string& start, const std::vector<std::string>& markers) {
  return findMarked(start, markers).value_or(start);
}

std::string ProjectRoot(const std::vector<std::string>& files, const profile::Profile& p) {
  auto wd = base::WorkingDir();
  std::string start = wd ? *wd : std::string(".");
  if (!files.empty()) {
    if (auto abs = base::AbsPath(files.front())) start = base::DirName(*abs);
  }
  if (auto marked = findMarked(start, p.RootMarkers)) return *marked;
  if (!wd) return start;
  // No marker: a file below the working directory belongs to the project
  // there, so that the project's own packages resolve to its copy.
  if (start == *wd || start.starts_with(*wd == "/" ? *wd : *wd + "/")) return *wd;
  return start;
}

}  // namespace app
