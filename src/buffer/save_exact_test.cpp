// Saves compared byte for byte with the text they save: texts whose length
// lies at and one byte either side of every bound the writer and the reader
// have, and of several multiples of each, in every shape of line a file
// has, each opened from a file, edited and saved. The writer's tasks are
// disturbed at their hand-offs, by a seeded hook, so that the orders a
// busy machine gives come on a quiet one too.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/crew.h"
#include "base/file.h"
#include "buffer/buffer.h"
#include "buffer/file_digest.h"
#include "buffer/text_stream.h"
#include "testutil/testutil.h"

namespace {

using buffer::TextStream;

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// The bounds a save's bytes meet: the writer's (a job, a digest piece, a
// round's buffer, a round, where the disk's writeback starts, which is a
// round's buffer too) and the reader's (the longest line kept packed, a
// piece read on its own), where lines read become lines the writer must
// encode.
const std::vector<std::size_t>& bounds() {
  static const std::vector<std::size_t> all = {
      TextStream::JobBytes, buffer::digestPiece, TextStream::RoundBuffer, TextStream::RoundBytes, 64 * KiB, 4 * MiB,
  };
  return all;
}

// A size tried, and how many shapes of line it is tried in: each one
// in every shape up to a few digest pieces, a third of them up to a round
// or two, one past that, a different one at each size.
struct sized {
  std::size_t bytes;
  std::size_t shapesOf;  // of every this many shapes, one
};

// The sizes tried: each bound and a few of its multiples up to the
// largest, and one byte either side of each.
std::vector<sized> sizes(std::size_t largest) {
  std::set<std::size_t> at;
  for (const std::size_t b : bounds()) {
    for (const std::size_t k : {1, 2, 3, 5, 8}) {
      if (b * k <= largest) at.insert(b * k);
    }
  }
  at.insert(largest);
  std::vector<sized> out;
  for (const std::size_t s : at) {
    const std::size_t every = s <= 4 * buffer::digestPiece ? 1 : s <= 2 * TextStream::RoundBytes ? 3 : 9;
    for (const std::size_t d : {s - 1, s, s + 1}) out.push_back(sized{d, every});
  }
  return out;
}

// A shape of line: the text of line i (without its ending) and its ending.
struct shape {
  const char* name;
  std::function<std::string(std::size_t i)> line;
  std::function<std::string(std::size_t i)> ending;
  bool finalNewline = true;
  bool oneLine = false;  // the text is one line, however long
};

// Named by its name in a failure.
void PrintTo(const shape& sh, std::ostream* os) { *os << sh.name; }

std::string lf(std::size_t) { return "\n"; }

const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {
      {"ascii", [](std::size_t i) { return "value_" + std::to_string(i) + " = compute(alpha, beta) + 12345  # ok"; },
       lf},
      {"ascii-no-final-newline", [](std::size_t i) { return "x" + std::to_string(i * 7919) + " = 1"; }, lf, false},
      {"cjk",
       [](std::size_t i) {
         std::string s;
         for (std::size_t w = 0; w < 8 + i % 13; ++w) s += (w + i) % 3 == 0 ? "\xE7\xBC\x96" : "\xE8\xBE\x91";
         return s;
       },
       lf},
      {"mixed-widths",
       [](std::size_t i) {
         switch (i % 5) {
           case 0: return std::string("plain ascii line ") + std::to_string(i);
           case 1: return std::string("caf\xC3\xA9 na\xC3\xAFve \xC3\xBC ") + std::to_string(i);
           case 2: return std::string("\xE5\x90\x8D\xE5\x89\x8D = '\xE5\x80\xA4' ") + std::to_string(i);
           case 3: return std::string("emoji \xF0\x9F\x98\x80 and \xF0\x9F\x90\x8D ") + std::to_string(i);
           default: return std::string("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ") + std::to_string(i);
         }
       },
       lf},
      {"not-utf8",
       [](std::size_t i) {
         std::string s = "bytes " + std::to_string(i) + " ";
         s += static_cast<char>(0x80 + i % 0x40);  // a lone continuation byte
         s += i % 2 == 0 ? "\xFF\xFE" : "\xC3";    // never UTF-8; a lead byte cut off
         s += " \xE7\xBC";                         // a character cut short
         return s;
       },
       lf},
      {"crlf", [](std::size_t i) { return "row " + std::to_string(i) + " of a windows file"; },
       [](std::size_t) { return std::string("\r\n"); }},
      {"mixed-endings",
       [](std::size_t i) { return i % 7 == 0 ? "lone\rcr " + std::to_string(i) : "line " + std::to_string(i); },
       [](std::size_t i) { return std::string(i % 3 == 0 ? "\r\n" : "\n"); }},
      {"one-long-line", [](std::size_t) { return std::string("s = '"); }, lf, true, true},
      {"one-long-wide-line", [](std::size_t) { return std::string("w = '\xE7\xBC\x96"); }, lf, false, true},
  };
  return all;
}

