#include "buffer/buffer.h"
#include "buffer/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/grapheme.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

using buffer::Buffer;
using buffer::Position;

std::vector<std::string> linesOf(const Buffer& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.LineCount(); ++i) out.push_back(b.Line(i));
  return out;
}

using buffer::testing::WithText;

TEST(Model, NewBufferIsOneEmptyLine) {
  Buffer b = buffer::New();
  EXPECT_EQ(b.LineCount(), 1);
  EXPECT_EQ(b.Text(), "");
  EXPECT_EQ(b.Revision(), 0u);
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(b.Cursor(), (Position{0, 0}));
  EXPECT_EQ(b.TabWidth(), 8);
  EXPECT_EQ(b.Path(), "");
  EXPECT_FALSE(b.CanUndo());
}

TEST(Model, SetTextSplitsAndJoinsLineEndings) {
  struct Case {
    std::string in;
    std::vector<std::string> lines;
    bool crlf, finalNewline;  // crlf: new lines end with CR LF
    std::string out;
  };
  const Case cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}, true, false, "a\r\nb\nc"},
      {"a\nb\nc\r\n", {"a", "b", "c"}, false, true, "a\nb\nc\r\n"},
      {"a\r\nb\r\nc\n", {"a", "b", "c"}, true, true, "a\r\nb\r\nc\n"},
      {"a\rb\n", {"a\rb"}, false, true, "a\rb\n"},
      {"x\n\n", {"x", ""}, false, true, "x\n\n"},
      {"\n", {""}, false, true, "\n"},
      {"", {""}, false, false, ""},
      {"a\r\r\nb", {"a\r", "b"}, true, false, "a\r\r\nb"},
      {"one\r\ntwo\r\n", {"one", "two"}, true, true, "one\r\ntwo\r\n"},
      {"bad \xFF\xFE byte\n", {"bad \xFF\xFE byte"}, false, true, "bad \xFF\xFE byte\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    Buffer b = WithText(c.in);
    EXPECT_EQ(linesOf(b), c.lines);
    EXPECT_EQ(b.CRLF(), c.crlf);
    EXPECT_EQ(b.FinalNewline(), c.finalNewline);
    EXPECT_EQ(b.Text(), c.out);
    EXPECT_TRUE(b.Modified());
    EXPECT_EQ(b.Revision(), 1u);
  }
}

