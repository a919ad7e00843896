/*
 * Runs the framing against streams held in memory. Reading is checked on single frames, broken
 * headers, ends of stream and the size limit; writing is checked by recording each write and, for
 * a body in parts, by reading the result back through ReadMessage.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

#include <gtest/gtest.h>

namespace lsp {
namespace {

using bytes = jsonrpc::StringStream;

// Keeps each Write as an entry of its own, so a test can see where one write ended and the next
// began, not just the joined bytes.
class recorder : public jsonrpc::Writer {
 public:
  base::Status Write(std::string_view d) override {
    writes.emplace_back(d);
    return base::Ok();
  }
  std::vector<std::string> writes;
};

TEST(FramingTest, ReadsFramesAndRejectsBrokenHeaders) {
  struct {
    std::string in;
    std::string body;  // when the read succeeds
    std::string err;   // else the error text
  } cases[] = {
      {"Content-Length: 2\r\n\r\n{}", "{}", ""},
      {"content-length: 2\r\n\r\n{}", "{}", ""},
      {"Content-Length:2\n\n{}", "{}", ""},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:  3 \r\n\r\n[1]", "[1]", ""},
      {"Content-Length: 0\r\n\r\n", "", ""},
      {"Content-Length: +2\r\n\r\n{}", "{}", ""},
      {"Content-Type: text/json\r\n\r\n{}", "", "lsp: the frame has no Content-Length header"},
      {"\r\n{}", "", "lsp: the frame has no Content-Length header"},
      {"Content-Length: -1\r\n\r\n", "", "lsp: Content-Length is \"-1\", which is not a size"},
      {"Content-Length: x1\r\n\r\n", "", "lsp: Content-Length is \"x1\", which is not a size"},
      {"Content-Length: 99999999999999999999\r\n\r\n", "",
       "lsp: Content-Length is \"99999999999999999999\", which is not a size"},
      {"Content-Length: 67108865\r\n\r\n", "", "lsp: message too large: 67108865 bytes"},
      {"Content-Length: 10\r\n\r\n{}", "", "lsp: reading a 10-byte body: EOF"},
      {"garbage line\r\n\r\n", "", "lsp: reading the header: malformed MIME header line: garbage line"},
      {"Bad Name: 1\r\n\r\n", "", "lsp: reading the header: malformed MIME header line: Bad Name: 1"},
      {"Content-Length: 2\r\n" + std::string(70000, 'x'), "", "lsp: reading the header: header line too long"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh stream and reader, so bytes left over by a refused frame cannot reach
    // the next case.
    bytes s(c.in);
    jsonrpc::BufferedReader r(s);
    auto got = ReadMessage(r);
    if (c.err.empty()) {
      ASSERT_TRUE(got.has_value()) << base::Quote(c.in) << ": " << got.error().Message();
      EXPECT_EQ(*got, c.body) << base::Quote(c.in);
    } else {
      ASSERT_FALSE(got.has_value()) << base::Quote(c.in);
      EXPECT_EQ(got.error().Message(), c.err) << base::Quote(c.in);
    }
  }
}

TEST(FramingTest, EndOfStreamBetweenFramesIsTheEndItself) {
  // The inputs end before any header, after a whole header line and in the middle of one; all
  // three must give the bare end, without the "lsp:" prefix.
  for (std::string in : {"", "Content-Length: 2\r\n", "Content-Len"}) {
    bytes s(in);
    jsonrpc::BufferedReader r(s);
    auto got = ReadMessage(r);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), "EOF") << base::Quote(in);
    EXPECT_TRUE(got.error().Is(jsonrpc::ErrEOF));
  }
}

TEST(FramingTest, LargestBodyIsAccepted) {
  // MaxMessageBytes is 64 << 20 = 67108864, so this body sits exactly on the limit, and the header
  // below with 67108865 is one byte over it.
  std::string body(MaxMessageBytes, 'a');
  // The small frame right behind the large one shows that exactly the announced bytes were taken:
  // one more or less would spoil its header.
  bytes s("Content-Length: 67108864\r\n\r\n" + body + "Content-Length: 1\r\n\r\nb");
  jsonrpc::BufferedReader r(s);
  auto got = ReadMessage(r);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), body.size());
  EXPECT_EQ(ReadMessage(r).value(), "b");
  EXPECT_TRUE(ReadMessage(r).error().Is(jsonrpc::ErrEOF));
  // No body follows, so the error must come from the header alone.
  bytes s2("Content-Length: 67108865\r\n\r\n");
  jsonrpc::BufferedReader r2(s2);
  EXPECT_TRUE(ReadMessage(r2).error().Is(ErrMessageTooLarge));
}

TEST(FramingTest, WritesHeaderThenBody) {
  recorder w;
  ASSERT_TRUE(WriteMessage(w, "{}").has_value());
  EXPECT_EQ(w.writes, (std::vector<std::string>{"Content-Length: 2\r\n\r\n", "{}"}));
}

// A body in parts counts its quoted text in the header and goes out in
// slices, which read back as the one body.
TEST(FramingTest, WritesABodyInPartsAsItsSlices) {
  // JSON has to escape each newline, so the quoted text is longer than the raw one and a length
  // counted from the raw text would be too small.
  const std::string text(3 * jsonrpc::Parts::Slice, '\n');
  jsonrpc::Parts body;
  body.Raw("{\"text\":").Quoted(text).Raw("}");
  recorder w;
  ASSERT_TRUE(WriteParts(w, body).has_value());
  // The first write is the header, so more than two writes mean that the body itself went out in
  // at least two slices.
  ASSERT_GT(w.writes.size(), 2u);
  std::string all;
  for (std::size_t i = 1; i < w.writes.size(); ++i) all += w.writes[i];
  EXPECT_EQ(w.writes[0], "Content-Length: " + std::to_string(body.Text().size()) + "\r\n\r\n");
  EXPECT_EQ(all, body.Text());
  bytes in(w.writes[0] + all);
  jsonrpc::BufferedReader r(in);
  auto got = ReadMessage(r);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, body.Text());
}

}  // namespace
}  // namespace lsp
