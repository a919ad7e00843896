#include "base/width.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace base {
namespace {

struct widthCase {
  char32_t c;
  int cells;
  const char* what;
};

// Characters over as many cells as the user's terminal draws them.
const widthCase widthCases[] = {
    {U'a', 1, "ASCII letter"},
    {U' ', 1, "space"},
    {U'é', 1, "precomposed accent"},
    {U'Ж', 1, "Cyrillic"},
    {U'─', 1, "box drawing"},
    {U'中', 2, "CJK ideograph"},
    {U'語', 2, "CJK ideograph"},
    {U'あ', 2, "Hiragana"},
    {U'한', 2, "Hangul syllable"},
    {U'Ａ', 2, "fullwidth Latin"},
    {U'😀', 2, "emoji"},
    {0x0301, 0, "combining acute"},
    {0x0308, 0, "combining diaeresis"},
    {0x200B, 0, "zero-width space"},
    {0x20DD, 0, "enclosing circle"},
    {0x093E, 1, "Devanagari vowel sign aa, a spacing mark"},
    {0x0BBF, 1, "Tamil vowel sign i, a spacing mark"},
    {0x1161, 0, "Hangul vowel jamo"},
    {0x11AB, 0, "Hangul final jamo"},
    {0xD7B0, 0, "Hangul vowel jamo, extended"},
    {0x1100, 2, "Hangul leading jamo"},
    {0x0600, 1, "Arabic number sign"},
    {0x4DC0, 2, "hexagram"},
    {0x1FAE8, 2, "emoji newer than the C library's tables: as utf8proc has it"},
};

TEST(Width, CellsOfCharacters) {
  for (const auto& tc : widthCases) {
    EXPECT_EQ(CellWidth(tc.c), tc.cells) << tc.what << " U+" << std::hex << static_cast<unsigned>(tc.c);
  }
}

TEST(Width, ControlsAndUndecodableBytesTakeOneCell) {
  for (char32_t c : {U'\0', U'\t', U'\x1b', U'\x7f', char32_t{0x85}, char32_t{0x9b}, rawByteFirst, rawByteLast,
                     char32_t{0x110000}, char32_t{0xD800}}) {
    EXPECT_EQ(CellWidth(c), 1) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

// The user's terminal counts cells with the C library's wcwidth; wherever
// that gives a width, so must we, or a frame that writes only what changed
// leaves its cells where the terminal did not put them.
// Asked in order, and in a seeded order that jumps about, since each
// answer may remember the characters around it.
TEST(Width, AgreesWithTheCLibraryOnEveryCharacter) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
  std::vector<char32_t> order;
  for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) order.push_back(c);
  for (const bool shuffled : {false, true}) {
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(2026));
    std::size_t differ = 0;
    std::string first;
    for (const char32_t c : order) {
      const int want = wcwidth(static_cast<wchar_t>(c));
      if (want < 0 || want > 2) continue;  // a control, or newer than the C library's tables
      const int got = CellWidth(c);
      if (got == want) continue;
      if (++differ <= 5) first += fmt::format(" U+{:04X} ({} cells, wcwidth {})", static_cast<unsigned>(c), got, want);
    }
    EXPECT_EQ(differ, 0u) << (shuffled ? "in a seeded order" : "in order") << ", the first that differ:" << first;
  }
  std::setlocale(LC_CTYPE, "C");
}

