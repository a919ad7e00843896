/*
 * Tests the line framing over in-memory streams, and the trace wrapper that logs a stream's
 * traffic to a file. The framing tests feed bytes in chosen piece sizes and collect messages until
 * an error; the trace tests wrap a scripted stream, fix the clock and compare the whole log.
 */
#include "acp/framing.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "acp/trace.h"
#include "base/file.h"
#include "testutil/testutil.h"

namespace acp {
namespace {

// Every message the framing reads from input given `piece` bytes a read,
// then the error that ended it.
std::pair<std::vector<std::string>, std::string> readAll(std::string input, std::size_t piece = SIZE_MAX) {
  jsonrpc::StringStream s(std::move(input), piece);
  jsonrpc::BufferedReader r(s);
  Framing f;
  std::vector<std::string> got;
  for (;;) {
    auto m = f.ReadMessage(r);
    if (!m) return {got, m.error().Message()};
    got.push_back(*m);
  }
}

TEST(Framing, Lines) {
  struct tc {
    std::string_view name;
    std::string input;
    std::vector<std::string> want;
  };
  const tc cases[] = {
      {"blank lines skipped", "\r\n\n{\"a\":1}\r\n", {"{\"a\":1}"}},
      {"last line without LF", "{\"a\":1}\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
      {"final CR dropped", "{\"b\":2}\r", {"{\"b\":2}"}},
      {"only one CR dropped", "x\r\r\n", {"x\r"}},
      {"blanks are a message", "   \n", {"   "}},
      {"nothing", "", {}},
  };
  for (const tc& c : cases) {
    // Pieces of 1 and 3 bytes split lines across reads, even between a CR and its LF; the result
    // must not depend on that.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), SIZE_MAX}) {
      auto [got, end] = readAll(c.input, piece);
      EXPECT_EQ(got, c.want) << c.name << " piece " << piece;
      EXPECT_EQ(end, "EOF") << c.name;
    }
  }
}

TEST(Framing, LineOverTheLimit) {
  // The line is 5000 bytes over the limit. The "{}" after it must not be read, because the error
  // ends the reading.
  std::string input(MaxMessageBytes + 5000, 'x');
  input += "\n{}\n";
  auto [got, end] = readAll(std::move(input));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(end, "acp: message too large: over 67108864 bytes with no newline");
}

TEST(Framing, LineAtTheLimitIsRead) {
  std::string input(MaxMessageBytes, 'x');
  input += '\n';
  auto [got, end] = readAll(std::move(input));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), MaxMessageBytes);
}

// Keeps each Write as its own entry, so a message and its LF sent separately would show up as two.
class recordWriter : public jsonrpc::Writer {
 public:
  base::Status Write(std::string_view data) override {
    writes.emplace_back(data);
    return base::Ok();
  }
  std::vector<std::string> writes;
};

TEST(Framing, WriteIsOneLineInOneWrite) {
  recordWriter w;
  Framing f;
  // The \\n here is a JSON escape of two characters, not an LF, so the message is still one line.
  ASSERT_TRUE(f.WriteMessage(w, "{\"a\":\"x\\ny\"}"));
  EXPECT_EQ(w.writes, std::vector<std::string>{"{\"a\":\"x\\ny\"}\n"});
}

// A stream that hands out given reads and records writes.
class scriptStream : public jsonrpc::Stream {
 public:
  std::vector<std::string> reads;
  std::string written;
  // Each call uses up one scripted entry, and whatever exceeds n is lost, so entries must fit the
  // caller's buffer.
  base::Expected<std::size_t> Read(char* buf, std::size_t n) override {
    if (reads.empty()) return base::Fail(jsonrpc::ErrEOF);
    std::string r = reads.front();
    reads.erase(reads.begin());
    const std::size_t k = std::min(n, r.size());
    std::copy_n(r.data(), k, buf);
    return k;
  }
  base::Status Write(const base::Context&, std::string_view data, std::size_t& n) override {
    written += data;
    n = data.size();
    return base::Ok();
  }
  base::Status Close() override { return base::Ok(); }
};

TEST(Trace, LinesWithTimeAndDirection) {
  testutil::TempDir d;
  const std::string path = d.Join("trace.log");
  auto inner = std::make_shared<scriptStream>();
  // The first message spans two reads, and the second read also begins the next line, so the trace
  // has to join and split by LF rather than by read.
  inner->reads = {"{\"id\":1,", "\"result\":{}}\n{\"par", "tial\":"};
  // 09:05:03.042 local time today.
  std::tm tm{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &tm);
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  // A time_t holds whole seconds only, so the 42 milliseconds are added afterwards.
  const auto at = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(42);
  auto s = traceStreamTo(inner, path, [at] { return at; });
  ASSERT_NE(s, inner);
  EXPECT_EQ(base::Stat(path)->Mode & 0777, 0600u);

  std::size_t n = 0;
  ASSERT_TRUE(s->Write(base::Background(), "{\"method\":\"initialize\"}\n", n));
  char buf[64];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->Read(buf, sizeof buf));
  // Neither this text nor the partial line read before it has an LF; both reach the log only at
  // Close, the read side first.
  ASSERT_TRUE(s->Write(base::Background(), "{\"unfinished\"", n));
  ASSERT_TRUE(s->Close());
  const std::string want =
      "09:05:03.042 -> {\"method\":\"initialize\"}\n"
      "09:05:03.042 <- {\"id\":1,\"result\":{}}\n"
      "09:05:03.042 <- {\"partial\":\n"
      "09:05:03.042 -> {\"unfinished\"\n";
  EXPECT_EQ(*base::ReadFile(path), want);
  EXPECT_TRUE(s->Close());  // a second close writes nothing more
  EXPECT_EQ(*base::ReadFile(path), want);
}

// In both cases the very same stream comes back, so an unopenable trace file doesn't stop the
// connection.
TEST(Trace, OffOrUnopenable) {
  auto inner = std::make_shared<scriptStream>();
  {
    testutil::EnvGuard off(traceVariable, std::string());
    EXPECT_EQ(traceStream(inner), inner);
  }
  testutil::EnvGuard bad(traceVariable, std::string("/nonexistent-dir/trace.log"));
  EXPECT_EQ(traceStream(inner), inner);
}

}  // namespace
}  // namespace acp
