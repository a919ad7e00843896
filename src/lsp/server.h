#pragma once
// Finding the language-server program a flavour names, starting it in the
// project root with its standard input and output as the connection's
// stream, and stopping it in an orderly way that never holds up the
// editor's exit.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/stream.h"
#include "lsp/client.h"
#include "profile/profile.h"
#include "sys/process.h"

namespace lsp {

inline const base::Error ErrServerNotFound{"lsp: language server not found"};

// How long Stop waits for the reader task, and then for the server, before
// it kills the server's process group.
inline constexpr std::chrono::seconds StopGrace{2};

// The absolute path of the server's program: Command on the search path,
// else in the first of Dirs that holds it (empty entries skipped).
base::Expected<std::string> FindServer(const profile::Server& server);

// One started language server: its process (leading a process group of its
// own), the pipes to it, the reader task and a ready client.
class Server {
 public:
  ~Server();  // stops the server when Stop has not been called
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  lsp::Client& Client() { return *client_; }

  // Called once, on the reader task, when the connection ends without Stop
  // having been asked for: with the server's exit status ("exit status 1",
  // "signal: killed") or the connection's error. Set after the reader has
  // already ended, it is called at once.
  void SetOnEnd(std::function<void(const std::string& reason)> fn);

  // Shutdown and exit (writes bounded by ctx), the pipes closed, the reader
  // task ended, the process group killed when the server has not ended
  // within StopGrace, and the process reaped. Returns the shutdown's error.
  base::Status Stop(const base::Context& ctx);

 private:
  friend base::Expected<std::unique_ptr<Server>> StartServerCommand(const base::Context&, const std::string&,
                                                                    const std::vector<std::string>&,
                                                                    const std::string&, const std::string&,
                                                                    const std::string&);
  Server() = default;
  void waitReader(std::chrono::steady_clock::duration grace);
  void readerEnd(const base::Status& ran);

  std::unique_ptr<lsp::Client> client_;
  std::unique_ptr<sys::Process> command_;
  std::shared_ptr<jsonrpc::FdStream> stream_;
  std::thread reader_;
  std::mutex mu_;  // over readerDone_, stopping_, onEnd_, endReason_, and the process while the reader reaps it
  std::condition_variable readerEnded_;
  bool readerDone_ = false;
  bool stopping_ = false;
  std::function<void(const std::string&)> onEnd_;
  std::optional<std::string> endReason_;
  bool stopped_ = false;
};

// Starts program with arguments in root (standard error discarded), runs
// the reader task and initialises the client (bounded by ctx and
// InitializeTimeout). On an initialize failure the server is stopped and
// that failure returned.
base::Expected<std::unique_ptr<Server>> StartServerCommand(const base::Context& ctx, const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           const std::string& root, const std::string& clientName,
                                                           const std::string& languageID);

}  // namespace lsp
