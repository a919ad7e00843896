/*
 * Exercises rectangle arithmetic, clipped painting, frames, shadows, hot-key labels and scroll
 * bars. A drawing test makes a small in-memory SimScreen, draws on it through a Painter from
 * NewPainter, and reads characters and styles back with the helpers from test_util.h. Painter
 * calls take coordinates relative to that painter's own corner, while Sub takes absolute ones and
 * the helpers read screen cells, so expectations under a Sub are shifted by its origin. Tables of
 * cases carry the input into the failure message.
 */
#include "ui/painter.h"

#include <functional>

#include "base/utf8.h"
#include "base/width.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using namespace ui::testing;

// Right and bottom edges are exclusive: a 3 by 3 rectangle at the origin holds (2,2) but not
// column 3. Centring 48 by 10 in 80 by 25 gives x = 32 / 2 = 16 and y = 15 / 2 = 7.
TEST(Rect, Operations) {
  EXPECT_EQ((Rect{0, 0, 5, 5}.Intersect({10, 10, 5, 5})), (Rect{10, 10, 0, 0}));
  EXPECT_EQ((Rect{0, 0, 5, 5}.Intersect({3, 2, 5, 5})), (Rect{3, 2, 2, 3}));
  EXPECT_EQ((Rect{1, 2, 10, 6}.Inset(1, 1)), (Rect{2, 3, 8, 4}));
  EXPECT_EQ((Rect{0, 0, 48, 10}.CenteredIn({0, 0, 80, 25})), (Rect{16, 7, 48, 10}));
  // One column too wide: (80 - 81) / 2 is -1 / 2, which integer division cuts toward zero, so the
  // left edge stays at column 0.
  EXPECT_EQ((Rect{0, 0, 81, 10}.CenteredIn({0, 0, 80, 25})).X, 0);
  EXPECT_EQ((Rect{75, 20, 10, 10}.ClampInto({0, 0, 80, 25})), (Rect{70, 15, 10, 10}));
  // Larger than outer both ways: the limit for X is 82 - 100 = -18, and the final max with outer's
  // corner brings it back to 2; Y goes from -2 to 3 likewise.
  EXPECT_EQ((Rect{5, 5, 100, 30}.ClampInto({2, 3, 80, 25})), (Rect{2, 3, 100, 30}));
  EXPECT_TRUE((Rect{0, 0, 0, 5}.IsEmpty()));
  EXPECT_TRUE((Rect{0, 0, 3, 3}.Contains(2, 2)));
  EXPECT_FALSE((Rect{0, 0, 3, 3}.Contains(3, 0)));
}

TEST(Painter, SubClipsToParentButKeepsItsSize) {
  tty::SimScreen s(20, 10);
  const Painter root = NewPainter(s);
  const Painter parent = root.Sub({2, 2, 10, 5});
  const Painter child = parent.Sub({8, 5, 10, 10});  // absolute, partly outside
  // Size keeps the 10 by 10 asked for, so code that lays itself out by Size gets the same
  // positions whether or not it is clipped.
  EXPECT_EQ(child.Size(), (Rect{0, 0, 10, 10}));
  child.Fill(child.Size(), U'#', tty::Style{});
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      // The parent covers columns 2 to 11 and rows 2 to 6; of the child's columns 8 to 17 and rows
      // 5 to 14 that leaves 8 to 11 and 5 to 6.
      const bool inside = x >= 8 && x < 12 && y >= 5 && y < 7;
      EXPECT_EQ(s.GetContent(x, y).Ch, inside ? U'#' : U' ') << x << "," << y;
    }
  }
  // Wholly outside: nothing at all.
  parent.Sub({15, 0, 3, 3}).Fill({0, 0, 3, 3}, U'x', tty::Style{});
  // Column 15 is on the screen but past the parent's last column, 11, so it is the parent's clip
  // that must stop this fill.
  EXPECT_EQ(s.GetContent(15, 0).Ch, U' ');
  // Reading back outside the clip gives a default blank.
  s.SetContent(0, 0, U'z', St("button"));
  // From the child's origin at (8,5), (-8,-5) is screen cell (0,0), which now holds the z. Getting
  // a default cell shows that the clip governs reads as well as writes.
  EXPECT_EQ(child.CellAt(-8, -5), tty::Cell{});
  EXPECT_EQ(root.CellAt(0, 0).Ch, U'z');
  // Writes past the screen edge are dropped.
  root.Text(18, 9, std::string_view("abcdef"), tty::Style{});
  EXPECT_EQ(Cells(s, 18, 9, 2), "ab");
}