// Each line keeps its own ending through edits and their undo; a new line
// break takes the ending most lines have.
TEST(Model, EditsKeepEachLinesEnding) {
  const auto enter = [](Buffer& b) { b.InsertNewlineAndIndent(); };
  struct Case {
    const char* name;
    std::string in;
    Position at;  // where the cursor is put first
    std::function<void(Buffer&)> edit;
    std::string out;
  };
  const Case cases[] = {
      {"a character typed at the end of a CR LF line", "a\r\nb\nc\r\n", {0, 1},
       [](Buffer& b) { b.InsertRune(U'X'); }, "aX\r\nb\nc\r\n"},
      {"Enter in a CR LF file", "ab\r\ncd\n", {0, 1}, enter, "a\r\nb\r\ncd\n"},
      {"Enter in an LF file with one CR LF line", "ab\r\ncd\nef\n", {1, 1}, enter, "ab\r\nc\nd\nef\n"},
      {"joining takes the second line's ending", "a\nb\r\nc\n", {1, 0}, [](Buffer& b) { b.Backspace(); },
       "ab\r\nc\n"},
      {"a pasted text takes the usual ending", "a\r\nb\r\nc\n", {2, 1}, [](Buffer& b) { b.Insert("\nx\ny"); },
       "a\r\nb\r\nc\r\nx\r\ny\n"},
      {"deleting a line", "a\r\nb\nc\r\n", {1, 0}, [](Buffer& b) { b.DeleteLine(); }, "a\r\nc\r\n"},
      {"the starts of lines changed", "\ta\r\n\tb\n\tc\r\nd", {0, 0},
       [](Buffer& b) {
         b.ChangeLineStarts(1, 3, [](const buffer::LineView& l) {
           return buffer::LineStart{l.Empty() || l.At(0) != U'\t' ? 0 : 1, "  "};
         });
       },
       "\ta\r\n  b\n  c\r\n  d"},
      {"a line added at the end", "a\r\nb\r\nc\n", {2, 1},
       [](Buffer& b) {
         b.InsertNewlineAndIndent();
         b.InsertRune(U'd');
       },
       "a\r\nb\r\nc\r\nd\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = WithText(c.in, c.at);
    c.edit(b);
    EXPECT_EQ(b.Text(), c.out) << base::Quote(b.Text());
    // Undo back to the text as it was set (SetText itself is the first step).
    while (b.Text() != c.in && b.Undo()) {
    }
    EXPECT_EQ(b.Text(), c.in) << "after undo: " << base::Quote(b.Text());
    EXPECT_TRUE(b.CanUndo());
    while (b.Redo()) {
    }
    EXPECT_EQ(b.Text(), c.out) << "after redo: " << base::Quote(b.Text());
  }
}

// Replacing the whole text and undoing it gives back the old text's
// bytes, its final line ending included, and redo the new ones.
TEST(Model, UndoOfAWholeNewTextGivesBackEveryByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "x"},      {"a\nb", "x\r\ny\r\n"}, {"", "a\n"},
      {"a\r\n", ""},            {"a\nb\r\n", "c\r\nd\n"}, {"one\n", "one"},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(base::Quote(before) + " -> " + base::Quote(after));
    Buffer b = WithText(before);
    b.SetText(after);
    EXPECT_EQ(b.Text(), after);
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(b.Text(), before) << base::Quote(b.Text());
    ASSERT_TRUE(b.Redo());
    EXPECT_EQ(b.Text(), after) << base::Quote(b.Text());
    // A line typed after the undo takes the old text's usual ending.
    ASSERT_TRUE(b.Undo());
    b.SetCursor({0, 0});
    b.Insert("\n");
    const bool crlf = before.find("\r\n") != std::string::npos;  // most of its breaks, or half
    EXPECT_EQ(b.Text(), (crlf ? "\r\n" : "\n") + before) << base::Quote(b.Text());
  }
}

TEST(Model, InvalidBytesAreKeptAsOneCharacterEach) {
  Buffer b = WithText("a\xE9z");
  EXPECT_EQ(b.LineLen(0), 3);
  EXPECT_TRUE(base::IsRawByte(b.LineRunes(0)[1]));
  EXPECT_EQ(b.Text(), "a\xE9z");
  Buffer latin = WithText("a\xC3\xA9z");
  EXPECT_EQ(latin.LineRunes(0), U"a\u00E9z");
}

TEST(Model, AccessorsOutOfRange) {
  Buffer b = WithText("ab\ncd");
  EXPECT_EQ(b.Line(-1), "");
  EXPECT_EQ(b.Line(2), "");
  EXPECT_EQ(b.LineLen(-1), 0);
  EXPECT_EQ(b.LineLen(2), 0);
  EXPECT_EQ(b.LineRunes(5), U"");
  EXPECT_EQ(b.LineAt(-3).Runes(), U"ab");
  EXPECT_EQ(b.LineAt(9).Runes(), U"cd");
}

TEST(Model, PositionAndRange) {
  EXPECT_TRUE((Position{1, 5}).Before(Position{2, 0}));
  EXPECT_TRUE((Position{2, 1}).After(Position{2, 0}));
  EXPECT_FALSE((Position{2, 0}).Before(Position{2, 0}));
  const auto r = buffer::NewRange(Position{3, 1}, Position{1, 2});
  EXPECT_EQ(r.Start, (Position{1, 2}));
  EXPECT_EQ(r.End, (Position{3, 1}));
  EXPECT_TRUE(r.Contains(Position{1, 2}));
  EXPECT_FALSE(r.Contains(Position{3, 1}));
  EXPECT_TRUE(buffer::NewRange(Position{1, 1}, Position{1, 1}).IsEmpty());
}

