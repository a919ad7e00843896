#include "base/grapheme.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/width.h"

namespace base {
namespace {

struct clusterCase {
  const char* what;
  std::vector<std::u32string> clusters;  // the text, one cursor place after another
};

const clusterCase clusterCases[] = {
    {"a combining mark", {U"c", U"a", U"f", U"e\u0301"}},
    {"several combining marks", {U"a", U"e\u0301\u0323\u0308", U"b"}},
    {"consonants with vowel signs, spacing and not",
     {U"\u0915\u093E", U"\u092E", U" ", U"\u0926\u0941", U"\u0928\u093F", U"\u092F\u093E"}},
    {"decomposed Hangul", {U"\u1112\u1161\u11AB", U"\u1100\u116E\u11A8", U"\u110B\u1165"}},
    {"a precomposed syllable with a final jamo", {U"\uAC00\u11A8", U"x"}},
    {"flags", {U"\U0001F1E9\U0001F1EA", U"\U0001F1EB\U0001F1F7", U"\U0001F1EC"}},
    {"a skin tone", {U"a", U"\U0001F44D\U0001F3FD", U"b"}},
    {"a family joined by ZWJ", {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"!"}},
    {"a zero-width space shows with the letter before it", {U"a\u200B", U"b"}},
    {"a vowel jamo continuing no syllable", {U"x\u1161", U"y"}},
    {"a final jamo after a letter", {U"|\u11A8", U"k"}},
    {"a lone combining mark at the start", {U"\u0301", U"a", U"b"}},
    {"a lone mark and a zero-width space at the start", {U"\u0301\u200B", U"a"}},
    {"a mark after a tab", {U"\t\u0301", U"x"}},
    {"a sign that prepends", {U"\u06001", U"2"}},
    {"ASCII", {U"a", U"b", U" ", U"\t", U"c"}},
    {"wide characters", {U"\u4E2D", U"\u6587", U"x"}},
};

// The boundaries the clusters make, from 0 to the length.
std::vector<int> boundariesOf(const std::vector<std::u32string>& clusters) {
  std::vector<int> b{0};
  for (const auto& c : clusters) b.push_back(b.back() + static_cast<int>(c.size()));
  return b;
}

std::string describe(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += fmt::format("{:04X} ", static_cast<std::uint32_t>(c));
  return out;
}

// Every column against the boundaries around it.
void expectBoundaries(std::u32string_view text, const std::vector<int>& b, const std::string& what) {
  SCOPED_TRACE(fmt::format("{}: {}", what, describe(text)));
  const int n = static_cast<int>(text.size());
  for (int col = 0; col <= n; ++col) {
    int start = 0, end = n, next = n, previous = 0;
    for (int x : b) {
      if (x <= col) start = x;
      if (x < col) previous = x;
    }
    for (auto it = b.rbegin(); it != b.rend(); ++it) {
      if (*it >= col) end = *it;
      if (*it > col) next = *it;
    }
    EXPECT_EQ(ClusterStart(text, col), start) << "at column " << col;
    EXPECT_EQ(ClusterEnd(text, col), end) << "at column " << col;
    EXPECT_EQ(NextCluster(text, col), next) << "at column " << col;
    EXPECT_EQ(PreviousCluster(text, col), previous) << "at column " << col;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(Grapheme, CursorPlaces) {
  for (const clusterCase& c : clusterCases) {
    std::u32string text;
    for (const auto& piece : c.clusters) text += piece;
    expectBoundaries(text, boundariesOf(c.clusters), c.what);
  }
}

TEST(Grapheme, ColumnsOutsideTheLineAreHeldToIt) {
  const std::u32string_view text = U"e\u0301x";
  EXPECT_EQ(ClusterStart(text, -3), 0);
  EXPECT_EQ(ClusterEnd(text, 9), 3);
  EXPECT_EQ(NextCluster(text, 9), 3);
  EXPECT_EQ(PreviousCluster(text, -1), 0);
  EXPECT_EQ(PreviousCluster(text, 9), 2);
  EXPECT_EQ(NextCluster(std::u32string_view(), 0), 0);
}

// The boundaries of a walk over the whole text from its start, with
// utf8proc; a cluster the terminal draws in no cell joins the one before it.
std::vector<int> walkedBoundaries(std::u32string_view text) {
  std::vector<std::size_t> breaks{0};
  std::int32_t state = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(text[i - 1]),
                                         static_cast<utf8proc_int32_t>(text[i]), &state)) {
      breaks.push_back(i);
    }
  }
  breaks.push_back(text.size());
  std::vector<int> b{0};
  for (std::size_t k = 1; k + 1 < breaks.size(); ++k) {
    bool cells = false;
    for (std::size_t i = breaks[k]; i < breaks[k + 1]; ++i) cells = cells || CellWidth(text[i]) > 0;
    if (cells) b.push_back(static_cast<int>(breaks[k]));
  }
  if (!text.empty()) b.push_back(static_cast<int>(text.size()));
  return b;
}

std::u32string repeated(std::u32string_view unit, std::size_t times) {
  std::u32string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

const char32_t family[] = U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
const char32_t flags[] = U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";
const char32_t conjunct[] = U"\u0915\u094D\u0937\u093F";  // क्षि

// Lines without a blank in scripts whose clusters join across several
// characters, each long enough that a look back over it all would show:
// every column's places are those of the walk from the start.
TEST(Grapheme, LongJoinedTextsMatchTheWalkFromTheStart) {
  struct textCase {
    const char* what;
    std::u32string text;
  };
  const textCase cases[] = {
      {"conjuncts with a vowel sign", repeated(conjunct, 200)},
      {"conjunct chains", repeated(U"\u0938\u094D\u0924\u094D\u0930\u094D\u092F", 100)},  // स्त्र्य
      {"half forms with ZWJ", repeated(U"\u0915\u094D\u200D\u0937", 150)},
      {"a chain after a letter and a mark", U"a\u0301" + repeated(U"\u0915\u094D", 120) + U"\u0937"},
      {"flags, an even run", repeated(flags, 150)},
      {"flags after a letter, an odd run", U"x" + repeated(flags, 150) + U"\U0001F1FA"},
      {"flags after a mark", U"\u0301" + repeated(flags, 150)},
      {"lone indicators between marks", repeated(U"\U0001F1E9\u0301\U0001F1EA\U0001F1EB\u0308", 100)},
      {"flags joined by ZWJ", repeated(U"\U0001F1E9\U0001F1EA\u200D", 150)},
      {"families joined by ZWJ", repeated(family, 150)},
      {"emoji with skin tones and the rainbow flag",
       repeated(U"\U0001F44D\U0001F3FD\U0001F3F3\uFE0F\u200D\U0001F308\U0001F469\U0001F3FD\u200D\U0001F4BB", 80)},
      {"ZWJ after marks that are no emoji", repeated(U"a\u0301\u200D\U0001F44D\U0001F44D\u200D", 120)},
      {"combining marks on letters that are not ASCII",
       repeated(U"\u03B1\u0301\u0438\u0306\u00E9\u0323\u05D0\u05B8\u0101\u0300\u0302", 80)},
      {"a long run of marks", U"b" + repeated(U"\u0301", 700) + U"c"},
      {"marks after a tab", U"\t" + repeated(U"\u0301", 300) + U"\t" + repeated(U"\u0323", 300)},
      {"zero-width spaces after flags", repeated(U"\U0001F1E9\U0001F1EA\u200B\u200B\U0001F1EB", 120)},
      {"decomposed Hangul", repeated(U"\u1112\u1161\u11AB\u1100\u116E\u11A8\u1161", 120)},
      {"signs that prepend", repeated(U"\u0600\u0600\u0915\u094D", 150)},
      {"all of them", repeated(std::u32string(conjunct) + flags + family + U"\u0301\u200B\U0001F1E9", 60)},
  };
  for (const textCase& c : cases) {
    expectBoundaries(c.text, walkedBoundaries(c.text), c.what);
    if (::testing::Test::HasFailure()) return;
  }
}

// The seed of the random texts: GRAPHEME_SEED, or a new one each run.
std::uint64_t randomSeed() {
  static const std::uint64_t seed = [] {
    const char* given = std::getenv("GRAPHEME_SEED");
    const std::uint64_t s = given != nullptr ? std::strtoull(given, nullptr, 10) : std::uint64_t{std::random_device{}()};
    std::printf("GRAPHEME_SEED=%llu\n", static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

// Characters that join in every way, and some that join nothing.
const char32_t alphabet[] = {U'a',    U' ',     U'\t',    U'\r',    U'\n',   U'1',    0x0301,  0x093E,  0x0915,
                             0x094D,  0x0937,   0x093F,   0x1112,   0x1161,  0x11AB,  0xAC00,  0x200B,  0x200D,
                             0x0600,  0x1F1E9,  0x1F1EA,  0x1F468,  0x1F3FD, 0x1F308, 0x4E2D,  0xDC80,  0xFE0F,
                             0x03B1,  0x05B8,   0x1F1EB};

// A random text, mostly runs of one character or of a pair, so that long
// runs of flags, marks and conjuncts come up as well as mixes.
std::u32string randomText(std::mt19937_64& rng, std::size_t most) {
  std::u32string text;
  const std::size_t len = 1 + rng() % most;
  while (text.size() < len) {
    const char32_t a = alphabet[rng() % std::size(alphabet)];
    const char32_t b = alphabet[rng() % std::size(alphabet)];
    const std::size_t run = rng() % 4 == 0 ? 1 + rng() % 150 : 1 + rng() % 3;
    for (std::size_t i = 0; i < run && text.size() < len; ++i) {
      text += a;
      if (rng() % 2 == 0) text += b;
    }
  }
  return text;
}

// Random texts: the places found around each column, looking only near it,
// are those a walk over the whole text from its start finds.
TEST(Grapheme, LookingNearTheColumnFindsWhatAWalkFromTheStartFinds) {
  std::mt19937_64 rng(randomSeed());
  for (int round = 0; round < 2000; ++round) {
    const std::u32string text = randomText(rng, round % 2 == 0 ? 12 : 200);
    expectBoundaries(text, walkedBoundaries(text), fmt::format("seed {} round {}", randomSeed(), round));
    if (::testing::Test::HasFailure()) return;
  }
}

// A memo kept for a line through random edits, told of each: the places
// found with it are still those of the walk from the start.
TEST(Grapheme, AMemoToldOfEachEditStaysTrue) {
  std::mt19937_64 rng(randomSeed() + 1);
  const auto at = [](const std::u32string& t) { return [&t](std::size_t i) { return t[i]; }; };
  for (int round = 0; round < 300; ++round) {
    std::u32string text = randomText(rng, 400);
    grapheme::Memo memo;
    for (int step = 0; step < 12; ++step) {
      const std::vector<int> b = walkedBoundaries(text);
      const auto n = static_cast<int>(text.size());
      const std::string what = fmt::format("seed {} round {} step {}: {}", randomSeed(), round, step, describe(text));
      for (int k = 0; k < 40; ++k) {
        const int col = static_cast<int>(rng() % static_cast<std::uint64_t>(n + 1));
        const auto next = std::upper_bound(b.begin(), b.end(), col);
        const int previous = *std::prev(std::lower_bound(b.begin(), b.end(), std::max(col, 1)));
        ASSERT_EQ(NextCluster(at(text), text.size(), col, &memo), next == b.end() ? n : *next) << what << " at " << col;
        ASSERT_EQ(PreviousCluster(at(text), text.size(), col, &memo), col == 0 ? 0 : previous) << what << " at " << col;
      }
      // An edit: a few characters replaced by a few others, often flags.
      const std::size_t from = rng() % (text.size() + 1);
      const std::size_t removed = std::min<std::size_t>(rng() % 4, text.size() - from);
      std::u32string put;
      for (std::size_t i = rng() % 4; i > 0; --i) put += rng() % 3 == 0 ? alphabet[rng() % std::size(alphabet)] : 0x1F1E9;
      text.replace(from, removed, put);
      memo.Replaced(at(text), from, removed, put.size());
      if (text.empty()) text = U"x";
      if (text.size() == 1) memo.Forget();
    }
  }
}

// On a long line, a place is found from the characters around it: the
// cost of a key is that of the clusters near the cursor, not of the line.
// A run of flags is walked once; with a memo, the keys after read little.
TEST(Grapheme, ReadsOnlyAroundTheColumn) {
  struct lineCase {
    const char* what;
    std::u32string unit;
  };
  const lineCase cases[] = {
      {"accents without a blank", U"e\u0301"},
      {"ideographs", U"\u4E2D\u6587"},
      {"words with vowel signs", U"\u0915\u093E\u092E "},
      {"decomposed Hangul and a blank", U"\u1112\u1161\u11AB\u1100\u116E\u11A8 "},
      {"conjuncts with a vowel sign", conjunct},
      {"families joined by ZWJ", family},
      {"emoji with skin tones", U"\U0001F44D\U0001F3FD\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"marks on letters that are not ASCII", U"\u03B1\u0301\u0438\u0306"},
      {"flags", flags},
  };
  for (const lineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::u32string line;
    while (line.size() < 200000) line += c.unit;
    std::size_t reads = 0;
    const auto at = [&](std::size_t i) {
      ++reads;
      return line[i];
    };
    grapheme::Memo memo;
    const int n = static_cast<int>(line.size());
    PreviousCluster(at, line.size(), n, &memo);  // the run of flags, walked once
    for (const int col : {n / 2, n - 1}) {
      reads = 0;
      const int start = ClusterStart(at, line.size(), col, &memo);
      EXPECT_EQ(PreviousCluster(at, line.size(), NextCluster(at, line.size(), start, &memo), &memo), start);
      EXPECT_EQ(ClusterEnd(at, line.size(), col, &memo), ClusterEnd(line, col));
      EXPECT_LT(reads, 300u) << "characters read around column " << col;
    }
    // The last cluster deleted, as Backspace does: the memo told of it.
    const int last = PreviousCluster(at, line.size(), n, &memo);
    line.erase(static_cast<std::size_t>(last));
    memo.Replaced(at, static_cast<std::size_t>(last), static_cast<std::size_t>(n - last), 0);
    reads = 0;
    EXPECT_EQ(PreviousCluster(at, line.size(), last, &memo), PreviousCluster(line, last));
    EXPECT_LT(reads, 300u) << "characters read after the last cluster was deleted";
  }
}

}  // namespace
}  // namespace base