TEST(Painter, TextLimited) {
  struct Case {
    int width;
    std::string text, want;
    int end;
  };
  // A text that fits is drawn whole; otherwise one cell goes to the ellipsis and the rest to whole
  // characters. Three wide characters in 4 cells leave 3 for text, room for just one of them, so
  // the end is 2 + 1 = 3 and the fourth cell stays unused.
  const Case cases[] = {
      {5, "abcde", "abcde", 5}, {5, "abcdef", "abcd…", 5}, {1, "ab", "…", 1},
      {0, "ab", "", 0},         {-3, "ab", "", 0},         {4, "äöü", "äöü", 3},
      // Cut by cells, never inside a wide character nor before a mark.
      {6, "日本語", "日本語", 6}, {5, "日本語", "日本…", 5}, {4, "日本語", "日…", 3},
      {3, "e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301", 3}, {2, "ab\u0301c", "a…", 2},
      {3, "ab\u0301c", "ab\u0301c", 3},
      // A spacing vowel sign is a cell; decomposed Hangul the cells of its
      // leading consonants.
      {3, "\u0915\u093E\u092E", "\u0915\u093E\u092E", 3}, {2, "\u0915\u093E\u092E", "\u0915…", 2},
      {4, "\u1112\u1161\u11AB\u1100\u116E\u11A8", "\u1112\u1161\u11AB\u1100\u116E\u11A8", 4},
      {3, "\u1112\u1161\u11AB\u1100\u116E\u11A8", "\u1112\u1161\u11AB…", 3},
  };
  for (const Case& c : cases) {
    tty::SimScreen s(10, 1);
    const int end = NewPainter(s).TextLimited(0, 0, c.width, c.text, tty::Style{});
    EXPECT_EQ(end, c.end) << c.text << " in " << c.width;
    EXPECT_EQ(Cells(s, 0, 0, c.end), c.want) << c.text << " in " << c.width;
    // The cell at the returned column must still be blank, which catches text drawn past its
    // reported end.
    EXPECT_EQ(s.GetContent(c.end, 0).Ch, U' ') << c.text << " in " << c.width;
    tty::SimScreen s32(10, 1);
    // The overload for decoded text has to agree with the UTF-8 one, both in the end column and
    // across the whole row.
    EXPECT_EQ(NewPainter(s32).TextLimited(0, 0, c.width, base::DecodeUTF8(c.text), tty::Style{}), c.end);
    EXPECT_EQ(Cells(s32, 0, 0, 10), Cells(s, 0, 0, 10));
  }
}

