// Drawing the editing view: gutter, marks, colours, current line,
// selection, tabs and horizontal scrolling, control characters, scroll bars,
// the cursor and keeping it in view.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"
#include "syntax/cache.h"
#include "editor/test_util.h"
#include "testutil/testutil.h"

namespace editor {
namespace {

using testing::Harness;
using testing::St;

std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "l" + std::to_string(i + 1) + "\n";
  return s;
}

TEST(ViewDrawTest, GutterWidthFollowsTheLineCount) {
  struct Case {
    int lineCount;
    bool numbers;
    std::string row0;  // the first row up to the scroll bar
  };
  const std::vector<Case> cases = {
      {9, true, "1×l1      "},
      {10, true, " 1×l1     "},
      {100, true, "  1×l1    "},
      {9, false, "l1        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lineCount) + (c.numbers ? " lines, numbered" : " lines, plain"));
    std::string text = lines(c.lineCount);
    text.pop_back();  // no final empty line
    Harness h(text, {0, 0, 11, 5});
    h.view->SetLineNumbers(c.numbers);
    h.view->SetMarks({{0, MarkError}});
    h.Draw();
    EXPECT_EQ(h.Cells(0, 0, 10), c.row0);
    if (c.numbers) {
      const int g = static_cast<int>(std::to_string(c.lineCount).size()) + 1;
      EXPECT_EQ(h.CellAt(g - 2, 0).St, St("editor.linenumber"));
      EXPECT_EQ(h.CellAt(g - 1, 0).Ch, U'×');
    }
  }
}

TEST(ViewDrawTest, MarksShowTheirGlyphAndStyleOnlyOnShownLines) {
  struct Case {
    Severity severity;
    char32_t glyph;
    const char* key;
  };
  const std::vector<Case> cases = {
      {MarkError, U'×', "diagnostic.error"},
      {MarkWarning, U'!', "diagnostic.warning"},
      {MarkInformation, U'i', "diagnostic.info"},
      {MarkHint, U'·', "diagnostic.info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Harness h("a\nb\nc", {0, 0, 10, 4});
    h.view->SetMarks({{0, c.severity}, {2, MarkNone}});
    h.Draw();
    EXPECT_EQ(h.CellAt(1, 0).Ch, c.glyph);
    EXPECT_EQ(h.CellAt(1, 0).St, St(c.key));
    EXPECT_EQ(h.CellAt(1, 2).Ch, U' ');
  }
  // Several diagnostics on one line: the strongest mark wins.
  {
    Harness h("a\nb\nc", {0, 0, 10, 4});
    Marks m;
    for (auto [line, sev] : std::vector<std::pair<int, Severity>>{
             {0, MarkWarning}, {0, MarkError}, {0, MarkHint}, {1, MarkInformation}, {1, MarkHint}}) {
      AddMark(m, line, sev);
    }
    h.view->SetMarks(m);
    h.Draw();
    EXPECT_EQ(h.CellAt(1, 0).Ch, U'×');
    EXPECT_EQ(h.CellAt(1, 1).Ch, U'i');
    EXPECT_EQ(h.CellAt(1, 2).Ch, U' ');
  }
  // Scrolled past the marked line: nothing of it shows.
  Harness h("a\nb\nc\nd", {0, 0, 10, 3});
  h.view->SetMarks({{0, MarkError}, {1, MarkWarning}});
  h.Buf().SetCursor({2, 0});
  h.view->ScrollTo(1);
  h.Draw();
  EXPECT_EQ(h.Row(0).substr(0, 3), "2!b");
  EXPECT_EQ(h.Row(1).substr(0, 3), "3 c");
  h.view->SetMarks({});
  h.Draw();
  EXPECT_EQ(h.Row(0).substr(0, 3), "2 b");
}

TEST(ViewDrawTest, SyntaxColoursKeepTheLineBackground) {
  Harness h("def f():\n    return 'x'\n", {0, 0, 30, 5}, "m.py");
  h.Draw();
  // Line 1 holds the cursor: current-line background under the colours.
  const tty::Style cur = St("editor.currentline");
  EXPECT_EQ(h.CellAt(3, 0).St, St("syntax.keyword").Background(cur.Bg));
  // Line 2 is plain text background.
  const tty::Style text = St("editor.text");
  EXPECT_EQ(h.CellAt(6, 1).St, St("syntax.keyword").Background(text.Bg)) << h.Row(1);
  EXPECT_EQ(h.CellAt(13, 1).St, St("syntax.string").Background(text.Bg)) << h.Row(1);
  // A blank between tokens takes the base style.
  EXPECT_EQ(h.CellAt(5, 0).St.Bg, cur.Bg);

  // Typing a quote opens a string that runs on to the next line's colours.
  h.Buf().SetCursor({0, 8});
  h.Type("'''");
  h.Draw();
  EXPECT_EQ(h.CellAt(6, 1).St, St("syntax.string").Background(text.Bg)) << h.Row(1);
}

TEST(ViewDrawTest, LanguageComesFromThePathOrTheFirstLine) {
  const tty::Style keyword = St("syntax.keyword").Background(St("editor.text").Bg);
  Harness shebang("#!/usr/bin/env python3\ndef f(): pass", {0, 0, 30, 5});
  shebang.Draw();
  EXPECT_EQ(shebang.CellAt(2, 1).St, keyword);

  Harness plain("x\ndef f(): pass", {0, 0, 30, 5}, "notes.txt");
  plain.Draw();
  EXPECT_EQ(plain.CellAt(2, 1).St, St("editor.text"));
  // Saved under a new name: the language is detected again.
  plain.Buf().SetPath("notes.py");
  plain.Draw();
  EXPECT_EQ(plain.CellAt(2, 1).St, St("editor.text"));
  plain.view->RefreshSyntax();
  plain.Draw();
  EXPECT_EQ(plain.CellAt(2, 1).St, keyword);
}

TEST(ViewDrawTest, CurrentLineFillsTheWholeTextWidth) {
  Harness h("ab\ncd", {0, 0, 10, 4});
  h.Buf().SetCursor({1, 1});
  h.Draw();
  const tty::Style cur = St("editor.currentline"), text = St("editor.text");
  for (int x = 2; x < 9; ++x) {
    if (x != 3) {  // 3: the cursor
      EXPECT_EQ(h.CellAt(x, 1).St.Bg, cur.Bg) << x;
    }
    EXPECT_EQ(h.CellAt(x, 0).St, text) << x;
  }
  // The gutter is not part of it.
  EXPECT_EQ(h.CellAt(1, 1).St, text);
}

TEST(ViewDrawTest, SelectionOverLinesShowsEachLineBreak) {
  Harness h("abcd\nef\ngh", {0, 0, 12, 5});
  h.Buf().SetCursor({0, 2});
  h.Buf().SetCursorKeepingSelection({2, 0});
  h.Draw();
  const tty::Style sel = St("editor.selection");
  auto selected = [&](int x, int y) { return h.CellAt(2 + x, y).St == sel; };
  // Line 0: from column 2, plus one cell for its line break.
  EXPECT_FALSE(selected(1, 0));
  EXPECT_TRUE(selected(2, 0));
  EXPECT_TRUE(selected(3, 0));
  EXPECT_TRUE(selected(4, 0));
  EXPECT_FALSE(selected(5, 0));
  // Line 1 whole, plus its break.
  EXPECT_TRUE(selected(0, 1));
  EXPECT_TRUE(selected(2, 1));
  EXPECT_FALSE(selected(3, 1));
  // Line 2: the end is excluded; the cursor stands there.
  EXPECT_FALSE(selected(0, 2));
  EXPECT_FALSE(selected(2, 2));
  EXPECT_EQ(h.CellAt(2, 2).St, St("editor.cursor"));

  // A selection that starts past a line's end (a selection reaching into
  // lines before it never marks them).
  Harness g("ab\ncd\nef", {0, 0, 12, 5});
  g.Buf().SetCursor({1, 2});
  g.Buf().SetCursorKeepingSelection({2, 1});
  g.Draw();
  EXPECT_NE(g.CellAt(2 + 2, 0).St, sel);
  EXPECT_EQ(g.CellAt(2 + 2, 1).St, sel);
}

TEST(ViewDrawTest, TabsReachTheNextMultipleOfEight) {
  Harness h("a\tb", {0, 0, 20, 3});
  h.Buf().SetCursor({0, 2});
  h.Draw();
  EXPECT_EQ(h.Cells(2, 0, 10), "a       b ");
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 8, 0));
  // The tab's blanks have the line's style, like text.
  EXPECT_EQ(h.CellAt(2 + 4, 0).St.Bg, St("editor.currentline").Bg);
}

TEST(ViewDrawTest, HorizontalScrollCutsThroughATab) {
  // Text width 6: showing the character after the tab scrolls to left 3,
  // so only the tab's blanks at display columns 3 to 7 are drawn.
  Harness h("\tabcdefghij", {0, 0, 9, 3});
  h.Buf().SetCursor({0, 1});
  h.Draw();
  EXPECT_EQ(h.view->Left(), 3);
  EXPECT_EQ(h.Cells(2, 0, 6), "     a");
  EXPECT_EQ(h.CellAt(2 + 5, 0).St, St("editor.cursor"));

  // Moving right keeps the cursor at the right edge.
  for (int i = 0; i < 4; ++i) h.Key(tty::Key::Right);
  h.Draw();
  EXPECT_EQ(h.view->Left(), 7);
  EXPECT_EQ(h.Cells(2, 0, 6), " abcde");
  // Home goes back to display column 0.
  h.Key(tty::Key::Home);
  h.Draw();
  EXPECT_EQ(h.view->Left(), 0);
  EXPECT_EQ(h.Cells(2, 0, 6), "      ");
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2, 0));
}

