#pragma once
// The protocol trace: when ZAVRO_ACP_TRACE names a file, every line that
// passes between the editor and an agent is appended to it with the time of
// day and its direction ("-> " to the agent, "<- " from it). The trace holds
// what the agent read and wrote, so the file is created readable by its
// owner alone.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"
#include "jsonrpc/stream.h"

namespace acp {

inline constexpr const char* traceVariable = "ZAVRO_ACP_TRACE";

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// stream itself when no trace is wanted or the file cannot be opened, else
// a tracer over it.
std::shared_ptr<jsonrpc::Stream> traceStream(std::shared_ptr<jsonrpc::Stream> stream);
// The same with the file and the clock given.
std::shared_ptr<jsonrpc::Stream> traceStreamTo(std::shared_ptr<jsonrpc::Stream> stream, const std::string& path,
                                               WallClock now);

// "HH:MM:SS.mmm" of a local time.
std::string timeOfDay(std::chrono::system_clock::time_point t);

class tracer : public jsonrpc::Stream {
 public:
  tracer(std::shared_ptr<jsonrpc::Stream> stream, base::UniqueFd fd, WallClock now);
  ~tracer() override;

  base::Expected<std::size_t> Read(char* buf, std::size_t n) override;
  base::Status Write(const base::Context& ctx, std::string_view data, std::size_t& written) override;
  // Closes the wrapped stream, writes each direction's unfinished line and
  // closes the file.
  base::Status Close() override;

 private:
  enum direction { fromAgent = 0, toAgent = 1 };
  void trace(direction d, std::string_view bytes);
  void emit(direction d, std::string_view line);  // under mu_

  std::shared_ptr<jsonrpc::Stream> stream_;
  WallClock now_;
  std::mutex mu_;  // over partial_, fd_ and the file's writes
  base::UniqueFd fd_;
  std::string partial_[2];
};

}  // namespace acp
