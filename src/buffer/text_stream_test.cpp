// The text stream against a plain encoding: lines of one, two and four
// bytes a character, whose runs of ASCII or of three-byte characters break
// off at every place, lines longer than a batch, and bytes put out as they
// lie among them, over many digest pieces and many turns of the ring; texts
// at and beside each bound of a round, written whole or in short and
// interrupted writes; and lines counted at other than what they take.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "buffer/encoding.h"
#include "buffer/file_digest.h"
#include "buffer/line.h"
#include "buffer/test_util.h"
#include "buffer/text_stream.h"

namespace {

// The characters of a two-byte line, stored one byte past an even address
// as a packed line may lie.
using buffer::Line;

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

// The count of a line's UTF-8 must be what encoding it takes, for every
// mix of characters, wherever a range of it starts and ends, and past the
// lengths at which the vector counts fold their lanes into the total.
TEST(Encoding, SizeIsWhatEncodingTakes) {
  struct Mix {
    const char* name;
    std::vector<char32_t> chars;
  };
  const Mix mixes[] = {
      {"ascii", {U'a', U' ', U'~', U'\t'}},
      {"latin-1", {U'a', U'\u00e9', U'\u00ff', U'\u0080'}},
      {"two bytes a character",
       {U'a', U'\u00e9', U'\u07ff', U'\u0800', U'\u4e2d', U'\uffff', char32_t(0xDC80 + 0x7f), char32_t(0xDC00 + 0xff)}},
      {"mostly three bytes", {U'\u4e2d', U'\u6587', U'\u4e2d', U'\u6587', U'\u4e2d', U'\u6587', U'\u4e2d', U'x'}},
      {"four bytes a character", {U'a', U'\u4e2d', U'\U0001F600', U'\U0010FFFF', char32_t(0xDC00 + 0x90)}},
  };
  const std::size_t lengths[] = {0,
                                 1,
                                 7,
                                 8,
                                 9,
                                 15,
                                 16,
                                 17,
                                 255 * 16 - 1,
                                 255 * 16,
                                 255 * 16 + 1,
                                 8192 * 8 - 1,
                                 8192 * 8,
                                 8192 * 8 + 1,
                                 3 * 8192 * 8 + 5,
                                 300000};
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  std::vector<char> out;
  for (const Mix& m : mixes) {
    for (std::size_t n : lengths) {
      std::u32string text(n, U' ');
      for (char32_t& c : text) c = m.chars[next() % m.chars.size()];
      const buffer::Line line(text);
      const buffer::LineView v = line;
      out.resize(4 * n + 4);
      const std::size_t ranges[][2] = {{0, n},
                                       {std::min<std::size_t>(3, n), n - std::min<std::size_t>(5, n)},
                                       {n / 3, n / 3 + std::min<std::size_t>(n - n / 3, 8192 * 8 + 3)}};
      for (const auto& r : ranges) {
        if (r[0] > r[1]) continue;
        const std::size_t size = buffer::EncodedSize(v, r[0], r[1]);
        EXPECT_EQ(size, buffer::EncodeRange(v, r[0], r[1], out.data()))
            << m.name << ", " << n << " characters, [" << r[0] << ", " << r[1] << ")";
      }
      EXPECT_EQ(buffer::EncodedSize(v), v.UTF8().size()) << m.name << ", " << n << " characters";
    }
  }
}

TEST(TextStream, LinesComeOutAsTheirUTF8WhereverARunBreaks) {
  // Characters that break a run of three-byte ones, each with a different
  // length or treatment: ASCII, two bytes, the edges of the three-byte
  // range, a raw byte, a lone surrogate (written as U+FFFD).
  const char32_t breaks[] = {U'a', U'\u00E9', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                             0xDC80 + 0xFF, 0xD800, 0xDFFF};
  const char32_t wide = U'\u7F16';
  std::vector<storedLine> stored;
  for (std::size_t len = 1; len <= 34; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const char32_t b : breaks) {
        std::u32string chars(len, wide);
        chars[at] = b;
        stored.push_back(store(chars, stored.size() % 3 == 0));
      }
    }
  }
  stored.push_back(store(std::u32string(300, wide), false));
  // Longer than a batch takes: it goes out in several.
  std::u32string longWide(200000, wide);
  for (std::size_t i = 7; i < longWide.size(); i += 9973) longWide[i] = U'x';
  stored.push_back(store(longWide, true));

  // Lines of one byte a character: ASCII runs broken by characters of two
  // bytes' UTF-8 at every place; and of four bytes a character, mostly
  // ASCII, whose UTF-8 takes a quarter of what they may.
  std::vector<Line> owned;
  for (std::size_t len = 0; len <= 40; ++len) {
    for (std::size_t at = 0; at < std::max<std::size_t>(len, 1); ++at) {
      std::u32string chars(len, U'q');
      if (at < len) chars[at] = at % 2 == 0 ? U'\u00E9' : U'\u0080';
      owned.emplace_back(chars);
    }
  }
  std::u32string longNarrow(600000, U'n');
  for (std::size_t i = 3; i < longNarrow.size(); i += 4099) longNarrow[i] = U'\u00FF';
  owned.emplace_back(longNarrow);
  std::u32string longFour(150000, U'f');
  longFour[5] = U'\U0001F600';
  owned.emplace_back(longFour);
  owned.emplace_back(std::u32string(U"\U0001F600\u00E9a") + char32_t(0xDC80 + 0x81) + U"\U0010FFFF");
  for (std::size_t i = 0; i < owned.size(); i += 3) owned[i].SetEndsCRLF(true);

  std::vector<buffer::LineView> table;
  for (std::size_t i = 0; i < std::max(stored.size(), owned.size()); ++i) {
    if (i < stored.size()) table.push_back(stored[i].view());
    if (i < owned.size()) table.push_back(owned[i]);
  }

  // Lines go out again and again, bytes that lie still between them now
  // and then, until the text spans many pieces and the ring turns many
  // times.
  const std::string still = "still bytes\n";
  const auto fd = base::UniqueFd(::memfd_create("text-stream", MFD_CLOEXEC));
  ASSERT_GE(fd.Get(), 0);
  buffer::TextStream out(fd.Get(), "text-stream");
  std::string expected;
  for (std::size_t k = 0; expected.size() < 3 * buffer::TextStream::RoundBytes + 12345; ++k) {
    const buffer::LineView& v = table[k % table.size()];
    const bool ending = k % 101 != 100;
    ASSERT_TRUE(out.Encoded(v, buffer::EncodedSize(v), ending));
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

using buffer::TextStream;

// A text for a stream: lines to encode and stretches of bytes that lie
// still, no stretch next to another in memory, so that each is a piece of
// its own; kept alive while a stream puts them out, with the bytes they
// must come out as.
class plan {
 public:
  // count lines of chars, each ending in a line feed when `ending`.
  plan& lines(std::size_t count, const std::u32string& chars, bool ending) {
    lines_.emplace_back(chars);
    const Line* l = &lines_.back();
    const std::string utf8 = l->UTF8() + (ending ? "\n" : "");
    for (std::size_t i = 0; i < count; ++i) expected_ += utf8;
    steps_.push_back([l, count, ending](TextStream& out) {
      const std::size_t size = buffer::EncodedSize(*l);
      for (std::size_t i = 0; i < count; ++i) {
        if (auto s = out.Encoded(*l, size, ending); !s) return s;
      }
      return base::Ok();
    });
    return *this;
  }
  // count stretches of n bytes each.
  plan& still(std::size_t count, std::size_t n) {
    std::string& bytes = still_.emplace_back(2 * count * n, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('!' + i % 89);
    for (std::size_t i = 0; i < count; ++i) expected_.append(bytes, 2 * i * n, n);
    const char* p = bytes.data();
    steps_.push_back([p, count, n](TextStream& out) {
      for (std::size_t i = 0; i < count; ++i) {
        if (auto s = out.Stable(p + 2 * i * n, n); !s) return s;
      }
      return base::Ok();
    });
    return *this;
  }
  // count times a stretch of two still bytes, then a line of one wide
  // character.
  plan& alternating(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) still(1, 2).lines(1, U"\u7F16", true);
    return *this;
  }

  base::Status Feed(TextStream& out) const {
    for (const auto& step : steps_) {
      if (auto s = step(out); !s) return s;
    }
    return base::Ok();
  }
  const std::string& Expected() const { return expected_; }

 private:
  std::deque<Line> lines_;
  std::deque<std::string> still_;
  std::vector<std::function<base::Status(TextStream&)>> steps_;
  std::string expected_;
};

// Whether a job of a crew ran on a thread other than the one that made
// the probe, which sees every thread that takes a job at its hand-off;
// with a seed, the writes are made short and interrupted as it says.
class watchedWrites : public buffer::testing::UnsteadyWrites {
 public:
  explicit watchedWrites(std::optional<std::uint64_t> seed)
      : UnsteadyWrites(seed.value_or(0)), unsteady_(seed.has_value()) {}
  std::size_t Write(std::span<const iovec> pieces) override {
    return unsteady_ ? UnsteadyWrites::Write(pieces) : base::Probe::Write(pieces);
  }
  void HandOff() override {
    if (std::this_thread::get_id() != caller_) elsewhere_ = true;
  }
  bool Elsewhere() const { return elsewhere_.load(); }

 private:
  bool unsteady_;
  std::thread::id caller_ = std::this_thread::get_id();
  std::atomic<bool> elsewhere_{false};
};

// Texts at and beside each bound of a round, come out byte for byte with
// the stamp of their bytes, written whole or in short and interrupted
// writes, and digested alone. Those that fit in one job and one piece of
// the digest (nearly every source file) are done by the calling task
// alone.
TEST(TextStream, AtEachBoundOfARoundPutsOutItsText) {
  constexpr std::size_t job = TextStream::JobBytes, piece = buffer::digestPiece, items = TextStream::RoundItems;
  const auto narrow = [](std::size_t n) { return std::u32string(n, U'a'); };
  // Short lines whose room comes to `room`: seven characters and a line
  // feed take fifteen, the last line the rest.
  const auto overLines = [&](plan& p, std::size_t room) {
    p.lines(room / 15, U"bbbbbbb", true);
    if (const std::size_t rest = room % 15; rest > 0) p.lines(1, narrow(rest / 2), rest % 2 == 1);
  };
  struct Case {
    const char* name;
    std::function<void(plan&)> make;
    bool alone;  // fits in one job and one digest piece
  };
  const Case cases[] = {
      {"nothing", [](plan&) {}, true},
      {"one line", [](plan& p) { p.lines(1, U"x = 1", true); }, true},
      // A line of one byte a character has room for two bytes of each.
      {"a job's room less one", [&](plan& p) { p.lines(1, narrow(job / 2 - 1), true); }, true},
      {"a job's room", [&](plan& p) { p.lines(1, narrow(job / 2), false); }, true},
      {"a job's room and one", [&](plan& p) { p.lines(1, narrow(job / 2), true); }, false},
      {"a job's room over lines", [&](plan& p) { overLines(p, job); }, true},
      {"a job's room and one over lines", [&](plan& p) { overLines(p, job + 1); }, false},
      {"a digest piece less one", [&](plan& p) { p.lines(1, U"\u00e9", true).still(1, piece - 4); }, true},
      {"a digest piece", [&](plan& p) { p.lines(1, U"\u00e9", true).still(1, piece - 3); }, true},
      {"a digest piece and one", [&](plan& p) { p.lines(1, U"\u00e9", true).still(1, piece - 2); }, false},
      {"a round's items less one, still", [&](plan& p) { p.still(items - 1, 3); }, true},
      {"a round's items, still", [&](plan& p) { p.still(items, 3); }, true},
      {"a round's items and one, still", [&](plan& p) { p.still(items + 1, 3); }, true},
      {"a round's items less one, lines", [&](plan& p) { p.lines(items - 1, U"y", true); }, true},
      {"a round's items, lines", [&](plan& p) { p.lines(items, U"y", true); }, true},
      {"a round's items and one, lines", [&](plan& p) { p.lines(items + 1, U"y", true); }, true},
      {"twice a round's items less one, mixed", [&](plan& p) { p.alternating(items - 1).still(1, 5); }, true},
      {"twice a round's items, mixed", [&](plan& p) { p.alternating(items); }, true},
      {"twice a round's items and one, mixed", [&](plan& p) { p.alternating(items).still(1, 5); }, true},
      {"a round's buffer less one",
       [&](plan& p) { p.lines(1, narrow(TextStream::RoundBuffer / 2 - 1), true); }, false},
      {"a round's buffer", [&](plan& p) { p.lines(1, narrow(TextStream::RoundBuffer / 2), false); }, false},
      {"a round's buffer and one", [&](plan& p) { p.lines(1, narrow(TextStream::RoundBuffer / 2), true); }, false},
      {"a round's bytes less one", [&](plan& p) { p.lines(1, U"z", true).still(1, TextStream::RoundBytes - 3); }, false},
      {"a round's bytes", [&](plan& p) { p.lines(1, U"z", true).still(1, TextStream::RoundBytes - 2); }, false},
      {"a round's bytes and one", [&](plan& p) { p.lines(1, U"z", true).still(1, TextStream::RoundBytes - 1); }, false},
  };
  std::uint64_t seed = 1;
  int interrupted = 0, cut = 0;
  for (const Case& c : cases) {
    plan p;
    c.make(p);
    const auto want = buffer::stampOf(p.Expected());
    for (const bool unsteady : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (unsteady ? ", in short and interrupted writes" : ""));
      const auto fd = base::UniqueFd(::memfd_create("text-stream", MFD_CLOEXEC));
      ASSERT_GE(fd.Get(), 0);
      watchedWrites writes(unsteady ? std::optional(seed++) : std::nullopt);
      {
        TextStream out(fd.Get(), "text-stream", &writes);
        ASSERT_TRUE(p.Feed(out));
        auto stamp = out.Finish();
        ASSERT_TRUE(stamp) << stamp.error().Message();
        EXPECT_TRUE(*stamp == want) << "the stamp is not that of the bytes";
        interrupted += writes.Interrupted();
        cut += writes.Cut();
      }
      const std::string written = readAll(fd.Get());
      ASSERT_EQ(written.size(), p.Expected().size());
      const auto differ = std::mismatch(written.begin(), written.end(), p.Expected().begin()).first - written.begin();
      EXPECT_EQ(differ, static_cast<std::ptrdiff_t>(written.size())) << "first difference at byte " << differ;
      if (c.alone) {
        EXPECT_FALSE(writes.Elsewhere()) << "a task beside the caller took part";
      }
    }
    // Digested only, as a buffer takes the stamp of its text.
    TextStream digestOnly(-1, "");
    ASSERT_TRUE(p.Feed(digestOnly));
    auto stamp = digestOnly.Finish();
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(*stamp == want) << c.name << ", digested only";
  }
  // The writes were made short and interrupted, not only given whole.
  EXPECT_GT(interrupted, 0);
  EXPECT_GT(cut, 0);
}

