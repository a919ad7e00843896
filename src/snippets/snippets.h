#pragma once
// Snippets: named pieces of text the Snippets menu inserts at the cursor.
// They come from two files of one format, the user's own snippets.toml and
// the project's; a project snippet replaces a user snippet of the same group
// and name.

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "profile/profile.h"
#include "projectfile/file.h"

namespace snippets {

inline const base::Error ErrExists{"snippets: project snippets already exist"};

// The group of snippets that name none.
inline constexpr std::string_view DefaultGroup = "General";

struct Snippet {
  std::string Name;                    // the menu label; required
  std::string Body;                    // the text inserted; required
  std::string Group;                   // submenu; empty means DefaultGroup
  std::vector<std::string> Languages;  // empty means every language

  // Whether the snippet is offered for language (a syntax registry name).
  bool appliesTo(std::string_view language) const;
};

// One submenu.
struct Group {
  std::string Name;
  std::vector<Snippet> Snippets;
};

// The merged snippets of both files, in load order.
class List {
 public:
  List() = default;
  explicit List(std::vector<Snippet> s) : snippets_(std::move(s)) {}

  // The snippets that apply to language, grouped by their group in order of
  // first appearance; no empty groups.
  std::vector<Group> Groups(std::string_view language) const;

 private:
  std::vector<Snippet> snippets_;
};

// The user's snippets folder: $SLUG_SNIPPET_DIR when set and not empty, else
// the profile's user folder; "" when there is none.
std::string UserDir(const profile::Profile& p);
// The snippets file, the user's and the project's: where they are and what
// they may hold.
projectfile::File File(const profile::Profile& p);
// UserDir/snippets.toml, or "" without a user folder.
std::string UserPath(const profile::Profile& p);
// projectDir/.SLUG/snippets.toml
std::string ProjectPath(const profile::Profile& p, const std::string& projectDir);
// The project's file is a regular file.
bool Exists(const profile::Profile& p, const std::string& projectDir);
// Reads the user's file, then the project's; missing files are no failure,
// but a failing file fails the whole load.
base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir);
// Writes the project's file from the flavour's template unless it exists.
// Always gives the path; the status is ErrExists (nothing written) or the
// write's failure.
std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir);

}  // namespace snippets
