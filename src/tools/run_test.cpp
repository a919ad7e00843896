#include "tools/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "sys/pty.h"
#include "tools/tools.h"

namespace {

using namespace std::chrono_literals;

// Counts the calls of onLine and lets the test wait for a condition without
// sleeping: every call wakes the waiter.
class Watch {
 public:
  std::function<void()> Callback() {
    return [this] {
      {
        std::scoped_lock lock(mu_);
        ++calls_;
        if (std::this_thread::get_id() == main_) onMain_ = true;
      }
      cv_.notify_all();
    };
  }
  // Waits (generously bounded) until pred() holds.
  bool WaitFor(const std::function<bool()>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 120s, [&] { return pred(); });
  }
  int Calls() {
    std::scoped_lock lock(mu_);
    return calls_;
  }
  bool CalledOnMain() {
    std::scoped_lock lock(mu_);
    return onMain_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int calls_ = 0;
  bool onMain_ = false;
  std::thread::id main_ = std::this_thread::get_id();
};

struct Finished {
  std::vector<std::string> lines;
  int exit;
};

Finished runToEnd(const std::string& command, const std::string& dir = "") {
  Watch w;
  auto r = tools::Start(command, dir, w.Callback());
  EXPECT_TRUE(r) << r.error().Message();
  if (!r) return {{}, -99};
  EXPECT_TRUE(w.WaitFor([&] { return (*r)->Done().first; })) << command;
  return {(*r)->Lines(), (*r)->Done().second};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += base::Quote(l) + " ";
  return out;
}

TEST(Run, ShellArgs) {
  auto [prog, args] = tools::ShellArgs("echo hi");
  EXPECT_EQ(prog, "/bin/sh");
  EXPECT_EQ(args, (std::vector<std::string>{"-c", "echo hi"}));
}

TEST(Run, Lines) {
  struct Case {
    std::string command;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"printf 'a\\nb'", {"a", "b"}},
      {"printf 'a\\r\\n'", {"a"}},
      {"printf 'a\\r'", {"a"}},
      {"printf 'a\\r\\rb\\n\\n'", {"a\r\rb", ""}},
      {"true", {}},
      {"echo 1; echo 2 >&2; echo 3", {"1", "2", "3"}},
      {"printf '\\377 raw\\n'", {"\xff raw"}},
  };
  for (const auto& c : cases) {
    auto f = runToEnd(c.command);
    EXPECT_EQ(f.lines, c.want) << c.command << " gave " << joined(f.lines);
    EXPECT_EQ(f.exit, 0) << c.command;
  }
}

TEST(Run, ExitStatus) {
  EXPECT_EQ(runToEnd("exit 3").exit, 3);
  EXPECT_EQ(runToEnd("exit 255").exit, 255);
  EXPECT_EQ(runToEnd("kill -9 $$").exit, -1);
  EXPECT_EQ(runToEnd("no-such-command-here").exit, 127);
}

TEST(Run, WorkingFolder) {
  auto f = runToEnd("pwd", "/");
  EXPECT_EQ(f.lines, std::vector<std::string>{"/"});
  auto bad = tools::Start("pwd", "/no/such/folder", nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("running pwd: ", 0), 0u) << bad.error().Message();
}

TEST(Run, KeepsTheLastLines) {
  Watch w;
  auto r = tools::Start("seq 1 10005", "", w.Callback());
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.WaitFor([&] { return (*r)->Done().first; }));
  const auto lines = (*r)->Lines();
  ASSERT_EQ(lines.size(), tools::maxLines);
  EXPECT_EQ(lines.front(), "6");
  EXPECT_EQ(lines.back(), "10005");
  EXPECT_EQ((*r)->Dropped(), 5);
  // Once per line and once at the end, always from the reader task.
  EXPECT_EQ(w.Calls(), 10006);
  EXPECT_FALSE(w.CalledOnMain());
}

TEST(Run, LinesFromGivesOnlyWhatAViewerHasNotSeen) {
  Watch w;
  auto r = tools::Start("seq 1 10005", "", w.Callback());
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.WaitFor([&] { return (*r)->Done().first; }));
  struct Case {
    std::int64_t from;
    std::size_t count;
    std::string first;
  };
  // Lines numbered from 0: 0 to 4 were dropped, 5 to 10004 are kept.
  const std::vector<Case> cases = {
      {0, tools::maxLines, "6"},      // from before the kept ones: all kept
      {5, tools::maxLines, "6"},      // exactly the first kept
      {10000, 5, "10001"},            // the last five
      {10005, 0, ""},                 // everything seen
      {20000, 0, ""},                 // past the end
      {-3, tools::maxLines, "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const tools::Tail t = (*r)->LinesFrom(c.from);
    EXPECT_EQ(t.Dropped, 5);
    EXPECT_EQ(t.Total, 10005);
    EXPECT_TRUE(t.Finished);
    EXPECT_EQ(t.Exit, 0);
    ASSERT_EQ(t.Lines.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(t.Lines.front(), c.first);
      EXPECT_EQ(t.Lines.back(), "10005");
    }
  }
}