// The text of a shape, at least size bytes long: lines until it is, or
// one line made long enough.
std::string textOf(const shape& sh, std::size_t size) {
  std::string t;
  t.reserve(size + 64);
  if (sh.oneLine) {
    t = sh.line(0);
    const std::string unit = sh.name == std::string("one-long-wide-line") ? "\xE7\xBC\x96\xF0\x9F\x98\x80x" : "k";
    while (t.size() < size) t += unit;
  } else {
    for (std::size_t i = 0; t.size() < size; ++i) {
      t += sh.line(i);
      t += sh.ending(i);
    }
  }
  return t;
}

// The first size bytes of a shape's text, the last of them a line feed
// when the shape ends in one. A cut inside a line or a character is one
// more shape of line.
std::string prefixOf(const shape& sh, const std::string& text, std::size_t size) {
  std::string t = text.substr(0, size);
  if (sh.finalNewline) t.back() = '\n';
  return t;
}

// How a case changes the text it opened, and what it then must save.
enum class edit { typedAtStart, scattered };

// Types one character at the start, or one every 613 lines (a wide one now
// and then), so that lines read and lines to encode alternate; returns what
// the buffer must then save.
std::string applyEdit(buffer::Buffer& b, const std::string& text, edit how) {
  if (how == edit::typedAtStart) {
    b.SetCursor({0, 0});
    b.InsertRune(U'Q');
    return "Q" + text;
  }
  std::string want;
  want.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  for (int line = 0; line < b.LineCount(); ++line) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (line % 613 == 0 && line + 1 < b.LineCount()) {
      const bool wide = line % 2 == 1;
      b.SetCursor({line, 0});
      b.InsertRune(wide ? U'\u7F16' : U'E');
      want += wide ? "\xE7\xBC\x96" : "E";
    }
    want.append(text, at, end - at);
    at = end;
  }
  return want;
}

// The seed of the disturbances, and each thread's own generator from it.
std::atomic<std::uint64_t> hookSeed{0};
void disturb() {
  thread_local std::uint64_t seenSeed = 0;
  thread_local std::mt19937_64 rng;
  const std::uint64_t seed = hookSeed.load(std::memory_order_relaxed);
  if (seed != seenSeed) {
    seenSeed = seed;
    rng.seed(seed ^ std::hash<std::thread::id>{}(std::this_thread::get_id()));
  }
  const auto roll = rng() % 100;
  if (roll < 30) {
    std::this_thread::yield();
  } else if (roll < 40) {
    std::this_thread::sleep_for(std::chrono::microseconds(1 + rng() % 300));
  }
}

// A folder in memory where there is one: the saves here are many and
// large, and what they are tried for is the bytes, not the disk.
std::string memoryFolder() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "";
}

class SaveExact : public ::testing::TestWithParam<shape> {
 protected:
  void TearDown() override { base::Crew::SetHandOffHook(nullptr); }

  // The shape's text for sizes up to size, made once.
  const std::string& text(std::size_t size) {
    if (text_.size() < size) text_ = textOf(GetParam(), size);
    return text_;
  }