// Wide characters take two cells and combining marks none, in the text, at
// the cursor and in horizontal scrolling; the buffer's columns still count
// characters.
TEST(ViewDrawTest, WideCharactersAndMarksTakeTheirCells) {
  Harness h("x = \"中文\"  # 注释\ne\u0301t\u00e9", {0, 0, 30, 4});  // gutter 2
  h.Buf().SetCursor({0, 6});  // on 文, at display column 7
  h.Draw();
  EXPECT_EQ(h.Row(0).substr(0, std::string("1 x = \"中文\"  # 注释").size()), "1 x = \"中文\"  # 注释");
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 7, 0));
  // The cursor covers both cells of 文 and keeps the character.
  EXPECT_EQ(h.CellAt(2 + 7, 0).Ch, U'文');
  EXPECT_EQ(h.CellAt(2 + 7, 0).St, St("editor.cursor"));
  EXPECT_EQ(h.CellAt(2 + 8, 0).St, St("editor.cursor"));
  EXPECT_EQ(h.CellAt(2 + 9, 0).Ch, U'"');
  EXPECT_EQ(h.view->CursorStatus(), "1:7");
  // e and its mark share a cell: "ét" and é take three cells.
  EXPECT_EQ(h.Cells(2, 1, 4), "e\u0301t\u00e9 ");
  EXPECT_EQ(std::u32string(h.screen.ShownMarks(2, 1)), U"\u0301");
  h.Buf().SetCursor({1, 2});
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 1, 1));
}

