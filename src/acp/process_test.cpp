/*
 * Runs real shell scripts as agents and checks their folder, environment, kept standard-error
 * lines, start failures and the ending of their process group. Output arrives on another thread,
 * so tests poll with a patience limit before they compare.
 */
#include "acp/process.h"

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "testutil/testutil.h"

namespace acp {
namespace {

Agent sh(std::string script) { return Agent{"sh", "/bin/sh", {"-c", std::move(script)}, {}, ""}; }

// Waits (generously) until the process has kept n lines.
std::vector<std::string> logOf(process& p, std::size_t n) {
  (void)testutil::Eventually([&] { return p.Log().size() >= n; });
  // On a timeout this returns what there is, and the caller's comparison then fails.
  return p.Log();
}

TEST(AgentProcess, WorkingDirectory) {
  struct tc {
    std::string cwd, want;
  };
  const tc cases[] = {{"", "/p"}, {"/tmp", "/tmp"}, {"sub/../work", "/p/work"}, {"a//b/./c", "/p/a/b/c"}};
  for (const tc& c : cases) {
    Agent a;
    a.Cwd = c.cwd;
    EXPECT_EQ(workingDirectory(a, "/p"), c.want) << c.cwd;
  }
}

TEST(AgentProcess, Environment) {
  testutil::EnvGuard path("PATH", std::string("/usr/bin:/bin"));
  EXPECT_FALSE(environment(Agent{}).has_value());
  Agent a;
  a.Env = {{"PATH", "/opt/agent/bin"}, {"ZAVRO_EXTRA", "1"}};
  auto env = *environment(a);
  // Counting exact entries shows that the inherited PATH was replaced, not followed by a second
  // one.
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/opt/agent/bin"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/usr/bin:/bin"), 0);
  EXPECT_EQ(std::count(env.begin(), env.end(), "ZAVRO_EXTRA=1"), 1);
}

TEST(AgentProcess, RunsInItsDirectoryWithItsEnvironment) {
  testutil::TempDir d;
  ASSERT_TRUE(base::MkdirAll(d.Join("work"), 0755));
  // The final "last" has no LF, so it is kept only when the pipe ends.
  Agent a = sh("pwd >&2; echo \"$ZAVRO_AGENT_VAR\" >&2; printf 'crlf\\r\\nlast' >&2");
  a.Cwd = "sub/../work";
  a.Env = {{"ZAVRO_AGENT_VAR", "set for the agent"}};
  std::mutex mu;
  std::vector<std::string> seen;
  // The callback runs on the draining thread, hence the mutex. Both mu and seen are declared
  // before p, so they outlive the thread that p's destructor joins.
  auto p = startProcess(a, d.Path(), [&](const std::string& line) {
    std::scoped_lock l(mu);
    seen.push_back(line);
  });
  ASSERT_TRUE(p) << p.error().Message();
  // The shell's pwd can print the path with links resolved, so the expected one is resolved too.
  const std::vector<std::string> want = {*base::FinalPath(d.Join("work")), "set for the agent", "crlf", "last"};
  EXPECT_EQ(logOf(**p, 4), want);
  // A line is recorded before the callback gets it, so Log may hold four while seen has three.
  // Stop waits for the draining to finish, so it comes before the comparison.
  EXPECT_TRUE((*p)->Stop());
  std::scoped_lock l(mu);
  EXPECT_EQ(seen, want);
}

TEST(AgentProcess, KeepsTheLast200Lines) {
  // One line over the limit of 200: line1 is dropped and line2 becomes the oldest. The sleep keeps
  // the agent running until Stop.
  auto p = startProcess(sh("i=1; while [ $i -le 201 ]; do echo line$i >&2; i=$((i+1)); done; sleep 30"), "/", nullptr);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(testutil::Eventually([&] { return (*p)->Dropped() > 0; }));
  const auto log = (*p)->Log();
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front(), "line2");
  EXPECT_EQ(log.back(), "line201");
  EXPECT_EQ((*p)->Dropped(), 1u);
  EXPECT_TRUE((*p)->Stop());
  EXPECT_EQ((*p)->Log().back(), "line201");  // still there after the stop
}

TEST(AgentProcess, AnOverlongLineIsCutAndReadingGoesOn) {
  // The 3000000 bytes form one line, ended by the bare echo. Its first 1048576 bytes are kept, and
  // "after" must still arrive as a line of its own.
  auto p = startProcess(sh("head -c 3000000 /dev/zero | tr '\\0' x >&2; echo >&2; echo after >&2"), "/", nullptr);
  ASSERT_TRUE(p) << p.error().Message();
  const auto log = logOf(**p, 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], std::string(maxLogLineBytes, 'x'));
  EXPECT_EQ(log[1], "after");
}

TEST(AgentProcess, StartFailures) {
  auto p = startProcess(Agent{"x", "zavro-no-such-agent", {"--acp"}, {}, ""}, "/", nullptr);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(),
            "acp: starting zavro-no-such-agent --acp: executable file not found in $PATH: zavro-no-such-agent");
  Agent a = sh("true");
  // The shell exists but its folder doesn't, which has to fail the start itself. The system's
  // wording is left unchecked.
  a.Cwd = "/nonexistent-folder";
  p = startProcess(a, "/", nullptr);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().Message().starts_with("acp: starting /bin/sh -c true: ")) << p.error().Message();
}

// Whether pid ends (or is a zombie) within the patience.
bool gone(pid_t pid) {
  return testutil::Eventually([pid] {
    // Signal 0 delivers nothing and only asks whether the pid exists. A zombie still answers, so
    // its state is read below.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(stat, s);
    // The program name stands in parentheses and may itself hold a ")", so the last one is taken;
    // the state letter follows after one blank.
    const auto close = s.rfind(')');
    return close != std::string::npos && s.substr(close + 2, 1) == "Z";
  });
}

TEST(AgentProcess, StopEndsWhatTheAgentStarted) {
  // The agent ignores the polite signal and leaves a child of its own.
  auto p = startProcess(sh("trap '' TERM; sleep 1000 & echo $! >&2; while :; do sleep 1; done"), "/", nullptr);
  ASSERT_TRUE(p) << p.error().Message();
  const auto log = logOf(**p, 1);
  ASSERT_EQ(log.size(), 1u);
  const pid_t child = std::stoi(log[0]);
  EXPECT_EQ(::kill(child, 0), 0);
  (void)(*p)->Stop();
  // The child inherits the ignored TERM, so both hold out through the one-second grace until the
  // kill. Stop reaps only the agent, so the orphaned child may linger as a zombie, which gone
  // accepts.
  EXPECT_TRUE(gone(child));
  EXPECT_TRUE((*p)->Stop());  // a second stop does nothing
}

}  // namespace
}  // namespace acp