// The jamo the terminal draws in the cell before them, and nothing else.
TEST(Width, HangulVowelsAndFinals) {
  struct jamoCase {
    char32_t c;
    bool vowelOrFinal;
    const char* what;
  };
  const jamoCase cases[] = {
      {0x1161, true, "a vowel"},
      {0x11AB, true, "a final"},
      {0x1160, true, "the vowel filler"},
      {0x11FF, true, "the last final"},
      {0xD7B0, true, "an extended vowel"},
      {0xD7CB, true, "an extended final"},
      {0x1112, false, "a leading consonant, which has cells of its own"},
      {0xA960, false, "an extended leading consonant"},
      {0xAC00, false, "a syllable"},
      {0x0301, false, "a combining mark"},
      {U'a', false, "a letter"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(IsHangulVowelOrFinal(tc.c), tc.vowelOrFinal) << tc.what;
    if (tc.vowelOrFinal) {
      EXPECT_EQ(CellWidth(tc.c), 0) << tc.what;
    }
  }
}

TEST(Width, TextWidth) {
  EXPECT_EQ(TextWidth(std::u32string_view(U"foo = \"中文\"")), 12u);
  EXPECT_EQ(TextWidth(std::string_view("e\xcc\x81")), 1u);   // e + combining acute
  EXPECT_EQ(TextWidth(std::string_view("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")), 6u);  // 日本語
  EXPECT_EQ(TextWidth(std::string_view("a\xe9z")), 3u);      // an undecodable byte
  EXPECT_EQ(TextWidth(std::string_view("")), 0u);
  EXPECT_EQ(TextWidth(std::u32string_view(U"\u0915\u093E\u092E")), 3u);  // काम: the vowel sign spaces
  EXPECT_EQ(TextWidth(std::u32string_view(U"\u1112\u1161\u11AB\u1100\u116E\u11A8")), 4u);  // 한국, decomposed
}

TEST(Width, NextDisplayColumn) {
  EXPECT_EQ(NextDisplayColumn(0, U'a', 8), 1);
  EXPECT_EQ(NextDisplayColumn(3, U'\t', 8), 8);
  EXPECT_EQ(NextDisplayColumn(8, U'\t', 8), 16);
  EXPECT_EQ(NextDisplayColumn(3, U'\t', 0), 4);  // a tab as a picture
  EXPECT_EQ(NextDisplayColumn(3, U'中', 8), 5);
  EXPECT_EQ(NextDisplayColumn(3, 0x0301, 8), 3);
}

TEST(Width, CharacterAndDisplayColumns) {
  const std::u32string line = U"a\t日e\u0301x";  // display: a 0, tab 1-7, 日 8-9, e 10, x 11
  struct colCase {
    int charCol;
    int displayCol;
  };
  for (const auto& c : {colCase{0, 0}, {1, 1}, {2, 8}, {3, 10}, {4, 11}, {5, 11}, {6, 12}, {99, 12}, {-1, 0}}) {
    EXPECT_EQ(DisplayColumnOf(line, c.charCol, 8), c.displayCol) << "char column " << c.charCol;
  }
  // Every cell maps to the character covering it; both halves of 日 to 日.
  const int want[] = {0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 5, 6, 6};
  for (int d = 0; d < static_cast<int>(std::size(want)); ++d) {
    EXPECT_EQ(CharColumnAt(line, d, 8), want[d]) << "display column " << d;
  }
  EXPECT_EQ(CharColumnAt(line, -3, 8), 0);
  EXPECT_EQ(DisplayColumnOf(line, 2, 0), 2);  // a tab as one cell
}

// Cutting texts to a number of cells: never inside a wide character, and
// marks stay with the character they belong to.
TEST(Width, FitPrefixAndSuffix) {
  struct fitCase {
    std::u32string text;
    std::size_t cells;
    std::size_t prefix;  // characters kept from the start
    std::size_t suffix;  // where the kept end begins
  };
  const fitCase cases[] = {
      {U"abcdef", 4, 4, 2},
      {U"abc", 5, 3, 0},
      {U"", 3, 0, 0},
      {U"abc", 0, 0, 3},
      {U"日本語", 4, 2, 1},
      {U"日本語", 5, 2, 1},  // the third would need a sixth cell
      {U"日本語", 1, 0, 3},
      {U"a日b", 2, 1, 2},
      {U"e\u0301x", 1, 2, 2},  // the mark stays with its e
      {U"xe\u0301", 1, 1, 1},  // the end keeps e and its mark
      {U"ab\u0301\u0308c", 2, 4, 1},
      {U"\u1112\u1161\u11AB\u1100\u116E\u11A8", 2, 3, 3},  // a decomposed syllable stays whole
      {U"\u0915\u093E\u092E", 2, 2, 1},                    // a spacing vowel sign is a cell of its own
  };
  for (const auto& tc : cases) {
    const std::string shown = EncodeUTF8(tc.text);
    EXPECT_EQ(FitPrefix(std::u32string_view(tc.text), tc.cells), tc.prefix) << shown << " in " << tc.cells;
    EXPECT_EQ(FitSuffix(tc.text, tc.cells), tc.suffix) << shown << " in " << tc.cells;
    // The UTF-8 form cuts at the same character.
    EXPECT_EQ(FitPrefix(std::string_view(shown), tc.cells), EncodeUTF8(tc.text.substr(0, tc.prefix)).size()) << shown;
  }
}

}  // namespace
}  // namespace base