// As the terminal draws them: a vowel sign that spaces (U+093E in काम) is a
// cell of its own, and the vowels and finals of decomposed Hangul join the
// two cells of their leading consonant; what is typed beside them lands in
// the cell after them.
TEST(ViewDrawTest, VowelSignsAndDecomposedHangulTakeTheTerminalsCells) {
  Harness h("\u0915\u093E\u092E\n\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165", {0, 0, 30, 4});
  h.Buf().SetCursor({0, 2});  // after the vowel sign
  h.Type("W");
  h.Draw();
  const char32_t kaWma[] = {0x0915, 0x093E, U'W', 0x092E, U' '};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.CellAt(2 + i, 0).Ch, kaWma[i]) << "cell " << i;
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 3, 0));
  EXPECT_EQ(h.view->CursorStatus(), "1:4");

  h.Buf().SetCursor({1, 3});  // after 한
  h.Type("W");
  h.Draw();
  EXPECT_EQ(h.Cells(2, 1, 8), "\u1112\u1161\u11ABW\u1100\u116E\u11A8\u110B\u1165 ");
  EXPECT_EQ(std::u32string(h.screen.ShownMarks(2, 1)), U"\u1161\u11AB");
  EXPECT_EQ(h.CellAt(4, 1).Ch, U'W');
  EXPECT_EQ(h.CellAt(5, 1).Ch, 0x1100);
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 3, 1));
  // The cursor stands before or after a syllable, never inside it: a
  // column between its jamo is the syllable's start.
  h.Buf().SetCursor({1, 4});
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 3, 1));
  h.Buf().SetCursor({1, 6});
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 3, 1));
  h.Buf().SetCursor({1, 7});
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 5, 1));
  h.Buf().SetCursor({1, 9});
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 7, 1));
}

