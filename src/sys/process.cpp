#include "sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/path.h"

extern char** environ;

namespace sys {

namespace {

// What the child reports through the error pipe when it cannot exec.
struct childFailure {
  int stage;  // 1 chdir, 2 exec, 3 terminal, 4 stdio
  int err;
};

ExitStatus statusOf(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.Code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.Signal = WTERMSIG(st);
  }
  return s;
}

bool isExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The child side between fork and exec: only async-signal-safe calls.
[[noreturn]] void child(const Options& opts, const char* path, char* const* argv, char* const* envp, int errFd,
                        const int (&src)[3]) {
  auto fail = [errFd](int stage) {
    childFailure f{stage, errno};
    ssize_t unused = ::write(errFd, &f, sizeof f);
    (void)unused;
    ::_exit(127);
  };

  // Start from default signal dispositions and an empty mask, whatever the
  // editor itself ignores or blocks.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (::signal(sig, SIG_DFL) == SIG_ERR) {
      // The C library keeps a few real-time signals for itself and refuses to
      // touch them, yet they can arrive ignored from our own parent (GNU make
      // leaves two so); reset them with the kernel's call directly.
      struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
      } dfl{SIG_DFL, 0, nullptr, 0};
      ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
  }

  if (opts.Grp == Group::NewSession) {
    ::setsid();
  } else if (opts.Grp == Group::NewGroup) {
    ::setpgid(0, 0);
  }

  if (!opts.Tty.empty() && opts.Grp == Group::NewSession) {
    // Opening the terminal as a session leader makes it the controlling
    // terminal; TIOCSCTTY says so explicitly.
    const int t = ::open(opts.Tty.c_str(), O_RDWR);
    if (t < 0) fail(3);
    ::ioctl(t, TIOCSCTTY, 0);
    ::close(t);
  }

  for (int i = 0; i < 3; ++i) {
    if (src[i] < 0) continue;
    if (src[i] == i) {
      ::fcntl(i, F_SETFD, 0);
    } else if (::dup2(src[i], i) < 0) {
      fail(4);
    }
  }

  // Descriptors the editor itself inherited without close-on-exec must not
  // reach the child either: mark everything above the three streams
  // close-on-exec (the error pipe then still reports a failed exec).
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

  if (!opts.Dir.empty() && ::chdir(opts.Dir.c_str()) != 0) fail(1);
  ::execve(path, argv, envp);
  fail(2);
  ::_exit(127);
}

}  // namespace

Process::~Process() = default;

int Process::TakeStdin() { return stdin_.Release(); }
int Process::TakeStdout() { return stdout_.Release(); }
int Process::TakeStderr() { return stderr_.Release(); }
void Process::CloseStdin() { stdin_.Reset(); }

base::Status Process::Signal(int sig) {
  if (status_) return base::Ok();  // already reaped: the pid may belong to someone else now
  const pid_t target = leader_ ? -pid_ : pid_;
  if (::kill(target, sig) != 0 && errno != ESRCH) {
    return base::Fail(base::ErrnoError("kill", std::to_string(pid_), errno));
  }
  return base::Ok();
}

base::Status Process::Kill() { return Signal(SIGKILL); }

namespace {

// True once pid has ended, without reaping it.
bool ended(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // not our child any more: nothing to wait for
  }
}

