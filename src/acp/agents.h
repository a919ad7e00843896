#pragma once
// The agents files, acp.toml: one in the user's configuration folder for
// every project and one in the project's configuration folder. Loading reads
// both, checks them strictly (a key the file does not define is refused) and
// merges them, a project agent taking the place of the user's agent of the
// same name. Nothing is cached between calls.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "profile/profile.h"
#include "projectfile/file.h"

namespace acp {

inline const base::Error ErrExists{"acp: project agents already exist"};

// One [[agent]] table.
struct Agent {
  std::string Name;
  std::string Command;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Env;
  std::string Cwd;

  // The command and its arguments joined by blanks, trimmed.
  std::string CommandLine() const;
};

class List {
 public:
  List() = default;
  explicit List(std::vector<Agent> agents) : agents_(std::move(agents)) {}

  const std::vector<Agent>& Agents() const { return agents_; }
  // The first agent called exactly name, or nothing.
  std::optional<Agent> ByName(const std::string& name) const;

 private:
  std::vector<Agent> agents_;
};

// The agents file, the user's and the project's: where they are and what
// they may hold.
projectfile::File AgentsFile(const profile::Profile& p);
// The user's file (empty when the profile has no user folder) and the
// project's.
std::string UserPath(const profile::Profile& p);
std::string ProjectPath(const profile::Profile& p, const std::string& projectDir);
// True when the project's file exists and is a regular file.
bool Exists(const profile::Profile& p, const std::string& projectDir);
// Both files merged; on any fault the error and no agents at all.
base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir);
// Writes the flavour's agents template unless the file exists. Always gives
// the path; the status is ErrExists (nothing written) or the write's failure.
std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir);

}  // namespace acp