TEST(ViewDrawTest, HorizontalScrollNeverShowsHalfAWideCharacter) {
  // Text width 5 (W 8, gutter 2, scroll bar 1) over 日本語日本: the cursor on
  // the second 日 (display column 6) needs columns 6 and 7, so left is 3.
  Harness h("日本語日本", {0, 0, 8, 3});
  h.Buf().SetCursor({0, 3});
  h.Draw();
  EXPECT_EQ(h.view->Left(), 3);
  // Display column 3 is the right half of 本: a blank, then 語 and 日.
  EXPECT_EQ(h.Cells(2, 0, 5), " 語日");
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 3, 0));
  // With left 3 and the cursor at the start, 本's right half at the left
  // edge and 日's left half at the right edge are blanks.
  Harness g("ab日本語", {0, 0, 8, 3});
  g.Buf().SetCursor({0, 5});
  g.Draw();
  EXPECT_EQ(g.view->Left(), 4);  // the cursor after 語 at display column 8
  EXPECT_EQ(g.Cells(2, 0, 5), "本語 ");
}

TEST(ViewDrawTest, ControlCharactersAreDrawnAsVisibleStandIns) {
  struct Case {
    std::string bytes;
    std::u32string shown;
  };
  const std::vector<Case> cases = {
      {"a\rb", U"a\u240Db"},
      {"\x1b[2J", U"\u241B[2J"},
      {std::string("\0x", 2), U"\u2400x"},
      {"\x07\x7f", U"\u2407\u2421"},
      {"\xc2\x85|\xc2\x9b", U"\uFFFD|\uFFFD"},  // C1 controls NEL and CSI
      {"\xff\xfe", U"\uFFFD\uFFFD"},            // not UTF-8
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xc3\xa9\xe2\x82\xac", U"\u00e9\u20ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.bytes));
    Harness h(c.bytes, {0, 0, 20, 3});
    h.Buf().SetCursor({0, 0});
    h.view->SetFocused(false);
    h.Draw();
    std::u32string got;
    for (std::size_t i = 0; i < c.shown.size(); ++i) got += h.CellAt(2 + static_cast<int>(i), 0).Ch;
    EXPECT_EQ(got, c.shown);
    // The buffer keeps the characters themselves.
    EXPECT_EQ(h.Buf().Text(), c.bytes);
  }
}

// A long line scrolled far to the right: every shown character stands at the
// display column a walk from the line's start gives, with the tabs, wide
// characters and marks before it, and a click lands on the character drawn
// under it.
TEST(ViewDrawTest, ALongLineIsDrawnAtTheColumnsAWalkGives) {
  std::u32string line;
  for (int i = 0; line.size() < 40000; ++i) line += i % 3 == 0 ? U"ab\t中" : (i % 3 == 1 ? U"e\u0301x " : U"文\tz");
  const int markAt = 30000;
  line.replace(markAt, 4, U"MARK");
  std::string text;
  for (char32_t c : line) base::AppendUTF8(text, c);
  Harness h(text + "\nnext", {0, 0, 40, 5});  // gutter 2, text width 37
  const int n = static_cast<int>(line.size());
  for (const int col : {markAt, markAt + 2, n}) {
    SCOPED_TRACE(col);
    h.Buf().SetCursor({0, col});
    h.Draw();
    const int d = base::DisplayColumnOf(line, col, buffer::DefaultTabWidth);
    EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + d - h.view->Left(), 0));
    EXPECT_EQ(h.screen.CursorPos(), h.view->CursorScreenPosition());
    if (col < n) {
      EXPECT_EQ(h.CellAt(2 + d - h.view->Left(), 0).Ch, line[static_cast<std::size_t>(col)]);
    }
    EXPECT_EQ(h.Buf().DisplayWidth(0), base::DisplayColumnOf(line, n, buffer::DefaultTabWidth));
  }
  h.Buf().SetCursor({0, markAt});
  h.Draw();
  const int x = h.view->CursorScreenPosition().first;
  h.Press(x + 2, 0);
  h.Release(x + 2, 0);
  EXPECT_EQ(h.Buf().Cursor(), (buffer::Position{0, markAt + 2}));
}

