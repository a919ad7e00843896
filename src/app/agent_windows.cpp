// The table of agent windows and the agent status report.

#include "app/agent_windows.h"

#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "fmt/format.h"

namespace app {

// Keeps the agent windows in a map keyed by window address, and renders sessions, configured
// agents and project files as lines or lists for the rest of the editor. A table entry owns its
// session: looking one up lends a pointer into the map, good until that entry is removed, while
// taking one out moves the session to the caller. A taken session can then go to CloseLater, which
// ends it on another task. The reports and the file walk don't touch the table; they work only
// from their arguments and the disk.
agentWindow* AgentWindows::Of(const ui::Window* w) {
  auto it = table_.find(w);
  return it == table_.end() ? nullptr : &it->second;
}

// The entry is moved out before the erase, which would otherwise destroy the session with it. The
// window is used only as a key and is never dereferenced here.
std::optional<agentWindow> AgentWindows::Take(const ui::Window* w) {
  auto it = table_.find(w);
  if (it == table_.end()) return std::nullopt;
  agentWindow a = std::move(it->second);
  table_.erase(it);
  return a;
}

// The entries come in the map's key order, by window address, not in the order the windows were
// opened.
std::vector<agentWindow> AgentWindows::TakeAll() {
  std::vector<agentWindow> all;
  for (auto& [w, a] : table_) all.push_back(std::move(a));
  table_.clear();
  return all;
}

void AgentWindows::CloseLater(std::unique_ptr<acp::Session> s) {
  if (s == nullptr) return;
  // The task owns the session until it is closed.
  std::shared_ptr<acp::Session> owned(std::move(s));
  // Capturing a shared pointer keeps the lambda copyable, which a captured unique_ptr would not;
  // the running copy keeps the session alive until Close returns.
  closing_.Go([owned] { (void)owned->Close(); });
}

std::vector<agentWindow*> AgentWindows::All() {
  std::vector<agentWindow*> all;
  for (auto& [w, a] : table_) all.push_back(&a);
  return all;
}

// How many of the agent's standard-error lines the report shows.
constexpr std::size_t reportLogLines = 8;

std::vector<std::string> sessionReport(const acp::Session& s) {
  std::vector<std::string> lines{"This window — " + s.Agent().Name + ":"};
  const acp::Implementation info = s.AgentInfo();
  if (!info.Name.empty()) {
    lines.push_back("  program: " + std::string(base::TrimSpace(info.Name + " " + info.Version)));
  }
  // The order matters: an error is tested first, so a session that failed before it was ready
  // reads as stopped, not as starting.
  if (auto err = s.Err()) {
    lines.push_back("  stopped: " + err->Message());
  } else if (!s.Ready()) {
    lines.push_back("  starting…");
  } else if (s.Running()) {
    lines.push_back("  a turn is running");
  } else {
    lines.push_back("  ready");
  }
  if (const auto [used, size] = s.Usage(); size > 0) lines.push_back(fmt::format("  context: {} of {}", used, size));
  if (const std::int64_t n = s.Unknown(); n > 0) {
    lines.push_back(fmt::format("  {} updates this editor does not understand", n));
  }
  if (const std::string u = s.Unreadable(); !u.empty()) {
    lines.push_back("  the last one it could not read — " + u);
    lines.push_back("  set ZAVRO_ACP_TRACE=<file> and start the editor again to see the wire");
  }
  if (const std::vector<acp::Command> commands = s.Commands(); !commands.empty()) {
    lines.push_back("  commands — type / in the box to pick one:");
    for (const acp::Command& c : commands) {
      std::string line = "    /" + c.Name;
      if (!c.Description.empty()) line += " — " + c.Description;
      if (const std::string hint = c.Hint(); !hint.empty()) line += " <" + hint + ">";
      lines.push_back(std::move(line));
    }
  }
  if (const std::vector<std::string> log = s.Log(); !log.empty()) {
    lines.push_back("");
    lines.push_back("What it said on standard error:");
    const std::size_t from = log.size() > reportLogLines ? log.size() - reportLogLines : 0;
    for (std::size_t i = from; i < log.size(); ++i) lines.push_back("  " + log[i]);
  }
  return lines;
}

std::vector<std::string> agentsReport(const std::string& projectFile, const std::string& userFile,
                                      const base::Expected<acp::List>& agents) {
  std::vector<std::string> lines{"Agents file: " + projectFile};
  if (!userFile.empty()) lines.push_back("Your own:    " + userFile);
  lines.push_back("");
  // Must come first: the list may be reached through agents only when it holds no error.
  if (!agents) {
    lines.push_back("The agents could not be read:");
    lines.push_back("  " + agents.error().Message());
  } else if (!agents->Agents().empty()) {
    lines.push_back(fmt::format("{} configured:", agents->Agents().size()));
    for (const acp::Agent& a : agents->Agents()) {
      lines.push_back("  " + a.Name);
      lines.push_back("    " + a.CommandLine());
    }
  } else {
    lines.push_back("No agents are configured.");
    lines.push_back("Agent ▸ Create agents file writes one to start from.");
  }
  return lines;
}

namespace {

// False once the list is full.
bool walk(const std::string& root, const std::string& rel, std::size_t limit, std::vector<acp::Mention>& out) {
  auto names = base::ReadDirNames(rel.empty() ? root : base::JoinPath({root, rel}));
  if (!names) return true;  // an unreadable folder is left out
  for (const std::string& name : *names) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    const std::string path = base::JoinPath({root, r});
    // Lstat does not follow links, so a link is neither folder nor regular file here: it is left
    // out, and a link to a parent folder cannot make the walk endless.
    auto info = base::Lstat(path);
    if (!info) continue;
    if (info->IsDir) {
      // A false from a subfolder is passed up through each level, ending the whole walk, not just
      // that folder.
      if (name != ".git" && !walk(root, r, limit, out)) return false;
      continue;
    }
    if (info->IsRegular) out.push_back({r, path});
    if (out.size() >= limit) return false;
  }
  return true;
}

}  // namespace

std::vector<acp::Mention> projectMentions(const std::string& root, std::size_t limit) {
  std::vector<acp::Mention> out;
  walk(root, "", limit, out);
  return out;
}

std::size_t copiedLines(std::string_view text) {
  // Counts line breaks plus one: "a\nb" gives 2, and empty text gives 1.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace app