// A line counted at other than what it takes fails the text, whatever room
// its round has: among lines that need room, and as the only item of its
// round that would need any (an empty line counted bytes it has no
// characters for), whether a round before it left bytes in the buffer that
// would go out instead, or none did.
TEST(TextStream, ALineCountedAtOtherThanItTakesFails) {
  const std::string still(TextStream::RoundBytes, 's');
  const Line short_(std::u32string(U"caf\u00e9"));  // 5 bytes
  const Line empty(std::u32string{});
  const Line long_(std::u32string(3 * TextStream::JobBytes + 5, U'q'));
  // A round with room, whose bytes are in the buffer when the next begins.
  const auto roundBefore = [&](TextStream& out) {
    EXPECT_TRUE(out.Encoded(short_, 5, true));
    EXPECT_TRUE(out.Stable(still.data(), TextStream::RoundBytes - 6));
  };
  const auto otherRoom = [&](TextStream& out) { return out.Encoded(short_, 5, true); };
  struct Case {
    const char* name;
    std::function<base::Status(TextStream&)> feed;
  };
  const Case cases[] = {
      {"an empty line counted 3 bytes, the round's only room",
       [&](TextStream& out) {
         roundBefore(out);
         return out.Encoded(empty, 3, false);
       }},
      {"an empty line counted 3 bytes between still bytes, the round's only room",
       [&](TextStream& out) {
         roundBefore(out);
         if (auto s = out.Stable(still.data(), 7); !s) return s;
         if (auto s = out.Encoded(empty, 3, false); !s) return s;
         return out.Stable(still.data() + 9, 7);
       }},
      {"an empty line counted 3 bytes, among other room",
       [&](TextStream& out) {
         roundBefore(out);
         if (auto s = out.Encoded(empty, 3, false); !s) return s;
         return otherRoom(out);
       }},
      {"a line counted a byte over",
       [&](TextStream& out) {
         roundBefore(out);
         return out.Encoded(short_, 6, true);
       }},
      {"a line counted a byte under", [&](TextStream& out) { return out.Encoded(short_, 4, true); }},
      {"a long line counted a byte over", [&](TextStream& out) { return out.Encoded(long_, long_.Size() + 1, false); }},
      {"a long line counted a byte under", [&](TextStream& out) { return out.Encoded(long_, long_.Size() - 1, true); }},
      {"an empty line counted 3 bytes, alone in the text", [&](TextStream& out) { return out.Encoded(empty, 3, false); }},
  };
  for (const Case& c : cases) {
    for (const bool toFile : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (toFile ? "" : ", digested only"));
      const auto fd = base::UniqueFd(::memfd_create("text-stream", MFD_CLOEXEC));
      ASSERT_GE(fd.Get(), 0);
      TextStream out(toFile ? fd.Get() : -1, "text-stream");
      auto fed = c.feed(out);
      if (fed) {
        auto stamp = out.Finish();
        EXPECT_FALSE(stamp) << "the text was put out, " << readAll(fd.Get()).size() << " bytes";
      }
    }
  }
}

}  // namespace
