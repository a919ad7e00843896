// Sessions with agents scripted in /bin/sh over real pipes: handshake
// failures, framing faults, agents that die, the trace file.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "acp/session.h"
#include "acp/test_agent.h"
#include "acp/trace.h"
#include "base/file.h"
#include "base/text.h"
#include "testutil/testutil.h"

namespace acp {
namespace {

using testing::textsOf;
using testing::waiter;

struct shAgent {
  waiter w;
  std::unique_ptr<Session> session;

  // The handshake's bound is for a hung agent only: reading a line of the
  // framing's limit through a pipe takes a while on a busy machine.
  explicit shAgent(const std::string& script, std::chrono::milliseconds handshake = std::chrono::seconds(100)) {
    Options o;
    o.Client = {"zavro-python", "Zavro Python", ""};
    o.OnUpdate = w.Hook();
    o.Handshake = handshake;
    auto s = Start(Agent{"Shell", "/bin/sh", {"-c", script}, {}, ""}, "/", std::move(o));
    EXPECT_TRUE(s) << s.error().Message();
    if (s) session = std::move(*s);
  }
  std::string failure() {
    EXPECT_TRUE(w.Until([&] { return session->Err().has_value(); }));
    auto e = session->Err();
    return e ? e->Message() : "";
  }
};

// Answers the initialize request (id 1) with the given result, then reads on.
std::string answerInit(std::string_view result) {
  return "read l; echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + std::string(result) + "}'; exec cat >/dev/null";
}

// An agent whose message cannot be read is stopped at once, its session
// still open.
TEST(ShellAgent, AGarbledMessageStopsTheAgent) {
  testutil::TempDir dir;
  const std::string pidFile = dir.Path() + "/pid";
  shAgent a("echo $$ > '" + pidFile + "'; echo 'hello there'; exec sleep 1000");
  ASSERT_TRUE(a.session);
  EXPECT_TRUE(a.failure().starts_with("jsonrpc: unreadable message: "));
  auto pid = base::ReadFile(pidFile);
  ASSERT_TRUE(pid);
  const pid_t agent = std::stoi(*pid);
  EXPECT_TRUE(a.w.Until([&] { return ::kill(agent, 0) != 0 && errno == ESRCH; })) << "pid " << agent;
}

TEST(ShellAgent, Failures) {
  struct tc {
    std::string_view name;
    std::string script;
    std::string want;
    std::vector<std::string> notices;
  };
  const std::string notJSON =
      "jsonrpc: unreadable message: parse error at line 1, column 1: syntax error while parsing value - invalid "
      "literal; last read: 'h'";
  const std::string tooLong = "acp: message too large: over 67108864 bytes with no newline";
  const std::string logIn =
      "the agent wants to be logged in first (API key); log in with its own command and start it again";
  const std::string version2 = "the agent speaks protocol version 2; this editor speaks 1";
  // One update nested 100 000 levels deep, in arrays and in objects: the
  // reader would overflow its stack on a value built from it.
  testutil::TempDir deep;
  const std::string update = R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":)"
                             R"({"sessionUpdate":"agent_message_chunk","content":)";
  const std::string arrays = update + std::string(100000, '[') + std::string(100000, ']') + "}}}\n";
  std::string objects = update;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100000, '}') + "}}}\n";
  const std::string tooDeep = "jsonrpc: unreadable message: nested more than 1000 levels deep";
  const std::string batch = "jsonrpc: unreadable message: cannot decode array into a message";
  // A garbled message stops the agent, and why follows on the next line.
  const std::string stopped = "The agent stopped.\n";
  const auto sends = [](const std::string& file) { return "cat '" + file + "'; exec cat >/dev/null"; };
  const std::string sendsLong = "head -c 67108865 /dev/zero | tr '\\0' x; exec cat >/dev/null";
  const tc cases[] = {
      {"an update nested too deep in arrays", sends(deep.Write("arrays", arrays)), tooDeep, {stopped + tooDeep}},
      {"an update nested too deep in objects", sends(deep.Write("objects", objects)), tooDeep, {stopped + tooDeep}},
      {"exits at once", "exit 7", "the agent stopped (exit status 7)", {"The agent stopped."}},
      {"closes its output", "exec >&-; exec sleep 1000", "the agent stopped", {"The agent stopped."}},
      {"not JSON", "echo 'hello there'; exec cat >/dev/null", notJSON, {stopped + notJSON}},
      {"a line too long", sendsLong, tooLong, {stopped + tooLong}},
      {"protocol version 2", answerInit("{\"protocolVersion\":2}"), version2, {version2}},
      {"log-in wanted",
       answerInit(R"({"protocolVersion":1,"authMethods":[{"id":"k","name":"API key"}]})"),
       logIn,
       {logIn}},
      {"a batch",
       R"(read l; echo '[{"jsonrpc":"2.0","id":1,"result":{}}]'; exec cat >/dev/null)",
       batch,
       {stopped + batch}},
  };
  for (const tc& c : cases) {
    shAgent a(c.script);
    ASSERT_TRUE(a.session) << c.name;
    EXPECT_EQ(a.failure(), c.want) << c.name;
    EXPECT_TRUE(a.w.Until([&] { return textsOf(*a.session, EntryNotice).size() == c.notices.size(); })) << c.name;
    EXPECT_FALSE(a.session->Ready()) << c.name;
    std::vector<std::string> notes = textsOf(*a.session, EntryNotice);
    EXPECT_EQ(notes, c.notices) << c.name;
    EXPECT_TRUE(a.session->Close()) << c.name;
  }
}