TEST(Run, OverlongLineIsCutAndCaptureGoesOn) {
  // 3 MiB on one line, then more: the line keeps its first MiB, and the
  // lines after it are there.
  auto f = runToEnd("echo before; head -c 3145728 /dev/zero | tr '\\0' x; echo; echo after; exit 4");
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0], "before");
  EXPECT_EQ(f.lines[1], std::string(tools::maxLineBytes, 'x') + " … line cut");
  EXPECT_EQ(f.lines[2], "after");
  EXPECT_EQ(f.exit, 4);
  // A last line without a line feed is cut the same way.
  auto g = runToEnd("head -c 2000000 /dev/zero | tr '\\0' y");
  ASSERT_EQ(g.lines.size(), 1u);
  EXPECT_EQ(g.lines[0], std::string(tools::maxLineBytes, 'y') + " … line cut");
}

TEST(Run, CutLineKeepsWholeCharacters) {
  const std::size_t max = tools::maxLineBytes;
  struct Case {
    std::string line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"short", "short"},
      {std::string(max, 'a'), std::string(max, 'a')},
      {std::string(max + 1, 'a'), std::string(max, 'a') + " … line cut"},
      // "é" is two bytes: one that would straddle the limit goes whole.
      {std::string(max - 1, 'a') + "é", std::string(max - 1, 'a') + " … line cut"},
      {std::string(max - 2, 'a') + "éb", std::string(max - 2, 'a') + "é … line cut"},
      // "字" is three bytes.
      {std::string(max - 1, 'a') + "字", std::string(max - 1, 'a') + " … line cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    EXPECT_EQ(tools::CutLine(c.line), c.want);
  }
}

TEST(Run, LongLineWithinTheLimit) {
  auto f = runToEnd("head -c 1000000 /dev/zero | tr '\\0' y; echo; echo next");
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[0], std::string(1000000, 'y'));
  EXPECT_EQ(f.lines[1], "next");
}

TEST(Run, StopAndStopAfterTheEnd) {
  Watch w;
  auto r = tools::Start("echo go; exec sleep 1000", "", w.Callback());
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.WaitFor([&] { return (*r)->Lines().size() == 1; }));
  EXPECT_FALSE((*r)->Done().first);
  (*r)->Stop();
  ASSERT_TRUE(w.WaitFor([&] { return (*r)->Done().first; }));
  EXPECT_EQ((*r)->Done().second, -1);
  const int calls = w.Calls();
  (*r)->Stop();  // finished: nothing happens
  EXPECT_EQ((*r)->Done(), std::make_pair(true, -1));
  EXPECT_EQ(w.Calls(), calls);
}

bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  // A zombie is dead too; it waits only for its new parent to reap it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// The shell ends at once, leaving a grandchild that holds the output open: the
// run goes on while it lives, and Stop kills it with the whole group.
TEST(Run, StopKillsTheWholeGroup) {
  Watch w;
  auto r = tools::Start("sleep 1000 & echo $$ $!", "", w.Callback());
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.WaitFor([&] { return !(*r)->Lines().empty(); }));
  std::istringstream in((*r)->Lines()[0]);
  pid_t shell = 0, grandchild = 0;
  in >> shell >> grandchild;
  ASSERT_GT(shell, 0);
  ASSERT_GT(grandchild, 0);
  // Wait until the shell has exited (it stays a zombie: the run reaps it only
  // once the output ends).
  for (int i = 0; i < 120000 && !gone(shell); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(gone(shell));
  EXPECT_FALSE((*r)->Done().first);
  EXPECT_FALSE(gone(grandchild));
  (*r)->Stop();
  ASSERT_TRUE(w.WaitFor([&] { return (*r)->Done().first; }));
  for (int i = 0; i < 120000 && !gone(grandchild); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gone(grandchild));
  EXPECT_EQ((*r)->Done().second, 0);  // the shell itself had ended well
}

