// The screen library's frame encoder checked against this emulator: frames
// are fed through the parser and the emulator's screen must show exactly
// the grid that was meant. The emulator is the receiving terminal here, so
// the dependency runs the right way (terminal on tty, never back).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "terminal/parser.h"
#include "tty/frame.h"
#include "tty/screen.h"
#include "tty/test_frame.h"

namespace terminal {
namespace {

using tty::CellGrid;
using tty::CellPart;
using tty::Color;
using tty::CursorShape;
using tty::CursorState;
using tty::FrameEncoder;
using tty::Style;

// A terminal set up as the editor sets up the real one: no automatic wrap,
// so a character in the last column leaves the cursor there.
Parser receiver(int w, int h) {
  Parser p(Screen(w, h));
  p.Write("\x1b[?7l");
  return p;
}

using tty::testing::Blank;
using tty::testing::Encode;

// The emulator shows exactly the grid: characters as the encoder makes
// them printable, wide characters over two cells, styles and the marks
// the encoder writes.
void expectShows(const Parser& p, const CellGrid& g, const std::string& where) {
  const Screen& s = p.Screen();
  ASSERT_EQ(s.Size(), (std::pair{g.Width(), g.Height()})) << where;
  for (int y = 0; y < g.Height(); ++y) {
    const Line& line = s.Line(y);
    for (int x = 0; x < g.Width(); ++x) {
      const tty::Cell want = g.At(x, y);
      const Cell& got = line.At(x);
      const int width = want.Part == CellPart::Left ? 2 : want.Part == CellPart::Right ? 0 : 1;
      ASSERT_EQ(got.Width, width) << where << ": cell " << x << "," << y;
      if (want.Part == CellPart::Right) continue;  // drawn with its left half
      ASSERT_EQ(got.Rune, FrameEncoder::Printable(want.Ch)) << where << ": cell " << x << "," << y;
      ASSERT_TRUE(tty::SameLook(got.Style(), want.St)) << where << ": style of cell " << x << "," << y;
      std::u32string marks;
      for (char32_t m : g.MarksAt(x, y)) {
        if (FrameEncoder::ShownMark(m)) marks += m;
      }
      ASSERT_EQ(std::u32string(line.Marks(x)), marks) << where << ": marks of cell " << x << "," << y;
    }
  }
}

TEST(FrameThroughTheEmulator, UnderlineColourKeptWhileHiddenIsSetAgainWhenNeeded) {
  const Style rgb = Style{}.Foreground(Color::RGB(1, 2, 3));
  Style red = rgb.With(tty::AttrUnderline);
  red.UnderlineColor = Color::Palette(1);
  std::string out;
  Style state = FrameEncoder::AppendSGR(std::nullopt, red, out);
  state = FrameEncoder::AppendSGR(state, rgb.With(tty::AttrItalic), out);
  // The terminal still holds red as the underline colour: the default must
  // be asked for again.
  FrameEncoder::AppendSGR(state, rgb.With(tty::AttrUnderline), out);
  Parser p = receiver(1, 1);
  p.Write(out);
  EXPECT_TRUE(tty::SameLook(p.Screen().Style(), rgb.With(tty::AttrUnderline))) << base::Quote(out);
}

// Random frames of every kind of style: whatever the encoder skips or
// switches off, the terminal must end up showing exactly the grid. With
// rowsOnly the encoder looks only at the rows the grid says were written
// since the frame before, as the terminal screen has it.
void showRandomFrames(bool rowsOnly) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const Color colors[] = {Color(), Color::Palette(0), Color::Palette(7), Color::Palette(8), Color::Palette(15),
                          Color::Palette(123), Color::RGB(1, 2, 3), Color::RGB(250, 128, 0)};
  // Wide characters and marks among them: every overwrite of a half must
  // still leave the terminal showing the grid.
  const char32_t chars[] = {U'a',   U'Z',    U' ',    U'é',   U'─',   U'│',   U'▌',  U'…',
                            U'⚠',   U'\x1b', U'\x9b', 0xDC9B, U'日',  U'語',  U'😀',  0x0301,
                            0x0308, 0x0915,  0x093E,  0x1112, 0x1161, 0x11AB, 0xAC00};
  auto randomStyle = [&] {
    Style s;
    s.Fg = colors[pick(8)];
    s.Bg = colors[pick(8)];
    s.Attrs = static_cast<std::uint16_t>(pick(128) & pick(128));  // mostly few attributes
    s.UnderlineStyle = static_cast<tty::Underline>(pick(5));
    s.UnderlineColor = colors[pick(8)];
    return s;
  };
  FrameEncoder enc;
  Parser p = receiver(23, 7);
  CellGrid g = Blank(23, 7);
  for (int frame = 0; frame < 300; ++frame) {
    const int changes = frame % 10 == 0 ? 23 * 7 : pick(12);
    for (int i = 0; i < changes; ++i) {
      const char32_t ch = chars[pick(static_cast<int>(std::size(chars)))];
      switch (pick(8)) {
        case 0: g.FillArea(pick(25) - 1, pick(9) - 1, pick(8), pick(4), ch, randomStyle()); break;
        case 1: g.SetStyle(pick(23), pick(7), randomStyle()); break;
        default: g.Set(pick(23), pick(7), ch, randomStyle());
      }
    }
    if (frame % 37 == 36) enc.Invalidate();
    std::string out;
    enc.Encode(g, CursorState{pick(2) == 0, pick(23), pick(7), CursorShape::Default, Color()}, out, rowsOnly);
    if (rowsOnly) g.ClearChanged();
    ASSERT_TRUE(base::ValidUTF8(out)) << "frame " << frame;
    p.Write(out);
    expectShows(p, g, fmt::format("frame {}{}", frame, rowsOnly ? ", changed rows only" : ""));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FrameThroughTheEmulator, RandomFramesShowExactlyTheGrid) {
  showRandomFrames(false);
  if (HasFatalFailure()) return;
  showRandomFrames(true);
}

TEST(FrameThroughTheEmulator, ControlCharactersNeverReachTheTerminal) {
  CellGrid g = Blank(200, 1);
  int x = 0;
  for (char32_t c = 0; c < 0xA0; ++c) {
    if (c >= 0x20 && c < 0x7F) continue;
    g.Set(x++, 0, c, Style{});
  }
  for (char32_t c : {char32_t(0xDC9B), char32_t(0xD800), char32_t(0x110000)}) g.Set(x++, 0, c, Style{});
  FrameEncoder enc;
  const std::string out = Encode(enc, g);
  EXPECT_TRUE(base::ValidUTF8(out));
  Parser p = receiver(200, 1);
  p.Write(out);
  for (int i = 0; i < x; ++i) EXPECT_EQ(p.Screen().Line(0).At(i).Rune, base::replacementChar) << "cell " << i;
  EXPECT_EQ(p.Screen().Line(0).At(x).Rune, U' ');
}

// The encoder writes a wide character once for both its cells and counts
// on the terminal moving two cells; marks follow their character.
TEST(FrameThroughTheEmulator, WideCharactersAndMarks) {
  const std::vector<std::vector<std::pair<int, char32_t>>> cases = {
      {{0, U'あ'}, {2, 'x'}, {3, 'y'}},                   // a wide character moves the cursor two cells
      {{0, 'e'}, {0, 0x0301}, {1, 'z'}},                  // a mark follows its character
      {{0, 'a'}, {0, 0x200D}, {1, 'b'}},                  // a joiner is kept but not written
      {{0, 0x0915}, {1, 0x093E}, {2, 'x'}},               // a spacing vowel sign has a cell of its own
      {{0, 0x1112}, {0, 0x1161}, {0, 0x11AB}, {2, 'x'}},  // a decomposed syllable in one wide cell
      {{0, 'a'}, {0, 0x1161}, {1, 'b'}},                  // a vowel jamo out of place stays with its letter
      {{4, U'中'}},                                       // a wide character at the right edge
      {{4, 'a'}, {5, U'中'}},                             // a wide character that does not fit is a blank
  };
  for (const auto& writes : cases) {
    FrameEncoder enc;
    CellGrid g = Blank(6, 1);
    for (const auto& [x, ch] : writes) g.Set(x, 0, ch, Style{});
    const std::string out = Encode(enc, g);
    Parser p = receiver(6, 1);
    p.Write(out);
    expectShows(p, g, base::Quote(out));
  }
}

TEST(FrameThroughTheEmulator, OverwritingAWideCharacterRewritesBothCells) {
  FrameEncoder enc;
  Parser p = receiver(6, 1);
  CellGrid g = Blank(6, 1);
  g.Set(0, 0, U'日', Style{});
  g.Set(2, 0, U'本', Style{});
  p.Write(Encode(enc, g));
  expectShows(p, g, "first frame");
  // A window edge drawn over the right half of 日 and the left of 本.
  g.Set(1, 0, U'│', Style{});
  g.Set(2, 0, U'x', Style{});
  p.Write(Encode(enc, g));
  expectShows(p, g, "after the overwrite");
}

}  // namespace
}  // namespace terminal
