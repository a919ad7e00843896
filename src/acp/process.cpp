#include "acp/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "acp/transcript.h"
#include "base/path.h"
#include "base/signal_stack.h"

namespace acp {

std::string workingDirectory(const Agent& agent, const std::string& projectDir) {
  if (agent.Cwd.empty()) return projectDir;
  if (agent.Cwd.starts_with('/')) return agent.Cwd;
  return base::JoinPath({projectDir, agent.Cwd});
}

std::optional<std::vector<std::string>> environment(const Agent& agent) {
  if (agent.Env.empty()) return std::nullopt;
  std::vector<std::string> env = sys::Environ();
  for (const auto& [k, v] : agent.Env) env = sys::SetEnv(std::move(env), k, v);
  return env;
}

base::Expected<std::unique_ptr<process>> startProcess(const Agent& agent, const std::string& projectDir,
                                                      LogFunc onLog) {
  sys::Options opts;
  opts.Path = agent.Command;
  opts.Args.push_back(agent.Command);
  opts.Args.insert(opts.Args.end(), agent.Args.begin(), agent.Args.end());
  opts.Dir = workingDirectory(agent, projectDir);
  opts.Env = environment(agent);
  opts.Stdin = sys::Stdio::Pipe;
  opts.Stdout = sys::Stdio::Pipe;
  opts.Stderr = sys::Stdio::Pipe;
  // A group of its own: whatever the agent starts is ended with it.
  opts.Grp = sys::Group::NewGroup;
  auto cmd = sys::Start(opts);
  if (!cmd) return base::Fail(base::Wrap(cmd.error(), "acp: starting {}", agent.CommandLine()));

  std::unique_ptr<process> p(new process());
  p->command_ = std::move(*cmd);
  // On a failure the descriptors not yet handed to a stream go with the
  // Process, and a stream made already closes with p.
  auto fail = [&](const base::Error& e) -> base::Expected<std::unique_ptr<process>> {
    (void)p->command_->StopGroup(SIGKILL, std::chrono::milliseconds(0));
    p->stopped_ = true;
    return base::Fail(base::Wrap(e, "acp: connecting to {}", agent.Command));
  };
  const int in = p->command_->TakeStdin();
  const int out = p->command_->TakeStdout();
  auto stream = jsonrpc::FdStream::New(out, in);
  if (!stream) return fail(stream.error());
  p->stream_ = *stream;
  const int err = p->command_->TakeStderr();
  auto errStream = jsonrpc::FdStream::New(err, err);
  if (!errStream) return fail(errStream.error());
  p->errStream_ = *errStream;
  process* self = p.get();
  p->drainer_ = base::StartThread([self, onLog = std::move(onLog)] { self->drain(onLog); });
  p->watcher_ = base::StartThread([self] { self->watch(); });
  return p;
}

process::~process() {
  (void)Stop();
  if (drainer_.joinable()) drainer_.join();
  if (watcher_.joinable()) watcher_.join();
}

void process::watch() {
  // Until the agent has ended, without reaping it: Stop may be reaping it
  // meanwhile (after which there is nothing to wait for).
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (::waitid(P_PID, static_cast<id_t>(command_->Pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
  std::scoped_lock l(commandMu_);
  if (stopped_) return;
  // Its pid, and so its group's id, is still the agent's until it is reaped:
  // the group is ended first.
  if (auto st = command_->StopGroup(SIGTERM, stopGrace)) ended_ = *st;
}

void process::drain(LogFunc onLog) {
  jsonrpc::BufferedReader reader(*errStream_, 65536);
  std::string line;
  bool over = false;  // inside a line longer than maxLogLineBytes
  auto finish = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string done = std::move(line);
    line.clear();
    over = false;
    record(done);
    if (onLog) onLog(done);
  };
  for (;;) {
    std::string piece;
    auto got = reader.ReadSlice('\n', piece);
    const bool lf = got && *got;
    if (lf) piece.pop_back();
    if (!over) {
      line += piece;
      if (line.size() > maxLogLineBytes) {
        line.resize(cutAt(line, maxLogLineBytes).size());
        over = true;
      }
    }
    if (lf) {
      finish();
      continue;
    }
    if (!got) {
      if (!line.empty()) finish();
      break;
    }
  }
  {
    std::scoped_lock l(mu_);
    drained_ = true;
  }
  drainedCv_.notify_all();
}

void process::record(std::string line) {
  std::scoped_lock l(mu_);
  log_.push_back(std::move(line));
  while (log_.size() > MaxLogLines) {
    log_.pop_front();
    ++over_;
  }
}

std::vector<std::string> process::Log() const {
  std::scoped_lock l(mu_);
  return std::vector<std::string>(log_.begin(), log_.end());
}

std::size_t process::Dropped() const {
  std::scoped_lock l(mu_);
  return over_;
}

std::optional<sys::ExitStatus> process::Ended() {
  std::scoped_lock l(commandMu_);
  if (!command_ || stopped_) return std::nullopt;
  if (ended_) return ended_;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (::waitid(P_PID, static_cast<id_t>(command_->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  sys::ExitStatus st;
  if (info.si_code == CLD_EXITED) {
    st.Code = info.si_status;
  } else {
    st.Signal = info.si_status;
  }
  return st;
}

base::Status process::Stop() {
  base::Status closed = base::Ok();
  {
    std::scoped_lock l(commandMu_);
    if (stopped_) return base::Ok();
    stopped_ = true;
    closed = stream_->Close();
    (void)command_->StopGroup(SIGTERM, stopGrace);
  }
  // The group is gone, so the standard-error pipe ends soon; a descendant
  // that left the group could hold it open, so the wait is bounded.
  {
    std::unique_lock lk(mu_);
    drainedCv_.wait_for(lk, std::chrono::milliseconds(500), [this] { return drained_; });
  }
  (void)errStream_->Close();
  return closed;
}

}  // namespace acp
