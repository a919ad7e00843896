// The text stream against a plain encoding: lines of two-byte characters
// whose runs of three-byte characters break off at every place, among bytes
// put out as they lie, over several digest pieces and many turns of the
// ring.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "buffer/file_digest.h"
#include "buffer/line.h"
#include "buffer/text_stream.h"

namespace {

// The characters of a two-byte line, stored one byte past an even address
// as a packed line may lie.
struct storedLine {
  std::vector<unsigned char> bytes;
  std::size_t size;
  bool crlf;
  buffer::LineView view() const { return buffer::LineView(bytes.data() + 1, size, 2, crlf); }
};

storedLine store(const std::u32string& chars, bool crlf) {
  storedLine l{std::vector<unsigned char>(1 + 2 * chars.size()), chars.size(), crlf};
  for (std::size_t i = 0; i < chars.size(); ++i) {
    l.bytes[1 + 2 * i] = static_cast<unsigned char>(chars[i]);
    l.bytes[2 + 2 * i] = static_cast<unsigned char>(chars[i] >> 8);
  }
  return l;
}

std::string readAll(int fd) {
  std::string out;
  char chunk[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(fd, chunk, sizeof chunk, at);
    if (r <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(r));
    at += r;
  }
}

TEST(TextStream, TwoByteLinesComeOutAsTheirUTF8WhereverARunBreaks) {
  // Characters that break a run of three-byte ones, each with a different
  // length or treatment: ASCII, two bytes, the edges of the three-byte
  // range, a raw byte, a lone surrogate (written as U+FFFD).
  const char32_t breaks[] = {U'a', U'\u00E9', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                             0xDC80 + 0xFF, 0xD800, 0xDFFF};
  const char32_t wide = U'\u7F16';
  std::vector<storedLine> table;
  for (std::size_t len = 1; len <= 34; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const char32_t b : breaks) {
        std::u32string chars(len, wide);
        chars[at] = b;
        table.push_back(store(chars, table.size() % 3 == 0));
      }
    }
  }
  table.push_back(store(std::u32string(300, wide), false));

  // Lines go out again and again, bytes that lie still between them now
  // and then, until the text spans several pieces and the ring turns many
  // times.
  const std::string still = "still bytes\n";
  const auto fd = base::UniqueFd(::memfd_create("text-stream", MFD_CLOEXEC));
  ASSERT_GE(fd.Get(), 0);
  buffer::TextStream out(fd.Get(), "text-stream");
  std::string expected;
  for (std::size_t k = 0; expected.size() < 3 * buffer::digestPiece + 12345; ++k) {
    const storedLine& l = table[k % table.size()];
    const buffer::LineView v = l.view();
    ASSERT_EQ(v.Unit(), 2u);
    const bool ending = k % 101 != 100;
    ASSERT_TRUE(out.Encoded(v, ending));
    expected += v.UTF8();
    if (ending) expected += v.EndsCRLF() ? "\r\n" : "\n";
    if (k % 997 == 0) {
      ASSERT_TRUE(out.Stable(still.data(), still.size()));
      expected += still;
    }
  }
  auto stamp = out.Finish();
  ASSERT_TRUE(stamp);
  const std::string written = readAll(fd.Get());
  ASSERT_EQ(written.size(), expected.size());
  // Where they differ, if they do, says more than the whole.
  const auto differ = std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
  EXPECT_EQ(differ, static_cast<std::ptrdiff_t>(written.size())) << "first difference at byte " << differ;
  EXPECT_TRUE(*stamp == buffer::stampOf(expected)) << "the stamp is not that of the bytes written";
}

}  // namespace
