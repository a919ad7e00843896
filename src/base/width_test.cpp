#include "base/width.h"

#include <cwchar>
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace base {
namespace {

struct widthCase {
  char32_t c;
  int cells;
  const char* what;
};

// Characters on which utf8proc and the C library's wcwidth agree, so that
// the user's terminal draws them over as many cells.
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

TEST(Width, AgreesWithTheCLibraryOnTheTable) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (const auto& tc : widthCases) {
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(tc.c)), tc.cells) << tc.what;
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Width, TextWidth) {
  EXPECT_EQ(TextWidth(std::u32string_view(U"foo = \"中文\"")), 12u);
  EXPECT_EQ(TextWidth(std::string_view("e\xcc\x81")), 1u);   // e + combining acute
  EXPECT_EQ(TextWidth(std::string_view("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")), 6u);  // 日本語
  EXPECT_EQ(TextWidth(std::string_view("a\xe9z")), 3u);      // an undecodable byte
  EXPECT_EQ(TextWidth(std::string_view("")), 0u);
}

}  // namespace
}  // namespace base
