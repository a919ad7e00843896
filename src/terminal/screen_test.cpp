/*
 * Drives the terminal screen directly with calls, mostly with no parser between, and compares its
 * rows, history and cursor with short expected texts. RowText, ScreenText and HistoryText supply
 * those texts: they drop trailing blanks, and the last two join rows with "|". Rows and columns
 * count from 0. The helpers prepare content: one writes characters, one scrolls numbered lines
 * through, one fills rows without scrolling. A test often carries one screen through several
 * steps, so a later expectation depends on what the earlier steps left behind.
 */
#include "terminal/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/test_snapshot.h"

namespace terminal {
namespace {

using testing::HistoryText;
using testing::RowText;
using testing::ScreenText;

// Writes text, "\n" as carriage return and line feed.
void put(Screen& s, std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      s.CarriageReturn();
      s.LineFeed();
    } else {
      // The cast keeps a byte above 0x7F positive where char is signed: "\xe4" is written as
      // U+00E4, not as a sign-extended number.
      s.WriteRune(static_cast<unsigned char>(c));
    }
  }
}

// Each number ends with a line break, so the last row is left empty. From a blank screen of height
// h, n lines push n - h + 1 rows out at the top: 1 to 4 on 3 rows leaves "3|4" visible and "1|2"
// in the history.
void lines(Screen& s, int first, int last) {
  for (int i = first; i <= last; ++i) put(s, std::to_string(i) + "\n");
}

TEST(Screen, DeferredWrapAndScroll) {
  Screen s(80, 24);
  s.MoveTo(23, 0);
  // The 80th character fills column 79 and the cursor stays there with a wrap pending. Only the
  // next character wraps, which on the last row also scrolls the full row up to 22 and one row
  // into the history.
  for (int i = 0; i < 80; ++i) s.WriteRune(U'x');
  EXPECT_EQ(s.Cursor(), (Cursor{23, 79}));
  EXPECT_TRUE(s.WrapPending());
  s.WriteRune(U'y');
  EXPECT_EQ(s.Cursor(), (Cursor{23, 1}));
  EXPECT_EQ(RowText(s.Line(22)), std::string(80, 'x'));
  EXPECT_EQ(RowText(s.Line(23)), "y");
  EXPECT_EQ(s.ScrollbackLen(), 1);
}

TEST(Screen, RegionScrollsOnlyItself) {
  Screen s(10, 24);
  s.SetScrollRegion(5, 10);
  EXPECT_EQ(s.Cursor(), (Cursor{0, 0}));
  s.MoveTo(5, 0);
  put(s, "a");
  // Row 10 is the region's bottom, taken as inclusive, so the line feed scrolls rows 5 to 10. The
  // "a" on row 5 is dropped and does not reach the history, because the region does not start at
  // row 0.
  s.MoveTo(10, 0);
  s.LineFeed();
  EXPECT_EQ(RowText(s.Line(4)), "");
  EXPECT_EQ(RowText(s.Line(5)), "");
  EXPECT_EQ(s.ScrollbackLen(), 0);
  s.MoveTo(23, 0);
  s.LineFeed();  // below the region, on the last row: nothing
  EXPECT_EQ(s.Cursor(), (Cursor{23, 0}));

  // A region from row 0 that ends above the last row still feeds the history.
  Screen t(10, 24);
  put(t, "top");
  t.SetScrollRegion(0, 9);
  t.MoveTo(9, 0);
  t.LineFeed();
  EXPECT_EQ(HistoryText(t), "top");
}

TEST(Screen, ScrollbackIsABoundedRing) {
  Screen s(10, 3);
  // On 3 rows these 2003 lines push out 2001, one more than the ring holds, so "1" is overwritten
  // and "2" is the oldest row left.
  lines(s, 1, 2001 + 2);
  EXPECT_EQ(s.ScrollbackLen(), DefaultScrollback);
  EXPECT_EQ(RowText(s.ScrollbackLine(0)), "2");
  EXPECT_EQ(RowText(s.ScrollbackLine(DefaultScrollback - 1)), "2001");
  EXPECT_EQ(ScreenText(s), "2002|2003");

  s.SetMaxScrollback(5);
  EXPECT_EQ(HistoryText(s), "1997|1998|1999|2000|2001");
  // Two more line breaks push out "2002" and "2003", the rows still on screen, and the ring of 5
  // drops its two oldest.
  lines(s, 1, 2);
  EXPECT_EQ(HistoryText(s), "1999|2000|2001|2002|2003");
  s.SetMaxScrollback(0);
  lines(s, 3, 4);
  EXPECT_EQ(s.ScrollbackLen(), 0);
}

