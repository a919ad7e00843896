// The agents helper: the Agent menu's agents and commands, the agent
// windows' life, the permission questions on screen, and the loop's half
// of the agents' file service.

#include "app/agents.h"

#include "app/dialogs.h"
#include "base/text.h"

namespace app {

base::Expected<acp::List> Agents::load() const { return acp::Load(profile_, host_.ProjectDirectory()); }

std::vector<ui::MenuItem> Agents::Items() {
  const auto off = [](std::string label) {
    ui::MenuItem it;
    it.Label = std::move(label);
    it.Enabled = [] { return false; };
    return it;
  };
  auto list = load();
  if (!list) return {off("(the agents file has an error)")};
  if (list->Agents().empty()) return {off("(no agents configured)")};
  std::vector<ui::MenuItem> items;
  for (const acp::Agent& ag : list->Agents()) {
    ui::MenuItem it;
    it.Label = ag.Name;
    it.Action = [this, name = ag.Name] { New(name); };
    items.push_back(std::move(it));
  }
  return items;
}

agentWindow* Agents::Active() { return windows_.Of(host_.TopWindow()); }

bool Agents::Holds(const ui::Window* w) { return windows_.Of(w) != nullptr; }

bool Agents::TurnRunning() {
  const agentWindow* a = Active();
  return a != nullptr && a->session->Running();
}

void Agents::CancelTurn() {
  agentWindow* a = Active();
  if (a == nullptr) return;
  withdrawQuestions(a->id);
  a->view->CancelTurn();
}

bool Agents::HasFile() const { return acp::Exists(profile_, host_.ProjectDirectory()); }

std::string Agents::Report() {
  std::vector<std::string> lines =
      agentsReport(acp::ProjectPath(profile_, host_.ProjectDirectory()), acp::UserPath(profile_), load());
  if (const agentWindow* a = Active()) {
    lines.push_back("");
    for (std::string& l : sessionReport(*a->session)) lines.push_back(std::move(l));
  }
  return base::JoinLines(lines);
}

// A message box whose long lines wrap, so that a path and the key after it
// both show; a report longer than the screen (the agent's own words on
// standard error come last) scrolls.
void Agents::Status() { host_.PushModal(NewLongMessageDialog("Agent status", Report(), host_.ScreenRect()), nullptr); }

void Agents::Copy(const std::string& text) {
  host_.SetClipboard(text);
  host_.Message("Copied " + base::Plural(static_cast<std::int64_t>(copiedLines(text)), "line"));
}

std::optional<acp::Agent> Agents::configured(const std::string& name) {
  auto list = load();
  if (!list) {
    host_.ShowMessage("Agents", list.error().Message());
    return std::nullopt;
  }
  std::optional<acp::Agent> agent = list->ByName(name);
  if (!agent) {
    host_.ShowMessage("Agents", "No agent called " + base::Quote(name) +
                                    " is configured.\n\nAgent ▸ Agent status lists the ones that are.");
  }
  return agent;
}

base::Expected<agentWindow> Agents::Start(const acp::Agent& agent) {
  agentWindow a;
  a.id = windows_.NewID();
  a.link = std::make_shared<agentLink>();
  auto s = acp::Start(agent, host_.ProjectDirectory(), SessionOptions(a.id, agent.Name, a.link));
  if (!s) return base::Fail(s.error());
  a.session = std::move(*s);
  a.link->Set(a.session.get());
  return a;
}

void Agents::New(const std::string& name) {
  std::optional<acp::Agent> agent = configured(name);
  if (!agent) return;
  auto a = Start(*agent);
  if (!a) {
    host_.ShowMessage("Agents", a.error().Message());
    return;
  }
  std::unique_ptr<agentview::View> view = agentview::NewView(*a->session);
  view->OnCopy = [this](const std::string& text) { Copy(text); };
  view->OnPaste = [this] { return host_.ClipboardText(); };
  view->Files = [this] { return projectMentions(host_.ProjectDirectory()); };
  a->view = view.get();
  std::string title = view->Title();
  std::unique_ptr<ui::Window> w = ui::NewWindow(std::move(title), std::move(view));
  ui::Window* win = w.get();
  win->OnClose = [this, win] {
    Close(win);
    return true;
  };
  host_.AddWindow(std::move(w));
  a->window = win;
  windows_.Add(std::move(*a));
}

void Agents::RefreshTitles() {
  windows_.Reap();
  for (agentWindow* a : windows_.All()) {
    if (std::string t = a->view->Title(); t != a->window->Title()) a->window->SetTitle(std::move(t));
  }
}

bool Agents::Escape(const tty::KeyEvent& ev) {
  agentWindow* a = Active();
  if (a == nullptr) return false;
  const bool cancels = a->view->Anchor() == agentview::noSelection && a->view->Choices().empty() && a->session->Running();
  const bool used = a->window->HandleKey(ev);
  if (used && cancels) withdrawQuestions(a->id);
  return used;
}

bool Agents::Paste(const std::string& text) {
  agentWindow* a = Active();
  if (a == nullptr) return false;
  a->view->Paste(text);
  return true;
}

acp::Options Agents::SessionOptions(std::uint64_t id, const std::string& name, const std::shared_ptr<agentLink>& link) {
  acp::Options o;
  o.Client = {profile_.Slug, profile_.Name, ""};
  o.OnUpdate = [this] { host_.Wake(); };
  o.OnPermission = [this, id, name](acp::Permission p) { questions_.Add({id, name, std::move(p)}); };
  o.ReadTextFile = [this, id, link](const std::string& path) {
    auto text = files_.Read(id, path);
    if (!text && refusedForAgent(text.error())) link->Notice("Refused to read — " + text.error().Message());
    return text;
  };
  o.WriteTextFile = [this, id, link](const std::string& path, const std::string& content) {
    auto st = files_.Write(id, path, content);
    if (!st && refusedForAgent(st.error())) link->Notice("Refused to write — " + st.error().Message());
    return st;
  };
  return o;
}

// --- closing ---

void Agents::end(agentWindow& a) {
  // The session's requests waiting for this loop are failed first, and any
  // it makes later fail at once: Close waits for the session's reader,
  // which may be waiting for them. The close itself goes on a task, so an
  // agent slow to stop never holds the loop.
  withdrawQuestions(a.id);
  questions_.Forget(a.id);
  files_.Forget(a.id);
  if (a.link) a.link->Set(nullptr);
  windows_.CloseLater(std::move(a.session));
}

void Agents::Close(ui::Window* w) {
  std::optional<agentWindow> a = windows_.Take(w);
  if (!a) return;
  end(*a);
  host_.RemoveWindow(w);
}

void Agents::CloseAll() {
  // All of them stop at once, and all have stopped when this returns: their
  // callbacks reach into the application.
  for (agentWindow& a : windows_.TakeAll()) end(a);
  windows_.WaitClosed();
  questions_.DropAll();
}

// --- permission questions ---

void Agents::AskNextQuestion() {
  const question* q = questions_.Take();
  if (q == nullptr) return;
  if (q->permission.Options.empty()) {
    q->permission.Cancel();
    questions_.Done();
    return;
  }
  auto chosen = std::make_shared<std::string>();
  auto d = permissionDialog(*q, chosen, host_.ScreenRect());
  questions_.Show(d.get());
  host_.PushModal(std::move(d), [this, chosen](ui::Result) {
    if (const question* shown = questions_.Showing()) answerPermission(shown->permission, *chosen);
    questions_.Done();
  });
}

void Agents::withdrawQuestions(std::uint64_t agent) {
  const ui::Dialog* shownOn = questions_.ShownOn();
  if (!questions_.Drop(agent) || shownOn == nullptr) return;
  // The agent's question on screen goes too, answered "cancelled" before
  // its dialog's close action runs.
  const question* q = questions_.Showing();
  if (q == nullptr) return;
  q->permission.Cancel();
  host_.CloseModal(shownOn, ui::ResultCancel);
}

bool Agents::QuestionOnTop() const {
  return questions_.Showing() != nullptr && questions_.ShownOn() != nullptr &&
         questions_.ShownOn() == host_.TopDialog();
}

void Agents::CloseAsker() {
  if (!QuestionOnTop()) return;
  const std::uint64_t id = questions_.Showing()->agent;
  for (agentWindow* a : windows_.All()) {
    if (a->id == id) {
      Close(a->window);
      return;
    }
  }
}

// --- files ---

void Agents::ServeFiles() {
  // The service's keys are final paths already, as the windows' are.
  files_.Serve([this](const std::string& key) { return host_.OpenView(key); });
}

}  // namespace app
