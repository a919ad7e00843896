/*
 * Checks the character predicates, case folding and cell counting against tables of literal
 * characters and expected answers. The cases sit on range boundaries and on values that are not
 * characters, since folding must hand those back unchanged for text to survive it. Failure
 * messages carry the code point as a number.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "base/utf8.h"
#include "base/width.h"

namespace {

TEST(Unicode, ScalarValues) {
  struct Case {
    char32_t c;
    bool scalar;
  };
  // Both sides of each boundary appear: D7FF and D800, DFFF and E000, 10FFFF and 110000. DC80 is
  // how DecodeRune returns the undecodable byte 0x80.
  const Case cases[] = {
      {0, true},         {U'a', true},       {0xD7FF, true},     {0xD800, false}, {0xDC80, false},
      {0xDFFF, false},   {0xE000, true},     {0xFFFD, true},     {0x10FFFF, true}, {0x110000, false},
      {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(base::IsScalar(c.c), c.scalar) << std::uint32_t(c.c);
  EXPECT_TRUE(base::IsScalar(base::replacementChar));
}

TEST(Unicode, IsSpaceIsTheWhiteSpaceProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                     U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(base::IsSpace(c)) << std::uint32_t(c);
  }
  // Near misses: other controls, the zero-width characters (which have no
  // width, so do not part words), the byte-order mark, undecodable bytes.
  for (char32_t c : {U'\0', U'\x08', U'\x0E', U'\x1C', U'\x1F', U'a', U'\u0084', U'\u00A1', U'\u180E', U'\u1FFF',
                     U'\u200B', U'\u200D', U'\u2060', U'\uFEFF', char32_t{0xDC20}, char32_t{0x110020}}) {
    EXPECT_FALSE(base::IsSpace(c)) << std::uint32_t(c);
  }
}

TEST(Unicode, FoldCaseIsOneCharacterForOne) {
  struct Case {
    char32_t in, out;
  };
  // U+0130 folds to a plain i, with no combining dot after it, because the mapping may not
  // lengthen the text.
  const Case cases[] = {
      {U'A', U'a'}, {U'z', U'z'}, {U'@', U'@'}, {U'[', U'['}, {U'É', U'é'}, {U'Ω', U'ω'},
      {U'Ж', U'ж'}, {U'İ', U'i'}, {U'ß', U'ß'}, {U'字', U'字'},
      // Not characters: kept as they are, raw bytes among them.
      {0xDC80, 0xDC80}, {0xD800, 0xD800}, {0x110000, 0x110000},
  };
  for (const Case& c : cases) EXPECT_EQ(base::FoldCase(c.in), c.out) << std::uint32_t(c.in);

  EXPECT_EQ(base::FoldCase(std::string_view("MixedÉCase ΣΑ")), "mixedécase σα");
  // An undecodable byte survives folding.
  EXPECT_EQ(base::FoldCase(std::string_view("A\xff" "B")), "a\xff" "b");
}

TEST(Unicode, TextCellsCountsCells) {
  EXPECT_EQ(base::TextCells(std::string_view("abc")), 3);
  // The ideograph takes two cells and x one.
  EXPECT_EQ(base::TextCells(std::string_view("字x")), 3);
  // The combining acute adds no cell to its e.
  EXPECT_EQ(base::TextCells(std::u32string_view(U"e\u0301")), 1);
  EXPECT_EQ(base::TextCells(std::string_view("")), 0);
}

}  // namespace
