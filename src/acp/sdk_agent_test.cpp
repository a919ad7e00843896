// Sessions with a real agent: a scripted agent written on the protocol's own
// TypeScript SDK (tests/agent). Without node, or without the SDK installed,
// these tests are skipped; under CI they fail instead.

#include <map>

#include <gtest/gtest.h>

#include "acp/session.h"
#include "acp/test_agent.h"
#include "base/file.h"
#include "base/path.h"
#include "sys/process.h"
#include "testutil/testutil.h"

namespace acp {
namespace {

using testing::textsOf;
using testing::waiter;

// Each test talks to a live agent process through the session's public methods: start brings it up
// and waits for the handshake, turn sends one prompt and waits for its end, and w is told of the
// session's updates and waits for a condition to hold. The prompt's text tells the scripted agent
// what to do.
class SDKAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto node = testing::scriptedAgentNode();
    if (!node) {
      if (base::Getenv("CI") == "true") FAIL() << "the SDK agent is needed under CI: " << node.error().Message();
      GTEST_SKIP() << node.error().Message();
    }
    nodePath = *node;
  }

  // An empty env means that the start must succeed; a test that passes variables looks at the
  // outcome itself. The helpers return void because an ASSERT macro returns from the function it
  // stands in.
  void start(Options o = {}, std::map<std::string, std::string> env = {}) {
    o.Client = {"zavro-python", "Zavro Python", ""};
    o.OnUpdate = w.Hook();
    // Without a reader the session would refuse the agent's reads; a test can still bring its own.
    // WriteTextFile and OnPermission stay unset unless given.
    if (!o.ReadTextFile) {
      o.ReadTextFile = [](const std::string& path) -> base::Expected<std::string> { return base::ReadFile(path); };
    }
    const bool wantReady = env.empty();
    auto s = Start(Agent{"Scripted", nodePath, {testing::scriptedAgent}, std::move(env), ""},
                   project.Path(), std::move(o));
    ASSERT_TRUE(s) << s.error().Message();
    session = std::move(*s);
    ASSERT_TRUE(w.Until([&] { return session->Ready() || session->Err(); }));
    if (wantReady) {
      ASSERT_FALSE(session->Err()) << session->Err()->Message();
    }
  }
  // Sends a prompt and waits for its turn to end.
  void turn(const std::string& text, std::vector<Mention> mentions = {}) {
    const std::size_t entries = session->Entries().size();
    session->PromptWith(text, {}, std::move(mentions));
    // Running is set before PromptWith returns, so its end is the turn's.
    ASSERT_TRUE(w.Until([&] { return !session->Running() && session->Entries().size() > entries; })) << text;
  }
  std::vector<std::string> notices() { return textsOf(*session, EntryNotice); }
  std::vector<std::string> replies() { return textsOf(*session, EntryAgent); }

  std::string nodePath;
  testutil::TempDir project{"acp-sdk"};
  waiter w;
  // Declared last, so destroyed first: its destructor closes the session and joins its threads
  // while w, which they report to, and project still exist.
  std::unique_ptr<Session> session;
};

TEST_F(SDKAgentTest, HandshakeAndStreamedReplies) {
  start();
  EXPECT_EQ(session->AgentInfo().Name, "scripted-agent");
  EXPECT_EQ(session->AgentInfo().Version, "2.4.0");
  turn("chunks");
  turn("thought");
  EXPECT_EQ(replies(), (std::vector<std::string>{"Hello world", "an answer"}));
  EXPECT_EQ(textsOf(*session, EntryThought), std::vector<std::string>{"thinking it over"});
  EXPECT_EQ(textsOf(*session, EntryUser), (std::vector<std::string>{"chunks", "thought"}));
  EXPECT_EQ(session->StopReason(), "end_turn");
  EXPECT_TRUE(notices().empty());
}

// The variable makes the agent list a way to log in, which Session::initialize turns into a
// failure naming the first one, although the protocol version fits.
TEST_F(SDKAgentTest, AgentThatWantsALogIn) {
  start({}, {{"SCRIPTED_AGENT_AUTH", "1"}});
  ASSERT_TRUE(session->Err());
  EXPECT_EQ(session->Err()->Message(),
            "the agent wants to be logged in first (Log in with a browser); log in with its own command and start it "
            "again");
  // The failure is recorded before its notice is added.
  ASSERT_TRUE(w.Until([&] { return !notices().empty(); }));
  EXPECT_EQ(notices(), std::vector<std::string>{session->Err()->Message()});
}

