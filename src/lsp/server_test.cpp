#include "lsp/server.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"

namespace lsp {
namespace {

using namespace std::chrono_literals;

class tempDir {
 public:
  tempDir() {
    char tmpl[] = "/tmp/lsp-server-XXXXXX";
    path = mkdtemp(tmpl);
    // The relative-path test compares against the working directory, which the system reports with
    // links resolved; if /tmp is itself a link, the unresolved name would not match.
    path = *base::FinalPath(path);
  }
  ~tempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  // Makes the parent folders of rel too, so "bin/fakels" needs no preparation. A failed write
  // marks the test as failed, but the path is still returned.
  std::string Executable(const std::string& rel, const std::string& body = "#!/bin/sh\nexit 0\n") {
    std::string p = path + "/" + rel;
    EXPECT_TRUE(base::MkdirAll(base::DirName(p), 0755).has_value());
    EXPECT_TRUE(base::WriteFileAtomic(p, body, 0755).has_value());
    return p;
  }
  std::string path;
};

// Sets PATH for one test and puts it back afterwards.
class withPath {
 public:
  // The old value is read in the initializer, before setenv replaces it. Nested objects undo their
  // changes in reverse order, so an inner scope gives the outer PATH back.
  explicit withPath(const std::string& value) : old_(base::Getenv("PATH")) { setenv("PATH", value.c_str(), 1); }
  ~withPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(FindServerTest, SearchPathFirstThenTheFoldersInOrder) {
  tempDir t;
  const std::string onPath = t.Executable("bin/fakels");
  const std::string inSecond = t.Executable("second/fakels");
  t.Executable("third/fakels");
  ASSERT_TRUE(base::MkdirAll(t.path + "/first/fakels", 0755).has_value());  // a directory: skipped
  withPath p(t.path + "/bin:/usr/bin:/bin");

  // The name exists both in bin, which is on PATH, and in second, which is in Dirs: PATH must win.
  profile::Server s{"fakels", {}, "install it", {t.path + "/second"}};
  EXPECT_EQ(FindServer(s).value(), onPath);

  s.Command = "otherls";
  t.Executable("second/otherls");
  s.Dirs = {"", t.path + "/first", t.path + "/second", t.path + "/third"};
  EXPECT_EQ(FindServer(s).value(), t.path + "/second/otherls");

  // With second left out and PATH leading nowhere, the search has to pass the empty entry and the
  // directory first/fakels before it reaches third.
  s.Dirs = {"", t.path + "/first", t.path + "/third"};
  s.Command = "fakels";
  {
    withPath none(t.path + "/nothing-here");
    EXPECT_EQ(FindServer(s).value(), t.path + "/third/fakels");
  }
  (void)inSecond;
}

TEST(FindServerTest, FoundOnARelativeSearchPathIsMadeAbsolute) {
  tempDir t;
  t.Executable("bin/fakels");
  const std::string wd = *base::WorkingDir();
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  withPath p("bin");
  auto got = FindServer(profile::Server{"fakels", {}, "", {}});
  // Goes back before the result is checked, so that a failed check cannot leave later tests in a
  // folder that t has removed.
  ASSERT_EQ(chdir(wd.c_str()), 0);
  EXPECT_EQ(got.value(), t.path + "/bin/fakels");
}

TEST(FindServerTest, NotFoundNamesTheFolders) {
  tempDir t;
  // An empty folder as the whole PATH keeps a pylsp installed on this machine from being found.
  withPath p(t.path);
  struct {
    std::vector<std::string> dirs;
    std::string want;
  } cases[] = {
      {{}, "lsp: language server not found: pylsp is not in PATH"},
      {{"", "/a/bin", "/b/bin"}, "lsp: language server not found: pylsp is not in PATH or /a/bin or /b/bin"},
  };
  for (const auto& c : cases) {
    auto got = FindServer(profile::Server{"pylsp", {}, "", c.dirs});
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Is(ErrServerNotFound));
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(StartServerTest, ProgramThatCannotStart) {
  tempDir t;
  auto got = StartServerCommand(base::Background(), t.path + "/missing", {}, t.path, "", "python");
  ASSERT_FALSE(got.has_value());
  // Only the start is compared, since the rest is the cause of the failed start.
  EXPECT_TRUE(got.error().Message().starts_with("lsp: starting " + t.path + "/missing: ")) << got.error().Message();
}

TEST(StartServerTest, ServerThatExitsAtOnce) {
  tempDir t;
  auto got = StartServerCommand(base::Background(), "/bin/sh", {"-c", "exit 3"}, t.path, "", "python");
  ASSERT_FALSE(got.has_value());
  const base::Error& err = got.error();
  // The cause, not only the closed connection.
  EXPECT_EQ(err.Message(), "lsp: initialize: exit status 3");
}

// Signal 0 delivers nothing and only asks whether the process can be signalled.
bool gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  // A killed process not yet reaped by its new parent counts as gone.
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The state letter follows the program name, which stands in parentheses and may contain some
  // itself. In "42 (a) b) Z 1" the last ')' is the one after b, and two places on is the Z of a
  // zombie.
  const std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

// Ignored signals are inherited, so the sleep ignores TERM and HUP as its shell does, and KILL is
// what can end it early. The script writes the child's number to a .new file and renames it, so
// child.pid is complete as soon as it exists.
TEST(StartServerTest, SilentServerIsStoppedWithItsWholeGroup) {
  tempDir t;
  // Reads its input and never answers; its child ignores the end of input
  // and would outlive a stop that only closed the pipes.
  const std::string script = t.Executable("silent.sh",
                                          "#!/bin/sh\n"
                                          "trap '' TERM HUP\n"
                                          "sleep 600 &\n"
                                          "echo $! > \"$1.new\"\n"
                                          "mv \"$1.new\" \"$1\"\n"
                                          "cat > /dev/null\n"
                                          "wait\n");
  // The handshake is given up once the script has started its child.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancels from a second thread because StartServerCommand holds this one during the handshake.
  // It cancels after 60 seconds even if the file never appears, so a broken script ends in a
  // failed check and not in a hang.
  std::thread giveUp([&, cancel = cancel] {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!base::Stat(t.path + "/child.pid").has_value() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    cancel();
  });
  auto got = StartServerCommand(ctx, script, {t.path + "/child.pid"}, t.path, "", "python");
  // Joined before the first ASSERT: the thread uses t, and an early return past a joinable
  // std::thread would end the program.
  giveUp.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "lsp: initialize: context canceled");
  auto pid = base::ReadFile(t.path + "/child.pid");
  ASSERT_TRUE(pid.has_value());
  const pid_t child = static_cast<pid_t>(std::stol(*pid));
  // Killed with its group: gone, though perhaps not reaped at once.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!gone(child) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(child));
}

}  // namespace
}  // namespace lsp