  // Opens the first size bytes of the shape's text from a file, edits it,
  // saves it and compares the file with what it must hold; the failure says
  // where they part. With `stamp`, the stamp kept must be that of the bytes
  // saved.
  void check(std::size_t size, edit how, bool stamp) {
    const std::string what = std::string(GetParam().name) + " of " + std::to_string(size) + " bytes, " +
                             (how == edit::typedAtStart ? "typed into at its start" : "edited all along");
    const std::string opened = prefixOf(GetParam(), text(size), size);
    const std::string path = dir_.Write("f.py", opened);
    auto b = buffer::Open(path);
    ASSERT_TRUE(b) << what << ": " << b.error().Message();
    const std::string want = applyEdit(*b, opened, how);
    auto saved = b->Save();
    ASSERT_TRUE(saved) << what << ": " << saved.error().Message();
    auto got = base::ReadFile(path);
    ASSERT_TRUE(got) << what;
    if (*got != want) {
      const auto differ = std::mismatch(got->begin(), got->end(), want.begin(), want.end()).first - got->begin();
      ADD_FAILURE() << what << ": the file holds " << got->size() << " bytes, the text " << want.size()
                    << "; they part at byte " << differ;
      return;
    }
    if (!stamp) return;
    // The file reads as unchanged since the save.
    auto changed = b->Reload();
    ASSERT_TRUE(changed) << what;
    EXPECT_FALSE(*changed) << what << ": the stamp of the save is not that of its bytes";
  }

  std::string text_;
  testutil::TempDir dir_{"zavro-save-exact", memoryFolder()};
};

// Each size near a bound, typed into at its start or edited all along,
// in the shapes its size is tried in.
TEST_P(SaveExact, AtEveryBoundSavesItsText) {
  const std::size_t largest = underThreadSanitizer ? 20 * MiB : 64 * MiB + 1;
  const auto shapeIndex = static_cast<std::size_t>(
      std::find_if(shapes().begin(), shapes().end(), [&](const shape& sh) { return sh.name == GetParam().name; }) -
      shapes().begin());
  std::vector<std::size_t> mine;
  const std::vector<sized> all = sizes(largest);
  for (std::size_t k = 0; k < all.size(); ++k) {
    if ((k + shapeIndex) % all[k].shapesOf == 0) mine.push_back(all[k].bytes);
  }
  text(*std::max_element(mine.begin(), mine.end()));
  for (std::size_t k = 0; k < mine.size(); ++k) {
    check(mine[k], k % 2 == 0 ? edit::typedAtStart : edit::scattered, k % 4 == 0);
    if (HasFailure()) return;
  }
}

// Saves with the writer's tasks made late at their hand-offs, a different
// schedule for each seed.
TEST_P(SaveExact, WithTasksMadeLateSavesItsText) {
  base::Crew::SetHandOffHook(disturb);
  struct unhook {
    ~unhook() { base::Crew::SetHandOffHook(nullptr); }
  } unhookAtEnd;
  // Each run tries other seeds; a failure prints its seed, and
  // SAVE_EXACT_SEED=N tries that one's disturbances again first.
  const char* given = std::getenv("SAVE_EXACT_SEED");
  const std::uint64_t first = given != nullptr ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  const int seeds = 8;
  const std::size_t sizesTried[] = {3 * TextStream::JobBytes + 7, TextStream::RoundBuffer + TextStream::JobBytes + 1,
                                    TextStream::RoundBytes + 1, 2 * TextStream::RoundBytes - 1};
  for (int s = 0; s < seeds; ++s) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(s);
    hookSeed = seed;
    SCOPED_TRACE("seed " + std::to_string(seed));
    check(sizesTried[(static_cast<std::size_t>(s) + GetParam().line(0).size()) % std::size(sizesTried)],
          s % 2 == 0 ? edit::typedAtStart : edit::scattered, false);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SaveExact, ::testing::ValuesIn(shapes()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