// Text over the cells its characters take: wide characters two, marks none;
// a wide character never shows half of itself.
TEST(Painter, CharactersTakeTheirCells) {
  const tty::Style red = tty::Style{}.Foreground(tty::Color::Palette(1));
  struct Case {
    const char* what;
    std::function<int(const Painter&)> draw;  // on an 8 by 1 screen
    std::string want;
    // What draw returns: the column after the text in the Text cases, 1 for passed style checks in
    // the shadow cases, and a plain 0 where just the row matters.
    int end;
  };
  // Text's result counts clipped characters too: x and a wide character from column 6 give 6 + 1 +
  // 2 = 9 on a screen 8 wide.
  const Case cases[] = {
      {"ASCII, CJK and emoji", [](const Painter& p) { return p.Text(0, 0, std::string_view("a日😀b"), {}); },
       "a日😀b  ", 6},
      {"a mark joins its character", [](const Painter& p) { return p.Text(0, 0, std::string_view("e\u0301x"), {}); },
       "e\u0301x      ", 2},
      {"a spacing vowel sign takes a cell",
       [](const Painter& p) { return p.Text(0, 0, std::string_view("\u0915\u093E\u092Ex"), {}); },
       "\u0915\u093E\u092Ex    ", 4},
      {"decomposed Hangul joins its consonants' cells",
       [](const Painter& p) { return p.Text(0, 0, std::string_view("\u1112\u1161\u11AB\u1100\u116E\u11A8x"), {}); },
       "\u1112\u1161\u11AB\u1100\u116E\u11A8x   ", 5},
      {"a mark with no character before it is dropped",
       [](const Painter& p) { return p.Text(1, 0, std::u32string_view(U"\u0301a"), {}); }, " a      ", 2},
      {"a wide character at the right edge is a blank",
       [](const Painter& p) { return p.Text(6, 0, std::string_view("x日"), {}); }, "      x ", 9},
      {"a wide character at a clip edge is a blank",
       [](const Painter& p) { return p.Sub({0, 0, 4, 1}).Text(2, 0, std::string_view("a日x"), {}); }, "  a     ", 6},
      {"a window edge over a wide character blanks its other half",
       [](const Painter& p) {
         p.Text(0, 0, std::string_view("日本語"), {});
         // Column 3 is the right half of the second character. Its left half, column 2, lies
         // outside this clip and must still turn blank, or half a character would remain.
         p.Sub({3, 0, 5, 1}).SetCell(0, 0, U'│', {});
         return 0;
       },
       "日 │語  ", 0},
      {"a shadow over both halves keeps the character",
       [&red](const Painter& p) {
         p.Text(0, 0, std::string_view("日本"), {});
         p.Shade({2, 0, 2, 1}, red);
         return p.CellAt(2, 0).St == red && p.CellAt(3, 0).St == red ? 1 : 0;
       },
       "日本    ", 1},
      {"a shadow over one half leaves blanks",
       [&red](const Painter& p) {
         p.Text(0, 0, std::string_view("日本語"), {});
         // Columns 1 and 2 are the right half of the first character and the left half of the
         // second, so both are split and columns 0 to 3 turn blank. The style keeps to the
         // rectangle: column 1 is red, column 0 is not.
         p.Shade({1, 0, 2, 1}, red);
         return p.CellAt(1, 0).St == red && p.CellAt(0, 0).St != red ? 1 : 0;
       },
       "    語  ", 1},
      {"a mark on a right half whose left is clipped is dropped",
       [](const Painter& p) {
         p.Text(0, 0, std::string_view("日"), {});
         // The mark would have to join the character that starts in column 0, which this clip
         // excludes, so the row must come back unchanged.
         p.Sub({1, 0, 3, 1}).SetCell(0, 0, 0x0301, {});
         return 0;
       },
       "日      ", 0},
  };
  for (const Case& c : cases) {
    tty::SimScreen s(8, 1);
    const int end = c.draw(NewPainter(s));
    EXPECT_EQ(RowText(s, 0), c.want) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
}

TEST(Painter, NoTextReachesTheTerminalAsAControl) {
  tty::SimScreen s(20, 1);
  const Painter p = NewPainter(s);
  // ESC [ 2 J, a tab, DEL, the C1 control NEL, an undecodable byte.
  const std::string hostile = "\x1b[2J\t\x7f\xc2\x85\xff!";
  // Nine characters, nine cells: the tab takes one cell and does not advance to a tab stop. ESC,
  // tab and DEL come out as control pictures, the C1 control and the undecodable byte as U+FFFD.
  EXPECT_EQ(p.Text(0, 0, hostile, tty::Style{}), 9);
  const char32_t want[] = {U'␛', U'[', U'2', U'J', U'␉', U'␡', U'\uFFFD', U'\uFFFD', U'!'};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(s.GetContent(x, 0).Ch, want[x]) << x;
  // SetCell and Fill take code points directly, with no decoding step before them, so the
  // replacement is checked there as well. 0xD800 is a lone surrogate, not a character.
  p.SetCell(10, 0, U'\n', tty::Style{});
  p.Fill({11, 0, 2, 1}, 0x9B, tty::Style{});  // CSI
  p.SetCell(13, 0, 0xD800, tty::Style{});
  EXPECT_EQ(Cells(s, 10, 0, 4), "␊\uFFFD\uFFFD\uFFFD");
  // Ordinary text is untouched.
  p.Text(0, 0, std::string_view("é ─ …"), tty::Style{});
  EXPECT_EQ(Cells(s, 0, 0, 5), "é ─ …");
}

TEST(Painter, CursorAndShade) {
  tty::SimScreen s(10, 5);
  const Painter p = NewPainter(s).Sub({2, 1, 4, 2});
  // Local (1,1) in a painter whose corner is (2,1) is screen cell (3,2).
  p.ShowCursor(1, 1);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{3, 2}));
  // Column 4 is one past this painter's width of 4: a position outside hides the cursor instead of
  // leaving it at its last place.
  p.ShowCursor(4, 0);
  EXPECT_FALSE(s.CursorVisible());
  NewPainter(s).Text(0, 0, std::string_view("abcdef"), St("button"));
  // Shade restyles columns 1 to 3 and keeps their letters; columns 0 and 4 check both borders.
  NewPainter(s).Shade({1, 0, 3, 1}, St("shadow"));
  EXPECT_EQ(RowText(s, 0).substr(0, 6), "abcdef");
  EXPECT_EQ(StyleAt(s, 0, 0), St("button"));
  EXPECT_EQ(StyleAt(s, 1, 0), St("shadow"));
  EXPECT_EQ(StyleAt(s, 3, 0), St("shadow"));
  EXPECT_EQ(StyleAt(s, 4, 0), St("button"));
}

