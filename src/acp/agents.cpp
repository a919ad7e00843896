#include "acp/agents.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <toml++/toml.h>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "projectfile/projectfile.h"
#include "projectfile/toml.h"

namespace acp {

namespace {

constexpr const char* fileName = "acp.toml";
constexpr const char* noUserDir = "(no configuration directory on this system)";

// A key part as the TOML reader prints it in a dotted key.
std::string keyPart(std::string_view part) {
  if (part.empty()) return "\"\"";
  for (const char c : part) {
    const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    if (!bare) return base::Quote(part);
  }
  return std::string(part);
}

// The first key in document order that the record does not have.
struct strayKey {
  std::string name;
  std::tuple<std::uint32_t, std::uint32_t> at{UINT32_MAX, UINT32_MAX};

  void consider(std::string name_, const toml::key& k) {
    const auto pos = std::make_tuple(k.source().begin.line, k.source().begin.column);
    if (pos < at) {
      at = pos;
      name = std::move(name_);
    }
  }
};

bool knownAgentKey(std::string_view k) {
  return k == "name" || k == "command" || k == "args" || k == "env" || k == "cwd";
}

base::Expected<std::vector<Agent>> decode(std::string_view data, const std::string& path) {
  auto doc = projectfile::ParseTOML(data);
  if (!doc) return base::Fail(base::Wrap(doc.error(), "reading {}", path));
  strayKey stray;
  for (const auto& [k, v] : *doc) {
    if (k.str() != "agent") stray.consider(keyPart(k.str()), k);
  }
  std::vector<Agent> agents;
  const auto each = [&](const toml::table& t, const std::string& at) -> base::Status {
    for (const auto& [k, v] : t) {
      if (!knownAgentKey(k.str())) stray.consider("agent." + keyPart(k.str()), k);
    }
    Agent& a = agents.emplace_back();
    for (auto st : {projectfile::ReadString(t, "name", at + "name", a.Name),
                    projectfile::ReadString(t, "command", at + "command", a.Command),
                    projectfile::ReadStringList(t, "args", at + "args", a.Args),
                    projectfile::ReadString(t, "cwd", at + "cwd", a.Cwd)}) {
      if (!st) return st;
    }
    if (const toml::node* env = t.get("env")) {
      const toml::table* et = env->as_table();
      if (et == nullptr) return base::Fail(projectfile::TypeError(*env, at + "env", "a table of strings"));
      for (const auto& [k, v] : *et) {
        const auto* s = v.as_string();
        if (s == nullptr) return base::Fail(projectfile::TypeError(v, at + "env." + keyPart(k.str()), "a string"));
        a.Env[std::string(k.str())] = s->get();
      }
    }
    return base::Ok();
  };
  if (auto read = projectfile::ReadRecords(*doc, path, "agent", each); !read) return base::Fail(read.error());
  if (!stray.name.empty()) {
    return base::Fail(base::Errorf("reading {}: {} is not a key this file has", path, stray.name));
  }
  return agents;
}

// Every text of the agent that the program is started with is whole.
base::Status noNUL(const Agent& a) {
  if (auto st = projectfile::NoNUL(a.Command, "agent.command"); !st) return st;
  for (const std::string& arg : a.Args) {
    if (auto st = projectfile::NoNUL(arg, "agent.args"); !st) return st;
  }
  for (const auto& [k, v] : a.Env) {
    const std::string name = "agent.env." + keyPart(k);
    if (auto st = projectfile::NoNUL(k, name); !st) return st;
    if (auto st = projectfile::NoNUL(v, name); !st) return st;
  }
  return projectfile::NoNUL(a.Cwd, "agent.cwd");
}

base::Status check(const std::vector<Agent>& agents, const std::string& path) {
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const Agent& a = agents[i];
    if (a.Name.empty()) return base::Fail(base::Errorf("reading {}: agent {} has no name", path, i + 1));
    if (a.Command.empty()) {
      return base::Fail(base::Errorf("reading {}: agent {} has no command", path, base::Quote(a.Name)));
    }
    if (auto st = noNUL(a); !st) return base::Fail(base::Wrap(st.error(), "reading {}", path));
  }
  for (std::size_t i = 0; i < agents.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (agents[j].Name == agents[i].Name) {
        return base::Fail(base::Errorf("reading {}: two agents are called {}", path, base::Quote(agents[i].Name)));
      }
    }
  }
  return base::Ok();
}

base::Expected<std::vector<Agent>> loadFile(const std::string& path) {
  auto data = projectfile::Read(path);
  if (!data) return base::Fail(data.error());
  auto agents = decode(*data, path);
  if (!agents) return base::Fail(agents.error());
  if (auto st = check(*agents, path); !st) return base::Fail(st.error());
  return agents;
}

// Each file's names are distinct (check), so the merged ones are too: an
// agent either takes the place of the one of its name or is added.
void merge(std::vector<Agent>& into, std::vector<Agent> from) {
  for (Agent& a : from) {
    auto same = std::find_if(into.begin(), into.end(), [&](const Agent& b) { return b.Name == a.Name; });
    if (same != into.end()) {
      *same = std::move(a);
    } else {
      into.push_back(std::move(a));
    }
  }
}

}  // namespace

std::string Agent::CommandLine() const {
  std::string line = Command;
  for (const std::string& a : Args) {
    line += ' ';
    line += a;
  }
  return std::string(base::TrimSpace(line));
}

std::optional<Agent> List::ByName(const std::string& name) const {
  for (const Agent& a : agents_) {
    if (a.Name == name) return a;
  }
  return std::nullopt;
}

std::string UserPath(const profile::Profile& p) {
  const std::string dir = p.UserDir();
  if (dir.empty()) return std::string();
  return base::JoinPath({dir, fileName});
}

std::string ProjectPath(const profile::Profile& p, const std::string& projectDir) {
  return base::JoinPath({projectDir, p.ProjectDir(), fileName});
}

bool Exists(const profile::Profile& p, const std::string& projectDir) {
  auto fi = base::Stat(ProjectPath(p, projectDir));
  return fi && fi->IsRegular;
}

base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir) {
  std::vector<Agent> merged;
  for (const std::string& path : {UserPath(p), ProjectPath(p, projectDir)}) {
    if (path.empty()) continue;
    auto agents = loadFile(path);
    if (!agents) return base::Fail(agents.error());
    merge(merged, std::move(*agents));
  }
  return List(std::move(merged));
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir) {
  std::string path = ProjectPath(p, projectDir);
  if (Exists(p, projectDir)) return {path, base::Fail(base::Annotate(ErrExists, "{}", path))};
  std::string user = UserPath(p);
  if (user.empty()) user = noUserDir;
  const std::string text = base::Sprintf(p.Templates.Agents, {p.ProjectDir(), user});
  base::Status st = projectfile::Write(path, text);
  return {std::move(path), std::move(st)};
}

}  // namespace acp
