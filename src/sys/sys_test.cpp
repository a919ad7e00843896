#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "sys/process.h"
#include "sys/pty.h"

namespace {

using testutil::Eventually;
using testutil::TempDir;

// Reads fd to its end.
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

sys::Options shell(const std::string& script) {
  sys::Options o;
  o.Path = "/bin/sh";
  o.Args = {"sh", "-c", script};
  o.Stdout = sys::Stdio::Pipe;
  return o;
}



// True while pid runs (a zombie waiting for its parent to reap it counts as
// ended).
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = all.rfind(')');
  return paren == std::string::npos || paren + 2 >= all.size() || all[paren + 2] != 'Z';
}

TEST(Process, CapturesOutputAndExitCode) {
  struct Case {
    std::string script;
    std::string out;
    int code;
    int signal;
  };
  const Case cases[] = {
      {"echo hello", "hello\n", 0, 0},
      {"printf 'a\\nb'; exit 3", "a\nb", 3, 0},
      {"echo err >&2; echo out", "out\n", 0, 0},
      {"kill -TERM $$", "", -1, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto p = sys::Start(shell(c.script));
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(readAll((*p)->Stdout()), c.out);
    auto st = (*p)->Wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->Code, c.code);
    EXPECT_EQ(st->Signal, c.signal);
    // A second wait returns the same status.
    EXPECT_EQ((*p)->Wait()->Code, c.code);
  }
}

TEST(Process, StdinDirEnvAndMergedStderr) {
  TempDir dir;
  sys::Options o = shell("read line; echo \"$line|$(pwd)|$ZV\"; echo oops >&2");
  o.Stdin = sys::Stdio::Pipe;
  o.Stderr = sys::Stdio::Stdout;
  o.Dir = dir.Path();
  o.Env = sys::SetEnv(sys::Environ(), "ZV", "value");
  auto p = sys::Start(o);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(::write((*p)->Stdin(), "input\n", 6), 6);
  (*p)->CloseStdin();
  auto real = base::FinalPath(dir.Path());
  EXPECT_EQ(readAll((*p)->Stdout()), "input|" + *real + "|value\noops\n");
  EXPECT_TRUE((*p)->Wait()->Success());
}

TEST(Process, StartFailures) {
  {
    sys::Options o;
    o.Path = "/nonexistent/prog";
    auto p = sys::Start(o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), "exec /nonexistent/prog: no such file or directory");
  }
  {
    sys::Options o = shell("true");
    o.Dir = "/nonexistent-dir";
    auto p = sys::Start(o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), "chdir /nonexistent-dir: no such file or directory");
  }
  {
    sys::Options o;
    o.Path = "zavro-no-such-program";
    auto p = sys::Start(o);
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().Is(sys::ErrNotFound));
    EXPECT_EQ(p.error().Message(), "executable file not found in $PATH: zavro-no-such-program");
  }
}