TEST(Screen, AlternateScreenKeepsThePrimary) {
  Screen s(10, 3);
  lines(s, 1, 4);
  s.SetStyle(tty::Style{}.Foreground(tty::Color::Palette(3)));
  const std::string before = ScreenText(s);
  const Cursor cursor = s.Cursor();
  s.UseAlternate(true);
  EXPECT_EQ(ScreenText(s), "");
  EXPECT_EQ(s.ScrollbackLen(), 0);
  lines(s, 5, 9);
  EXPECT_EQ(s.ScrollbackLen(), 0);
  // The style is changed on the alternate screen so that the check below proves the switch back
  // restores the saved one.
  s.SetStyle({});
  s.UseAlternate(false);
  EXPECT_EQ(ScreenText(s), before);
  EXPECT_EQ(s.Cursor(), cursor);
  EXPECT_EQ(s.Style().Fg, tty::Color::Palette(3));
  EXPECT_EQ(HistoryText(s), "1|2");
}

// Each row shows its own number.
Screen numbered(int width, int height) {
  Screen s(width, height);
  for (int i = 0; i < height; ++i) {
    // Moving to each row instead of feeding lines keeps the screen from scrolling, so the history
    // starts empty.
    s.MoveTo(i, 0);
    put(s, std::to_string(i));
  }
  return s;
}

TEST(Screen, ResizeKeepsTheCursorRow) {
  Screen s = numbered(80, 24);
  s.MoveTo(20, 5);
  // Of 24 rows 14 must go. The cursor's row 20 has to become row 9, the new last one, so 11 rows
  // (0 to 10) leave for the history and the 3 below the cursor are dropped.
  s.Resize(80, 10);
  EXPECT_EQ(s.ScrollbackLen(), 11);
  EXPECT_EQ(RowText(s.ScrollbackLine(10)), "10");
  EXPECT_EQ(s.Cursor(), (Cursor{9, 5}));
  EXPECT_EQ(RowText(s.Line(0)), "11");

  Screen t = numbered(80, 24);
  t.MoveTo(3, 0);
  // The cursor on row 3 still fits in 10 rows, so the cut comes from the bottom alone and nothing
  // enters the history.
  t.Resize(80, 10);
  EXPECT_EQ(t.ScrollbackLen(), 0);
  EXPECT_EQ(RowText(t.Line(9)), "9");

  // Narrowing hides, widening pads; a wide character cut in half is not
  // shown, and comes back whole.
  Screen w(6, 2);
  put(w, "abcd\xe4");  // not UTF-8 here: one character U+00E4
  w.MoveTo(1, 0);
  w.WriteRune(U'x');
  w.WriteRune(U'中');
  w.Resize(2, 2);
  EXPECT_EQ(ScreenText(w), "ab|x");
  w.Resize(8, 2);
  EXPECT_EQ(ScreenText(w), "abcd\u00e4|x中");
  EXPECT_EQ(w.Line(1).Width(), 8);
  w.MoveTo(0, 0);
  w.Tab();
  EXPECT_EQ(w.Cursor().Col, 7) << "no stop at column 8 of an 8-column row";
}

