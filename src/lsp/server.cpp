#include "lsp/server.h"

#include <fmt/format.h>
#include <signal.h>

#include <cstring>

#include "base/text.h"

#include "base/file.h"
#include "base/path.h"
#include "base/signal_stack.h"

namespace lsp {

namespace {

std::string orInDirs(const std::vector<std::string>& dirs) {
  std::string out;
  for (const std::string& d : dirs) {
    if (d.empty()) continue;
    out += " or ";
    out += d;
  }
  return out;
}

// The server runs in the project root, so a relative program path would be
// looked up from there: every path handed on is made absolute.
std::string absolute(const std::string& path) {
  auto abs = base::AbsPath(path);
  return abs ? *abs : path;
}

}  // namespace

base::Expected<std::string> FindServer(const profile::Server& server) {
  if (auto found = sys::LookPath(server.Command)) return absolute(*found);
  for (const std::string& dir : server.Dirs) {
    if (dir.empty()) continue;
    const std::string candidate = base::JoinPath({dir, server.Command});
    auto info = base::Stat(candidate);
    if (info && info->Exists && !info->IsDir) return absolute(candidate);
  }
  return base::Fail(base::Annotate(ErrServerNotFound, "{} is not in PATH{}", server.Command, orInDirs(server.Dirs)));
}

base::Expected<std::unique_ptr<Server>> StartServerCommand(const base::Context& ctx, const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           const std::string& root, const std::string& clientName,
                                                           const std::string& languageID) {
  sys::Options opts;
  opts.Path = program;
  opts.Args.push_back(program);
  opts.Args.insert(opts.Args.end(), arguments.begin(), arguments.end());
  opts.Dir = root;
  opts.Stdin = sys::Stdio::Pipe;
  opts.Stdout = sys::Stdio::Pipe;
  opts.Stderr = sys::Stdio::Null;
  // A group of its own, so that stopping it can end whatever it started
  // without touching the editor's group.
  opts.Grp = sys::Group::NewGroup;
  auto proc = sys::Start(opts);
  if (!proc) return base::Fail(base::Wrap(proc.error(), "lsp: starting {}", program));

  std::unique_ptr<Server> s(new Server());
  s->command_ = std::move(*proc);
  const int in = s->command_->TakeStdin();
  const int out = s->command_->TakeStdout();
  auto stream = jsonrpc::FdStream::New(out, in);
  if (!stream) {
    (void)s->command_->Kill();
    (void)s->command_->Wait();
    s->stopped_ = true;
    return base::Fail(base::Wrap(stream.error(), "lsp: connecting to the server's output"));
  }
  s->stream_ = *stream;
  s->client_ = NewClient(s->stream_, root, clientName, languageID);
  Server* self = s.get();
  s->reader_ = base::StartThread([self] { self->readerEnd(self->client_->Run()); });
  if (auto st = s->client_->Initialize(ctx); !st) {
    // A connection that closed under the handshake, or a write that found
    // no reader, says only that: why (the server's exit status, or what was
    // wrong with its output) is the reader's to tell.
    std::optional<std::string> why;
    const bool peerSaid = st.error().Find<jsonrpc::ResponseError>() != nullptr;
    const bool timedOut = st.error().Is(base::ErrDeadlineExceeded) || st.error().Is(base::ErrCanceled);
    if (!peerSaid && !timedOut) {
      s->waitReader(StopGrace);
      std::scoped_lock l(s->mu_);
      why = s->endReason_;
    }
    (void)s->Stop(ctx);
    if (why && *why != ErrClosed.Message()) return base::Fail(base::Errorf("lsp: initialize: {}", *why));
    return base::Fail(st.error());
  }
  return s;
}

namespace {

std::string describe(const sys::ExitStatus& st) {
  if (st.Exited()) return fmt::format("exit status {}", st.Code);
  const char* name = ::strsignal(st.Signal);
  return fmt::format("signal: {}", name != nullptr ? base::ToLowerASCII(name) : std::to_string(st.Signal));
}

// How long the reader waits, after the server closed its output, for its
// exit status to tell why.
constexpr std::chrono::seconds exitWait{1};

}  // namespace

void Server::readerEnd(const base::Status& ran) {
  // Unasked, the end is the server's: its exit status says why, or the
  // connection's error does. The process is examined under mu_, which Stop
  // takes before it touches the process itself.
  std::optional<std::string> reason;
  if (!ran) reason = ran.error().Message();
  const auto until = std::chrono::steady_clock::now() + exitWait;
  while (!reason) {
    {
      std::scoped_lock l(mu_);
      if (stopping_) break;
      if (auto st = command_->TryWait()) {
        reason = describe(*st);
        break;
      }
    }
    if (std::chrono::steady_clock::now() >= until) {
      reason = ErrClosed.Message();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::function<void(const std::string&)> fn;
  {
    std::scoped_lock l(mu_);
    readerDone_ = true;
    if (!stopping_ && reason) {
      endReason_ = reason;
      fn = onEnd_;
    }
  }
  readerEnded_.notify_all();
  if (fn) fn(*reason);
}

void Server::SetOnEnd(std::function<void(const std::string& reason)> fn) {
  std::optional<std::string> ended;
  {
    std::scoped_lock l(mu_);
    onEnd_ = fn;
    ended = endReason_;
  }
  if (ended && fn) fn(*ended);
}

void Server::waitReader(std::chrono::steady_clock::duration grace) {
  std::unique_lock lk(mu_);
  readerEnded_.wait_for(lk, grace, [this] { return readerDone_; });
}

base::Status Server::Stop(const base::Context& ctx) {
  if (stopped_) return base::Ok();
  stopped_ = true;
  {
    // From here the reader leaves the process alone.
    std::scoped_lock l(mu_);
    stopping_ = true;
  }
  base::Status st = client_->Shutdown(ctx);
  // Closing the pipes wakes the reader; the descriptors themselves are
  // closed once it has left them.
  (void)stream_->Close();
  waitReader(StopGrace);
  // After a successful shutdown the server ends on its own; what is left of
  // its group after the grace is ended like any other child's.
  const auto until = std::chrono::steady_clock::now() + StopGrace;
  while (st && !command_->TryWait() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (void)command_->StopGroup(SIGTERM, std::chrono::duration_cast<std::chrono::milliseconds>(StopGrace));
  if (reader_.joinable()) reader_.join();
  return st;
}

Server::~Server() {
  if (!stopped_ && client_) (void)Stop(base::Background());
  if (reader_.joinable()) reader_.join();
}

}  // namespace lsp