TEST(Process, KillEndsTheWholeGroup) {
  // The shell starts a grandchild that would outlive it and reports its pid.
  sys::Options o = shell("sleep 300 & echo $!; wait");
  o.Grp = sys::Group::NewGroup;
  auto p = sys::Start(o);
  ASSERT_TRUE(p) << p.error().Message();
  std::string line;
  char c;
  while (::read((*p)->Stdout(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::atoi(line.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(::getpgid((*p)->Pid()), (*p)->Pid());
  ASSERT_TRUE((*p)->Kill());
  auto st = (*p)->Wait();
  EXPECT_EQ(st->Signal, SIGKILL);
  // The grandchild got the signal too; it is reaped by init, so wait for it
  // to disappear rather than for a fixed time.
  EXPECT_TRUE(Eventually([&] { return !alive(grandchild); }));
}

// Starts sh running script as a group leader and returns it with the pid
// the script prints first.
std::pair<std::unique_ptr<sys::Process>, pid_t> startReporting(const std::string& script) {
  sys::Options o = shell(script);
  o.Grp = sys::Group::NewGroup;
  auto p = sys::Start(o);
  EXPECT_TRUE(p) << p.error().Message();
  if (!p) return {nullptr, 0};
  std::string line;
  char c;
  while (::read((*p)->Stdout(), &c, 1) == 1 && c != '\n') line += c;
  return {std::move(*p), std::atoi(line.c_str())};
}

void expectGone(pid_t pid) { EXPECT_TRUE(Eventually([&] { return !alive(pid); })) << pid; }

TEST(Process, StopGroupEndsAPoliteGroupAtOnce) {
  auto [p, grandchild] = startReporting("sleep 300 & echo $!; wait");
  ASSERT_TRUE(p);
  // The grace is far longer than the test's patience: a stop that waited it
  // out instead of seeing the group end would not return in time.
  sys::Process* leader = p.get();
  auto stopping = std::async(std::launch::async, [leader] { return leader->StopGroup(SIGTERM, std::chrono::hours(1)); });
  const bool returned = Eventually([&] { return stopping.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (!returned) ::kill(-leader->Pid(), SIGKILL);
  auto st = stopping.get();
  ASSERT_TRUE(returned) << "StopGroup waited for the grace";
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->Signal, SIGTERM);
  expectGone(grandchild);
  // Stopping again reports the same status and signals nobody.
  EXPECT_EQ(p->StopGroup(SIGTERM, std::chrono::seconds(1))->Signal, SIGTERM);
}

TEST(Process, StopGroupKillsWhatIgnoresThePoliteSignal) {
  // The leader ignores SIGTERM; the grandchild outlives a leader that exits.
  auto [p, grandchild] = startReporting("trap '' TERM; (trap '' TERM; sleep 300) & echo $!; sleep 300");
  ASSERT_TRUE(p);
  auto st = p->StopGroup(SIGTERM, std::chrono::milliseconds(200));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->Signal, SIGKILL);
  expectGone(grandchild);
}

TEST(Process, StopGroupAfterTheLeaderExitedStillEndsTheGroup) {
  auto [p, grandchild] = startReporting("(trap '' TERM HUP; sleep 300) & echo $!; exit 3");
  ASSERT_TRUE(p);
  // Until the leader is a zombie (waited for without reaping it).
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p->Pid()), &info, WEXITED | WNOWAIT), 0);
  auto st = p->StopGroup(SIGTERM, std::chrono::milliseconds(100));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->Code, 3);
  expectGone(grandchild);
}