TEST(DrawFrame, KindsAndSmallBoxes) {
  tty::SimScreen s(10, 6);
  const Painter p = NewPainter(s);
  DrawFrame(p, {0, 0, 4, 3}, FrameSingle, St("menu.item"));
  EXPECT_EQ(Cells(s, 0, 0, 4), "┌──┐");
  EXPECT_EQ(Cells(s, 0, 1, 4), "│  │");
  EXPECT_EQ(Cells(s, 0, 2, 4), "└──┘");
  EXPECT_EQ(StyleAt(s, 0, 0), St("menu.item"));
  EXPECT_EQ(StyleAt(s, 1, 1), tty::Style{});  // inside untouched
  // Two by two is the smallest box drawn, four corners with no sides between them. The one-row box
  // after it cannot hold a top and a bottom edge and must leave its cells blank.
  DrawFrame(p, {5, 0, 2, 2}, FrameDouble, tty::Style{});
  EXPECT_EQ(Cells(s, 5, 0, 2), "╔╗");
  EXPECT_EQ(Cells(s, 5, 1, 2), "╚╝");
  DrawFrame(p, {0, 4, 5, 1}, FrameDouble, tty::Style{});
  EXPECT_EQ(Cells(s, 0, 4, 5), "     ");
}

TEST(DrawShadow, TwoStrips) {
  tty::SimScreen s(12, 6);
  const Painter p = NewPainter(s);
  DrawShadow(p, {1, 1, 5, 3}, St("shadow"));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      // The shadow is the box moved two columns right and one row down, less the box itself:
      // columns 6 and 7 beside it on rows 2 to 4, and row 4 below it from column 3.
      const bool right = x >= 6 && x < 8 && y >= 2 && y <= 4;
      const bool bottom = y == 4 && x >= 3 && x < 6;
      EXPECT_EQ(StyleAt(s, x, y) == St("shadow"), right || bottom) << x << "," << y;
    }
  }
}

TEST(HotKeys, SplitAndMatch) {
  struct Case {
    std::string label, text;
    char32_t key;
    int index;
  };
  // The first pair of tildes sets the key, which is lower-cased; later tildes just vanish from the
  // text. An unpaired tilde is dropped too and gives no key, shown as key 0 and index -1.
  const Case cases[] = {
      {"~F~ile", "File", U'f', 0},   {"E~x~it", "Exit", U'x', 1}, {"~~x", "x", U'~', 0},         {"abc~", "abc", 0, -1},
      {"a~b~c~d~", "abcd", U'b', 1}, {"plain", "plain", 0, -1},   {"~Ä~nder", "Änder", U'ä', 0}, {"", "", 0, -1},
  };
  for (const Case& c : cases) {
    const SplitLabel s = SplitHotKey(c.label);
    EXPECT_EQ(s.Text, c.text) << c.label;
    EXPECT_EQ(s.Key, c.key) << c.label;
    EXPECT_EQ(s.Index, c.index) << c.label;
    EXPECT_EQ(PlainLabel(c.label), c.text) << c.label;
    EXPECT_EQ(LabelWidth(c.label), base::TextCells(c.text)) << c.label;
  }
  EXPECT_TRUE(MatchesHotKey("~F~ile", U'F'));
  EXPECT_TRUE(MatchesHotKey("~F~ile", U'f'));
  EXPECT_FALSE(MatchesHotKey("~F~ile", U'i'));
  // Key 0 means no hot key, so a character of 0 must not count as a match for it.
  EXPECT_FALSE(MatchesHotKey("abc~", 0));

  tty::SimScreen s(10, 1);
  // Four cells from column 1 end at 5: the tildes take no room. The x, second in the text, lands
  // in column 2.
  EXPECT_EQ(DrawLabel(NewPainter(s), 1, 0, "E~x~it", St("menu.item"), St("menu.shortcut")), 5);
  EXPECT_EQ(Cells(s, 1, 0, 4), "Exit");
  EXPECT_EQ(StyleAt(s, 1, 0), St("menu.item"));
  EXPECT_EQ(StyleAt(s, 2, 0), St("menu.shortcut"));
  EXPECT_EQ(StyleAt(s, 3, 0), St("menu.item"));
}

