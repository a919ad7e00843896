/*
 * Fills the Python profile with fixed names and template texts, and works out where the language
 * server may be installed. The folders are computed anew on each call from the environment and the
 * home folder; only the framework ones are looked up on disk. A source that offers nothing gives
 * an empty string or list, not an error.
 */
#include "pythonlang/profile.h"

#include "base/file.h"
#include "base/path.h"
#include "pythonlang/templates.h"

namespace pythonlang {

profile::Profile Profile() {
  profile::Profile p;
  p.Name = "Zavro Python";
  p.Slug = "zavro-python";
  p.Language = "Python";
  p.ToolsMenu = "~P~ython";
  p.RootMarkers = {"pyproject.toml", "setup.py", "setup.cfg"};
  p.Server.Command = "pylsp";
  p.Server.InstallHint = R"(pipx install "python-lsp-server[all]")";
  p.Server.Dirs = ServerDirs();
  p.Templates.Settings = std::string(Settings);
  p.Templates.Snippets = std::string(Snippets);
  p.Templates.Tools = std::string(Tools);
  p.Templates.Agents = std::string(Agents);
  return p;
}

std::vector<std::string> ServerDirs() {
  // An empty result keeps its place, so pyenv's shims stay at index 2 and framework folders begin
  // at index 3.
  std::vector<std::string> dirs{VirtualEnvBinDir(), UserBinDir(), PyenvShimDir()};
  for (auto& d : FrameworkScriptDirs()) dirs.push_back(std::move(d));
  return dirs;
}

std::string VirtualEnvBinDir() {
  const std::string env = base::Getenv("VIRTUAL_ENV");
  if (env.empty()) return "";
  return base::JoinPath({env, "bin"});
}

std::string UserBinDir() {
  const std::string home = base::HomeDir();
  if (home.empty()) return "";
  return base::JoinPath({home, ".local", "bin"});
}

std::string PyenvShimDir() {
  const std::string root = base::Getenv("PYENV_ROOT");
  if (!root.empty()) return base::JoinPath({root, "shims"});
  const std::string home = base::HomeDir();
  if (home.empty()) return "";
  return base::JoinPath({home, ".pyenv", "shims"});
}

std::vector<std::string> FrameworkScriptDirs() {
  std::vector<std::string> dirs;
  const std::string home = base::HomeDir();
  if (home.empty()) return dirs;
  const std::string root = base::JoinPath({home, "Library", "Python"});
  auto names = base::ReadDirNames(root);  // byte order, so 3.11 before 3.12
  // A missing folder, or a plain file of that name, simply means no framework Python.
  if (!names) return dirs;
  for (const auto& name : *names) {
    const std::string entry = base::JoinPath({root, name});
    // Lstat, so that a link to a folder is not taken for a Python install.
    auto info = base::Lstat(entry);
    // Skips stray files, and names that vanished after the listing.
    if (!info || !info->IsDir) continue;
    dirs.push_back(base::JoinPath({entry, "bin"}));
  }
  return dirs;
}

}  // namespace pythonlang
