#pragma once
// The project root: the folder the language server starts in, found from
// the files named on the command line and the flavour's root markers.

#include <string>
#include <vector>

#include "profile/profile.h"

namespace app {

// The folder the language server starts in: the first folder upward from
// the first named file's folder (else the working directory) that holds one
// of the profile's root markers; without one, the working directory when
// the start folder lies inside it, else that start folder.
std::string ProjectRoot(const std::vector<std::string>& files, const profile::Profile& p);
// start, or the first folder upward from it that holds one of markers.
std::string markedRoot(const std::string& start, const std::vector<std::string>& markers);
bool holdsAny(const std::string& folder, const std::vector<std::string>& markers);

}  // namespace app
