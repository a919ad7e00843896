#pragma once
// Which file a path names. Every place that must agree on that (the key of a
// window, the language server's and the watcher's tables, the agents'
// confinement and the URIs they are sent, the file a save replaces, the
// folder a configuration is copied from) asks here, so that a path reached
// through links is one file for all of them.

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Links followed before a path counts as a loop, as many as the kernel
// follows.
inline constexpr int maxLinkSteps = 40;

// The final target of path, which need not exist yet: the path made
// absolute against the working directory, every symbolic link in it
// followed (a link's relative target read from the link's folder), and each
// ".." taken from the folder actually reached, as the kernel does. From the
// first part that does not exist on, the rest is appended as it is written
// (cleaned), so a link to a file not created yet gives that file. Fails only
// when more than maxLinkSteps links are met (ELOOP, naming path) or the
// working directory or a link cannot be read.
Expected<std::string> FinalPath(std::string_view path);
// FinalPath where it succeeds, else the cleaned absolute path, else path as
// it is: for keys and names, which must always be had.
std::string ResolvePath(std::string_view path);
// Whether path is folder or lies below it, both final paths: the check that
// keeps a file inside a folder once the links have been followed.
bool IsWithin(std::string_view path, std::string_view folder);

}  // namespace base
