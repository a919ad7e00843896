#pragma once
// The texts of the four project files the Python flavour creates in
// .zavro-python/. Each is a Go-style format text (filled with base::Sprintf by
// the component that writes the file), so a literal percent sign is doubled
// in every template but Tools, which is written unchanged.

#include <string_view>

namespace pythonlang {

// settings.toml. %q: the theme in use; %q: the autosave delay ("2s").
extern const std::string_view Settings;
// snippets.toml. %[1]s: the default group ("General"); %[2]s: the user's own
// snippets file, or the notice that there is no configuration folder.
extern const std::string_view Snippets;
// tools.toml, written as it is.
extern const std::string_view Tools;
// acp.toml. %[1]s: the project's configuration folder (".zavro-python");
// %[2]s: the user's own agents file, or the notice.
extern const std::string_view Agents;

}  // namespace pythonlang