TEST_F(SDKAgentTest, PlanToolUsageAndCommands) {
  start();
  turn("plan");
  turn("tool");
  turn("usage");
  turn("commands");
  std::vector<Entry> entries = session->Entries();
  // These point into the local copy that Entries returned, so they stay good as long as that
  // vector does, whatever the session adds meanwhile.
  const Entry* plan = nullptr;
  const Entry* tool = nullptr;
  for (const Entry& e : entries) {
    if (e.Kind == EntryPlan) plan = &e;
    if (e.Kind == EntryTool) tool = &e;
  }
  ASSERT_NE(plan, nullptr);
  ASSERT_EQ(plan->Plan.size(), 2u);
  EXPECT_EQ(plan->Plan[0].Status, "completed");
  EXPECT_EQ(plan->Plan[1].Content, "write the fix");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->Speaker, "List files");
  EXPECT_EQ(tool->Status, "completed");
  EXPECT_EQ(tool->Detail, "ls -l");
  EXPECT_EQ(tool->Text, "a.py\nedited /p/b.py");
  EXPECT_EQ(session->Usage(), (std::pair<std::int64_t, std::int64_t>{1234, 200000}));
  const auto commands = session->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Name, "test");
  EXPECT_FALSE(commands[0].TakesInput());
  EXPECT_EQ(commands[1].Hint(), "what to explain");
  // Zero means that the updates of these turns could be read and were known to the transcript.
  EXPECT_EQ(session->Unknown(), 0);
}

TEST_F(SDKAgentTest, ReadsAFileByLineAndLimit) {
  const std::string path = project.Write("notes.txt", "one\r\ntwo\nthree\nfour\n");
  start();
  turn("read " + path);
  EXPECT_EQ(replies(), std::vector<std::string>{"two\nthree\n"});
}

TEST_F(SDKAgentTest, WritesBehindAPermissionQuestion) {
  // The callbacks run on the session's threads, so what they share with the test is guarded by
  // this mutex.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> writes;
  std::string answer = "allow";
  Options o;
  o.OnPermission = [&](Permission p) {
    std::scoped_lock l(mu);
    EXPECT_EQ(p.Title, "Write /p/out.txt");
    EXPECT_EQ(p.Detail, "/p/out.txt");
    ASSERT_EQ(p.Options.size(), 2u);
    // The first turn answers with the option id "allow". The second takes its id from
    // RejectOption, and the single entry in writes shows that nothing was written for it.
    if (answer == "dismiss") {
      p.Answer(p.RejectOption());
    } else {
      p.Answer(answer);
    }
  };
  o.WriteTextFile = [&](const std::string& path, const std::string& content) -> base::Status {
    std::scoped_lock l(mu);
    writes.emplace_back(path, content);
    return base::Ok();
  };
  start(std::move(o));
  turn("write /p/out.txt");
  {
    std::scoped_lock l(mu);
    answer = "dismiss";
  }
  turn("write /p/out.txt");
  EXPECT_EQ(writes, (std::vector<std::pair<std::string, std::string>>{{"/p/out.txt", "written by the agent\n"}}));
  EXPECT_EQ(replies(), (std::vector<std::string>{
                           "wrote it", R"(not written ({"outcome":"selected","optionId":"reject"}))"}));
}

// start sets no OnPermission, so askPermission cancels the question itself and the agent does not
// write.
TEST_F(SDKAgentTest, PermissionCancelledWithoutAQuestion) {
  start();
  turn("write /p/out.txt");
  EXPECT_EQ(replies(), std::vector<std::string>{R"(not written ({"outcome":"cancelled"}))"});
}

