// The App's side of the agents: the Agent menu and its commands, the agent
// windows' closing, the permission questions on screen, and the loop's half
// of the agents' file service.

#include <algorithm>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/path.h"
#include "base/text.h"

namespace app {

std::string App::projectDirectory() const {
  auto wd = base::WorkingDir();
  return wd ? *wd : std::string(".");
}

base::Expected<acp::List> App::loadAgents() const { return acp::Load(profile_, projectDirectory()); }

agentWindow* App::activeAgent() { return agents_.Of(desktop_->Active()); }

bool App::isAgentWindow(const ui::Window* w) { return agents_.Of(w) != nullptr; }

bool App::agentTurnRunning() {
  const agentWindow* a = activeAgent();
  return a != nullptr && a->session->Running();
}

void App::CancelAgentTurn() {
  agentWindow* a = activeAgent();
  if (a == nullptr) return;
  withdrawQuestions(a->id);
  a->view->CancelTurn();
}

bool App::hasNoAgentsFile() const { return !acp::Exists(profile_, projectDirectory()); }

void App::CreateAgentsFile() {
  createProjectFile(
      "Agents", [this](const std::string& dir) { return acp::Create(profile_, dir); }, acp::ErrExists);
}

std::string App::agentReport() {
  std::vector<std::string> lines =
      agentsReport(acp::ProjectPath(profile_, projectDirectory()), acp::UserPath(profile_), loadAgents());
  if (const agentWindow* a = activeAgent()) {
    lines.push_back("");
    for (std::string& l : sessionReport(*a->session)) lines.push_back(std::move(l));
  }
  return base::JoinLines(lines);
}

// The report can be longer than the screen (the agent's own words on
// standard error come last): it scrolls.
void App::AgentStatus() {
  pushModal(NewOutputDialog("Agent status", base::Split(agentReport(), '\n'), screenRect()).first, nullptr);
}

void App::copyFromAgent(const std::string& text) {
  clipboard_.SetText(text);
  screen_.SetClipboard(text);
  Message("Copied " + base::Plural(static_cast<std::int64_t>(copiedLines(text)), "line"));
}

// The configured agent called name, or the message box that says why there
// is none.
std::optional<acp::Agent> App::configuredAgent(const std::string& name) {
  auto list = loadAgents();
  if (!list) {
    ShowMessage("Agents", list.error().Message());
    return std::nullopt;
  }
  std::optional<acp::Agent> agent = list->ByName(name);
  if (!agent) {
    ShowMessage("Agents", "No agent called " + base::Quote(name) +
                              " is configured.\n\nAgent ▸ Agent status lists the ones that are.");
  }
  return agent;
}

// A session with the agent, started in the project, whose callbacks know
// it by a number of its own.
base::Expected<agentWindow> App::startAgent(const acp::Agent& agent) {
  agentWindow a;
  a.id = agents_.NewID();
  a.link = std::make_shared<agentLink>();
  auto s = acp::Start(agent, projectDirectory(), agentOptions(a.id, agent.Name, a.link));
  if (!s) return base::Fail(s.error());
  a.session = std::move(*s);
  a.link->Set(a.session.get());
  return a;
}

void App::NewAgent(const std::string& name) {
  std::optional<acp::Agent> agent = configuredAgent(name);
  if (!agent) return;
  auto a = startAgent(*agent);
  if (!a) {
    ShowMessage("Agents", a.error().Message());
    return;
  }
  std::unique_ptr<agentview::View> view = agentview::NewView(*a->session);
  view->OnCopy = [this](const std::string& text) { copyFromAgent(text); };
  view->OnPaste = [this] { return clipboard_.Text(); };
  view->Files = [this] { return projectMentions(projectDirectory()); };
  a->view = view.get();
  std::string title = view->Title();
  std::unique_ptr<ui::Window> w = ui::NewWindow(std::move(title), std::move(view));
  ui::Window* win = w.get();
  win->OnClose = [this, win] {
    closeAgent(win);
    return true;
  };
  placeWindow(std::move(w));
  a->window = win;
  agents_.Add(std::move(*a));
}

void App::refreshAgentTitles() {
  agents_.Reap();
  for (agentWindow* a : agents_.All()) {
    if (std::string t = a->view->Title(); t != a->window->Title()) a->window->SetTitle(std::move(t));
  }
}

bool App::agentEscape(agentWindow& a, const tty::KeyEvent& ev) {
  // Esc drops the view's selection or closes its picker first; only
  // otherwise does it cancel the turn, whose questions then go too.
  const bool cancels = a.view->Anchor() == agentview::noSelection && a.view->Choices().empty() && a.session->Running();
  const bool used = desktop_->HandleKey(ev);
  if (used && cancels) withdrawQuestions(a.id);
  return used;
}

bool App::pasteIntoAgent(const std::string& text) {
  agentWindow* a = activeAgent();
  if (a == nullptr) return false;
  a->view->Paste(text);
  return true;
}

// The session's callbacks for the agent window numbered id.
acp::Options App::agentOptions(std::uint64_t id, const std::string& name, const std::shared_ptr<agentLink>& link) {
  acp::Options o;
  o.Client = {profile_.Slug, profile_.Name, ""};
  o.OnUpdate = [this] { wake(); };
  o.OnPermission = [this, id, name](acp::Permission p) { permissions_.Add({id, name, std::move(p)}); };
  o.ReadTextFile = [this, id, link](const std::string& path) {
    auto text = agentFiles_.Read(id, path);
    if (!text && refusedForAgent(text.error())) link->Notice("Refused to read — " + text.error().Message());
    return text;
  };
  o.WriteTextFile = [this, id, link](const std::string& path, const std::string& content) {
    auto st = agentFiles_.Write(id, path, content);
    if (!st && refusedForAgent(st.error())) link->Notice("Refused to write — " + st.error().Message());
    return st;
  };
  return o;
}

// --- closing ---

void App::endAgent(agentWindow& a) {
  // The session's requests waiting for this loop are failed first, and any
  // it makes later fail at once: Close waits for the session's reader,
  // which may be waiting for them. The close itself goes on a task, so an
  // agent slow to stop never holds the loop.
  withdrawQuestions(a.id);
  permissions_.Forget(a.id);
  agentFiles_.Forget(a.id);
  if (a.link) a.link->Set(nullptr);
  agents_.CloseLater(std::move(a.session));
}

void App::closeAgent(ui::Window* w) {
  std::optional<agentWindow> a = agents_.Take(w);
  if (!a) return;
  endAgent(*a);
  desktop_->Remove(w);
  code_.HidePopup();
}

void App::closeAgents() {
  // All of them stop at once, and all have stopped when this returns: their
  // callbacks reach into the App.
  for (agentWindow& a : agents_.TakeAll()) endAgent(a);
  agents_.WaitClosed();
  permissions_.DropAll();
}

// --- permission questions ---

void App::askNextPermission() {
  const question* q = permissions_.Take();
  if (q == nullptr) return;
  if (q->permission.Options.empty()) {
    q->permission.Cancel();
    permissions_.Done();
    return;
  }
  auto chosen = std::make_shared<std::string>();
  auto d = permissionDialog(*q, chosen, screenRect());
  permissions_.Show(d.get());
  pushModal(std::move(d), [this, chosen](ui::Result) {
    if (const question* shown = permissions_.Showing()) answerPermission(shown->permission, *chosen);
    permissions_.Done();
  });
}

void App::withdrawQuestions(std::uint64_t agent) {
  const ui::Dialog* shownOn = permissions_.ShownOn();
  if (!permissions_.Drop(agent) || shownOn == nullptr) return;
  // The agent's question on screen goes too, answered "cancelled".
  auto it = std::find_if(modals_.begin(), modals_.end(), [shownOn](const modal& m) { return m.dialog.get() == shownOn; });
  if (it == modals_.end()) return;
  permissions_.Showing()->permission.Cancel();
  modal m = std::move(*it);
  modals_.erase(it);
  if (m.onClose) m.onClose(ui::ResultCancel);
}

// An agent may ask faster than anyone can answer: while its question is on
// top, Ctrl-W closes its window (its questions all answered "cancelled")
// and Alt-X ends the program as ever, so a flood of questions can be
// stopped.
bool App::questionKey(const tty::KeyEvent& ev) {
  const question* q = permissions_.Showing();
  if (q == nullptr || permissions_.ShownOn() == nullptr || permissions_.ShownOn() != TopDialog()) return false;
  if (ev.Code == tty::Key::CtrlW) {
    const std::uint64_t id = q->agent;
    for (agentWindow* a : agents_.All()) {
      if (a->id == id) {
        closeAgent(a->window);
        break;
      }
    }
    return true;
  }
  if (ev.Code == tty::Key::Rune && ev.Has(tty::ModAlt) && (ev.Ch == U'x' || ev.Ch == U'X')) {
    Quit();
    return true;
  }
  return false;
}

// --- files ---

void App::serveAgentFiles() {
  // The service's keys are canonical paths already, as windowFor's are.
  const std::optional<std::string> changed = agentFiles_.Serve([this](const std::string& key) -> buffer::Buffer* {
    const ui::Window* w = windowFor(key);
    return w == nullptr ? nullptr : &editorViewOf(w)->Buffer();
  });
  // An agent's write is an edit like the user's: the window shows it
  // modified, and autosave and the language server hear of it.
  if (!changed) return;
  if (ui::Window* w = windowFor(*changed)) viewChanged(w, editorViewOf(w));
}

}  // namespace app
