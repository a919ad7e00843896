#pragma once
// The agents: the configured agents the Agent menu offers, the agent
// windows started from them (each a session shown by an agent view), the
// questions their agents ask before some tool calls and the file service
// that reads and writes the project's files for them. This helper starts
// an agent and wires its view, gives Esc in an agent window its meaning,
// closes one agent window or all of them (which ends their sessions),
// withdraws an agent's questions, shows the questions one at a time and
// serves the agents' file requests on the loop. It reaches the rest of the
// application only through an AgentsHost.
//
// The sessions' tasks only queue questions and file requests and wake the
// loop; everything else runs on the main loop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acp/agents.h"
#include "acp/session.h"
#include "app/agent_files.h"
#include "app/agent_windows.h"
#include "app/host.h"
#include "app/permissions.h"
#include "buffer/buffer.h"
#include "profile/profile.h"
#include "tty/event.h"
#include "ui/menu.h"

namespace app {

// What the agents need of the application beyond every helper's share.
class AgentsHost : public virtual Host {
 public:
  // The folder agents start in and are confined to: the working directory
  // ("." when it cannot be had).
  virtual std::string ProjectDirectory() const = 0;
  // The top of the modal stack, or null.
  virtual const ui::Dialog* TopDialog() const = 0;
  // Takes dialog off the modal stack wherever it is in it and runs its
  // close action with r; false when it is not on the stack.
  virtual bool CloseModal(const ui::Dialog* dialog, ui::Result r) = 0;
  // The editor's clipboard: its text, and a new text for it (which the
  // terminal's clipboard gets as well).
  virtual std::string ClipboardText() const = 0;
  virtual void SetClipboard(const std::string& text) = 0;
  // The buffer of the editing window open for a file's key (pathKey), or
  // null.
  virtual buffer::Buffer* OpenBuffer(const std::string& key) = 0;
  // An agent has changed that buffer: it counts as an edit like the user's.
  virtual void BufferEdited(const std::string& key) = 0;
};

class Agents {
 public:
  Agents(AgentsHost& host, const profile::Profile& profile) : host_(host), profile_(profile) {}
  Agents(const Agents&) = delete;
  Agents& operator=(const Agents&) = delete;
  // Ends every session still going.
  ~Agents() { CloseAll(); }

  // --- the Agent menu ---
  // An item per configured agent, which opens an agent window on it; one
  // that cannot be chosen when the agents file has an error or names none.
  std::vector<ui::MenuItem> Items();
  // An agent window with the configured agent called name, on top; the
  // message box that says why when there is none or it cannot start.
  void New(const std::string& name);
  // Cancels the turn of the agent window on top, withdrawing its questions.
  void CancelTurn();
  // Whether the agent window on top has a turn running.
  bool TurnRunning();
  // Whether the project has an agents file.
  bool HasFile() const;
  // The status report (the agents file and its agents, then the session of
  // the agent window on top), and its dialog.
  std::string Report();
  void Status();

  // --- the agent windows ---
  // The entry of the window on top when it is an agent window, else null.
  agentWindow* Active();
  bool Holds(const ui::Window* w);
  // Esc in the agent window on top: it drops the view's selection or closes
  // its picker first; only otherwise does it cancel the turn, whose
  // questions then go too. Whether the view used the key.
  bool Escape(const tty::KeyEvent& ev);
  // Hands text to the input box of the agent window on top; false when
  // there is none.
  bool Paste(const std::string& text);
  // What a view copies goes to the clipboard, with a message that counts
  // its lines.
  void Copy(const std::string& text);
  // Takes the window off the desktop and ends its session on a task.
  void Close(ui::Window* w);
  // Ends every session and waits for all of them (for the exit); the
  // windows stay on the desktop.
  void CloseAll();

  // --- the loop's pass ---
  // Each window takes its view's title when that has changed; closing
  // tasks that are done are joined.
  void RefreshTitles();
  // Shows the next question waiting when none is on screen.
  void AskNextQuestion();
  // Answers the file request waiting for the loop, if any.
  void ServeFiles();
  // Whether an agent's question is the top dialog. An agent may ask faster
  // than anyone can answer, so the keys the shortcut table names for that
  // moment still act then and a flood of questions can be stopped.
  bool QuestionOnTop() const;
  // Closes the window of the agent whose question is on top (its questions
  // all answered "cancelled"); nothing when none is.
  void CloseAsker();

  // --- sessions, for whoever starts one ---
  // A session with the agent, started in the project, whose callbacks know
  // it by a number of its own; not on the desktop yet.
  base::Expected<agentWindow> Start(const acp::Agent& agent);
  // The session's callbacks for the agent window numbered id.
  acp::Options SessionOptions(std::uint64_t id, const std::string& name, const std::shared_ptr<agentLink>& link);
  std::uint64_t NewID() { return windows_.NewID(); }
  // Takes an agent window already on the desktop into the table.
  void Add(agentWindow a) { windows_.Add(std::move(a)); }
  // How many questions wait behind the one on screen.
  std::size_t WaitingQuestions() const { return questions_.Waiting(); }

 private:
  base::Expected<acp::List> load() const;
  // The configured agent called name, or the message box that says why
  // there is none.
  std::optional<acp::Agent> configured(const std::string& name);
  void end(agentWindow& a);
  void withdrawQuestions(std::uint64_t agent);

  AgentsHost& host_;
  const profile::Profile& profile_;
  AgentWindows windows_;
  // The questions waiting and the one on screen with its dialog.
  PermissionQueue questions_{[this] { host_.Wake(); }};
  AgentFiles files_{[this] { host_.Wake(); }};
};

}  // namespace app
