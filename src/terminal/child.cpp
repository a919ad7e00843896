#include "terminal/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/path.h"
#include "sys/pty.h"

namespace terminal {

namespace {

base::Status setSize(int master, int width, int height) {
  return sys::SetWinSize(master, height > 0 ? height : 1, width > 0 ? width : 1);
}

}  // namespace

std::string ProgramOf(const Options& options) {
  if (!options.Shell.empty()) return options.Shell;
  std::string shell = base::Getenv("SHELL");
  return shell.empty() ? std::string("/bin/sh") : shell;
}

std::vector<std::string> EnvironmentOf(const std::optional<std::vector<std::string>>& env) {
  return sys::SetEnv(env ? *env : sys::Environ(), "TERM", "xterm-256color");
}

base::Expected<std::unique_ptr<Session>> Start(const Options& options) {
  auto pty = sys::OpenPty();
  if (!pty) return base::Fail(base::Wrap(pty.error(), "terminal"));
  base::UniqueFd master(pty->Master);
  // The size is set before the program starts, so that its first look at
  // the terminal already sees it.
  if (auto st = setSize(master.Get(), options.Width, options.Height); !st) return base::Fail(st.error());
  // The reader never blocks on the master: it waits in poll, and keys are
  // written only as far as the terminal takes them.
  const int flags = ::fcntl(master.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return base::Fail(base::ErrnoError("fcntl", pty->SlaveName, errno));
  }
  auto wake = base::NewPipe(O_NONBLOCK);
  if (!wake) return base::Fail(wake.error());

  const std::string program = ProgramOf(options);
  sys::Options o = sys::Command(program, options.Args, options.Dir);
  o.Env = EnvironmentOf(options.Env);
  o.Stdin = o.Stdout = o.Stderr = sys::Stdio::Tty;
  o.Tty = pty->SlaveName;
  o.Grp = sys::Group::NewSession;
  auto process = sys::Start(o);
  if (!process) return base::Fail(process.error());

  std::unique_ptr<Session> s(new Session());
  s->master_ = std::move(master);
  s->wakeRead_ = std::move(wake->Read);
  s->wakeWrite_ = std::move(wake->Write);
  s->process_ = std::move(*process);
  s->program_ = program;
  return s;
}

Session::~Session() { (void)Close(); }

base::Expected<Session::Ready> Session::Wait(bool wantWrite) {
  struct pollfd fds[2] = {
      {master_.Get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
      {wakeRead_.Get(), POLLIN, 0},
  };
  for (;;) {
    if (::poll(fds, 2, -1) >= 0) break;
    if (errno != EINTR) return base::Fail(base::ErrnoError("poll", "terminal", errno));
  }
  Ready r;
  // A hang-up or an error is the end of the output, which a read reports.
  r.Readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  r.Writable = (fds[0].revents & POLLOUT) != 0;
  if (fds[1].revents != 0) {
    r.Woken = true;
    char buf[64];
    while (::read(wakeRead_.Get(), buf, sizeof buf) > 0) {
    }
  }
  return r;
}

void Session::Wake() {
  const char b = 1;
  (void)!::write(wakeWrite_.Get(), &b, 1);  // a full pipe is already a pending wake-up
}

base::Expected<std::size_t> Session::Read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(master_.Get(), buf, n);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return base::Fail(base::Error("terminal: end of output"));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    // EIO: every process has closed the slave side.
    return base::Fail(base::ErrnoError("read", "terminal", errno));
  }
}

base::Expected<std::size_t> Session::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (done > 0) break;
    return base::Fail(base::ErrnoError("write", "terminal", errno));
  }
  return done;
}

base::Status Session::Resize(int width, int height) {
  return setSize(master_.Get(), width, height);
}

base::Status Session::Close() {
  if (closed_) return base::Ok();
  closed_ = true;
  // Closing the master hangs the terminal up: what still writes to it gets
  // an error. Then every group of the session gets the hang-up a real
  // terminal's end sends, so background jobs go too, and what ignores it is
  // killed once the grace is over.
  base::Status st = master_.Close("terminal");
  if (process_) (void)process_->StopSession(SIGHUP, hangupGrace);
  return st;
}

std::string Session::Command() const { return base::BaseName(program_); }

}  // namespace terminal
