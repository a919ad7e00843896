// Saves compared byte for byte with the text they save: texts whose saved
// length lies at and one byte either side of every bound the writer and
// the reader have, and of several multiples of each, and texts whose lines
// come at and either side of a round's items, in every shape of line a
// file has, each opened from a file, edited (longer, shorter, or as long)
// and saved. The writes come back short or interrupted at random, and the
// writer's tasks are disturbed at their hand-offs, by seeded hooks, so that
// what a busy machine gives comes on a quiet one too.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

#include "base/file.h"
#include "base/utf8.h"
#include "buffer/buffer.h"
#include "buffer/encoding.h"
#include "buffer/file_digest.h"
#include "buffer/test_util.h"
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
// encode. A text that fits in one job and one piece is saved by the
// calling task alone, one past either by the tasks.
const std::vector<std::size_t>& bounds() {
  static const std::vector<std::size_t> all = {
      TextStream::JobBytes, buffer::digestPiece, TextStream::RoundBuffer, TextStream::RoundBytes, 64 * KiB, 4 * MiB,
  };
  return all;
}

// Saved lengths tried in every shape: each bound and its multiples by 2,
// 3, 5 and 8, up to 32 MiB, and one byte either side of each.
// Under ThreadSanitizer, which makes a save many times slower and is there
// for the orders of the tasks rather than for the bytes, each bound alone.
constexpr std::size_t everyShapeUpTo = 32 * MiB;

std::vector<std::size_t> multiplesOfBounds(std::size_t from, std::size_t to) {
  static const std::vector<std::size_t> multiples =
      underThreadSanitizer ? std::vector<std::size_t>{1} : std::vector<std::size_t>{1, 2, 3, 5, 8};
  std::set<std::size_t> at;
  for (const std::size_t b : bounds()) {
    for (const std::size_t k : multiples) {
      if (b * k > from && b * k <= to) at.insert(b * k);
    }
  }
  return {at.begin(), at.end()};
}

std::vector<std::size_t> smallLengths() {
  std::vector<std::size_t> out;
  for (const std::size_t b : multiplesOfBounds(0, everyShapeUpTo)) {
    for (const std::size_t d : {b - 1, b, b + 1}) out.push_back(d);
  }
  return out;
}

