/*
 * Pins down the exact bytes the frame encoder emits. Most tests draw into a CellGrid, pass it to
 * one FrameEncoder through the Encode helper and compare the returned string; the SGR tests call
 * the static AppendSGR directly. Both sides go through base::Quote before they are compared.
 * Because the encoder remembers cells, attributes and cursor between calls, each expectation
 * within a test depends on the calls before it, so reordering or removing an Encode changes what
 * later ones must return.
 */
#include "tty/frame.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tty/test_frame.h"

namespace tty {
namespace {

// Palette index 1 is below 8, so it encodes in the short form: 31 as foreground, 41 as background,
// 58:5:1 as underline colour.
const Color kRed = Color::Palette(1);

using tty::testing::Blank;
using tty::testing::Encode;

TEST(FrameEncoder, FirstFrameErasesAndDrawsOnlyWhatIsNotBlank) {
  FrameEncoder enc;
  CellGrid g = Blank(3, 2);
  g.Set(0, 0, 'a', Style{});
  g.Set(1, 0, 'b', Style{});
  g.Set(0, 1, 'c', Style{});
  // The position is unknown at first, so 'a' needs the home sequence; 'b' follows with no move,
  // and 'c' at column 0 of the next row costs only a return and line feed. The cursor's visibility
  // is also unknown at first, so it is hidden explicitly.
  EXPECT_EQ(base::Quote(Encode(enc, g)), base::Quote("\x1b[0m\x1b[2J\x1b[Hab\r\nc\x1b[?25l"));
  EXPECT_EQ(enc.CellsWritten(), 3u);
}

TEST(FrameEncoder, UnchangedFrameWritesNothing) {
  FrameEncoder enc;
  CellGrid g = Blank(20, 5);
  for (int x = 0; x < 20; ++x) g.Set(x, 2, U'─', Style{}.Foreground(kRed).With(AttrBold));
  // Shape, colour and position are all non-default, so the second frame is empty only if the
  // encoder remembers the cursor state as well as the cells.
  const CursorState cur{true, 4, 3, CursorShape::SteadyBar, Color::Hex(0xff8000)};
  Encode(enc, g, cur);
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote(""));
  EXPECT_EQ(enc.CellBytes(), 0u);
  EXPECT_EQ(enc.CellsWritten(), 0u);
}

TEST(FrameEncoder, OneChangedCellIsOneMoveOneSGRAndTheCharacter) {
  FrameEncoder enc;
  CellGrid g = Blank(20, 5);
  Encode(enc, g);
  g.Set(5, 3, 'X', Style{}.Foreground(kRed));
  // Grid coordinates count from 0 and CUP from 1, so (5, 3) becomes row 4, column 6. The cell
  // bytes are 6 for the move, 5 for the colour and 1 for the character: 12.
  EXPECT_EQ(base::Quote(Encode(enc, g)), base::Quote("\x1b[4;6H\x1b[31mX"));
  EXPECT_EQ(enc.CellBytes(), 12u);
  // The next change on the row continues from where the cursor is.
  g.Set(6, 3, 'Y', Style{}.Foreground(kRed));
  g.Set(9, 3, 'Z', Style{});
  // After X the cursor stands at column 6 with red still set, so Y goes out bare. From column 7, Z
  // is two columns ahead. Going back to plain takes a reset, as ESC[0m is a byte shorter than
  // ESC[39m.
  EXPECT_EQ(base::Quote(Encode(enc, g)), base::Quote("Y\x1b[2C\x1b[0mZ"));
}

TEST(FrameEncoder, SGRChanges) {
  const Style plain;
  const Style bold = plain.With(AttrBold);
  const Style dim = plain.With(AttrDim);
  const Style curly = plain.With(AttrUnderline);
  struct Case {
    std::optional<Style> from;
    Style to;
    std::string want;
  };
  Style curlyRed = curly;
  curlyRed.UnderlineStyle = Underline::Curly;
  curlyRed.UnderlineColor = Color::RGB(255, 0, 0);
  Style dashedPal = curly;
  dashedPal.UnderlineStyle = Underline::Dashed;
  dashedPal.UnderlineColor = Color::Palette(200);
  // A long foreground makes a reset costly: it must repeat 38;2;1;2;3, which takes 15 bytes in
  // all. That is why the cases built on this style expect the individual "off" codes.
  const Style rgb = plain.Foreground(Color::RGB(1, 2, 3));
  const Style many = plain.With(AttrItalic | AttrReverse | AttrStrike | AttrBlink);
  // Switching everything off singly would be 22;23;27;39;49, 17 bytes against 4 for a reset;
  // dropping only italic is 5 bytes against 14.
  const Style loud = plain.With(AttrItalic | AttrBold | AttrReverse).Foreground(kRed).Background(Color::Palette(4));
  // Each expected string is the shorter of two candidates, a reset with everything set again or
  // just the differences; on equal length the differences win. Bold to dim shows it: 22;2 makes 7
  // bytes, 0;2 makes 6.
  const std::vector<Case> cases = {
      {std::nullopt, plain, "\x1b[0m"},
      {std::nullopt, bold.Foreground(Color::Palette(9)), "\x1b[0;1;91m"},
      {plain, plain, ""},
      {plain, bold, "\x1b[1m"},
      // Whichever is shorter: a reset and what stays, or each change.
      {bold, dim, "\x1b[0;2m"},
      {bold.With(AttrDim), dim, "\x1b[0;2m"},
      {dim, plain, "\x1b[0m"},
      {rgb.With(AttrBold | AttrDim), rgb.With(AttrDim), "\x1b[22;2m"},
      {rgb.With(AttrBold), rgb, "\x1b[22m"},
      {rgb.With(AttrItalic), rgb, "\x1b[23m"},
      {rgb.With(AttrUnderline), rgb, "\x1b[24m"},
      {rgb.With(AttrBlink | AttrReverse | AttrStrike), rgb, "\x1b[25;27;29m"},
      {plain, plain.Foreground(kRed), "\x1b[31m"},
      {plain, plain.Foreground(Color::Palette(9)), "\x1b[91m"},
      {plain, plain.Background(Color::Palette(12)), "\x1b[104m"},
      {plain, plain.Background(Color::Palette(3)), "\x1b[43m"},
      {plain, plain.Foreground(Color::Palette(200)), "\x1b[38;5;200m"},
      {plain, plain.Background(Color::Palette(16)), "\x1b[48;5;16m"},
      {plain, plain.Foreground(Color::RGB(1, 2, 3)), "\x1b[38;2;1;2;3m"},
      {plain, plain.Background(Color::RGB(10, 20, 30)), "\x1b[48;2;10;20;30m"},
      {plain.Foreground(kRed), plain, "\x1b[0m"},
      {rgb.Background(kRed), rgb, "\x1b[49m"},
      {plain.Background(kRed), plain.Background(kRed).Foreground(kRed), "\x1b[31m"},
      {plain, curly, "\x1b[4m"},
      {plain, curlyRed, "\x1b[4:3;58:2::255:0:0m"},
      {plain, dashedPal, "\x1b[4:5;58:5:200m"},
      {curlyRed, curlyRed.Without(AttrUnderline).Foreground(kRed), "\x1b[0;31m"},
      {curly.Foreground(kRed), plain.Foreground(kRed), "\x1b[24m"},
      {plain, many, "\x1b[3;5;7;9m"},
      {many.Foreground(kRed), plain.Foreground(kRed), "\x1b[0;31m"},
      {loud, plain, "\x1b[0m"},  // a reset is shorter than switching each off
      {loud, loud.Without(AttrItalic), "\x1b[23m"},
      // The underline's shape and colour do not matter while it is off.
      {plain, Style{plain.Fg, plain.Bg, AttrNone, Underline::Curly, kRed}, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // The returned state is ignored here; the next test covers it by chaining calls.
    FrameEncoder::AppendSGR(c.from, c.to, out);
    EXPECT_EQ(base::Quote(out), base::Quote(c.want))
        << "from " << (c.from ? fmt::format("attrs {:#x}", c.from->Attrs) : "unknown") << " to attrs "
        << fmt::format("{:#x}", c.to.Attrs);
  }
}

// Each call must start from the state the previous one returned, not from the style it asked for.
// The second step switches the underline off by difference, which leaves red in the returned
// state, and that is what makes the third step emit 59. The RGB foreground keeps a reset from
// being the shorter choice, since a reset would clear the underline colour.
TEST(FrameEncoder, UnderlineColourKeptWhileHiddenIsSetAgainWhenNeeded) {
  const Style rgb = Style{}.Foreground(Color::RGB(1, 2, 3));
  Style red = rgb.With(AttrUnderline);
  red.UnderlineColor = kRed;
  std::string out;
  Style state = FrameEncoder::AppendSGR(std::nullopt, red, out);
  state = FrameEncoder::AppendSGR(state, rgb.With(AttrItalic), out);
  // The terminal still holds red as the underline colour: the default must
  // be asked for again.
  state = FrameEncoder::AppendSGR(state, rgb.With(AttrUnderline), out);
  EXPECT_EQ(base::Quote(out), base::Quote("\x1b[0;4;38;2;1;2;3;58:5:1m\x1b[3;24m\x1b[23;4;59m"));
}

TEST(FrameEncoder, Cursor) {
  FrameEncoder enc;
  CellGrid g = Blank(10, 4);
  Encode(enc, g);
  CursorState cur{true, 2, 1, CursorShape::Default, Color()};
  // Encoding the blank grid wrote no cell, so the position is still unknown and the move is
  // absolute. It comes before the show sequence.
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote("\x1b[2;3H\x1b[?25h"));
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote(""));
  cur.Shape = CursorShape::SteadyBar;
  cur.Col = Color::Hex(0xff8000);
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote("\x1b[6 q\x1b]12;#ff8000\x1b\\"));
  cur.Col = Color::Palette(9);
  // OSC 12 is sent with an RGB value, so palette index 9 is looked up in the encoder's table and
  // gives ff0000. The shape has not changed and is not sent again.
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote("\x1b]12;#ff0000\x1b\\"));
  // A cell drawn elsewhere moves the cursor; it is put back afterwards.
  g.Set(0, 3, 'q', Style{});
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote("\x1b[4;1Hq\x1b[2;3H"));
  cur.Visible = false;
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote("\x1b[?25l"));
  // Outside the grid the cursor stays hidden.
  cur.Visible = true;
  // Columns run from 0 to 9, so 10 is the first one outside. The cursor was already hidden, hence
  // no bytes.
  cur.X = 10;
  EXPECT_EQ(base::Quote(Encode(enc, g, cur)), base::Quote(""));
  std::string restore;
  enc.Restore(restore);
  // No SGR reset appears because the attributes are already default, whereas the show sequence is
  // written whatever the state.
  EXPECT_EQ(base::Quote(restore), base::Quote("\x1b[0 q\x1b]112\x1b\\\x1b[?25h"));
}