// The state letter of a process ("Z" a zombie), or "" when there is none
// of that pid.
std::string stateOf(const std::string& pid) {
  auto stat = base::ReadFile("/proc/" + pid + "/stat");
  if (!stat) return "";
  const auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() ? "?" : stat->substr(close + 2, 1);
}

// An agent that ends by itself is reaped then, not when its session closes,
// and what it left running ends with it; the session says it stopped.
TEST(ShellAgent, AnAgentThatEndsByItselfIsReapedAtOnce) {
  testutil::TempDir dir;
  const std::string pids = dir.Join("pids");
  struct tc {
    std::string_view name;
    std::string script;  // writes the agent's pid, then its child's
  };
  const tc cases[] = {
      {"exits", "echo $$ > '" + pids + "'; exit 3"},
      // The child keeps the agent's output open: no end of it is seen until
      // the child goes too.
      {"leaves a child behind", "sleep 1000 & echo $$ $! > '" + pids + "'; exit 3"},
  };
  for (const tc& c : cases) {
    (void)::unlink(pids.c_str());
    shAgent a(c.script);
    ASSERT_TRUE(a.session) << c.name;
    EXPECT_EQ(a.failure(), "the agent stopped (exit status 3)") << c.name;
    EXPECT_TRUE(a.w.Until([&] { return textsOf(*a.session, EntryNotice).size() == 1; })) << c.name;
    EXPECT_EQ(textsOf(*a.session, EntryNotice), std::vector<std::string>{"The agent stopped."}) << c.name;
    auto written = base::ReadFile(pids);
    ASSERT_TRUE(written) << c.name;
    const std::vector<std::string> ids = base::Split(base::TrimSpace(*written), ' ');
    // The agent is the editor's child: no zombie of it is left. Its child
    // is someone else's to reap once dead.
    EXPECT_TRUE(a.w.Until([&] { return stateOf(ids[0]).empty(); })) << c.name << ": state " << stateOf(ids[0]);
    if (ids.size() > 1) {
      EXPECT_TRUE(a.w.Until([&] { return stateOf(ids[1]).empty() || stateOf(ids[1]) == "Z"; }))
          << c.name << ": the child's state " << stateOf(ids[1]);
    }
    EXPECT_TRUE(a.session->Close()) << c.name;
  }
}

TEST(ShellAgent, NoAnswerWithinTheDeadline) {
  shAgent a("exec sleep 1000", std::chrono::milliseconds(100));
  EXPECT_EQ(a.failure(), "the agent would not start a conversation: context deadline exceeded");
  // The close ends the agent rather than waiting for its sleep to end.
  auto closing = std::async(std::launch::async, [&] { return a.session->Close(); });
  ASSERT_TRUE(testutil::Eventually([&] { return closing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
      << "the close waits for the agent";
  EXPECT_TRUE(closing.get());
}

TEST(ShellAgent, StandardErrorIsKept) {
  shAgent a("echo 'agent: starting' >&2; exit 1");
  EXPECT_EQ(a.failure(), "the agent stopped (exit status 1)");
  EXPECT_TRUE(a.w.Until([&] { return !a.session->Log().empty(); }));
  EXPECT_EQ(a.session->Log(), std::vector<std::string>{"agent: starting"});
}

TEST(ShellAgent, Trace) {
  testutil::TempDir d;
  const std::string path = d.Join("acp.trace");
  testutil::EnvGuard trace(traceVariable, path);
  {
    shAgent a(answerInit("{\"protocolVersion\":2}"));
    a.failure();
  }
  EXPECT_EQ(base::Stat(path)->Mode & 0777, 0600u);
  const std::string text = *base::ReadFile(path);
  EXPECT_NE(text.find(" -> {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\""), std::string::npos) << text;
  EXPECT_NE(text.find(" <- {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"protocolVersion\":2}}\n"), std::string::npos)
      << text;
}

TEST(ShellAgent, StartFailure) {
  auto s = Start(Agent{"Missing", "zavro-no-such-agent", {}, {}, ""}, "/", Options{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "acp: starting zavro-no-such-agent: executable file not found in $PATH: zavro-no-such-agent");
}

}  // namespace
}  // namespace acp