// Colours stop at the bound: past it the line is plain, and the next line
// starts in the state the scan reached at the cut.
TEST(ViewDrawTest, ColoursStopAtTheBoundOfALongLine) {
  const int bound = static_cast<int>(syntax::colourColumns);
  struct Case {
    const char* what;
    std::string line;
    std::string lastColoured;  // the style of the last character before the cut
    std::string next;          // the style of "1" on the line after it
  };
  std::string numbers;  // " 1 1 ... 1", its last 1 just before the cut
  while (numbers.size() + 2 <= static_cast<std::size_t>(bound)) numbers += " 1";
  const std::vector<Case> cases = {
      {"a string opened before the cut", "'''" + std::string(static_cast<std::size_t>(bound) + 500, 'a'),
       "syntax.string", "syntax.string"},
      {"a string opened past the cut", numbers + "    '''",
       "syntax.number", "syntax.number"},
  };
  const tty::Style cur = St("editor.currentline");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.line + "\nx = 1'''", {0, 0, 40, 5}, "m.py");
    h.Buf().SetCursor({0, bound + 4});
    h.Draw();
    const int left = h.view->Left();
    ASSERT_LT(left, bound - 1);
    EXPECT_EQ(h.CellAt(2 + bound - 1 - left, 0).St, St(c.lastColoured).Background(cur.Bg)) << h.Row(0);
    // From the cut on, plain text.
    for (int col = bound; col < bound + 4; ++col) EXPECT_EQ(h.CellAt(2 + col - left, 0).St, cur) << col;
    h.Buf().SetCursor({1, 0});
    h.Draw();
    EXPECT_EQ(h.CellAt(2 + 4, 1).St, St(c.next).Background(cur.Bg)) << h.Row(1);
  }
}

TEST(ViewDrawTest, ScrollBarsFollowTheScrollPosition) {
  // 100 lines in 10 rows: vertical bar in the last column, horizontal bar
  // in the last row across the whole width.
  Harness h(lines(99) + "x", {0, 0, 20, 11});
  h.Draw();
  EXPECT_EQ(h.CellAt(19, 0).Ch, U'▲');
  EXPECT_EQ(h.CellAt(19, 9).Ch, U'▼');
  EXPECT_EQ(h.CellAt(19, 1).Ch, U'▓');
  EXPECT_EQ(h.CellAt(19, 1).St, St("scrollbar.thumb"));
  EXPECT_EQ(h.CellAt(19, 2).Ch, U'░');
  EXPECT_EQ(h.CellAt(19, 2).St, St("scrollbar"));
  EXPECT_EQ(h.CellAt(0, 10).Ch, U'◄');
  EXPECT_EQ(h.CellAt(19, 10).Ch, U'►');

  h.view->GoToLine(100);
  h.Draw();
  EXPECT_EQ(h.view->Top(), 90);
  EXPECT_EQ(h.CellAt(19, 8).Ch, U'▓');
  EXPECT_EQ(h.CellAt(19, 1).Ch, U'░');
  EXPECT_EQ(h.Row(9).substr(0, 5), "100 x");

  // A long line scrolled to its end moves the horizontal thumb to the end.
  Harness w(std::string(60, 'y'), {0, 0, 20, 4});
  w.Draw();
  EXPECT_EQ(w.CellAt(1, 3).Ch, U'▓');
  w.Key(tty::Key::End);
  w.Draw();
  EXPECT_EQ(w.view->Left(), 60 - 17 + 1);
  EXPECT_EQ(w.CellAt(18, 3).Ch, U'▓');
  EXPECT_EQ(w.CellAt(1, 3).Ch, U'░');
}

TEST(ViewDrawTest, CursorShowsTheCharacterUnderIt) {
  Harness h("abc", {2, 1, 10, 3});
  h.Buf().SetCursor({0, 1});
  h.Draw();
  EXPECT_EQ(h.CellAt(3, 0).Ch, U'b');
  EXPECT_EQ(h.CellAt(3, 0).St, St("editor.cursor"));
  EXPECT_TRUE(h.screen.CursorVisible());
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + 3, 1));
  EXPECT_EQ(h.view->CursorScreenPosition(), std::make_pair(2 + 3, 1));

  h.Key(tty::Key::End);
  h.Draw();
  EXPECT_EQ(h.CellAt(5, 0).Ch, U' ');
  EXPECT_EQ(h.CellAt(5, 0).St, St("editor.cursor"));

  h.view->SetFocused(false);
  h.Draw();
  EXPECT_FALSE(h.screen.CursorVisible());
  EXPECT_NE(h.CellAt(5, 0).St, St("editor.cursor"));
}

