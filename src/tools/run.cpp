#include "tools/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/signal_stack.h"

namespace tools {

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The process group led by the shell, signalled through the process, which
// reaches its whole group. Every signal is sent under the run's lock before
// the leader is reaped, so its id cannot have been reused.
class processGroup : public group {
 public:
  explicit processGroup(sys::Process& leader) : leader_(leader) {}
  void kill() override { (void)leader_.Kill(); }
  void release() override {}

 private:
  sys::Process& leader_;
};

}  // namespace

std::pair<std::string, std::vector<std::string>> ShellArgs(const std::string& command) {
  return {"/bin/sh", {"-c", command}};
}

Run::Run(std::string cmd, std::unique_ptr<sys::Process> proc, std::function<void()> cb, base::Pipe wake)
    : command(std::move(cmd)),
      process(std::move(proc)),
      grp(std::make_unique<processGroup>(*process)),
      onLine(std::move(cb)),
      wakeRead(std::move(wake.Read)),
      wakeWrite(std::move(wake.Write)) {}

Run::~Run() {
  Stop();
  if (reader.joinable()) reader.join();
}

std::vector<std::string> Run::Lines() const {
  std::scoped_lock lock(mu);
  return {lines.begin(), lines.end()};
}

std::int64_t Run::Dropped() const {
  std::scoped_lock lock(mu);
  return dropped;
}

std::pair<bool, int> Run::Done() const {
  std::scoped_lock lock(mu);
  return {finished, exit};
}

Tail Run::LinesFrom(std::int64_t from) const {
  std::scoped_lock lock(mu);
  Tail t;
  t.Dropped = dropped;
  t.Total = dropped + static_cast<std::int64_t>(lines.size());
  t.Finished = finished;
  t.Exit = exit;
  const std::int64_t first = std::clamp(from, dropped, t.Total);
  t.Lines.assign(lines.begin() + (first - dropped), lines.end());
  return t;
}

void Run::Stop() {
  {
    // Tested and signalled under one lock: finish() reaps the leader under it
    // too, so a group that has been waited for is never signalled.
    std::scoped_lock lock(mu);
    if (finished) return;
    grp->kill();
  }
  if (!stopRequested.exchange(true)) {
    // The time first: the reader reads it once it sees stopped.
    stoppedAtNs = nowNs();
    stopped = true;
    const char b = 1;
    ssize_t unused = ::write(wakeWrite.Get(), &b, 1);
    (void)unused;
  }
}

void Run::notify() const {
  if (onLine) onLine();
}

void Run::append(std::string line) {
  {
    std::scoped_lock lock(mu);
    if (lines.size() >= maxLines) {
      lines.pop_front();
      ++dropped;
    }
    lines.push_back(std::move(line));
  }
  notify();
}

bool Run::graceOver() const {
  return stopped && nowNs() - stoppedAtNs.load() >= std::chrono::nanoseconds(stopGrace).count();
}

std::string CutLine(std::string line) {
  if (line.size() <= maxLineBytes) return line;
  // Never inside a character: its continuation bytes go with it.
  std::size_t cut = maxLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.resize(cut);
  line += lineCutMark;
  return line;
}

void Run::read(base::UniqueFd output) {
  std::string partial;
  bool cutting = false;  // inside a line longer than maxLineBytes, already cut
  std::string chunk(64 * 1024, '\0');
  auto emit = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    append(std::move(line));
  };
  for (;;) {
    int timeout = -1;
    if (stopped) {
      if (graceOver()) break;
      const auto left = std::chrono::nanoseconds(stopGrace).count() - (nowNs() - stoppedAtNs.load());
      timeout = static_cast<int>(left / 1000000) + 1;
    }
    pollfd fds[2] = {{output.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      char drain[16];
      while (::read(wakeRead.Get(), drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(output.Get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    while (!data.empty()) {
      const std::size_t nl = data.find('\n');
      const std::string_view piece = data.substr(0, nl);
      if (cutting) {
        // The rest of a line already cut: read and let go, so that the tool
        // is never left blocked on a full pipe.
      } else if (partial.size() + piece.size() > maxLineBytes) {
        partial.append(piece.substr(0, maxLineBytes + 1 - partial.size()));
        emit(CutLine(std::move(partial)));
        partial = std::string();
        cutting = true;
      } else {
        partial.append(piece);
      }
      if (nl == std::string_view::npos) break;
      if (!cutting) emit(std::move(partial));
      partial.clear();
      cutting = false;
      data.remove_prefix(nl + 1);
    }
  }
  if (!cutting && !partial.empty()) emit(std::move(partial));
  output.Reset();
  finish();
}

void Run::finish() {
  // Wait for the shell to end without reaping it: until it is reaped below,
  // under the lock, Stop() may still signal its group safely.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(process->Pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::scoped_lock lock(mu);
    auto st = process->Wait();
    if (!st) {
      exit = -1;
    } else if (st->Success()) {
      exit = 0;
    } else if (st->Exited()) {
      exit = st->Code;
    } else {
      exit = -1;
    }
    grp->release();
    finished = true;
  }
  notify();
}

base::Expected<std::unique_ptr<Run>> Start(const std::string& command, const std::string& dir,
                                           std::function<void()> onLine) {
  auto [program, args] = ShellArgs(command);
  sys::Options o;
  o.Path = program;
  o.Args = {program};
  o.Args.insert(o.Args.end(), args.begin(), args.end());
  o.Dir = dir;
  o.Stdin = sys::Stdio::Null;
  o.Stdout = sys::Stdio::Pipe;
  o.Stderr = sys::Stdio::Stdout;
  // A session of its own: the shell leads its own process group, so a stop
  // reaches everything it started, and it has no controlling terminal, so a
  // tool that opens /dev/tty gets an error instead of the editor's screen.
  o.Grp = sys::Group::NewSession;

  auto wake = base::NewPipe(O_NONBLOCK);
  if (!wake) return base::Fail(base::Wrap(wake.error(), "running {}", command));
  auto proc = sys::Start(o);
  if (!proc) return base::Fail(base::Wrap(proc.error(), "running {}", command));
  base::UniqueFd output((*proc)->TakeStdout());
  std::unique_ptr<Run> run(new Run(command, std::move(*proc), std::move(onLine), std::move(*wake)));
  try {
    run->reader = base::StartThread([r = run.get(), out = std::move(output)]() mutable { r->read(std::move(out)); });
  } catch (const std::system_error& e) {
    run->grp->kill();
    (void)run->process->Wait();
    {
      std::scoped_lock lock(run->mu);
      run->finished = true;
    }
    return base::Fail(base::Errorf("running {}: starting the reader: {}", command, e.what()));
  }
  return run;
}

}  // namespace tools
