#pragma once
// A File is one kind of file in a project's configuration folder (settings,
// tools, snippets, agents), with the user's copy of it where the kind has
// one: where the two are, whether the project's exists, reading both, and
// creating the project's from its template. Every kind reads the same way;
// what a kind holds, which keys it may hold, and how its tables become
// records stays with the kind.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "base/error.h"
#include "profile/profile.h"

namespace projectfile {

// A key a file may hold, with the keys it may hold in turn when it is a
// table or an array of tables. A key without keys of its own is not looked
// into: a plain value, or a table of free entries (an agent's env).
struct Key {
  Key(std::string name, std::vector<Key> keys = {}) : Name(std::move(name)), Keys(std::move(keys)) {}

  std::string Name;
  std::vector<Key> Keys;
};

// What is particular to one kind of file.
struct Kind {
  std::string Name;     // the file's name in either folder ("tools.toml")
  std::string UserDir;  // the folder of the user's file; empty: there is none
  base::Error Exists;   // the sentinel of Create when the project's file is there
  // The keys of the document's top level, for a kind whose file may hold
  // no others: any other key, at any depth, is refused. Without them, keys
  // and tables the kind's records lack are passed over, so a file that also
  // serves a newer version or another program still reads.
  std::optional<std::vector<Key>> Only = std::nullopt;
};

// One file read: its path and its document.
struct Document {
  std::string Path;
  toml::table Table;
};

// Written where a template names the user's file and there is no user folder.
inline constexpr std::string_view NoUserDir = "(no configuration directory on this system)";

class File {
 public:
  File(const profile::Profile& p, Kind kind);

  // projectDir/.SLUG/NAME
  std::string Path(const std::string& projectDir) const;
  // .SLUG/NAME: the project's file as the user is shown it.
  std::string Relative() const;
  // UserDir/NAME, or "" without a user file.
  std::string UserPath() const;
  // UserPath, or NoUserDir when there is none: for the templates.
  std::string UserPathShown() const;
  // The project's file exists and is a regular file (a link is followed).
  bool Exists(const std::string& projectDir) const;
  // Reads the user's file, then the project's: each of them that exists is
  // parsed, checked against the kind's Only keys when it has them, and
  // handed to each. The first fault ends the reading: "reading PATH: CAUSE",
  // for the first other key in document order "reading PATH: KEY is not a
  // key this file has", or what each gives.
  using DocumentFunc = std::function<base::Status(const Document& doc)>;
  base::Status Load(const std::string& projectDir, const DocumentFunc& each) const;
  // Writes text as the project's file unless it exists. Always gives the
  // path; the status is the kind's Exists sentinel with ": PATH" (nothing
  // written) or the write's failure.
  std::pair<std::string, base::Status> Create(const std::string& projectDir, std::string_view text) const;

 private:
  std::string configDir_;  // ".SLUG"
  Kind kind_;
};

// A key part as a dotted key writes it: bare when it holds only ASCII
// letters, digits, "_" and "-", else in double quotes with escapes ("" for
// the empty key).
std::string KeyPart(std::string_view part);

// Adds each record of from to into: a record the same as one already there
// (by same) takes that one's place, any other is appended. The merge of a
// user's file with the project's.
template <class Record, class Same>
void Merge(std::vector<Record>& into, std::vector<Record> from, Same same) {
  for (Record& r : from) {
    auto at = std::find_if(into.begin(), into.end(), [&](const Record& old) { return same(old, r); });
    if (at != into.end()) {
      *at = std::move(r);
    } else {
      into.push_back(std::move(r));
    }
  }
}

}  // namespace projectfile
