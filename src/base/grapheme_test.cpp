#include "base/grapheme.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <utf8proc.h>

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
    SCOPED_TRACE(fmt::format("{}: {}at column {}", what, describe(text), col));
    EXPECT_EQ(ClusterStart(text, col), start);
    EXPECT_EQ(ClusterEnd(text, col), end);
    EXPECT_EQ(NextCluster(text, col), next);
    EXPECT_EQ(PreviousCluster(text, col), previous);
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

// Random texts of characters that join in every way: the places found
// around each column, looking only near it, are those a walk over the
// whole text from its start finds.
TEST(Grapheme, LookingNearTheColumnFindsWhatAWalkFromTheStartFinds) {
  const char32_t alphabet[] = {U'a',    U' ',    U'\t',   U'\r',  0x0301, 0x093E, 0x0915, 0x094D,
                               0x1112,  0x1161,  0x11AB,  0xAC00, 0x200B, 0x200D, 0x0600, 0x1F1E9,
                               0x1F1EA, 0x1F468, 0x1F3FD, 0x4E2D, 0xDC80, 0xFE0F, U'1',   U'\n'};
  std::mt19937 rng(55);
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    const int len = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i) text += alphabet[rng() % std::size(alphabet)];
    // The clusters utf8proc gives walking from the start; one the terminal
    // draws in no cell joins the one before it.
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
    b.push_back(static_cast<int>(text.size()));
    expectBoundaries(text, b, fmt::format("round {}", round));
    if (::testing::Test::HasFailure()) return;
  }
}

// On a long line, a place is found from the characters around it: the
// cost of a key is that of the clusters near the cursor, not of the line.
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
    const int mid = static_cast<int>(line.size() / 2);
    const int start = ClusterStart(at, line.size(), mid);
    EXPECT_EQ(PreviousCluster(at, line.size(), NextCluster(at, line.size(), start)), start);
    EXPECT_LT(reads, 200u) << "characters read around column " << mid;
  }
}

}  // namespace
}  // namespace base
