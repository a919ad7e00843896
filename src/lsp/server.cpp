#include "lsp/server.h"

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"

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
  s->reader_ = std::thread([self] {
    (void)self->client_->Run();
    {
      std::scoped_lock l(self->mu_);
      self->readerDone_ = true;
    }
    self->readerEnded_.notify_all();
  });
  if (auto st = s->client_->Initialize(ctx); !st) {
    (void)s->Stop(ctx);
    return base::Fail(st.error());
  }
  return s;
}

void Server::waitReader(std::chrono::steady_clock::duration grace) {
  std::unique_lock lk(mu_);
  readerEnded_.wait_for(lk, grace, [this] { return readerDone_; });
}

base::Status Server::Stop(const base::Context& ctx) {
  if (stopped_) return base::Ok();
  stopped_ = true;
  base::Status st = client_->Shutdown(ctx);
  // Closing the pipes wakes the reader; the descriptors themselves are
  // closed once it has left them.
  (void)stream_->Close();
  waitReader(StopGrace);
  const auto until = std::chrono::steady_clock::now() + StopGrace;
  while (!command_->TryWait() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!command_->TryWait()) (void)command_->Kill();
  (void)command_->Wait();
  if (reader_.joinable()) reader_.join();
  return st;
}

Server::~Server() {
  if (!stopped_ && client_) (void)Stop(base::Background());
  if (reader_.joinable()) reader_.join();
}

}  // namespace lsp