TEST(Cursor, SetCursorClamps) {
  Buffer b = WithText("abc\nde");
  b.SetCursor(Position{-1, 7});
  EXPECT_EQ(b.Cursor(), (Position{0, 0}));
  b.SetCursor(Position{5, 0});
  EXPECT_EQ(b.Cursor(), (Position{1, 2}));
  b.SetCursor(Position{0, 9});
  EXPECT_EQ(b.Cursor(), (Position{0, 3}));
  b.SetCursor(Position{1, -4});
  EXPECT_EQ(b.Cursor(), (Position{1, 0}));
}

TEST(Cursor, Moves) {
  struct Case {
    const char* name;
    void (Buffer::*move)();
    Position from, to;
  };
  // Lines: "hello", "hi", "" , "longer line here"
  const Case cases[] = {
      {"left inside", &Buffer::MoveLeft, {0, 3}, {0, 2}},
      {"left wraps", &Buffer::MoveLeft, {1, 0}, {0, 5}},
      {"left at start", &Buffer::MoveLeft, {0, 0}, {0, 0}},
      {"right inside", &Buffer::MoveRight, {0, 3}, {0, 4}},
      {"right wraps", &Buffer::MoveRight, {0, 5}, {1, 0}},
      {"right at end", &Buffer::MoveRight, {3, 16}, {3, 16}},
      {"up on first line", &Buffer::MoveUp, {0, 5}, {0, 0}},
      {"up cuts column", &Buffer::MoveUp, {3, 10}, {2, 0}},
      {"down cuts column", &Buffer::MoveDown, {0, 4}, {1, 2}},
      {"down on last line", &Buffer::MoveDown, {3, 0}, {3, 16}},
      {"line start", &Buffer::MoveLineStart, {3, 7}, {3, 0}},
      {"line end", &Buffer::MoveLineEnd, {3, 7}, {3, 16}},
      {"buffer start", &Buffer::MoveBufferStart, {2, 0}, {0, 0}},
      {"buffer end", &Buffer::MoveBufferEnd, {1, 1}, {3, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = WithText("hello\nhi\n\nlonger line here");
    b.SetCursor(c.from);
    (b.*c.move)();
    EXPECT_EQ(b.Cursor(), c.to);
  }
}

TEST(Cursor, NoGoalColumnIsRemembered) {
  Buffer b = WithText("0123456789ab\nabcd\n0123456789ab\n0123456789ab");
  b.SetCursor(Position{3, 10});
  b.MoveUp();
  b.MoveUp();
  EXPECT_EQ(b.Cursor(), (Position{1, 4}));
  b.MoveDown();
  EXPECT_EQ(b.Cursor(), (Position{2, 4}));
}

TEST(Cursor, MovesThatDoNothingKeepTheSelection) {
  Buffer b = WithText("ab");
  b.SetCursor(Position{0, 1});
  b.Extend([&] { b.MoveLeft(); });
  ASSERT_TRUE(b.Selection().has_value());
  b.MoveLeft();
  EXPECT_TRUE(b.Selection().has_value());
  b.SetCursorKeepingSelection(Position{0, 2});
  b.MoveRight();
  EXPECT_TRUE(b.Selection().has_value());
  EXPECT_EQ(b.Cursor(), (Position{0, 2}));
  b.MoveLeft();  // a real move drops the selection
  EXPECT_FALSE(b.Selection().has_value());
}

TEST(Cursor, WordMoves) {
  struct Case {
    std::string text;
    bool right;
    Position from, to;
  };
  const Case cases[] = {
      {"foo  bar\nnext", true, {0, 0}, {0, 5}},
      {"foo  bar\nnext", false, {0, 8}, {0, 5}},
      {"foo  bar\nnext", false, {0, 5}, {0, 0}},
      {"foo  bar\nnext", true, {0, 8}, {1, 0}},
      {"foo  bar\nnext", false, {1, 0}, {0, 8}},
      {"a.b", true, {0, 0}, {0, 2}},
      {"snake_case x", true, {0, 0}, {0, 11}},
      {"na\u00EFve caf\u00E9", true, {0, 0}, {0, 6}},        // letters beyond ASCII
      {"\u0416\u0443\u043A \u0431", true, {0, 0}, {0, 4}},  // Cyrillic
      {"x\u0663\u0664 y", true, {0, 0}, {0, 4}},             // Arabic-Indic digits (Nd)
      {"\u00BD\u00BDab", true, {0, 0}, {0, 2}},              // vulgar fractions are No, not words
      {"x\t\ty", false, {0, 3}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    Buffer b = WithText(c.text);
    b.SetCursor(c.from);
    if (c.right) {
      b.MoveWordRight();
    } else {
      b.MoveWordLeft();
    }
    EXPECT_EQ(b.Cursor(), c.to);
  }
}

// A position from outside (the language server's, a click's) that falls
// inside a cluster stands at its start; moves and word moves step over
// clusters whole, a cluster belonging to a word when a character of it is
// a word character.
TEST(Cursor, StandsBetweenClusters) {
  struct Case {
    const char* name;
    std::string text;
    Position from;           // given to SetCursor
    void (Buffer::*move)();  // then this move, if any
    Position want;
  };
  const std::string accent = "cafe\u0301";  // 5 characters, 4 clusters
  const Case cases[] = {
      {"inside a mark", accent, {0, 4}, nullptr, {0, 3}},
      {"inside a flag", "x\U0001F1E9\U0001F1EA", {0, 2}, nullptr, {0, 1}},
      {"inside a family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {0, 3}, nullptr, {0, 0}},
      {"before a zero-width space", "a\u200Bb", {0, 1}, nullptr, {0, 0}},
      {"a lone mark at the start", "\u0301a", {0, 1}, nullptr, {0, 1}},
      {"left from the end", accent, {0, 5}, &Buffer::MoveLeft, {0, 3}},
      {"right over a syllable", "\u1112\u1161\u11ABx", {0, 0}, &Buffer::MoveRight, {0, 3}},
      {"up into a cluster", "e\u0301e\u0301\nabc", {1, 3}, &Buffer::MoveUp, {0, 2}},
      {"down into a cluster", "abc\ne\u0301e\u0301", {0, 3}, &Buffer::MoveDown, {1, 2}},
      {"word right over marks", "nai\u0308ve x", {0, 0}, &Buffer::MoveWordRight, {0, 7}},
      {"word left over marks", "x nai\u0308ve", {0, 8}, &Buffer::MoveWordLeft, {0, 2}},
      {"word right onto a sign that prepends", "x \u06001 y", {0, 0}, &Buffer::MoveWordRight, {0, 2}},
      {"word left over a sign that prepends", "\u06001", {0, 2}, &Buffer::MoveWordLeft, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = WithText(c.text);
    b.SetCursor(c.from);
    if (c.move != nullptr) (b.*c.move)();
    EXPECT_EQ(b.Cursor(), c.want);
  }
}

// Edits take and leave clusters whole, and so do selections, undo and redo.
TEST(Cursor, EditsKeepClustersWhole) {
  Buffer b = WithText("x\u0301\u0323y");
  b.SetCursor({0, 3});
  b.Backspace();  // x with both its marks
  EXPECT_EQ(b.Text(), "y");
  b.Undo();
  EXPECT_EQ(b.Cursor(), (Position{0, 3}));
  b.SetCursor({0, 0});
  b.Delete();
  EXPECT_EQ(b.Text(), "y");
  b.Undo();
  b.SetCursor({0, 0});
  b.Extend([&] { b.MoveRight(); });
  EXPECT_EQ(b.SelectedText(), "x\u0301\u0323");
  // A letter typed before a mark takes it; the cursor goes past both, and
  // an undo and a redo bring it back there.
  b = WithText("\u0301x");
  b.InsertRune(U'a');
  EXPECT_EQ(b.Cursor(), (Position{0, 2}));
  b.Undo();
  EXPECT_EQ(b.Cursor(), (Position{0, 0}));
  b.Redo();
  EXPECT_EQ(b.Cursor(), (Position{0, 2}));
  // A double click on any character of a word takes its marks too.
  b = WithText("(nai\u0308ve)");
  b.SelectWord({0, 4});
  EXPECT_EQ(b.SelectedText(), "nai\u0308ve");
}

// On a line of megabytes, moves near its end cost what the clusters there
// cost; the columns are still the characters'.
TEST(Cursor, ClustersOfALongLine) {
  std::string line;
  for (int i = 0; i < 300000; ++i) line += "e\u0301";
  Buffer b = WithText(line + "x");
  b.MoveLineEnd();
  b.MoveLeft();
  b.MoveLeft();
  EXPECT_EQ(b.Cursor(), (Position{0, 599998}));
  b.Backspace();
  EXPECT_EQ(b.LineLen(0), 599999);
  b.SetCursor({0, 299999});
  EXPECT_EQ(b.Cursor(), (Position{0, 299998}));
  EXPECT_EQ(b.DisplayColumn(0, b.Cursor().Col), 149999);
}

// On a long line of flags, what the searches learn about the run is kept
// through every edit of the line: after each, the places around the cursor
// are those of a search over the line as it is now.
TEST(Cursor, FlagsOfALongLineThroughEdits) {
  std::string run;
  for (int i = 0; i < 10000; ++i) run += "\U0001F1E9\U0001F1EA";
  Buffer b = WithText("x" + run + "y");
  const int middle = 10001;
  struct step {
    const char* what;
    std::function<void()> edit;
  };
  const step steps[] = {
      {"at the end", [&] { b.MoveLineEnd(), b.MoveLeft(), b.MoveLeft(); }},
      {"a flag deleted at the end", [&] { b.Backspace(); }},
      {"in the middle", [&] { b.SetCursor({0, middle}); }},
      {"a lone indicator typed in the middle", [&] { b.InsertRune(U'\U0001F1EB'); }},
      {"at the end again", [&] { b.MoveLineEnd(), b.MoveLeft(); }},
      {"a letter typed in the middle", [&] { b.SetCursor({0, middle + 4}), b.InsertRune(U'z'); }},
      {"a flag deleted after the letter", [&] { b.Delete(); }},
      {"both undone", [&] { b.Undo(), b.Undo(); }},
      {"redone", [&] { b.Redo(); }},
      {"two indicators pasted in the middle", [&] { b.SetCursor({0, middle - 3}), b.Insert("\U0001F1E9\U0001F1EA"); }},
      {"the letter before the run deleted", [&] { b.SetCursor({0, 1}), b.Backspace(); }},
      {"a lone indicator typed at the start", [&] { b.InsertRune(U'\U0001F1EA'); }},
      {"at the end at last", [&] { b.MoveLineEnd(), b.MoveLeft(), b.MoveLeft(); }},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    const std::u32string line = b.LineRunes(0);
    const int n = static_cast<int>(line.size());
    for (const int around : {b.Cursor().Col, middle, n - 2}) {
      for (int col = std::max(around - 4, 0); col <= std::min(around + 4, n); ++col) {
        EXPECT_EQ(b.ClusterStart({0, col}).Col, base::ClusterStart(line, col)) << "at column " << col;
        EXPECT_EQ(b.NextCluster(0, col), base::NextCluster(line, col)) << "at column " << col;
        EXPECT_EQ(b.PreviousCluster(0, col), base::PreviousCluster(line, col)) << "at column " << col;
      }
    }
  }
}

TEST(Cursor, IsWordRune) {
  for (char32_t r : {U'_', U'a', U'Z', U'7', U'\u00E9', U'\u0416', U'\u4E2D', U'\u0663', U'\u02B0'}) {
    EXPECT_TRUE(buffer::IsWordRune(r)) << std::hex << static_cast<unsigned>(r);
  }
  for (char32_t r : {U' ', U'\t', U'-', U'.', U'\u00BD', U'\u2163', U'\u00A0', char32_t(0xDCE9), char32_t(0x110000)}) {
    EXPECT_FALSE(buffer::IsWordRune(r)) << std::hex << static_cast<unsigned>(r);
  }
}

TEST(Columns, DisplayAndRuneColumns) {
  Buffer b = WithText("\tab\na\tb\n\tx");
  EXPECT_EQ(b.DisplayColumn(0, 1), 8);
  EXPECT_EQ(b.DisplayColumn(0, 3), 10);
  EXPECT_EQ(b.DisplayColumn(0, 99), 10);
  EXPECT_EQ(b.DisplayColumn(0, -2), 0);
  EXPECT_EQ(b.DisplayColumn(1, 2), 8);
  EXPECT_EQ(b.RuneColumn(2, 5), 0);
  EXPECT_EQ(b.RuneColumn(2, 8), 1);
  EXPECT_EQ(b.RuneColumn(2, 20), 2);
  EXPECT_EQ(b.RuneColumn(2, -1), 0);
  EXPECT_EQ(b.DisplayColumn(-5, 1), 8);  // a line before the first reads the first
  b.SetTabWidth(4);
  EXPECT_EQ(b.DisplayColumn(1, 2), 4);
  // Wide characters take two cells, marks none; either half of a wide
  // character is that character.
  Buffer w = WithText("日X本\te\u0301!");
  EXPECT_EQ(w.DisplayColumn(0, 1), 2);
  EXPECT_EQ(w.DisplayColumn(0, 3), 5);
  EXPECT_EQ(w.DisplayColumn(0, 4), 8);
  EXPECT_EQ(w.DisplayColumn(0, 6), 9);
  EXPECT_EQ(w.RuneColumn(0, 1), 0);
  EXPECT_EQ(w.RuneColumn(0, 4), 2);
  EXPECT_EQ(w.RuneColumn(0, 8), 4);
  EXPECT_EQ(w.RuneColumn(0, 9), 6);
}

TEST(ChangedLines, ReportsTheChangedBlockSinceARevision) {
  Buffer b = WithText("l0\nl1\nl2\nl3\nl4\nl5");
  const auto r1 = b.Revision();
  EXPECT_FALSE(b.ChangesSince(r1).Changed());
  EXPECT_EQ(b.FirstChangedLine(r1), -1);

  b.SetCursor(Position{4, 1});
  b.InsertRune(U'x');  // line 4 changed in place
  auto c = b.ChangesSince(r1);
  EXPECT_EQ(c.First, 4);
  EXPECT_EQ(c.OldCount, 1);
  EXPECT_EQ(c.NewCount, 1);

  b.SetCursor(Position{1, 0});
  b.Insert("new\n");  // a line inserted before it
  c = b.ChangesSince(r1);
  EXPECT_EQ(c.First, 1);
  EXPECT_EQ(c.OldCount, 4);  // old lines 1..4
  EXPECT_EQ(c.NewCount, 5);  // now lines 1..5
  EXPECT_EQ(c.Tail, 1);      // l5
  EXPECT_EQ(b.FirstChangedLine(r1), 1);

  const auto r3 = b.Revision();
  b.Undo();
  c = b.ChangesSince(r3);
  EXPECT_EQ(c.First, 1);
  EXPECT_EQ(c.OldCount, 2);
  EXPECT_EQ(c.NewCount, 1);

  EXPECT_TRUE(b.ChangesSince(b.Revision() + 1).Whole);
  EXPECT_EQ(b.FirstChangedLine(b.Revision() + 1), 0);
}

}  // namespace