TEST(Process, ChildStartsWithDefaultSignalsAndNoStrayDescriptors) {
  // The editor ignores SIGPIPE and SIGXFSZ and may block signals; the child
  // must not inherit either, nor any descriptor but its three streams.
  struct sigaction ign{}, old{}, oldXfsz{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  ::sigaction(SIGXFSZ, &ign, &oldXfsz);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  // Descriptors the editor holds are all close-on-exec; take a few so the one
  // checked cannot be the number the child's ls uses for itself.
  int held = -1;
  int spare[3];
  for (int& fd : spare) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // One the editor might have inherited without close-on-exec.
  const int inherited = ::open("/dev/null", O_RDONLY);
  for (int fd : spare) ::close(fd);

  auto p = sys::Start(shell("grep -E '^(SigBlk|SigIgn)' /proc/self/status; ls /proc/self/fd | sort -n | tr '\\n' ' '"));
  ::close(held);
  ::close(inherited);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::sigaction(SIGXFSZ, &oldXfsz, nullptr);
  ASSERT_TRUE(p) << p.error().Message();
  const std::string out = readAll((*p)->Stdout());
  (*p)->Wait();
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
  EXPECT_EQ((" " + out).find(" " + std::to_string(held) + " "), std::string::npos) << out;
  EXPECT_EQ((" " + out).find(" " + std::to_string(inherited) + " "), std::string::npos) << out;
}

TEST(Process, AWritePastTheFileSizeLimitFailsAndAChildGetsTheSignalBack) {
  // Under a file-size limit (ulimit -f) a write past it raises SIGXFSZ,
  // which would end the editor with its unsaved work. With the editor's
  // dispositions it fails instead, what it began is removed, and a file
  // written over keeps its text; a child still gets the signal's default.
  TempDir d;
  const std::string old = d.Write("a.py", "old text\n");
  const std::string fresh = d.Join("new.py");
  const std::string got = testutil::InChild([&] {
    sys::IgnoreWriteSignals();
    const rlimit limit{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    const std::string big(std::size_t{128} << 10, 'x');
    std::string out;
    const auto created = base::WriteNewFile(fresh, big, 0600);
    out += created ? "written\n" : created.error().Message() + "\n";
    const auto replaced = base::WriteFileAtomic(old, big, 0644);
    out += replaced ? "written\n" : replaced.error().Message() + "\n";
    auto p = sys::Start(shell("grep -E '^SigIgn' /proc/self/status"));
    if (!p) return out + p.error().Message();
    out += readAll((*p)->Stdout());
    (*p)->Wait();
    return out;
  });
  EXPECT_EQ(got, "write " + fresh + ": file too large\nwrite " + old + ": file too large\nSigIgn:\t0000000000000000\n");
  EXPECT_EQ(*base::ReadDirNames(d.Path()), std::vector<std::string>{"a.py"});
  EXPECT_EQ(*base::ReadFile(old), "old text\n");
}

// sh running script as the leader of a new session on the pty.
sys::Options sessionOn(const sys::Pty& pty, const std::string& script) {
  sys::Options o;
  o.Path = "/bin/sh";
  o.Args = {"sh", "-c", script};
  o.Stdin = o.Stdout = o.Stderr = sys::Stdio::Tty;
  o.Tty = pty.SlaveName;
  o.Grp = sys::Group::NewSession;
  return o;
}

// What the master gives until marker shows (an empty one: until its end).
std::string readMaster(int master, const std::string& marker) {
  std::string out;
  char buf[1024];
  while (marker.empty() || out.find(marker) == std::string::npos) {
    struct pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 30000) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child side is closed
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(Process, NewSessionWithControllingTerminal) {
  auto pty = sys::OpenPty();
  ASSERT_TRUE(pty) << pty.error().Message();
  ASSERT_TRUE(sys::SetWinSize(pty->Master, 24, 91));
  auto p = sys::Start(sessionOn(*pty, "tty; stty size; test \"$(ps -o sid= -p $$)\" -eq $$ && echo leader"));
  ASSERT_TRUE(p) << p.error().Message();
  const std::string out = readMaster(pty->Master, "");
  EXPECT_TRUE((*p)->Wait()->Success());
  ::close(pty->Master);
  EXPECT_NE(out.find(pty->SlaveName), std::string::npos) << out;
  EXPECT_NE(out.find("24 91"), std::string::npos) << out;
  EXPECT_NE(out.find("leader"), std::string::npos) << out;
}

// A session whose jobs sit in process groups of their own (job control on),
// one of them deaf to the hang-up: stopping the session leaves none alive.
TEST(Process, StopSessionEndsEveryGroupOfTheSession) {
  auto pty = sys::OpenPty();
  ASSERT_TRUE(pty) << pty.error().Message();
  auto p = sys::Start(sessionOn(*pty,
                                 "set -m; sleep 1000 & a=$!; sh -c 'trap \"\" HUP; exec sleep 1001' & b=$!; "
                                 "echo \"pids $a $b end\"; wait"));
  ASSERT_TRUE(p) << p.error().Message();
  const std::string out = readMaster(pty->Master, " end");
  int a = 0, b = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find("pids"), "pids %d %d", &a, &b), 2) << out;
  const pid_t sid = (*p)->Pid();
  // Three groups: the shell's and one per job.
  EXPECT_TRUE(Eventually([&] { return sys::SessionGroups(sid).size() == 3; })) << sys::SessionGroups(sid).size();
  auto st = (*p)->StopSession(SIGHUP, std::chrono::milliseconds(300));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->Signal, SIGHUP);
  EXPECT_TRUE(Eventually([&] { return !alive(a) && !alive(b); })) << alive(a) << alive(b);
  ::close(pty->Master);
}

TEST(LookPath, SearchesInOrderAndReturnsAbsolutePaths) {
  TempDir a, b;
  auto make = [](const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
  };
  make(a.Path() + "/tool", 0644);  // not executable: skipped
  make(b.Path() + "/tool", 0755);
  ::mkdir((a.Path() + "/dir").c_str(), 0755);  // a directory never counts
  make(b.Path() + "/dir", 0755);

  auto found = sys::LookPathIn("tool", {"", a.Path(), b.Path()});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, b.Path() + "/tool");
  EXPECT_EQ(*sys::LookPathIn("dir", {a.Path(), b.Path()}), b.Path() + "/dir");
  EXPECT_TRUE(sys::LookPathIn("missing", {a.Path()}).error().Is(sys::ErrNotFound));

  const std::string oldPath = base::Getenv("PATH");
  ::setenv("PATH", (a.Path() + ":" + b.Path()).c_str(), 1);
  auto viaPath = sys::LookPath("tool");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(viaPath);
  EXPECT_EQ(*viaPath, b.Path() + "/tool");
  EXPECT_EQ(*sys::LookPath("/bin/sh"), "/bin/sh");
}

}  // namespace
