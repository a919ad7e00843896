#pragma once
// Finding the configuration folder in a clone and copying it into the
// project (internal to configrepo).

#include <string>
#include <vector>

#include "base/error.h"

namespace configrepo {

// The configuration folder inside checkout named by path (the folder itself
// or the one holding it). Refuses a path with ".." parts, a folder that is a
// symbolic link, and one whose real place lies outside the clone.
base::Expected<std::string> locate(const std::string& checkout, const std::string& path, const std::string& projectDir,
                                   const std::string& remote);

// The regular files below from, relative to it, in lexical order of names
// (folders entered; links, devices, pipes and sockets skipped, never followed).
base::Expected<std::vector<std::string>> regularFiles(const std::string& from);

// Copies the configuration folder into target: the files go into a new
// sibling folder first, which is renamed into place at the end, so a failure
// half way leaves the project as it was. Gives the files copied.
base::Expected<std::vector<std::string>> install(const std::string& checkout, const std::string& path,
                                                 const std::string& projectDir, const std::string& remote,
                                                 const std::string& target);

// Removes path and everything below it (links are removed, not followed).
void removeAll(const std::string& path);

}  // namespace configrepo
