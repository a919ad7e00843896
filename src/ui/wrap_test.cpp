#include "ui/wrap.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace ui {
namespace {

using V = std::vector<std::string>;

TEST(Wrap, BreaksAtTheLastBlankThatFitsInCells) {
  struct tc {
    std::string text;
    int width;
    V want;
  };
  const tc cases[] = {
      {"", 5, {""}},
      {"short", 0, {}},
      {"fits exactly", 12, {"fits exactly"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a verylongword b", 5, {"a", "veryl", "ongwo", "rd b"}},
      {"end   ", 3, {"end"}},
      {"   lead", 4, {"", "lead"}},
      {"two\nlines", 10, {"two", "lines"}},
      {"tab\tdoes not break", 6, {"tab\tdo", "es not", "break"}},
      // Wide characters take two cells: six of them make 12 cells.
      {"日本語の文章", 8, {"日本語の", "文章"}},
      {"日本 語の", 5, {"日本", "語の"}},
      // A character wider than the width still moves on.
      {"日本", 1, {"日", "本"}},
      {"é́é́", 2, {"é́é́"}},  // combining marks take no cell
      {"ab\u0301 cd", 2, {"ab\u0301", "cd"}},  // a mark stays with its character at a break
      {"\xff\xfe ab", 3, {"\xff\xfe", "ab"}},  // undecodable bytes survive, one cell each
  };
  for (const tc& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.text << " at " << c.width;
}

// A line that grows a character at a time, wrapped on from where the last
// wrap left its open piece, settles the pieces a wrap of the whole line
// gives: what a streamed reply relies on.
TEST(WrapFrom, ResumingAsTheLineGrowsGivesTheWholeLinesPieces) {
  const std::string lines[] = {
      "the quick brown fox jumps over the lazy dog",
      "a verylongwordthatbreaks and then   some blanks   ",
      "日本語の 文章を 折り返す",
      "x",
  };
  for (const std::string& line : lines) {
    for (int width : {1, 3, 7}) {
      V settled;
      std::size_t from = 0;
      for (std::size_t n = 1; n <= line.size(); ++n) {
        if (n < line.size() && base::IsContinuationByte(static_cast<unsigned char>(line[n]))) continue;
        const std::string_view now = std::string_view(line).substr(0, n);
        V pieces;
        const std::size_t last = WrapFrom(now, width, from, pieces);
        if (last == std::string_view::npos) {
          settled.insert(settled.end(), pieces.begin(), pieces.end());
          from = n;
        } else {
          settled.insert(settled.end(), pieces.begin(), pieces.end() - 1);
          from = last;
        }
      }
      V rest;
      if (from < line.size()) WrapFrom(line, width, from, rest);
      settled.insert(settled.end(), rest.begin(), rest.end());
      EXPECT_EQ(settled, Wrap(line, width)) << line << " at " << width;
    }
  }
}

}  // namespace
}  // namespace ui