// A hot key of its own for each label, in order: its own mark when free,
// else its first free letter.
TEST(HotKeys, LabelsGetKeysOfTheirOwn) {
  // HotKeyLabel adds each key it gives out to this set, so the order of the cases matters: Build
  // takes b and Test takes t, which leaves i for the later Tile.
  std::set<char32_t> taken = {U'f', U'e', U's', U'r', U'c', U'o', U'w', U'n', U'a', U'p', U'h'};
  // Digits and punctuation do not serve as keys: 2024 stays unmarked, and so does the last label
  // with an umlaut, whose four letters are all taken by then.
  const std::pair<std::string, std::string> cases[] = {
      {"Build", "~B~uild"},     {"Test", "~T~est"},       {"~R~elease", "Re~l~ease"},
      {"2024", "2024"},         {"~T~ile", "T~i~le"},     {"Über", "~Ü~ber"},
      {"über-2", "über-2"},     {"~X~ref", "~X~ref"},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(HotKeyLabel(label, taken), want) << label;
  // The key was given out for a capital Ü but is stored in lower case.
  EXPECT_TRUE(taken.contains(U'ü'));
}

TEST(ScrollBars, ThumbPositions) {
  struct Case {
    int height, position, span, total, thumbRow;  // -1: no thumb
  };
  // Between the arrows lie height - 2 rows, and the thumb's offset is position * (height - 3) /
  // (total - span), rounded down: 45 * 9 / 90 = 4 puts it in row 5. Position 500 stops at the last
  // row, content shorter than the span keeps the thumb at the top, and height 2 has room for the
  // arrows alone.
  const Case cases[] = {
      {3, 0, 10, 100, 1},  {3, 50, 10, 100, 1}, {3, 90, 10, 100, 1}, {12, 45, 10, 100, 5},   {12, 90, 10, 100, 10},
      {12, 0, 10, 100, 1}, {12, 0, 20, 5, 1},   {2, 5, 10, 100, -1}, {12, 500, 10, 100, 10},
  };
  for (const Case& c : cases) {
    tty::SimScreen s(1, 12);
    DrawVScrollBar(NewPainter(s), 0, 0, c.height, c.position, c.span, c.total, St("scrollbar"), St("scrollbar.thumb"));
    const std::string d = "h" + std::to_string(c.height) + " p" + std::to_string(c.position);
    EXPECT_EQ(s.GetContent(0, 0).Ch, U'▲') << d;
    EXPECT_EQ(s.GetContent(0, c.height - 1).Ch, U'▼') << d;
    EXPECT_EQ(StyleAt(s, 0, 0), St("scrollbar.thumb")) << d;
    for (int y = 1; y < c.height - 1; ++y) {
      EXPECT_EQ(s.GetContent(0, y).Ch, y == c.thumbRow ? U'▓' : U'░') << d << " row " << y;
      EXPECT_EQ(StyleAt(s, 0, y), St(y == c.thumbRow ? "scrollbar.thumb" : "scrollbar")) << d;
    }
  }
  tty::SimScreen s(8, 1);
  DrawHScrollBar(NewPainter(s), 0, 0, 8, 3, 5, 11, St("scrollbar"), St("scrollbar.thumb"));
  EXPECT_EQ(RowText(s, 0), "◄░░▓░░░►");  // 3 * 5 / 6 = 2
  tty::SimScreen one(1, 1);
  DrawVScrollBar(NewPainter(one), 0, 0, 1, 0, 1, 10, St("scrollbar"), St("scrollbar.thumb"));
  // A single cell cannot hold both arrows, so nothing is drawn.
  EXPECT_EQ(RowText(one, 0), " ");
}

}  // namespace
}  // namespace ui
