/*
 * Feeds raw bytes to the parser and checks the style that results, so parameter parsing and SGR
 * handling are tested together. The table looks at the screen's current style after the last byte;
 * the second test looks at the styles stored in the cells of a row.
 */
#include "terminal/attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "terminal/test_snapshot.h"

namespace terminal {
namespace {

using tty::Color;
using tty::Style;
using tty::Underline;

// The style the screen has after the bytes.
Style after(std::string_view bytes) { return testing::Feed(bytes).Screen().Style(); }

// Each row starts from a fresh parser, so a row that tests a reset must first set what it resets.
TEST(Attributes, Table) {
  const Style red = Style{}.Foreground(Color::Palette(1));
  const Style underlined = Style{}.With(tty::AttrUnderline);
  // The shaped forms must set the underline flag as well as the shape, so the expected style
  // starts from the underlined one.
  auto shaped = [&](Underline u) {
    Style s = underlined;
    s.UnderlineStyle = u;
    return s;
  };
  struct T {
    std::string input;
    Style want;
  };
  // Several rows pin down where a colour ends. In 1;38;2;255;128 blue is missing, so the colour
  // swallows the rest and only bold remains, with 255 and 128 not read as codes. In 48;5;300 the
  // index wraps to 44. An empty parameter counts as 0, so ";" alone resets the style.
  const std::vector<T> table = {
      {"\x1b[1;31m\x1b[m", Style{}},
      {"\x1b[1;31m\x1b[0m", Style{}},
      {"\x1b[1;31m\x1b[;m", Style{}},
      {"\x1b[1;31m", red.With(tty::AttrBold)},
      {"\x1b[31;0;1m", Style{}.With(tty::AttrBold)},
      {"\x1b[1;2m\x1b[22m", Style{}},
      {"\x1b[3;4;5;6;7;9m\x1b[23;24;25;27;29m", Style{}},
      {"\x1b[38;5;196m", Style{}.Foreground(Color::Palette(196))},
      {"\x1b[48;5;300m", Style{}.Background(Color::Palette(44))},
      {"\x1b[38;2;255;128;0m", Style{}.Foreground(Color::RGB(255, 128, 0))},
      {"\x1b[38;2;255;128m", Style{}},
      {"\x1b[1;38;2;255;128m", Style{}.With(tty::AttrBold)},
      {"\x1b[38;5m", Style{}},
      {"\x1b[38;3;1m", Style{}.With(tty::AttrBold)},
      {"\x1b[97m", Style{}.Foreground(Color::Palette(15))},
      {"\x1b[107m", Style{}.Background(Color::Palette(15))},
      {"\x1b[90;100m", Style{}.Foreground(Color::Palette(8)).Background(Color::Palette(8))},
      {"\x1b[31;42m\x1b[39m", Style{}.Background(Color::Palette(2))},
      {"\x1b[31;42m\x1b[49m", red},
      {"\x1b[8;21;53m", Style{}},  // no effect
      {"\x1b[>4;2m", Style{}},
      // ":" separates sub-parameters, whose digits never merge.
      {"\x1b[38:2::255:0:0m", Style{}.Foreground(Color::RGB(255, 0, 0))},
      {"\x1b[38:2:255:0:0m", Style{}.Foreground(Color::RGB(255, 0, 0))},
      {"\x1b[48:5:17m", Style{}.Background(Color::Palette(17))},
      {"\x1b[38:2::255:0:0;1m", Style{}.Foreground(Color::RGB(255, 0, 0)).With(tty::AttrBold)},
      {"\x1b[38:5m", Style{}},
      {"\x1b[4:3m", shaped(Underline::Curly)},
      {"\x1b[4:2m", shaped(Underline::Double)},
      {"\x1b[4:4m", shaped(Underline::Dotted)},
      {"\x1b[4:5m", shaped(Underline::Dashed)},
      {"\x1b[4:3m\x1b[4:0m", Style{}},
      {"\x1b[4:3m\x1b[4m", underlined},
      {"\x1b[4:3m\x1b[24m", Style{}},
      {"\x1b[1:5m", Style{}.With(tty::AttrBold)},
      // The underline colour, so that its ";" form is not read as codes.
      {"\x1b[58;5;196m", [] { Style s; s.UnderlineColor = Color::Palette(196); return s; }()},
      {"\x1b[58:2::1:2:3m\x1b[59m", Style{}},
      {"\x1b[4;58;2;1;2;3m", [&] { Style s = underlined; s.UnderlineColor = Color::RGB(1, 2, 3); return s; }()},
      {"\x1b[38;5;" + std::string(30, '9') + "m", Style{}.Foreground(Color::Palette(255))},
  };
  // A mismatch doesn't stop the loop, so the input is added to the message to tell which row
  // failed.
  for (const T& t : table) {
    EXPECT_EQ(testing::StyleText(after(t.input)), testing::StyleText(t.want)) << base::Quote(t.input);
  }
}

TEST(Attributes, StyleReachesTextAndBlanks) {
  // The erase runs while the background is still 4, from column 2 to the end of the row. The reset
  // comes after it, and then c overwrites column 2 with the default style, which leaves column 3
  // as the first cell that shows what the erase stored.
  Parser p = testing::Feed("\x1b[44mab\x1b[K\x1b[0mc");
  const Line& row = p.Screen().Line(0);
  EXPECT_EQ(row.At(0).Style().Bg, Color::Palette(4));
  EXPECT_EQ(row.At(1).Style().Bg, Color::Palette(4));
  EXPECT_EQ(row.At(2).Style(), Style{});
  EXPECT_EQ(row.At(3).Style().Bg, Color::Palette(4)) << "the erased cells keep the background";
}

}  // namespace
}  // namespace terminal