// A frame is drawn over the one before it, never over a cleared screen:
// every cell of the view is written, whatever the screen held there (wide
// characters, combining marks, other styles), in views of every size and
// scroll position, with the gutter and its marks, a selection over line
// breaks, tabs, wide characters cut at both edges and rows past the end.
TEST(ViewDrawTest, EveryCellIsDrawnWhateverTheScreenHeld) {
  struct Case {
    const char* what;
    std::string text;
    ui::Rect r;
    bool numbers;
    buffer::Position cursor, anchor;
  };
  const std::string mixed = "ab\t日本語x\ne\u0301t\u00e9 long line of text here\n\n中文中文中文中文\nend";
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "x\n";
  const std::vector<Case> cases = {
      {"numbered, a selection over lines", mixed, {1, 1, 24, 9}, true, {0, 1}, {3, 2}},
      {"plain, the cursor on a wide character", mixed, {0, 0, 20, 8}, false, {3, 5}, {3, 5}},
      {"scrolled right through wide characters", mixed, {2, 0, 9, 7}, true, {3, 7}, {3, 7}},
      {"scrolled right past short lines", mixed, {0, 2, 12, 6}, false, {1, 20}, {0, 3}},
      {"a gutter wider than the view", many, {0, 0, 4, 5}, true, {1100, 0}, {1100, 0}},
      {"one row of text", mixed, {0, 0, 15, 2}, true, {2, 0}, {0, 1}},
      {"one cell", mixed, {3, 3, 1, 1}, true, {0, 0}, {0, 0}},
      {"two by two", mixed, {3, 3, 2, 2}, false, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.text, c.r, "x.py", 30, 14);
    h.view->SetLineNumbers(c.numbers);
    h.view->SetMarks({{0, MarkError}, {2, MarkWarning}, {1100, MarkHint}});
    h.Buf().SetCursor(c.anchor);
    h.Buf().SetCursorKeepingSelection(c.cursor);
    h.Draw();
    std::vector<tty::Cell> clean;
    std::vector<std::u32string> cleanMarks;
    for (int y = 0; y < c.r.H; ++y) {
      for (int x = 0; x < c.r.W; ++x) {
        clean.push_back(h.CellAt(x, y));
        cleanMarks.emplace_back(h.screen.ShownMarks(c.r.X + x, c.r.Y + y));
      }
    }
    // Over wide characters, marks and a style the view never uses.
    const tty::Style odd = tty::Style{}.Foreground(tty::Color::RGB(1, 2, 3)).With(tty::AttrBlink);
    h.screen.FillContent(0, 0, 30, 14, U'語', odd);
    for (int y = 0; y < 14; y += 3) h.screen.SetContent(5, y, 0x0308, odd);
    h.screen.FillContent(1, 2, 9, 1, U'z', odd);
    h.screen.HideCursor();
    ui::Painter p(h.screen);
    ui::Painter sub = p.Sub(c.r);
    h.view->Draw(sub, testing::Classic());
    h.screen.Show();
    for (int y = 0; y < c.r.H; ++y) {
      for (int x = 0; x < c.r.W; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * c.r.W + x);
        ASSERT_EQ(h.CellAt(x, y), clean[i]) << "cell " << x << "," << y;
        ASSERT_EQ(std::u32string(h.screen.ShownMarks(c.r.X + x, c.r.Y + y)), cleanMarks[i]) << "cell " << x << "," << y;
      }
    }
  }
}

