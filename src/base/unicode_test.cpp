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
  const Case cases[] = {
      {0, true},         {U'a', true},       {0xD7FF, true},     {0xD800, false}, {0xDC80, false},
      {0xDFFF, false},   {0xE000, true},     {0xFFFD, true},     {0x10FFFF, true}, {0x110000, false},
      {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(base::IsScalar(c.c), c.scalar) << std::uint32_t(c.c);
  EXPECT_TRUE(base::IsScalar(base::replacementChar));
}

TEST(Unicode, FoldCaseIsOneCharacterForOne) {
  struct Case {
    char32_t in, out;
  };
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
  EXPECT_EQ(base::TextCells(std::string_view("字x")), 3);
  EXPECT_EQ(base::TextCells(std::u32string_view(U"e\u0301")), 1);
  EXPECT_EQ(base::TextCells(std::string_view("")), 0);
}

}  // namespace
