#pragma once
// The project's tools file, tools.toml in its configuration folder: shell
// commands the editor offers as menu items, grouped by menu, with {{label}}
// placeholders whose values the user gives before a run and which are filled
// in shell-quoted.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "profile/profile.h"
#include "projectfile/file.h"

namespace tools {

inline const base::Error ErrExists{"tools: project tools already exist"};

// Where a tool's output goes: one of the known outputs, or "" for popup.
using Output = std::string;
inline constexpr std::string_view OutputPopup = "popup";        // a dialog that fills while the command runs
inline constexpr std::string_view OutputTerminal = "terminal";  // a terminal window
inline constexpr std::string_view OutputEditor = "editor";      // a new editing window once it has finished

// One value the command asks for.
struct Placeholder {
  std::string Label;
  bool Raw = false;  // the label ended in "...": the value goes in unquoted
};

struct Tool {
  std::string Name;     // menu label, hot key between tildes ("~T~est")
  std::string Command;  // shell command line, possibly with placeholders
  tools::Output Output;
  std::string Menu;     // the menu listing the tool (the default one once loaded)

  // Output, or popup when it is empty.
  tools::Output Where() const;
  // The distinct labels in order of first appearance (none when the command
  // does not parse).
  std::vector<Placeholder> Placeholders() const;
  // The command with every placeholder replaced by its label's value (the
  // empty text when values has none), shell-quoted unless raw.
  std::string Fill(const std::map<std::string, std::string>& values) const;
};

class List {
 public:
  List() = default;
  List(std::vector<Tool> t, std::string menu) : tools_(std::move(t)), defaultMenu_(std::move(menu)) {}

  // The tools whose Menu is exactly menu, in file order.
  std::vector<Tool> In(std::string_view menu) const;
  // The default menu first, then every other menu in order of first
  // appearance.
  std::vector<std::string> MenuNames() const;

 private:
  std::vector<Tool> tools_;
  std::string defaultMenu_;
};

// The project's tools file: where it is and what it may hold.
projectfile::File File(const profile::Profile& p);
// projectDir/.SLUG/tools.toml
std::string Path(const profile::Profile& p, const std::string& projectDir);
bool Exists(const profile::Profile& p, const std::string& projectDir);
// Reads and checks the file; a missing file is an empty list. On failure the
// error; no partly checked list is ever given out.
base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir);
// Writes the flavour's tools template unless the file exists. Always gives the
// path; the status is ErrExists (nothing written) or the write's failure.
std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir);
// The profile's tools menu title without its tildes ("Python").
std::string DefaultMenuName(const profile::Profile& p);
// text as one word for /bin/sh: in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view text);

}  // namespace tools
