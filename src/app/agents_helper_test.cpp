// The agents helper on its own, through a host that keeps a desktop, a
// modal stack, a clipboard and open buffers, and records what it was asked
// to show; the agents are scripted far ends of real sessions.

#include "app/agents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "app/agent_test_util.h"
#include "base/file.h"
#include "base/path.h"
#include "pythonlang/profile.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using acp::JSON;

class recordingHost final : public AgentsHost {
 public:
  // A dialog is kept with its close action, because CloseModal has to run the action of the very
  // dialog it takes off, wherever in the stack that is.
  struct pushed {
    std::unique_ptr<ui::Dialog> dialog;
    std::function<void(ui::Result)> onClose;
  };

  ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override {
    w->SetBounds({0, 1, 60, 15});
    return desktop.Add(std::move(w));
  }
  // Ownership goes back to the caller. Agents::Close drops the result, so the window and the view
  // in it are destroyed there, after the session has been handed over for closing.
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) override { return desktop.Remove(w); }
  ui::Window* TopWindow() const override { return desktop.Active(); }
  void PushModal(std::unique_ptr<ui::Dialog> d, std::function<void(ui::Result)> onClose) override {
    modals.push_back({std::move(d), std::move(onClose)});
  }
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  void ShowMessage(const std::string& title, const std::string& text) override {
    boxes.push_back(title + ": " + text);
  }
  void Message(const std::string& text) override { messages.push_back(text); }
  void Wake() override { ++wakes; }
  std::string ProjectDirectory() const override { return project; }
  // The back of the deque is the top of the stack. QuestionOnTop compares this pointer with the
  // dialog of the question being shown.
  const ui::Dialog* TopDialog() const override { return modals.empty() ? nullptr : modals.back().dialog.get(); }
  bool CloseModal(const ui::Dialog* dialog, ui::Result r) override {
    for (auto it = modals.begin(); it != modals.end(); ++it) {
      if (it->dialog.get() != dialog) continue;
      // The entry is moved out and erased before its action runs, so the action already finds the
      // dialog gone from the stack and may change modals itself. The local copy keeps the dialog
      // alive until the action has returned, and returning straight away avoids using the erased
      // iterator.
      pushed m = std::move(*it);
      modals.erase(it);
      if (m.onClose) m.onClose(r);
      return true;
    }
    return false;
  }
  std::string ClipboardText() const override { return clipboard; }
  void SetClipboard(const std::string& text) override { clipboard = text; }
  buffer::Buffer* OpenBuffer(const std::string& key) override {
    // The pointer stays good while other buffers are added, since a map does not move its
    // elements.
    auto it = buffers.find(key);
    return it == buffers.end() ? nullptr : &it->second;
  }
  void BufferEdited(const std::string& key) override { edited.push_back(key); }

  ui::Desktop desktop;
  std::deque<pushed> modals;
  std::string project;
  std::string clipboard;
  std::map<std::string, buffer::Buffer> buffers;
  std::vector<std::string> boxes, messages, edited;
  // Atomic because the sessions' tasks call Wake from their own threads, while the other members
  // are touched by the test's thread.
  std::atomic<int> wakes{0};
};

// Every test gets a temporary folder that is both the host's project and the working directory,
// and a helper wired to the recording host. No loop runs by itself: questions, file requests and
// titles move on only while Pump is going.
class AgentsHelperTest : public ::testing::Test {
 protected:
  using fake = testing::agentFake;

  void SetUp() override {
    char tmpl[] = "/tmp/zavro-agents-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Links in the path are resolved first, because the file service's keys are final paths; a
    // test that builds a key as project plus "/a.py" would otherwise miss where the temporary
    // folder is reached through a link.
    host.project = *base::RealPath(tmpl);
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir = buf;
    // The file service keeps agents inside the working directory.
    ASSERT_EQ(chdir(host.project.c_str()), 0);
    // The configuration folder is moved into the temporary project too, so an agents file of
    // whoever runs the tests does not change the results.
    home = std::make_unique<testutil::EnvGuard>("XDG_CONFIG_HOME", host.project + "/home");
  }
  void TearDown() override {
    agents.reset();  // closes the sessions first
    fakes.clear();
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
    std::system(("rm -rf '" + host.project + "'").c_str());
  }
  // Replaces the project's agents file. The helper loads the file anew on each call, so the next
  // Items or New sees the change without a new helper.
  void AgentsFile(const std::string& text) {
    ASSERT_EQ(std::system(("mkdir -p '" + host.project + "/.zavro-python'").c_str()), 0);
    std::ofstream(host.project + "/.zavro-python/acp.toml") << text;
  }

