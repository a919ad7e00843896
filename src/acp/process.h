#pragma once
// An agent program: started without a shell as the leader of a process group
// of its own, its standard output and input joined into one stream for the
// connection, and the last lines of its standard error kept for the status
// report. Stopping it ends the whole group, so the runtimes, tools and shells
// the agent started go with it. An agent that ends by itself is reaped at
// once, and what it left in its group is ended then: nothing it left
// behind holds its output open, so the session sees the end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acp/agents.h"
#include "base/error.h"
#include "jsonrpc/stream.h"
#include "sys/process.h"

namespace acp {

inline constexpr std::size_t MaxLogLines = 200;
// The longest standard-error line kept whole; the rest of a longer line is
// read and dropped.
inline constexpr std::size_t maxLogLineBytes = 1048576;
// How long a stopped agent's group gets to end after the polite signal.
inline constexpr std::chrono::milliseconds stopGrace{1000};

using LogFunc = std::function<void(const std::string& line)>;

class process {
 public:
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // The child's standard output (read) and input (write).
  const std::shared_ptr<jsonrpc::Stream>& Stream() const { return stream_; }
  // The kept standard-error lines, oldest first, and how many older ones
  // were dropped.
  std::vector<std::string> Log() const;
  std::size_t Dropped() const;
  // Closes the stream, ends the process group (polite signal, a bounded
  // wait, then the kill) and reaps the agent; the close's error is the
  // result. Any number of times.
  base::Status Stop();
  // How the agent ended, when it has.
  std::optional<sys::ExitStatus> Ended();

 private:
  friend base::Expected<std::unique_ptr<process>> startProcess(const Agent&, const std::string&, LogFunc);
  process() = default;
  void drain(LogFunc onLog);
  void record(std::string line);
  // Waits for the agent to end and reaps it, its group ended first.
  void watch();

  std::unique_ptr<sys::Process> command_;
  std::shared_ptr<jsonrpc::Stream> stream_;
  std::shared_ptr<jsonrpc::Stream> errStream_;
  std::thread drainer_;
  std::thread watcher_;
  std::mutex commandMu_;  // over command_, stopped_ and ended_
  bool stopped_ = false;
  std::optional<sys::ExitStatus> ended_;  // the agent ended by itself and was reaped
  mutable std::mutex mu_;  // over log_, over_ and drained_
  std::condition_variable drainedCv_;
  std::deque<std::string> log_;
  std::size_t over_ = 0;
  bool drained_ = false;
};

// Starts the agent in workingDirectory with environment, and the task that
// keeps its standard-error lines (each also handed to onLog when set).
base::Expected<std::unique_ptr<process>> startProcess(const Agent& agent, const std::string& projectDir,
                                                      LogFunc onLog);
// The project folder when Cwd is empty, Cwd when absolute, else Cwd inside
// the project folder (cleaned).
std::string workingDirectory(const Agent& agent, const std::string& projectDir);
// nullopt (the editor's own) when the agent adds nothing, else the editor's
// environment with the agent's variables set over it.
std::optional<std::vector<std::string>> environment(const Agent& agent);

}  // namespace acp