// Above those, up to 64 MiB, a shape is tried at three multiples only: one
// byte below one of them, at the next, one byte above the third, each
// shape taking them in turn, so that every shape meets each side of a
// bound there, and a few shapes together every multiple on every side.
std::vector<std::size_t> largeLengths(std::size_t shapeIndex) {
  const std::vector<std::size_t> at = multiplesOfBounds(everyShapeUpTo, 64 * MiB);
  if (at.empty()) return {};
  const std::size_t n = at.size();
  return {at[shapeIndex % n] - 1, at[(shapeIndex + 1) % n], at[(shapeIndex + 2) % n] + 1};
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
      // ASCII lines, every 32nd accented: the lines read lie as they were
      // read, in short stretches between lines decoded, so that a round's
      // items end it before its bytes do.
      {"accented-now-and-then",
       [](std::size_t i) {
         return i % 32 == 31 ? "\xC3\xA9 = " + std::to_string(i) : "a" + std::to_string(i) + " = " + std::to_string(i % 7);
       },
       lf},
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

// Exactly `count` lines of a shape, the last without its ending when the
// shape ends without one.
std::string linesOf(const shape& sh, std::size_t count) {
  std::string t;
  for (std::size_t i = 0; i < count; ++i) {
    t += sh.line(i);
    if (i + 1 < count || sh.finalNewline) t += sh.ending(i);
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

// How a case changes the text it opened: a character typed at its start,
// its first character deleted, a character typed inside its first line
// (which, in a long line, leaves room inside the line just after it: at,
// or beside, where the save cuts the line into jobs), or the start of lines
// changed for another as long (of every 613th line but the last, or of
// every line, the whole text put in at once).
enum class edit { typedAtStart, startDeleted, typedInside, scattered, everyLine };

const char* nameOf(edit how) {
  switch (how) {
    case edit::typedAtStart: return "typed into at its start";
    case edit::startDeleted: return "its first character deleted";
    case edit::typedInside: return "typed into inside its first line";
    case edit::scattered: return "edited all along";
    default: return "edited in every line";
  }
}

std::string utf8Of(char32_t c) {
  std::string s;
  base::AppendUTF8(s, c);
  return s;
}

// The new start of a line that begins with the characters `lead` (up to
// three of them): the characters that make up three bytes, where they do
// and the line is picked, give way to a three-byte character, so that a
// line of ASCII widens; otherwise the first character to another of its
// length.
buffer::LineStart startChange(const std::u32string& lead) {
  if (lead.empty()) return {};
  const bool widen = lead[0] % 2 == 1;
  std::size_t bytes = 0;
  for (std::size_t k = 0; widen && k < lead.size(); ++k) {
    bytes += utf8Of(lead[k]).size();
    if (bytes == 3) return {static_cast<int>(k + 1), lead[0] == U'\u7F16' ? "\xE8\xBE\x91" : "\xE7\xBC\x96"};
    if (bytes > 3) break;
  }
  switch (utf8Of(lead[0]).size()) {
    case 1: return {1, lead[0] == U'E' ? "F" : "E"};
    case 2: return {1, lead[0] == U'\u00C9' ? "\xC3\x88" : "\xC3\x89"};
    case 3: return {1, lead[0] == U'\u7F16' ? "\xE8\xBE\x91" : "\xE7\xBC\x96"};
    default: return {1, lead[0] == U'\U0001F600' ? "\xF0\x9F\x90\x8D" : "\xF0\x9F\x98\x80"};
  }
}

// The first characters of line bytes, at most three.
std::u32string leadOf(std::string_view line) {
  std::u32string lead;
  for (std::size_t at = 0; at < line.size() && lead.size() < 3;) lead += base::DecodeRune(line, at);
  return lead;
}

// The column a character is typed at inside line 0 of b, as k picks it:
// one or two before, or at, a multiple of the characters of a job (the
// middle of a line too short for that), so that the room the line keeps
// after it lies at or beside where a save cuts the line.
std::size_t insideColumn(const buffer::Buffer& b, std::size_t k) {
  const std::size_t chars = b.LineAt(0).Size();
  const std::size_t job = TextStream::JobBytes / buffer::MaxEncodedPerChar(b.LineAt(0).Unit());
  const std::size_t col = job * (1 + k % 3) + (k / 3) % 3 - 2;
  return col < chars ? col : chars / 2;
}

// How many bytes longer the text saved is than the text opened.
std::ptrdiff_t growthOf(edit how, const std::string& text) {
  if (how == edit::typedAtStart || how == edit::typedInside) return 1;
  if (how == edit::startDeleted) return -static_cast<std::ptrdiff_t>(utf8Of(leadOf(text)[0]).size());
  return 0;
}

// Makes the edit in b, which holds text, and returns the text it must then
// save; k picks the column of a character typed inside.
std::string applyEdit(buffer::Buffer& b, const std::string& text, edit how, std::size_t k) {
  if (how == edit::typedInside) {
    const std::size_t col = insideColumn(b, k);
    std::size_t at = 0;
    for (std::size_t c = 0; c < col; ++c) base::DecodeRune(text, at);
    b.SetCursor({0, static_cast<int>(col)});
    b.InsertRune(U'Q');
    return text.substr(0, at) + "Q" + text.substr(at);
  }
  if (how == edit::typedAtStart) {
    b.SetCursor({0, 0});
    b.InsertRune(U'Q');
    return "Q" + text;
  }
  if (how == edit::startDeleted) {
    b.SetCursor({0, 0});
    b.Delete();
    return text.substr(utf8Of(leadOf(text)[0]).size());
  }
  // The text of each line changed as the buffer's is.
  std::string want;
  want.reserve(text.size());
  const int lines = b.LineCount();
  std::size_t at = 0;
  for (int line = 0; line < lines; ++line) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t chars = end - at;
    if (nl != std::string::npos) chars -= nl > at && text[nl - 1] == '\r' ? 2 : 1;
    const std::string_view lineChars = std::string_view(text).substr(at, chars);
    const bool changed = how == edit::everyLine || (line % 613 == 0 && line + 1 < lines);
    const buffer::LineStart change = changed ? startChange(leadOf(lineChars)) : buffer::LineStart{};
    std::size_t removed = 0;
    for (int k = 0; k < change.Remove; ++k) base::DecodeRune(lineChars, removed);
    want += change.Insert;
    want.append(text, at + removed, end - at - removed);
    if (how == edit::scattered && changed) {
      b.ReplaceRange({{line, 0}, {line, change.Remove}}, change.Insert);
    }
    at = end;
  }
  // Every line changed comes in as a whole new text, put in place of none,
  // as a formatter's output may: no line lies as it was read.
  if (how == edit::everyLine) {
    b.SetText("");
    b.SetText(want);
  }
  return want;
}

// A hand-off made late, or not, by a seeded choice: each thread has its
// own generator from the seed.
void disturb(std::uint64_t seed) {
  thread_local std::uint64_t seenSeed = 0;
  thread_local std::mt19937_64 rng;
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

// Writes made short and interrupted as a seed says and, when late, the
// tasks' hand-offs made late as it says too.
class unsteadySave : public buffer::testing::UnsteadyWrites {
 public:
  unsteadySave(std::uint64_t seed, bool late) : UnsteadyWrites(seed), seed_(seed), late_(late) {}
  void HandOff() override {
    if (late_) disturb(seed_);
  }

 private:
  std::uint64_t seed_;
  bool late_;
};

// The seed of a run's short and interrupted writes: SAVE_EXACT_SEED, or a
// new one each run. A failure prints it.
std::uint64_t runSeed() {
  static const std::uint64_t seed = [] {
    const char* given = std::getenv("SAVE_EXACT_SEED");
    return given != nullptr ? std::strtoull(given, nullptr, 10) : std::uint64_t{std::random_device{}()};
  }();
  return seed;
}

// Opens `opened` from a file in dir, edits it, saves it through writes
// made short and interrupted as `writes` seeds them, and compares the file
// with what it must hold (`saved` bytes of it, when given); the failure
// says where they part. With `stamp`, the stamp kept must be that of the
// bytes saved. With `late`, the writer's tasks are made late at their
// hand-offs as `writes` seeds it too.
void checkSave(const testutil::TempDir& dir, const std::string& name, const std::string& opened, edit how, bool stamp,
               std::uint64_t writes, std::size_t saved, bool late = false) {
  std::string what = name + " of " + std::to_string(opened.size()) + " bytes, " + nameOf(how) +
                     ", saved in writes seeded " + std::to_string(writes);
  const std::string path = dir.Write("f.py", opened);
  auto b = buffer::Open(path);
  ASSERT_TRUE(b) << what << ": " << b.error().Message();
  if (how == edit::typedInside) what += " (at column " + std::to_string(insideColumn(*b, opened.size())) + ")";
  const std::string want = applyEdit(*b, opened, how, opened.size());
  if (saved != 0) {
    ASSERT_EQ(want.size(), saved) << what;
  }
  {
    unsteadySave unsteady(writes, late);
    auto done = b->Save(&unsteady);
    ASSERT_TRUE(done) << what << ": " << done.error().Message();
  }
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

class SaveExact : public ::testing::TestWithParam<shape> {
 protected:
  std::size_t shapeIndex() const {
    const auto& all = shapes();
    return static_cast<std::size_t>(
        std::find_if(all.begin(), all.end(), [&](const shape& sh) { return sh.name == GetParam().name; }) -
        all.begin());
  }

  // The shape's text for sizes up to size, made once.
  const std::string& text(std::size_t size) {
    if (text_.size() < size) text_ = textOf(GetParam(), size);
    return text_;
  }

  // Saves the start of the shape's text that the edit makes `saved` bytes
  // long.
  void checkSaved(std::size_t saved, edit how, bool stamp, std::uint64_t writes) {
    const auto size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(saved) - growthOf(how, text(1)));
    check(prefixOf(GetParam(), text(size), size), how, stamp, writes, saved);
  }

  void check(const std::string& opened, edit how, bool stamp, std::uint64_t writes, std::size_t saved = 0) {
    checkSave(dir_, GetParam().name, opened, how, stamp, writes, saved, late_);
  }

  // Saves at each of the lengths, the edits taking turns.
  void checkAll(const std::vector<std::size_t>& lengths) {
    SCOPED_TRACE("SAVE_EXACT_SEED=" + std::to_string(runSeed()));
    text(*std::max_element(lengths.begin(), lengths.end()) + 8);
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      // Every line edited costs much on large texts, and the room it
      // takes is met as well by texts of wide lines, read as they are.
      const edit how = lengths[k] <= 4 * MiB ? allEdits[(k + shapeIndex()) % 5] : allEdits[(k + shapeIndex()) % 4];
      checkSaved(lengths[k], how, k % 4 == 0, runSeed() + lengths[k] * 131 + shapeIndex());
      if (HasFailure()) return;
    }
  }

  static constexpr edit allEdits[] = {edit::typedAtStart, edit::startDeleted, edit::typedInside, edit::scattered,
                                      edit::everyLine};

  std::string text_;
  bool late_ = false;  // the tasks' hand-offs made late too
  testutil::TempDir dir_{"zavro-save-exact", buffer::testing::MemoryFolder()};
};

// Each saved length at and beside a bound, up to a few rounds, in every
// shape, and each edit in turn.
TEST_P(SaveExact, AtEveryBoundSavesItsText) { checkAll(smallLengths()); }

// The large multiples of the bounds, a few for each shape.
TEST_P(SaveExact, AtLargeBoundsSavesItsText) {
  const std::vector<std::size_t> lengths = largeLengths(shapeIndex());
  if (lengths.empty()) GTEST_SKIP() << "no multiple of a bound past " << everyShapeUpTo << " bytes is tried here";
  checkAll(lengths);
}

// Texts of a round's items in lines, one either side, and twice as many,
// every line edited, so that each is an item of its own. (Lines as read go
// out in stretches, and the texts of the shape of few accented lines come
// to a round's items that way.) A text of one line never comes to a
// round's items, since its parts fill the round's room first.
TEST_P(SaveExact, AtARoundsItemsSavesItsText) {
  if (GetParam().oneLine) GTEST_SKIP() << "one line fills a round's room before its items";
  SCOPED_TRACE("SAVE_EXACT_SEED=" + std::to_string(runSeed()));
  constexpr std::size_t items = TextStream::RoundItems;
  const std::size_t counts[] = {items - 1, items, items + 1, 2 * items - 1, 2 * items, 2 * items + 1};
  for (std::size_t k = 0; k < std::size(counts); ++k) {
    SCOPED_TRACE(std::to_string(counts[k]) + " lines");
    check(linesOf(GetParam(), counts[k]), edit::everyLine, k % 2 == 0, runSeed() + counts[k] * 131 + shapeIndex());
    if (HasFailure()) return;
  }
}

// Saves with the writer's tasks made late at their hand-offs and its
// writes made short and interrupted, a different schedule for each seed.
TEST_P(SaveExact, WithTasksMadeLateSavesItsText) {
  late_ = true;
  // Each run tries other seeds; a failure prints its seed, and
  // SAVE_EXACT_SEED=N tries that one's disturbances again first.
  const std::uint64_t first = runSeed();
  const int seeds = 8;
  const std::size_t sizesTried[] = {3 * TextStream::JobBytes + 7, TextStream::RoundBuffer + TextStream::JobBytes + 1,
                                    TextStream::RoundBytes + 1, 2 * TextStream::RoundBytes - 1};
  text(2 * TextStream::RoundBytes + 8);
  for (int s = 0; s < seeds; ++s) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(s);
    SCOPED_TRACE("SAVE_EXACT_SEED=" + std::to_string(seed));
    checkSaved(sizesTried[(static_cast<std::size_t>(s) + GetParam().line(0).size()) % std::size(sizesTried)],
               allEdits[static_cast<std::size_t>(s) % 4], false, seed);
    if (HasFailure()) return;
  }
}

// Texts whose every line is edited and takes as much room as bytes (lines
// of three-byte characters, two bytes each in the buffer), so that the
// room of the lines to encode is the saved length: at and beside one and
// two jobs' room, where a save done by the calling task alone gives way to
// one done by the tasks.
TEST(SaveExactRoom, AtAJobsRoomSavesItsText) {
  testutil::TempDir dir{"zavro-save-exact", buffer::testing::MemoryFolder()};
  constexpr std::size_t job = TextStream::JobBytes;
  for (const std::size_t saved : {job - 1, job, job + 1, 2 * job - 1, 2 * job, 2 * job + 1}) {
    // Lines of 3c + 1 bytes: as many lines as leave a multiple of three
    // for their characters, about forty bytes each.
    std::size_t lines = saved / 40;
    while ((saved - lines) % 3 != 0) ++lines;
    const std::size_t chars = (saved - lines) / 3;
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::size_t n = chars / lines + (i < chars % lines ? 1 : 0);
      for (std::size_t c = 0; c < n; ++c) text += (c + i) % 3 == 0 ? "\xE7\xBC\x96" : "\xE8\xBE\x91";
      text += '\n';
    }
    checkSave(dir, "wide lines", text, edit::everyLine, true, runSeed() + saved, saved);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SaveExact, ::testing::ValuesIn(shapes()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