// A process that left the group keeps the output open after a stop: the run
// gives it a grace period, then stops reading and finishes all the same.
TEST(Run, StopGivesUpOnAnEscapedProcess) {
  Watch w;
  auto r = tools::Start("setsid sleep 1000 & echo $!; wait", "", w.Callback());
  ASSERT_TRUE(r);
  ASSERT_TRUE(w.WaitFor([&] { return !(*r)->Lines().empty(); }));
  const pid_t escaped = std::stoi((*r)->Lines()[0]);
  struct reaper {
    pid_t pid;
    ~reaper() { ::kill(pid, SIGKILL); }
  } cleanup{escaped};
  // Stop only once it has left: until then it is still in the group.
  auto leftTheGroup = [&] {
    std::ifstream stat("/proc/" + std::to_string(escaped) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(all.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    in >> state >> ppid >> pgrp;
    return pgrp == escaped;
  };
  for (int i = 0; i < 120000 && !leftTheGroup(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(leftTheGroup());
  (*r)->Stop();
  EXPECT_TRUE(w.WaitFor([&] { return (*r)->Done().first; }));
  EXPECT_EQ((*r)->Done().second, -1);
  EXPECT_FALSE(gone(escaped));
}

// Destroying a run that still goes stops it rather than leaving it behind.
TEST(Run, DestroyStops) {
  pid_t child = 0;
  {
    Watch w;
    auto r = tools::Start("echo $$; exec sleep 1000", "", w.Callback());
    ASSERT_TRUE(r);
    ASSERT_TRUE(w.WaitFor([&] { return !(*r)->Lines().empty(); }));
    child = std::stoi((*r)->Lines()[0]);
  }
  EXPECT_TRUE(gone(child));
}

// Fields 5 to 7 of /proc/PID/stat: process group, session, terminal.
TEST(Run, OwnSessionWithoutTerminal) {
  auto f = runToEnd("cat /proc/$$/stat; echo $$; echo x > /dev/tty; echo rc=$?");
  ASSERT_GE(f.lines.size(), 3u) << joined(f.lines);
  const std::string& stat = f.lines[0];
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = -1;
  in >> state >> ppid >> pgrp >> session >> tty;
  const long pid = std::stol(f.lines[1]);
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(session, pid);
  EXPECT_EQ(tty, 0);
  EXPECT_NE(f.lines.back(), "rc=0") << joined(f.lines);
}

// Run from a process that has a controlling terminal (this test binary again,
// started on a pseudo-terminal), a tool cannot reach that terminal.
TEST(Run, ToolCannotReachTheEditorsTerminal) {
  if (std::getenv("TOOLS_TTY_CHILD") != nullptr) {
    // The child side: this process's terminal is real.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    ASSERT_GE(tty, 0) << "the child has no controlling terminal";
    ::close(tty);
    auto f = runToEnd("echo LEAK\"\"ED > /dev/tty; echo rc=$?");
    ASSERT_FALSE(f.lines.empty());
    EXPECT_NE(f.lines.back(), "rc=0");
    return;
  }
  auto pty = sys::Pty{};
  auto opened = sys::OpenPty();
  ASSERT_TRUE(opened) << opened.error().Message();
  pty = *opened;
  sys::Options o;
  o.Path = "/proc/self/exe";
  o.Args = {"/proc/self/exe", "--gtest_filter=Run.ToolCannotReachTheEditorsTerminal",
            "--gtest_color=no"};
  o.Env = sys::SetEnv(sys::Environ(), "TOOLS_TTY_CHILD", "1");
  o.Stdin = o.Stdout = o.Stderr = sys::Stdio::Tty;
  o.Grp = sys::Group::NewSession;
  o.Tty = pty.SlaveName;
  auto child = sys::Start(o);
  ASSERT_TRUE(child) << child.error().Message();
  std::string seen;
  char buf[4096];
  for (;;) {
    pollfd p{pty.Master, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;
    const ssize_t n = ::read(pty.Master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child and its terminal are gone
    seen.append(buf, static_cast<std::size_t>(n));
  }
  auto st = (*child)->Wait();
  ::close(pty.Master);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Success()) << seen;
  EXPECT_EQ(seen.find("LEAKED"), std::string::npos) << seen;
  EXPECT_NE(seen.find("[  PASSED  ] 1 test"), std::string::npos) << seen;
}

// What the editor ignores or blocks, and the descriptors it holds, do not
// reach a tool.
TEST(Run, CleanStart) {
  struct sigaction ign{}, old{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  // Another run holds a pipe open meanwhile.
  Watch w;
  auto other = tools::Start("exec sleep 1000", "", w.Callback());
  ASSERT_TRUE(other);
  auto f = runToEnd("grep -E '^Sig(Blk|Ign)' /proc/self/status; ls /proc/$$/fd");

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);

  std::set<std::string> fds;
  for (const auto& l : f.lines) {
    if (l.rfind("SigBlk:", 0) == 0 || l.rfind("SigIgn:", 0) == 0) {
      EXPECT_EQ(base::TrimSpace(l.substr(7)), "0000000000000000") << l;
    } else {
      fds.insert(l);
    }
  }
  // The shell holds 0 to 2 and whatever this test process was itself given
  // open by its own parent; none of the runner's descriptors.
  std::set<std::string> allowed = {"0", "1", "2"};
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) allowed.insert(std::to_string(fd));
  }
  for (const auto& fd : fds) EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked: " << joined(f.lines);
}

// Values filled into a command arrive at the shell as one word each, exactly.
TEST(Run, FilledValuesReachTheShellIntact) {
  const std::string values[] = {"it's", "a b", "$HOME", "`id`", "\"", "\\", "*", "", "; rm -rf /", "'$(x)'"};
  for (const auto& v : values) {
    tools::Tool t{"t", "printf '[%s]\\n' {{v}}", "", ""};
    auto f = runToEnd(t.Fill({{"v", v}}));
    EXPECT_EQ(f.lines, std::vector<std::string>{"[" + v + "]"}) << base::Quote(v);
  }
}

}  // namespace