// A row keeps the cells a narrower window hides until it is erased or has
// characters inserted or deleted; widening shows what it kept.
TEST(Screen, NarrowingHidesAndWideningBringsBack) {
  const std::string line = "tclConfig.sh -> tcl8.6/tclConfig.sh";
  struct Case {
    const char* name;
    std::function<void(Screen&)> whileNarrow;
    std::string wide;  // the first row once wide again
  };
  // Each case starts with the cursor at 0,0 in a 7-column window. Overwriting and EraseChars touch
  // just their own cells; erasing a line or the display, even to the start, also drops the hidden
  // tail. Inserting pushes characters off the narrow edge: " tclCon" has lost its "f".
  const std::vector<Case> cases = {
      {"nothing", [](Screen&) {}, line},
      {"overwriting the seen part", [](Screen& s) { put(s, "TCL"); }, "TCLConfig.sh -> tcl8.6/tclConfig.sh"},
      {"erasing characters", [](Screen& s) { s.EraseChars(2); }, "  lConfig.sh -> tcl8.6/tclConfig.sh"},
      {"erasing to the end", [](Screen& s) { s.MoveTo(0, 3); s.EraseLine(EraseToEnd); }, "tcl"},
      {"erasing to the start", [](Screen& s) { s.MoveTo(0, 2); s.EraseLine(EraseToStart); }, "   Conf"},
      {"erasing the row", [](Screen& s) { s.EraseLine(EraseAll); }, ""},
      {"erasing the display below", [](Screen& s) { s.MoveTo(0, 4); s.EraseDisplay(EraseToEnd); }, "tclC"},
      {"erasing the display", [](Screen& s) { s.EraseDisplay(EraseAll); }, ""},
      {"inserting", [](Screen& s) { s.InsertChars(1); }, " tclCon"},
      {"deleting", [](Screen& s) { s.DeleteChars(1); }, "clConf"},
      {"insert mode", [](Screen& s) { s.SetInsertMode(true); put(s, ">"); }, ">tclCon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(80, 3);
    put(s, line);
    s.MoveTo(0, 0);
    s.Resize(7, 3);
    // The width is passed because the row still holds all its cells; without it RowText would
    // return the hidden ones too.
    EXPECT_EQ(RowText(s.Line(0), s.Width()), "tclConf");
    c.whileNarrow(s);
    s.Resize(80, 3);
    EXPECT_EQ(RowText(s.Line(0), s.Width()), c.wide);
  }

  // The same through a second narrowing, on the alternate screen's saved
  // rows and into the history.
  Screen s(80, 3);
  put(s, line + "\nsecond");
  s.Resize(7, 3);
  s.Resize(4, 3);
  s.Resize(80, 3);
  EXPECT_EQ(ScreenText(s), line + "|second");
  s.UseAlternate(true);
  s.Resize(7, 3);
  s.Resize(80, 3);
  s.UseAlternate(false);
  EXPECT_EQ(ScreenText(s), line + "|second");
  s.MoveTo(1, 0);
  s.Resize(7, 1);  // the first row leaves for the history
  EXPECT_EQ(ScreenText(s), "second");
  s.Resize(80, 1);
  EXPECT_EQ(HistoryText(s), line);
}

TEST(Screen, ResizeWhileAlternate) {
  Screen s(10, 4);
  put(s, "keep\nme");
  s.UseAlternate(true);
  // The primary is not the screen in use here, so its rows are cut from the bottom instead of
  // following the cursor: "me" goes, and the saved cursor is clamped from row 1 to row 0.
  s.Resize(3, 1);
  s.Resize(10, 4);
  s.UseAlternate(false);
  EXPECT_EQ(ScreenText(s), "keep") << "the primary rows kept what the narrow window hid";
  EXPECT_EQ(s.Cursor(), (Cursor{0, 2}));
}

TEST(Screen, EditsOutsideTheRegionAndClamps) {
  Screen s(10, 10);
  put(s, "a\nb\nc");
  s.SetScrollRegion(5, 8);
  s.MoveTo(1, 0);
  s.InsertLines(3);  // above the region: nothing
  s.DeleteLines(3);
  EXPECT_EQ(ScreenText(s), "a|b|c");
  s.EraseDisplay(EraseAll);
  EXPECT_EQ(ScreenText(s), "");
  s.EraseDisplay(7);  // not a mode: nothing
  s.MoveTo(-5, 99);
  EXPECT_EQ(s.Cursor(), (Cursor{0, 9}));
  s.MoveBy(1 << 30, -(1 << 30));
  EXPECT_EQ(s.Cursor(), (Cursor{9, 0}));
  // A bottom above the top counts as the last row, giving 5 to 9. The call also homes the cursor,
  // which is why the text below lands on row 0.
  s.SetScrollRegion(5, 3);
  EXPECT_EQ(s.ScrollRegion(), (std::pair{5, 9}));
  put(s, "abcdef");
  s.ScrollUp(-3);  // nothing
  EXPECT_EQ(ScreenText(s), "abcdef");
  s.MoveTo(0, 2);
  s.DeleteChars(-1);  // one at least
  EXPECT_EQ(ScreenText(s), "abdef");
  s.InsertChars(1 << 30);  // up to the end of the row
  EXPECT_EQ(ScreenText(s), "ab");
  s.MoveTo(0, 0);
  s.EraseChars(1 << 30);
  EXPECT_EQ(ScreenText(s), "");
  EXPECT_EQ(s.Cursor(), (Cursor{0, 0}));
}

TEST(Screen, BlanksTakeTheCurrentStyle) {
  Screen s(4, 2);
  const tty::Style blue = tty::Style{}.Background(tty::Color::Palette(4));
  s.SetStyle(blue);
  s.EraseLine(EraseAll);
  // The first line feed moves to row 1; the second pushes the blue row 0 into the history. The old
  // row 1, never erased, moves up with the default style, and the new row takes the current one.
  s.LineFeed();
  s.LineFeed();  // scrolls a new row in
  EXPECT_EQ(s.ScrollbackLine(0).At(3).Style(), blue);
  EXPECT_EQ(s.Line(0).At(0).Style(), tty::Style{});
  EXPECT_EQ(s.Line(1).At(0).Style(), blue);
}

TEST(Screen, ResetRestoresEverything) {
  Screen s(10, 3);
  lines(s, 1, 5);
  s.SetStyle(tty::Style{}.With(tty::AttrBold));
  s.SetAutoWrap(false);
  s.SetCursorVisible(false);
  s.SetApplicationCursor(true);
  s.SetBracketedPaste(true);
  s.SetInsertMode(true);
  s.ClearAllTabStops();
  s.UseAlternate(true);
  s.Reset();
  // Everything also lists the history, so Reset has to drop the 3 rows scrolled out above as well
  // as leave the alternate screen.
  Screen fresh(10, 3);
  Parser a(std::move(s));
  Parser b(std::move(fresh));
  EXPECT_EQ(testing::Everything(a), testing::Everything(b));
}

}  // namespace
}  // namespace terminal