TEST_F(SDKAgentTest, CancelAndStopReasons) {
  start();
  session->PromptWith("slow");
  // Cancel does nothing when no turn runs; the first reply shows that the agent is in the middle
  // of one.
  ASSERT_TRUE(w.Until([&] { return replies() == std::vector<std::string>{"working"}; }));
  EXPECT_TRUE(session->Running());
  session->Cancel();
  ASSERT_TRUE(w.Until([&] { return !session->Running(); }));
  EXPECT_EQ(session->StopReason(), "cancelled");
  turn("max");
  // send adds its notice before turns clears the running state, so both notices are there once
  // Running is false. A cancelled turn leaves the session ready for the next.
  EXPECT_EQ(notices(), (std::vector<std::string>{"The turn ended: cancelled", "The turn ended: max_tokens"}));
  EXPECT_TRUE(session->Ready());
}

TEST_F(SDKAgentTest, MentionedFileIsEmbedded) {
  const std::string path = project.Write("a.py", "print('hi')\n");
  start();
  turn("echo look at @a.py please", {{"a.py", path}});
  ASSERT_EQ(replies().size(), 1u);
  const JSON blocks = JSON::parse(replies()[0]);
  ASSERT_EQ(blocks.size(), 3u) << blocks.dump();
  EXPECT_EQ(blocks[0]["text"], "echo look at ");
  EXPECT_EQ(blocks[1]["type"], "resource");
  // The URI is put together unescaped here, so the temporary path must hold no character that
  // PathToURI escapes.
  EXPECT_EQ(blocks[1]["resource"]["uri"], "file://" + path);
  EXPECT_EQ(blocks[1]["resource"]["mimeType"], "text/x-python");
  EXPECT_EQ(blocks[1]["resource"]["text"], "print('hi')\n");
  EXPECT_EQ(blocks[2]["text"], " please");
}

// The second prompt finds a turn running and is queued. Running stays true from one turn to the
// next, because turns clears it only when the queue is empty or the session is no longer ready.
TEST_F(SDKAgentTest, APromptWaitsBehindARunningTurn) {
  start();
  session->PromptWith("wait 300");
  session->PromptWith("chunks");
  EXPECT_TRUE(session->Running());
  ASSERT_TRUE(w.Until([&] { return replies().size() == 2 && !session->Running(); }));
  EXPECT_EQ(replies(), (std::vector<std::string>{"waited 300", "Hello world"}));
  EXPECT_TRUE(notices().empty());
}

TEST_F(SDKAgentTest, AgentExitsMidTurn) {
  start();
  session->PromptWith("exit");
  ASSERT_TRUE(w.Until([&] { return session->Err().has_value() && !session->Running(); }));
  EXPECT_EQ(session->Err()->Message(), "the agent stopped (exit status 3)");
  EXPECT_EQ(replies(), std::vector<std::string>{"bye"});
  ASSERT_TRUE(w.Until([&] { return !notices().empty(); }));
  // A prompt after the stop gets no turn: PromptWith adds a notice with the stored failure before
  // it returns.
  session->PromptWith("chunks");
  EXPECT_EQ(notices(), (std::vector<std::string>{"The agent stopped.",
                                                 "The agent is not running: the agent stopped (exit status 3)"}));
}

// An agent that sends a line the client cannot read in a turn is stopped,
// and the transcript says why at once, on the line after "The agent
// stopped.".
TEST_F(SDKAgentTest, AGarbledLineStopsTheAgentAndSaysWhy) {
  struct tc {
    std::string kind;
    std::string why;
  };
  const tc cases[] = {
      {"json",
       "jsonrpc: unreadable message: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: 'h'"},
      {"deep", "jsonrpc: unreadable message: nested more than 1000 levels deep"},
      {"long", "acp: message too large: over 67108864 bytes with no newline"},
  };
  // Each case needs an agent of its own, as a garbled line ends the session it came in.
  for (const tc& c : cases) {
    start();
    session->PromptWith("garble " + c.kind);
    ASSERT_TRUE(w.Until([&] { return !notices().empty() && !session->Running(); })) << c.kind;
    // One notice, not two: send finds the connection gone and waits for the reader, whose notice
    // holds both lines.
    EXPECT_EQ(notices(), std::vector<std::string>{"The agent stopped.\n" + c.why}) << c.kind;
    ASSERT_TRUE(session->Err()) << c.kind;
    EXPECT_EQ(session->Err()->Message(), c.why) << c.kind;
    EXPECT_TRUE(session->Close()) << c.kind;
  }
}

}  // namespace
}  // namespace acp