// Waits until done() or grace has passed, looking in growing steps: often at
// first, for a child that ends at once, then every 20 ms.
template <class Done>
void waitUpTo(std::chrono::milliseconds grace, const Done& done) {
  const auto until = std::chrono::steady_clock::now() + grace;
  auto step = std::chrono::milliseconds(1);
  while (!done() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

base::Expected<ExitStatus> Process::StopGroup(int sig, std::chrono::milliseconds grace) {
  if (status_) return *status_;
  (void)Signal(sig);
  waitUpTo(grace, [this] { return ended(pid_); });
  // The child is at most a zombie now or still running; either way its pid,
  // and so its group's id, is still ours, and the group's stragglers go too.
  (void)Signal(SIGKILL);
  return Wait();
}

base::Expected<ExitStatus> Process::StopSession(int sig, std::chrono::milliseconds grace) {
  if (status_) return *status_;
  auto signalAll = [this](int s) {
    for (const pid_t g : SessionGroups(pid_)) ::kill(-g, s);
    ::kill(pid_, s);  // the leader, should it have left its own group
  };
  signalAll(sig);
  waitUpTo(grace, [this] { return SessionGroups(pid_).empty(); });
  // A group may fork while it is being killed: a few rounds, until none is
  // left.
  for (int round = 0; round < 5 && !SessionGroups(pid_).empty(); ++round) {
    signalAll(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  signalAll(SIGKILL);
  return Wait();
}

std::vector<pid_t> SessionGroups(pid_t sid) {
  std::vector<pid_t> groups;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return groups;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const base::UniqueFd fd(::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) continue;
    char buf[512];
    const ssize_t n = ::read(fd.Get(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    buf[n] = 0;
    // "pid (name) state ppid pgrp session ...": the name may hold anything,
    // so the fields are counted from its last ")".
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) continue;
    if (session != sid || state == 'Z' || state == 'X') continue;
    const auto g = static_cast<pid_t>(pgrp);
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
  ::closedir(proc);
  return groups;
}

base::Expected<ExitStatus> Process::Wait() {
  if (status_) return *status_;
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return base::Fail(base::ErrnoError("wait", std::to_string(pid_), errno));
  }
  status_ = statusOf(st);
  return *status_;
}

std::optional<ExitStatus> Process::TryWait() {
  if (status_) return status_;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = statusOf(st);
    return status_;
  }
  return std::nullopt;
}

Options Command(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  Options o;
  o.Path = program;
  o.Args.reserve(args.size() + 1);
  o.Args.push_back(program);
  o.Args.insert(o.Args.end(), args.begin(), args.end());
  o.Dir = dir;
  return o;
}

base::Expected<std::unique_ptr<Process>> Start(const Options& opts) {
  std::string path = opts.Path;
  if (path.find('/') == std::string::npos) {
    auto found = LookPath(path);
    if (!found) return base::Fail(found.error());
    path = *found;
  }

  std::vector<std::string> args = opts.Args.empty() ? std::vector<std::string>{opts.Path} : opts.Args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = opts.Env ? *opts.Env : Environ();
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Descriptors, each closed when Start returns unless handed on: the
  // child's end and the parent's end of each stream's pipe.
  base::UniqueFd childEnd[3], parentEnd[3];
  base::UniqueFd nullFd, ttyFd;

  const Stdio modes[3] = {opts.Stdin, opts.Stdout, opts.Stderr};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Pipe) {
      auto p = base::NewPipe();
      if (!p) return base::Fail(p.error());
      // stdin: the child reads; stdout/stderr: the child writes.
      if (i == 0) {
        childEnd[i] = std::move(p->Read);
        parentEnd[i] = std::move(p->Write);
      } else {
        childEnd[i] = std::move(p->Write);
        parentEnd[i] = std::move(p->Read);
      }
    } else if (modes[i] == Stdio::Null && !nullFd.Valid()) {
      nullFd.Reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!nullFd.Valid()) return base::Fail(base::ErrnoError("open", "/dev/null", errno));
    } else if (modes[i] == Stdio::Tty && !ttyFd.Valid()) {
      ttyFd.Reset(::open(opts.Tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
      if (!ttyFd.Valid()) return base::Fail(base::ErrnoError("open", opts.Tty, errno));
    }
  }
  int src[3];
  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::Pipe: src[i] = childEnd[i].Get(); break;
      case Stdio::Null: src[i] = nullFd.Get(); break;
      case Stdio::Tty: src[i] = ttyFd.Get(); break;
      case Stdio::Inherit: src[i] = -1; break;
      case Stdio::Stdout:
        // Only meaningful for stderr: the same destination as stdout.
        src[i] = (i == 2) ? (src[1] >= 0 ? src[1] : 1) : -1;
        break;
    }
  }
  auto errPipe = base::NewPipe();
  if (!errPipe) return base::Fail(errPipe.error());

  const pid_t pid = ::fork();
  if (pid < 0) return base::Fail(base::ErrnoError("fork", path, errno));
  if (pid == 0) child(opts, path.c_str(), argv.data(), envp.data(), errPipe->Write.Get(), src);

  if (opts.Grp == Group::NewGroup) ::setpgid(pid, pid);  // also in the child: whichever runs first
  errPipe->Write.Reset();
  childFailure f{};
  ssize_t n;
  do {
    n = ::read(errPipe->Read.Get(), &f, sizeof f);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof f)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    switch (f.stage) {
      case 1: return base::Fail(base::ErrnoError("chdir", opts.Dir, f.err));
      case 3: return base::Fail(base::ErrnoError("open terminal", opts.Tty, f.err));
      case 4: return base::Fail(base::ErrnoError("dup2", "", f.err));
      default: return base::Fail(base::ErrnoError("exec", path, f.err));
    }
  }

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  p->leader_ = opts.Grp != Group::Inherit;
  p->stdin_ = std::move(parentEnd[0]);
  p->stdout_ = std::move(parentEnd[1]);
  p->stderr_ = std::move(parentEnd[2]);
  return p;
}

base::Expected<std::string> LookPathIn(const std::string& name, const std::vector<std::string>& dirs) {
  for (const auto& dir : dirs) {
    if (dir.empty()) continue;
    const std::string candidate = base::JoinPath({dir, name});
    if (isExecutable(candidate)) {
      auto abs = base::AbsPath(candidate);
      return abs ? *abs : candidate;
    }
  }
  return base::Fail(base::Annotate(ErrNotFound, "{}", name));
}

base::Expected<std::string> LookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (isExecutable(name)) return name;
    struct stat st;
    const int e = ::stat(name.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    return base::Fail(base::ErrnoError("exec", name, e));
  }
  if (name.empty()) return base::Fail(base::Annotate(ErrNotFound, "{}", name));
  std::vector<std::string> dirs;
  const std::string pathVar = base::Getenv("PATH");
  std::size_t i = 0;
  while (i <= pathVar.size()) {
    std::size_t j = pathVar.find(':', i);
    if (j == std::string::npos) j = pathVar.size();
    std::string dir = pathVar.substr(i, j - i);
    dirs.push_back(dir.empty() ? "." : dir);  // an empty entry is the working directory
    i = j + 1;
  }
  return LookPathIn(name, dirs);
}

void IgnoreWriteSignals() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
  ::sigaction(SIGXFSZ, &ign, nullptr);
}

std::vector<std::string> Environ() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> SetEnv(std::vector<std::string> env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  env.push_back(prefix + value);
  return env;
}

}  // namespace sys
