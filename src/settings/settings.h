#pragma once
// The project settings file, settings.toml in the project's configuration
// folder: where it is, reading it with its defaults and checks, creating it
// from the flavour's template, and setting the theme in place while every
// other byte of the file stays as the user wrote it.

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "profile/profile.h"
#include "projectfile/file.h"
#include "settings/duration.h"

namespace settings {

inline const base::Error ErrNotFound{"settings: no project settings file"};
inline const base::Error ErrExists{"settings: project settings already exist"};

inline constexpr Duration DefaultAutosaveDelay = std::chrono::seconds(2);

struct Settings {
  std::string Theme;  // empty: no theme chosen
  bool Autosave = false;
  Duration AutosaveDelay = DefaultAutosaveDelay;
};

// The project's settings file: where it is and what it may hold.
projectfile::File File(const profile::Profile& p);
// projectDir/.SLUG/settings.toml
std::string Path(const profile::Profile& p, const std::string& projectDir);
// The file exists and is a regular file (a symbolic link is followed).
bool Exists(const profile::Profile& p, const std::string& projectDir);
// Reads the file. A missing file is ErrNotFound (": PATH" added); the caller
// then uses Settings{} as the defaults.
base::Expected<Settings> Load(const profile::Profile& p, const std::string& projectDir);
// Writes the file from the flavour's template with themeName, unless it
// exists. Always gives the path; the status is ErrExists (nothing written)
// when the file is already there, or the write's failure.
std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir,
                                            const std::string& themeName);
// Sets theme in the table editor of the settings file at path, keeping the
// rest of the file. A file that does not parse is left as it is, with its
// error ("reading PATH: ...").
base::Status SetTheme(const std::string& path, const std::string& themeName);

// The file's text with key of table set to value (exposed for tests).
std::string replaceKey(std::string_view data, std::string_view table, std::string_view key, std::string_view value);
// value as a TOML basic string.
std::string quote(std::string_view value);

}  // namespace settings
