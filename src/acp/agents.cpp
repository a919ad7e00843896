/*
 * Reads the agent definitions of the user and the project and merges them into one list. For each
 * file, Load decodes the records into agents, checks them, and only then merges them into the
 * result, so a file with a fault adds nothing. AgentsFile describes the file and its permitted
 * keys, and the path, existence, loading and creation functions all go through it.
 */
#include "acp/agents.h"

#include <optional>

#include <toml++/toml.h>

#include "base/text.h"
#include "projectfile/file.h"
#include "projectfile/toml.h"

namespace acp {

namespace {

base::Expected<std::vector<Agent>> decode(const projectfile::Document& doc) {
  std::vector<Agent> agents;
  const auto each = [&](const toml::table& t, const std::string& at) -> base::Status {
    // The agent is added before its fields are read. That is harmless on failure, because decode
    // then returns the error and drops the whole list.
    Agent& a = agents.emplace_back();
    // All four reads run, in this order, before any result is looked at; the first failure in the
    // list is the one reported.
    for (auto st : {projectfile::ReadString(t, "name", at + "name", a.Name),
                    projectfile::ReadString(t, "command", at + "command", a.Command),
                    projectfile::ReadStringList(t, "args", at + "args", a.Args),
                    projectfile::ReadString(t, "cwd", at + "cwd", a.Cwd)}) {
      if (!st) return st;
    }
    // The env table is optional, and an agent without one keeps an empty Env.
    if (const toml::node* env = t.get("env")) {
      const toml::table* et = env->as_table();
      if (et == nullptr) return base::Fail(projectfile::TypeError(*env, at + "env", "a table of strings"));
      for (const auto& [k, v] : *et) {
        const auto* s = v.as_string();
        // Numbers and booleans are refused rather than converted: DEBUG = 1 is an error, DEBUG =
        // "1" is accepted.
        if (s == nullptr) {
          return base::Fail(projectfile::TypeError(v, at + "env." + projectfile::KeyPart(k.str()), "a string"));
        }
        a.Env[std::string(k.str())] = s->get();
      }
    }
    return base::Ok();
  };
  if (auto read = projectfile::ReadRecords(doc.Table, doc.Path, "agent", each); !read) {
    return base::Fail(read.error());
  }
  return agents;
}

// Every text of the agent that the program is started with is whole.
base::Status noNUL(const Agent& a) {
  // Program arguments and environment entries reach the system as NUL-terminated strings, so a NUL
  // inside one would cut it short.
  if (auto st = projectfile::NoNUL(a.Command, "agent.command"); !st) return st;
  for (const std::string& arg : a.Args) {
    if (auto st = projectfile::NoNUL(arg, "agent.args"); !st) return st;
  }
  for (const auto& [k, v] : a.Env) {
    const std::string name = "agent.env." + projectfile::KeyPart(k);
    if (auto st = projectfile::NoNUL(k, name); !st) return st;
    if (auto st = projectfile::NoNUL(v, name); !st) return st;
  }
  return projectfile::NoNUL(a.Cwd, "agent.cwd");
}

base::Status check(const std::vector<Agent>& agents, const std::string& path) {
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const Agent& a = agents[i];
    // An agent without a name can only be pointed out by its position, counted from 1.
    if (a.Name.empty()) return base::Fail(base::Errorf("reading {}: agent {} has no name", path, i + 1));
    if (a.Command.empty()) {
      return base::Fail(base::Errorf("reading {}: agent {} has no command", path, base::Quote(a.Name)));
    }
    if (auto st = noNUL(a); !st) return base::Fail(base::Wrap(st.error(), "reading {}", path));
  }
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // Looks only at earlier agents, so each pair is compared once. A repeated name is an error
    // within one file, while across files it means replacement.
    for (std::size_t j = 0; j < i; ++j) {
      if (agents[j].Name == agents[i].Name) {
        return base::Fail(base::Errorf("reading {}: two agents are called {}", path, base::Quote(agents[i].Name)));
      }
    }
  }
  return base::Ok();
}

}  // namespace

projectfile::File AgentsFile(const profile::Profile& p) {
  // A misspelt key would start the agent with other arguments, another
  // environment or in another folder than meant: the file holds these keys
  // and no others.
  return projectfile::File(
      p, {"acp.toml", p.UserDir(), ErrExists,
          std::vector<projectfile::Key>{{"agent", {{"name"}, {"command"}, {"args"}, {"env"}, {"cwd"}}}}});
}

// Joins with single spaces and adds no quoting, so the arguments "a b" and "c" come out as a b c
// and their boundaries are lost.
std::string Agent::CommandLine() const {
  std::string line = Command;
  for (const std::string& a : Args) {
    line += ' ';
    line += a;
  }
  return std::string(base::TrimSpace(line));
}

// Returns a copy, which stays valid after the list is gone.
std::optional<Agent> List::ByName(const std::string& name) const {
  for (const Agent& a : agents_) {
    if (a.Name == name) return a;
  }
  return std::nullopt;
}

std::string UserPath(const profile::Profile& p) { return AgentsFile(p).UserPath(); }

std::string ProjectPath(const profile::Profile& p, const std::string& projectDir) {
  return AgentsFile(p).Path(projectDir);
}

bool Exists(const profile::Profile& p, const std::string& projectDir) { return AgentsFile(p).Exists(projectDir); }

base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir) {
  // Each file's names are distinct (check), so the merged ones are too: an
  // agent either takes the place of the one of its name or is added.
  std::vector<Agent> merged;
  auto st = AgentsFile(p).Load(projectDir, [&](const projectfile::Document& doc) -> base::Status {
    auto agents = decode(doc);
    if (!agents) return base::Fail(agents.error());
    if (auto checked = check(*agents, doc.Path); !checked) return checked;
    // Equality of names alone decides that an agent replaces another; no fields are combined from
    // the two.
    projectfile::Merge(merged, std::move(*agents), [](const Agent& a, const Agent& b) { return a.Name == b.Name; });
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return List(std::move(merged));
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir) {
  const projectfile::File file = AgentsFile(p);
  // The order of the arguments matches the template's numbers: the project folder is %[1]s and the
  // user's file %[2]s.
  return file.Create(projectDir, base::Sprintf(p.Templates.Agents, {p.ProjectDir(), file.UserPathShown()}));
}

}  // namespace acp
