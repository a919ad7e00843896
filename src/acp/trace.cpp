/*
 * Wraps an agent's byte stream so that the lines passing either way are also appended to a file.
 * Read and Write forward to the wrapped stream first, then hand the bytes that really moved to
 * trace, which gathers them per direction until a newline and has emit write each line out. One
 * mutex covers both directions, so their lines do not mix.
 */
#include "acp/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"

namespace acp {

namespace {

// Indexed by direction, so the order must match the enum's values.
constexpr std::string_view directionMarks[] = {"<- ", "-> "};

}  // namespace

std::string timeOfDay(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  // Before 1970 the remainder is negative: -1 becomes 999.
  return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? ms + 1000 : ms);
}

std::shared_ptr<jsonrpc::Stream> traceStream(std::shared_ptr<jsonrpc::Stream> stream) {
  const std::string path = base::Getenv(traceVariable);
  if (path.empty()) return stream;
  return traceStreamTo(std::move(stream), path, [] { return std::chrono::system_clock::now(); });
}

std::shared_ptr<jsonrpc::Stream> traceStreamTo(std::shared_ptr<jsonrpc::Stream> stream, const std::string& path,
                                               WallClock now) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.Valid()) return stream;
  return std::make_shared<tracer>(std::move(stream), std::move(fd), std::move(now));
}

tracer::tracer(std::shared_ptr<jsonrpc::Stream> stream, base::UniqueFd fd, WallClock now)
    : stream_(std::move(stream)), now_(std::move(now)), fd_(std::move(fd)) {}

tracer::~tracer() = default;

base::Expected<std::size_t> tracer::Read(char* buf, std::size_t n) {
  auto got = stream_->Read(buf, n);
  if (got && *got > 0) trace(fromAgent, std::string_view(buf, *got));
  return got;
}

base::Status tracer::Write(const base::Context& ctx, std::string_view data, std::size_t& written) {
  written = 0;
  base::Status st = stream_->Write(ctx, data, written);
  // A write that fails part way still has its sent bytes traced: 10 of 30 gives the first 10.
  if (written > 0) trace(toAgent, data.substr(0, written));
  return st;
}

base::Status tracer::Close() {
  base::Status st = stream_->Close();
  std::scoped_lock l(mu_);
  // A second Close stops here, as the first one reset fd_.
  if (!fd_.Valid()) return st;
  for (direction d : {fromAgent, toAgent}) {
    if (!partial_[d].empty()) emit(d, partial_[d]);
    partial_[d].clear();
  }
  fd_.Reset();
  return st;
}

void tracer::trace(direction d, std::string_view bytes) {
  std::scoped_lock l(mu_);
  if (!fd_.Valid()) return;
  std::string& buf = partial_[d];
  buf.append(bytes);
  std::size_t start = 0;
  // With "a\nb\nc" buffered, a and b are emitted, start ends at 4 and the erase leaves "c" for the
  // next call.
  for (std::size_t lf; (lf = buf.find('\n', start)) != std::string::npos; start = lf + 1) {
    emit(d, std::string_view(buf).substr(start, lf - start));
  }
  buf.erase(0, start);
}

void tracer::emit(direction d, std::string_view line) {
  std::string out = timeOfDay(now_());
  out += ' ';
  out += directionMarks[d];
  out += line;
  out += '\n';
  (void)base::WriteAll(fd_.Get(), out, "trace");
}

}  // namespace acp
