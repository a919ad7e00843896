#pragma once
// Lexical path helpers (in the manner of a path/filepath library) and the
// environment's directories.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The shortest equivalent path: repeated and trailing separators removed,
// "." parts dropped, ".." parts resolved lexically; "" becomes ".".
std::string CleanPath(std::string_view path);
// The parts joined with "/" and cleaned; empty parts are skipped; all empty
// gives "".
std::string JoinPath(std::initializer_list<std::string_view> parts);
// All but the last element, cleaned ("." when there is no directory).
std::string DirName(std::string_view path);
// The last element ("." for "", "/" for "/").
std::string BaseName(std::string_view path);
// The extension of the last element, from its last "." ("" when none).
std::string Extension(std::string_view path);
bool IsAbsPath(std::string_view path);
// The absolute, cleaned form of path (relative to the working directory).
Expected<std::string> AbsPath(std::string_view path);
// A relative path that joined to base gives target (both made absolute
// first); fails when none exists.
Expected<std::string> RelPath(std::string_view base, std::string_view target);
Expected<std::string> WorkingDir();

// The variable's value, or nullopt when unset.
std::optional<std::string> LookupEnv(const char* name);
// The variable's value, or "" when unset.
std::string Getenv(const char* name);
// The user's home directory ($HOME, else the password database), or "".
std::string HomeDir();
// The XDG configuration home ($XDG_CONFIG_HOME when absolute, else
// $HOME/.config), or "" when neither is known.
std::string UserConfigDir();
// The folders for what a program keeps between its runs that is not
// configuration, in the order a program that needs one tries them: the
// XDG state home ($XDG_STATE_HOME when absolute), then the home folder's
// .local/state (when the home is known); each once, none when neither is
// known.
std::vector<std::string> UserStateDirs();
// Where temporary files go: $TMPDIR, else /tmp.
std::string TempDir();

}  // namespace base