// Frames drawn one over the other, as the main loop draws them, while
// keys edit, move, select and scroll, the view moves and other things are
// drawn over it for a while (a pop-up, a dialog): every frame is the one a
// view drawn on a cleared screen shows.
TEST(ViewDrawTest, FramesOverFramesShowWhatAFreshDrawShows) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string text;
    for (int i = 0; i < 60; ++i) {
      text += i % 7 == 3   ? "\tdef f(x):  # 注释 e\u0301\n"
              : i % 7 == 5 ? "s = \"\u0915\u093E\u092E \u1112\u1161\u11AB\u1100\u116E\u11A8\"\n"
                           : "value_" + std::to_string(i) + " = \"text\" + 1\n";
    }
    Harness a(text, {2, 1, 30, 12}, "x.py", 40, 16), b(text, {2, 1, 30, 12}, "x.py", 40, 16);
    const tty::Style odd = tty::Style{}.Foreground(tty::Color::RGB(9, 9, 9)).With(tty::AttrBlink);
    int covered = 0;  // frames a pop-up stays drawn over a's view
    ui::Rect popup;
    for (int step = 0; step < 400; ++step) {
      std::string what = "step " + std::to_string(step);
      const int op = pick(16);
      const auto both = [&](const std::function<void(Harness&)>& f) {
        f(a);
        f(b);
      };
      if (op < 5) {
        // Three quotes open a string that runs on over the lines below,
        // which changes their colours and not their text.
        const char* typed[] = {"x", " ", "(", "\"", "#", "中", "\u0301", "\t", "\"\"\"", "\u093E", "\u1161"};
        const std::string t = typed[pick(11)];
        both([&](Harness& h) { t == "\t" ? (void)h.Key(tty::Key::Tab) : h.Type(t); });
        what += " typed " + t;
      } else if (op < 9) {
        const tty::Key keys[] = {tty::Key::Left,  tty::Key::Right,     tty::Key::Up,   tty::Key::Down,
                                 tty::Key::Home,  tty::Key::End,       tty::Key::PgDn, tty::Key::PgUp,
                                 tty::Key::Enter, tty::Key::Backspace2};
        const tty::Key k = keys[pick(10)];
        const std::uint8_t mods = pick(3) == 0 ? tty::ModShift : tty::ModNone;
        both([&](Harness& h) { h.Key(k, mods); });
        what += " key";
      } else if (op == 9) {
        const std::uint8_t wheel = pick(2) == 0 ? tty::WheelDown : tty::WheelUp;
        both([&](Harness& h) { h.Mouse(5, 3, wheel, false); });
        what += " wheel";
      } else if (op == 10) {
        Marks m;
        for (int k = 0; k < 4; ++k) m[pick(60)] = static_cast<Severity>(pick(5));
        both([&](Harness& h) { h.view->SetMarks(m); });
        what += " marks";
      } else if (op == 11) {
        const bool numbers = pick(3) != 0;
        const bool focus = pick(4) != 0;
        both([&](Harness& h) {
          h.view->SetLineNumbers(numbers);
          h.view->SetFocused(focus);
        });
        what += " numbers/focus";
      } else if (op == 12) {
        const ui::Rect r{pick(4), pick(3), 20 + pick(16), 3 + pick(10)};
        both([&](Harness& h) { h.view->SetBounds(r); });
        what += " bounds";
      } else if (op == 13 && covered == 0) {
        popup = {pick(30), pick(12), 1 + pick(12), 1 + pick(5)};
        covered = 1 + pick(3);
      }
      const ui::Rect r = a.view->Bounds();
      a.screen.HideCursor();
      ui::Painter pa(a.screen);
      ui::Painter sub = pa.Sub(r);
      a.view->Draw(sub, testing::Classic());
      if (covered > 0) {
        a.screen.FillContent(popup.X, popup.Y, popup.W, popup.H, pick(2) == 0 ? U'#' : U'語', odd);
        --covered;
        a.screen.Show();
        b.Draw();
        continue;
      }
      a.screen.Show();
      b.Draw();
      for (int y = 0; y < r.H; ++y) {
        for (int x = 0; x < r.W; ++x) {
          ASSERT_EQ(a.CellAt(x, y), b.CellAt(x, y)) << what << ", cell " << x << "," << y;
          ASSERT_EQ(std::u32string(a.screen.ShownMarks(r.X + x, r.Y + y)),
                    std::u32string(b.screen.ShownMarks(r.X + x, r.Y + y)))
              << what << ", cell " << x << "," << y;
        }
      }
      ASSERT_EQ(a.screen.CursorPos(), b.screen.CursorPos()) << what;
    }
  }
}

TEST(ViewDrawTest, CursorIsKeptInView) {
  Harness h(lines(49) + "end", {0, 0, 20, 11});
  h.view->GoToLine(50);
  h.Draw();
  EXPECT_EQ(h.view->Top(), 40);
  EXPECT_EQ(h.Row(9).substr(0, 6), "50 end");
  // Up past the top row scrolls one line.
  for (int i = 0; i < 10; ++i) h.Key(tty::Key::Up);
  h.Draw();
  EXPECT_EQ(h.view->Top(), 39);
  EXPECT_EQ(h.Row(0).substr(0, 6), "40 l40");
  EXPECT_EQ(h.screen.CursorPos(), std::make_pair(3, 0));
}