  // An agent window on top, over a session with a scripted far end, as
  // the helper's own agent windows are made.
  fake& Open(const std::string& name) {
    fake& f = testing::openFake(fakes, *agents, name, host.project,
                                [this](std::unique_ptr<ui::Window> w) { return host.AddWindow(std::move(w)); });
    f.agent->Handshake();
    EXPECT_TRUE(Pump([&] { return f.session->Ready(); }));
    return f;
  }
  // Runs the helper's share of the loop's passes until pred holds (false
  // after a long while).
  bool Pump(const std::function<bool()>& pred) {
    return testutil::Eventually(
        [&] {
          // The passes come before pred so that it sees their effect: a question queued by a
          // session reaches host.modals only through AskNextQuestion, and a file request is
          // answered only by ServeFiles.
          agents->RefreshTitles();
          agents->AskNextQuestion();
          agents->ServeFiles();
          return pred();
        },
        std::chrono::milliseconds(acp::testing::patienceMs));
  }
  static void Ask(fake& f, int id, const std::string& title) {
    testing::askPermission(f, id, title, testing::options3());
  }
  // The editor's next message to the agent, running the passes meanwhile.
  JSON Reply(fake& f) {
    return testing::nextReply(f, [this](const std::function<bool()>& pred) { return Pump(pred); });
  }
  // The answer is nested twice: for {"result": {"outcome": {"outcome": "cancelled"}}} this gives
  // {"outcome": "cancelled"}.
  static JSON Outcome(const JSON& reply) { return reply["result"]["outcome"]; }

  std::string oldDir;
  std::unique_ptr<testutil::EnvGuard> home;
  recordingHost host;
  profile::Profile profile = pythonlang::Profile();
  // Declared after host and profile, since the helper keeps references to both and uses the host
  // while closing.
  std::unique_ptr<Agents> agents = std::make_unique<Agents>(host, profile);
  // A deque, so that the reference Open returns for one agent stays valid when a second is added
  // at the end.
  std::deque<fake> fakes;
};

TEST_F(AgentsHelperTest, TheMenusAgentsFollowTheFileAndAnUnknownOneIsExplained) {
  struct row {
    std::string file;  // empty: none
    std::vector<std::string> labels;
    bool enabled;
  };
  const std::vector<row> rows{
      {"", {"(no agents configured)"}, false},
      {"[[agent]]\nname = 'Bot'\ncommand = 'bot'\n[[agent]]\nname = 'Other'\ncommand = 'o'\n", {"Bot", "Other"}, true},
      {"[[agent]\n", {"(the agents file has an error)"}, false},
  };
  // The rows share one project and no row removes the file, so the row without one has to come
  // first.
  for (const row& r : rows) {
    if (!r.file.empty()) AgentsFile(r.file);
    // HasFile asks only whether the file is there, so it is true for the broken file as well.
    EXPECT_EQ(agents->HasFile(), !r.file.empty()) << r.file;
    std::vector<std::string> labels;
    for (const ui::MenuItem& it : agents->Items()) {
      labels.push_back(it.Label);
      // An item without an Enabled function counts as enabled. Agents' items carry just an action,
      // and the explaining ones just an Enabled that says false.
      EXPECT_EQ(!it.Enabled || it.Enabled(), r.enabled) << it.Label;
      EXPECT_EQ(it.Action != nullptr, r.enabled) << it.Label;
    }
    EXPECT_EQ(labels, r.labels) << r.file;
  }
  AgentsFile("[[agent]]\nname = 'Bot'\ncommand = 'no-such-agent-program'\n");
  // The two calls fail at different steps: "Nobody" is not found in the list, while "Bot" is found
  // but its program cannot be started. Each leaves one message box and no window.
  agents->New("Nobody");
  agents->New("Bot");
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].find("Agents: No agent called \"Nobody\" is configured."), 0u) << host.boxes[0];
  EXPECT_EQ(host.boxes[1].find("Agents: "), 0u);
  EXPECT_TRUE(host.desktop.Windows().empty());
  EXPECT_EQ(agents->Active(), nullptr);
}

