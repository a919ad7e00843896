#pragma once
// The agent windows: each is a conversation with one configured agent, an
// agent session shown by an agent view inside a desktop window. This table
// tells agent windows apart from the others, numbers them for the
// permission queue and the file service (which must know which agent asks),
// and keeps the link through which the file service adds a notice to the
// transcript of the agent it refused.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acp/agents.h"
#include "acp/prompt.h"
#include "acp/session.h"
#include "agentview/view.h"
#include "base/tasks.h"
#include "ui/desktop.h"
#include "ui/widget.h"

namespace app {

// The session of an agent window as its tasks' callbacks reach it: set once
// the session has started, cleared before it is closed.
class agentLink {
 public:
  void Set(acp::Session* s) {
    std::scoped_lock l(mu_);
    session_ = s;
  }
  // Adds an editor's notice to the conversation, when the session is there.
  void Notice(std::string_view text) {
    std::scoped_lock l(mu_);
    if (session_ != nullptr) session_->Notice(text);
  }

 private:
  std::mutex mu_;  // guards session_
  acp::Session* session_ = nullptr;
};

struct agentWindow {
  ui::Window* window = nullptr;
  std::uint64_t id = 0;  // numbers the agent in the queue and file service
  std::shared_ptr<agentLink> link;
  std::unique_ptr<acp::Session> session;
  agentview::View* view = nullptr;  // the window's content
};

class AgentWindows {
 public:
  // A number for the next agent window, never given twice.
  std::uint64_t NewID() { return ++lastID_; }
  void Add(agentWindow a) {
    const ui::Window* w = a.window;
    table_[w] = std::move(a);
  }
  // The window's entry, or null when it is not an agent window.
  agentWindow* Of(const ui::Window* w);
  // Removes the window's entry and gives it back.
  std::optional<agentWindow> Take(const ui::Window* w);
  // Removes every entry.
  std::vector<agentWindow> TakeAll();
  std::vector<agentWindow*> All();

  // Closes a session on a task of its own: an agent that ignores the polite
  // signal is waited out there, not on the loop. Its callbacks may still
  // run until then, so whatever they reach must outlive WaitClosed.
  void CloseLater(std::unique_ptr<acp::Session> s);
  // Joins the closing tasks that are done.
  void Reap() { closing_.Reap(); }
  // Joins every closing task; later closes run on the caller.
  void WaitClosed() { closing_.Wait(); }

 private:
  std::map<const ui::Window*, agentWindow> table_;
  std::uint64_t lastID_ = 0;
  base::TaskGroup closing_;
};

// The report's lines about one agent window's session.
std::vector<std::string> sessionReport(const acp::Session& s);
// The report's lines about the configured agents: the files and the agents
// (or why they could not be read).
std::vector<std::string> agentsReport(const std::string& projectFile, const std::string& userFile,
                                      const base::Expected<acp::List>& agents);
// The most files an agent window offers after "@".
inline constexpr std::size_t projectFileLimit = 5000;
// The regular files under root, depth first and in name order, ".git" left
// out, at most limit of them: each named relative to root.
std::vector<acp::Mention> projectMentions(const std::string& root, std::size_t limit = projectFileLimit);
// How many lines copyFromAgent reports for text.
std::size_t copiedLines(std::string_view text);

}  // namespace app
