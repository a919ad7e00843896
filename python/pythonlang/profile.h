#pragma once
// The Python flavour's profile: its names, project-root markers, the language
// server it starts and the folders where a Python user's pylsp usually lives.

#include <string>
#include <vector>

#include "profile/profile.h"

namespace pythonlang {

// The flavour's profile, with Server.Dirs from ServerDirs().
profile::Profile Profile();

// Where pylsp is looked for after the search path, in order: the active
// virtual environment, the user's pip/pipx folder, pyenv's shims, then every
// installed macOS framework Python. The first three are always present (an
// empty entry is skipped by the search), so the list starts with exactly three.
std::vector<std::string> ServerDirs();

// $VIRTUAL_ENV/bin, or "" when VIRTUAL_ENV is unset or empty.
std::string VirtualEnvBinDir();
// ~/.local/bin, or "" without a home folder.
std::string UserBinDir();
// $PYENV_ROOT/shims, else ~/.pyenv/shims, else "".
std::string PyenvShimDir();
// ~/Library/Python/<version>/bin for each version folder, in name order.
std::vector<std::string> FrameworkScriptDirs();

}  // namespace pythonlang
