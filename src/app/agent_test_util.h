#pragma once
// What the agent tests share: an App whose working directory is the
// project folder, and agent windows over sessions with a scripted far end
// (the agent's side of the protocol, written by the test).

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>

#include "acp/test_agent.h"
#include "app/test_util.h"
#include "base/file.h"
#include "base/final_path.h"

namespace app::testing {

using acp::JSON;

// An agent window over a session with a scripted far end.
struct agentFake {
  std::unique_ptr<acp::testing::fakeAgent> agent;
  ui::Window* window = nullptr;
  acp::Session* session = nullptr;
  agentview::View* view = nullptr;
};

// Makes one in fakes over a session with the agents helper's options, puts
// its window where add says and takes it into the helper's table; the far
// end has yet to answer the handshake.
inline agentFake& openFake(std::deque<agentFake>& fakes, Agents& helper, const std::string& name,
                           const std::string& project,
                           const std::function<ui::Window*(std::unique_ptr<ui::Window>)>& add) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto stream = jsonrpc::FdStream::New(sv[0], sv[0]);
  EXPECT_TRUE(stream);
  agentFake& f = fakes.emplace_back();
  f.agent = std::make_unique<acp::testing::fakeAgent>(sv[1]);
  const std::uint64_t id = helper.NewID();
  auto link = std::make_shared<agentLink>();
  std::unique_ptr<acp::Session> s =
      acp::NewSession(*stream, acp::Agent{name, "bot", {}, {}, ""}, project, helper.SessionOptions(id, name, link));
  link->Set(s.get());
  f.session = s.get();
  std::unique_ptr<agentview::View> v = agentview::NewView(*s);
  f.view = v.get();
  f.window = add(ui::NewWindow(name, std::move(v)));
  helper.Add(agentWindow{f.window, id, link, std::move(s), f.view});
  return f;
}

// The agent asks to run a tool call with these options, without waiting.
inline void askPermission(agentFake& f, int id, const std::string& title, const JSON& options) {
  f.agent->Send({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "session/request_permission"},
                 {"params",
                  {{"sessionId", "s1"},
                   {"toolCall", {{"toolCallId", "c" + std::to_string(id)}, {"title", title}}},
                   {"options", options}}}});
}
// The editor's next message to the agent, running pump (which passes the
// loop until its predicate holds) meanwhile; null if none came.
inline JSON nextReply(agentFake& f, const std::function<bool(const std::function<bool()>&)>& pump) {
  JSON reply;
  pump([&] {
    reply = f.agent->Recv(1);
    return !reply.is_null();
  });
  return reply;
}
// Allow, reject once and reject always.
inline JSON options3() {
  return JSON::array({{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                      {{"optionId", "no"}, {"name", "Reject"}, {"kind", "reject_once"}},
                      {{"optionId", "never"}, {"name", "Reject always"}, {"kind", "reject_always"}}});
}

class AgentTest : public EditorTest {
 protected:
  using fake = agentFake;

  void SetUp() override {
    EditorTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir = buf;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    project = *base::FinalPath(dir);
  }
  void TearDown() override {
    a.reset();  // closes the sessions first
    agents.clear();
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
    EditorTest::TearDown();
  }

  // An agent window on top, its session ready.
  fake& OpenAgent(const std::string& name) {
    fake& f = openFake(agents, AppPeer::AgentsOf(*a), name, project, [this](std::unique_ptr<ui::Window> w) {
      w->SetBounds({0, 1, 60, 15});
      return a->Desktop().Add(std::move(w));
    });
    f.agent->Handshake();
    EXPECT_TRUE(Pump([&] { return f.session->Ready(); }));
    return f;
  }

  // Runs passes of the loop until pred holds (false after a long while).
  bool Pump(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(acp::testing::patienceMs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Frame();
      usleep(1000);
    }
    return true;
  }

  // Sends the agent's request and runs the loop until the editor answers.
  JSON Ask(fake& f, int id, std::string_view method, JSON params) {
    params["sessionId"] = "s1";
    f.agent->Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return Reply(f);
  }
  // The agent asks to run a tool call with these options, without waiting.
  static void AskPermission(fake& f, int id, const std::string& title, const JSON& options) {
    askPermission(f, id, title, options);
  }
  // The editor's next reply to the agent, running the loop meanwhile.
  JSON Reply(fake& f) {
    return nextReply(f, [this](const std::function<bool()>& pred) { return Pump(pred); });
  }

  static JSON Options3() { return options3(); }

  std::string oldDir;
  std::string project;  // canonical
  std::deque<fake> agents;
};

}  // namespace app::testing