TEST_F(AgentsHelperTest, CopyAndPasteGoThroughTheHostsClipboard) {
  fake& f = Open("Bot");
  EXPECT_EQ(agents->Active()->window, f.window);
  agents->Copy("one\ntwo");
  EXPECT_EQ(host.clipboard, "one\ntwo");
  EXPECT_EQ(host.messages, std::vector<std::string>{"Copied 2 lines"});
  EXPECT_TRUE(agents->Paste("typed"));
  EXPECT_EQ(f.view->Input(), "typed");
  // Another window on top: no agent window takes the paste.
  host.AddWindow(ui::NewWindow("other", std::make_unique<ui::Label>("")));
  EXPECT_EQ(agents->Active(), nullptr);
  EXPECT_FALSE(agents->Paste("nowhere"));
  EXPECT_EQ(f.view->Input(), "typed");
}

// Questions come one at a time; cancelling the turn of the asking agent
// answers its question on screen and its waiting ones "cancelled" and
// leaves the other agent's; closing the asker on a question closes its
// agent's window.
TEST_F(AgentsHelperTest, QuestionsAreShownInTurnAndGoWithTheirAgent) {
  fake& one = Open("One");
  fake& two = Open("Two");
  // Opening Two put its window on top, and CancelTurn acts on the top window's agent, so One has
  // to be brought forward first.
  host.desktop.Focus(one.window);
  one.session->PromptWith("hello");
  one.agent->Expect("session/prompt");
  ASSERT_TRUE(Pump([&] { return agents->TurnRunning(); }));
  Ask(one, 1, "first");
  ASSERT_TRUE(Pump([&] { return host.modals.size() == 1; }));
  EXPECT_EQ(host.modals.back().dialog->Title(), "Agent — One");
  Ask(one, 2, "second");
  Ask(two, 3, "third");
  // "first" stays on screen, so "second" and "third" wait behind it, which makes 2.
  ASSERT_TRUE(Pump([&] { return agents->WaitingQuestions() == 2; }));
  EXPECT_EQ(host.modals.size(), 1u);
  agents->CancelTurn();
  // Both questions answered "cancelled", then the turn's cancel.
  std::set<int> cancelled;
  // One is owed three messages: the answers to requests 1 and 2 and the cancel notice. The loop
  // takes them in whatever order they come and gathers the ids in a set.
  for (int i = 0; i < 3; ++i) {
    const JSON m = Reply(one);
    ASSERT_FALSE(m.is_null());
    if (m.value("method", "") == "session/cancel") continue;
    EXPECT_EQ(Outcome(m), JSON({{"outcome", "cancelled"}})) << m.dump();
    cancelled.insert(m["id"].get<int>());
  }
  EXPECT_EQ(cancelled, (std::set<int>{1, 2}));
  // Withdrawing One's question ended its turn on screen, so the next pass shows "third", leaving
  // one dialog and nothing waiting.
  ASSERT_TRUE(Pump([&] { return host.modals.size() == 1 && agents->WaitingQuestions() == 0; }));
  EXPECT_EQ(host.modals.back().dialog->Title(), "Agent — Two");
  EXPECT_TRUE(agents->QuestionOnTop());
  // The asker is found by the id in its question, not by focus: One's window is in front, yet
  // Two's is closed. It all happens within the call, so no passes are needed before the checks.
  agents->CloseAsker();
  EXPECT_TRUE(host.modals.empty());
  EXPECT_FALSE(agents->Holds(two.window));
  EXPECT_EQ(host.desktop.Windows().size(), 1u);
  EXPECT_FALSE(agents->QuestionOnTop());
  // With no question on top this does nothing, and One's window stays.
  agents->CloseAsker();
  EXPECT_EQ(host.desktop.Windows().size(), 1u);
}

TEST_F(AgentsHelperTest, AWriteToAnOpenFileGoesToItsBufferAsAnEdit) {
  const std::string key = host.project + "/a.py";
  // The disk and the buffer start with different texts, so the checks below can tell which of them
  // the write reached.
  std::ofstream(key) << "on disk\n";
  buffer::Buffer& b = host.buffers.emplace(key, buffer::New()).first->second;
  b.SetText("in the buffer\n");
  fake& f = Open("Bot");
  f.agent->Send({{"jsonrpc", "2.0"},
                 {"id", 9},
                 {"method", "fs/write_text_file"},
                 {"params", {{"sessionId", "s1"}, {"path", "a.py"}, {"content", "agent's\n"}}}});
  const JSON reply = Reply(f);
  EXPECT_EQ(reply["result"], JSON::object()) << reply.dump();
  EXPECT_EQ(b.Text(), "agent's\n");
  EXPECT_EQ(host.edited, std::vector<std::string>{key});
  std::ifstream in(key);
  std::string disk;
  std::getline(in, disk);
  EXPECT_EQ(disk, "on disk");
}

}  // namespace
}  // namespace app