TEST(ViewDrawTest, WheelScrollsFreelyUntilTheCursorMovesOrTheTextChanges) {
  Harness h(lines(40), {0, 0, 20, 11});
  h.Buf().SetCursor({5, 0});
  h.Draw();
  // Far past the cursor: the frames stay where the wheel put them.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(h.Mouse(4, 4, tty::WheelDown, false));
  EXPECT_EQ(h.view->Top(), 12);
  h.Draw();
  h.Draw();
  EXPECT_EQ(h.view->Top(), 12);
  EXPECT_EQ(h.Row(0).substr(0, 6), "13 l13");
  EXPECT_EQ(h.Buf().Cursor(), (buffer::Position{5, 0}));
  EXPECT_FALSE(h.screen.CursorVisible());  // the cursor is not on screen
  // Wheel up at the top stays at 0.
  h.view->ScrollBy(-100);
  EXPECT_EQ(h.view->Top(), 0);

  // A cursor move brings the cursor back into view.
  h.view->ScrollTo(20);
  h.Draw();
  h.Key(tty::Key::Down);
  h.Draw();
  EXPECT_EQ(h.view->Top(), 6);
  EXPECT_EQ(h.Row(0).substr(0, 5), " 7 l7");
  // So does a change of the text made elsewhere (the cursor stays).
  h.view->ScrollTo(30);
  h.Draw();
  EXPECT_EQ(h.view->Top(), 30);
  h.Buf().ReplaceRange({{0, 0}, {0, 0}}, "x");
  h.Buf().SetCursor({6, 0});
  h.Draw();
  EXPECT_EQ(h.view->Top(), 6);
}

TEST(ViewDrawTest, TooNarrowForTextDrawsNoTextAndDoesNotScroll) {
  Harness h("abcdef\nx", {0, 0, 3, 3});  // g = 2: W <= g + 1
  h.Buf().SetCursor({1, 1});
  h.view->ScrollTo(0);
  h.Draw();
  EXPECT_EQ(h.view->Left(), 0);
  EXPECT_EQ(h.view->Top(), 0);
  EXPECT_EQ(h.Row(0).substr(0, 2), "1 ");
  EXPECT_FALSE(h.screen.CursorVisible());
  // One row: no text area at all; the horizontal bar takes it.
  Harness one("abc", {0, 0, 10, 1});
  one.Draw();
  EXPECT_EQ(one.CellAt(0, 0).Ch, U'◄');
  EXPECT_EQ(one.view->VisibleLines(), 0);
}

// Changes that come from outside the keys (an agent's write, a paste, a
// reload) go through the view: the two edits tell OnChange once and undo
// in one step; a reload is no edit, and tells nothing.
TEST(ViewOutsideTest, ChangesFromOutsideTheKeysGoThroughTheView) {
  testutil::TempDir d;
  const std::string path = d.Write("a.py", "one\ntwo\n");
  auto opened = buffer::Open(path);
  ASSERT_TRUE(opened);
  Clipboard clipboard;
  std::unique_ptr<View> v = NewView(std::move(*opened), clipboard);
  v->SetBounds({0, 0, 20, 6});
  int changes = 0;
  v->OnChange = [&] { ++changes; };

  v->Buffer().SetCursor({1, 3});
  v->ReplaceText("uno\r\ndos\r\n");
  EXPECT_EQ(v->Buffer().Text(), "uno\r\ndos\r\n");
  EXPECT_EQ(v->Buffer().Cursor(), (buffer::Position{0, 0}));
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(v->Undo());
  EXPECT_EQ(v->Buffer().Text(), "one\ntwo\n");

  // A paste after typing is an edit of its own, in place of the selection.
  v->Buffer().SetCursor({0, 0});
  v->HandleKey({tty::Key::Rune, U'x', tty::ModNone});
  v->Buffer().SetCursor({1, 0});
  v->Buffer().StartSelection();
  v->Buffer().SetCursorKeepingSelection({1, 3});
  changes = 0;
  v->PasteText("a\nb");
  EXPECT_EQ(v->Buffer().Text(), "xone\na\nb\n");
  EXPECT_EQ(v->Buffer().Cursor(), (buffer::Position{2, 1}));
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(v->Undo());
  EXPECT_EQ(v->Buffer().Text(), "xone\ntwo\n");
  v->PasteText("");
  EXPECT_EQ(changes, 2);  // the undo told it; an empty paste does nothing

  // The file on disk as the buffer last read it: nothing to reload.
  ASSERT_TRUE(v->Undo());
  ASSERT_TRUE(v->Buffer().Save());
  changes = 0;
  auto same = v->Reload();
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  d.Write("a.py", "first\nsecond\nthird\n");
  auto other = v->Reload();
  ASSERT_TRUE(other);
  EXPECT_TRUE(*other);
  EXPECT_EQ(v->Buffer().Text(), "first\nsecond\nthird\n");
  EXPECT_FALSE(v->Buffer().Modified());
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace editor