TEST(FrameEncoder, InvalidateAndResizeRepaintEverything) {
  FrameEncoder enc;
  CellGrid g = Blank(4, 2);
  g.Set(3, 1, 'z', Style{}.With(AttrReverse));
  Encode(enc, g);
  enc.Invalidate();
  EXPECT_EQ(base::Quote(Encode(enc, g)), base::Quote("\x1b[0m\x1b[2J\x1b[2;4H\x1b[7mz\x1b[?25l"));
  // A size that differs from the remembered grid forces the same erase and repaint as Invalidate,
  // with no call to it.
  g.Resize(5, 2);
  const std::string out = Encode(enc, g);
  EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[2J")) << base::Quote(out);
  EXPECT_EQ(enc.CellsWritten(), 1u);
}

// Wide characters and marks: the encoder writes a wide character once for
// both its cells and counts on the terminal moving two cells; marks follow
// their character; the cursor is placed anew only where that is unsure.
TEST(FrameEncoder, WideCharactersAndMarks) {
  struct wideCase {
    const char* what;
    // Applied in order; a mark given the same column as the character before it joins that cell
    // instead of replacing it.
    std::vector<std::pair<int, char32_t>> writes;  // on row 0 of a 6 by 1 grid
    std::string want;                              // the first frame's cells
  };
  const wideCase cases[] = {
      {"a wide character moves the cursor two cells", {{0, U'あ'}, {2, 'x'}, {3, 'y'}}, "\x1b[Hあxy"},
      {"a mark follows its character", {{0, 'e'}, {0, 0x0301}, {1, 'z'}}, "\x1b[He\xcc\x81z"},
      {"a joiner is kept but not written", {{0, 'a'}, {0, 0x200D}, {1, 'b'}}, "\x1b[Hab"},
      {"a spacing vowel sign is a character of its own",
       {{0, 0x0915}, {1, 0x093E}, {2, 0x092E}},
       "\x1b[H\u0915\u093E\u092E"},
      {"the vowel and final of a decomposed syllable follow its consonant",
       {{0, 0x1112}, {0, 0x1161}, {0, 0x11AB}, {2, 'x'}},
       "\x1b[H\u1112\u1161\u11ABx"},
      {"a final after a syllable follows it", {{0, 0xAC00}, {0, 0x11A8}}, "\x1b[H\uAC00\u11A8"},
      {"a vowel jamo after a letter is written with it", {{0, 'a'}, {0, 0x1161}, {1, 'b'}}, "\x1b[Ha\u1161b"},
      {"a final jamo after a blank is written with it", {{0, ' '}, {0, 0x11A8}, {1, 'k'}}, "\x1b[H \u11A8k"},
      {"a wide character at the right edge leaves the cursor unknown", {{4, U'中'}}, "\x1b[1;5H中"},
      {"a wide character that does not fit is a blank", {{4, 'a'}, {5, U'中'}}, "\x1b[1;5Ha"},
  };
  for (const auto& tc : cases) {
    FrameEncoder enc;
    CellGrid g = Blank(6, 1);
    for (const auto& [x, ch] : tc.writes) g.Set(x, 0, ch, Style{});
    std::string out = Encode(enc, g);
    const std::string head = "\x1b[0m\x1b[2J";
    // This has to stop the test: the substr below relies on the prefix being there for its offset
    // and length.
    ASSERT_TRUE(out.starts_with(head)) << tc.what;
    // Cuts the 8-byte erase prefix and the 6 bytes that hide the cursor, leaving only moves and
    // characters. The tail is removed by length, without being compared.
    out = out.substr(head.size(), out.size() - head.size() - std::string("\x1b[?25l").size());
    EXPECT_EQ(base::Quote(out), base::Quote(tc.want)) << tc.what;
  }
}

TEST(FrameEncoder, OverwritingAWideCharacterRewritesBothCells) {
  FrameEncoder enc;
  CellGrid g = Blank(6, 1);
  g.Set(0, 0, U'日', Style{});
  g.Set(2, 0, U'本', Style{});
  Encode(enc, g);
  // A window edge drawn over the right half of 日 and the left of 本.
  g.Set(1, 0, U'│', Style{});
  g.Set(2, 0, U'x', Style{});
  const std::string out = Encode(enc, g);
  // Both characters lost a half, so their other halves, columns 0 and 3, become blanks, and all
  // four cells go out after a single move. Column 3 is written only because the encoder had
  // recorded the right half of 本 there; a remembered blank would have matched and been skipped.
  EXPECT_EQ(base::Quote(out), base::Quote("\x1b[H │x "));
  // Unchanged again: nothing, the right halves included.
  EXPECT_EQ(base::Quote(Encode(enc, g)), base::Quote(""));
}

}  // namespace
}  // namespace tty
