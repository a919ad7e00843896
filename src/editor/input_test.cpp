// The editing view's keys, mouse, commands, callbacks and the shared
// clipboard, driven through a simulated screen.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/text.h"
#include "editor/test_util.h"
#include "testutil/testutil.h"
#include "ui/desktop.h"

namespace editor {
namespace {

using buffer::Position;
using testing::Harness;
using testing::Pos;
using tty::Key;
using namespace std::chrono_literals;

constexpr std::uint8_t ModNone = tty::ModNone, Shift = tty::ModShift, Ctrl = tty::ModCtrl, Alt = tty::ModAlt;

// Records the order in which the callbacks fire.
struct Calls {
  explicit Calls(View& v) {
    v.OnChange = [this] { log += "C"; };
    v.OnCursorMove = [this] { log += "M"; };
    v.OnCompletionRequest = [this] { log += "R"; };
  }
  std::string log;
};

TEST(ViewKeysTest, ShiftMovesExtendTheSelection) {
  Harness h("abcdef\nxy");
  h.Key(Key::Right, Shift);
  h.Key(Key::Right, Shift);
  auto sel = h.Buf().Selection();
  ASSERT_TRUE(sel);
  EXPECT_EQ(Pos(sel->Start) + "-" + Pos(sel->End), "0:0-0:2");
  h.Key(Key::Right);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "0:3");
  EXPECT_FALSE(h.Buf().Selection().has_value());

  h.Key(Key::Left, Shift);
  h.Key(Key::End, Shift);
  sel = h.Buf().Selection();
  ASSERT_TRUE(sel);
  EXPECT_EQ(Pos(sel->Start) + "-" + Pos(sel->End), "0:3-0:6");
  // Ctrl+Shift+End extends to the end of the text from the same anchor.
  h.Key(Key::End, Shift | Ctrl);
  sel = h.Buf().Selection();
  ASSERT_TRUE(sel);
  EXPECT_EQ(Pos(sel->Start) + "-" + Pos(sel->End), "0:3-1:2");
}

TEST(ViewKeysTest, MovementTable) {
  struct Case {
    Key key;
    std::uint8_t mods;
    Position from;
    Position want;
  };
  // Lines: "foo  bar", "ab", "last line".
  const std::vector<Case> cases = {
      {Key::Right, Ctrl, {0, 0}, {0, 5}},   {Key::Right, Ctrl, {0, 5}, {0, 8}}, {Key::Right, Ctrl, {0, 8}, {1, 0}},
      {Key::Left, Ctrl, {0, 8}, {0, 5}},    {Key::Up, Ctrl, {2, 5}, {1, 2}},    {Key::Down, Ctrl, {1, 1}, {2, 1}},
      {Key::Home, ModNone, {2, 5}, {2, 0}}, {Key::Home, Ctrl, {2, 5}, {0, 0}},  {Key::End, ModNone, {0, 1}, {0, 8}},
      {Key::End, Ctrl, {0, 1}, {2, 9}},     {Key::Left, Alt, {0, 1}, {0, 0}},   {Key::Down, ModNone, {2, 3}, {2, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tty::Describe(tty::KeyEvent{c.key, 0, c.mods}) + " from " + Pos(c.from));
    Harness h("foo  bar\nab\nlast line");
    Calls calls(*h.view);
    h.Buf().SetCursor(c.from);
    EXPECT_TRUE(h.Key(c.key, c.mods));
    EXPECT_EQ(Pos(h.Buf().Cursor()), Pos(c.want));
    EXPECT_EQ(calls.log, "M");
  }
}

TEST(ViewKeysTest, PageMovesByTheTextHeight) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += (i == 25 ? "abc" : "0123456789") + std::string("\n");
  Harness h(text, {0, 0, 30, 21});  // text height 20
  ASSERT_EQ(h.view->VisibleLines(), 20);
  h.Buf().SetCursor({5, 7});
  h.Key(Key::PgDn);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "25:3");
  EXPECT_EQ(h.view->Top(), 20);
  h.Key(Key::PgDn, Shift);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "45:3");
  EXPECT_TRUE(h.Buf().Selection().has_value());
  EXPECT_EQ(h.view->Top(), 40);
  h.Key(Key::PgDn);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "59:10");  // past the last line: its end
  EXPECT_FALSE(h.Buf().Selection().has_value());
  EXPECT_EQ(h.view->Top(), 59);  // held to the last line
  h.Buf().SetCursor({5, 7});
  h.Key(Key::PgUp);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "0:0");
  EXPECT_EQ(h.view->Top(), 0);
}

TEST(ViewKeysTest, ClipboardIsSharedAndKeysAreConsumedEvenWithNothingToDo) {
  // Both views share one clipboard, as the application's views do.
  Harness a("hello world"), b("x");
  Clipboard* shared = &a.clipboard;
  b.view = NewView(testing::TextBuffer("x"), *shared);
  Calls calls(*a.view);

  EXPECT_TRUE(a.Key(Key::CtrlC));  // nothing selected
  EXPECT_TRUE(shared->Empty());
  EXPECT_TRUE(b.Key(Key::CtrlV));  // empty clipboard
  EXPECT_EQ(b.Buf().Text(), "x");
  EXPECT_EQ(calls.log, "");

  for (int i = 0; i < 5; ++i) a.Key(Key::Right, Shift);
  calls.log.clear();
  EXPECT_TRUE(a.Key(Key::Insert, Ctrl));  // copy
  EXPECT_EQ(shared->Text(), "hello");
  EXPECT_EQ(calls.log, "");
  b.Key(Key::End);
  EXPECT_TRUE(b.Key(Key::Insert, Shift));  // paste
  EXPECT_EQ(b.Buf().Text(), "xhello");

  EXPECT_TRUE(a.Key(Key::CtrlX));
  EXPECT_EQ(a.Buf().Text(), " world");
  EXPECT_EQ(calls.log, "CM");
  a.Key(Key::End, Shift);
  EXPECT_TRUE(a.Key(Key::Delete, Shift));  // cut
  EXPECT_EQ(a.Buf().Text(), "");
  EXPECT_EQ(shared->Text(), " world");
  b.Key(Key::CtrlV);
  EXPECT_EQ(b.Buf().Text(), "xhello world");

  // Multi-line copies join with LF whatever the buffer's line ending.
  Harness c("one\r\ntwo\r\n");
  c.Key(Key::CtrlA);
  EXPECT_TRUE(c.view->Copy());
  EXPECT_EQ(c.clipboard.Text(), "one\ntwo");
  EXPECT_FALSE(a.view->Cut());  // nothing selected
}

TEST(ViewKeysTest, TypingMergesIntoOneUndoStep) {
  Harness h("");
  Calls calls(*h.view);
  h.Type("abc");
  EXPECT_EQ(calls.log, "CMCMCM");
  EXPECT_EQ(h.Buf().Text(), "abc");
  EXPECT_TRUE(h.Key(Key::CtrlZ));
  EXPECT_EQ(h.Buf().Text(), "");
  EXPECT_EQ(Pos(h.Buf().Cursor()), "0:0");
  EXPECT_TRUE(h.Key(Key::CtrlR));
  EXPECT_EQ(h.Buf().Text(), "abc");
  calls.log.clear();
  // Nothing to redo: consumed, no callback.
  EXPECT_TRUE(h.Key(Key::CtrlR));
  EXPECT_EQ(calls.log, "");
  EXPECT_FALSE(h.view->Redo());

  // Two runs with a move between them are two steps.
  h.Key(Key::Left);
  h.Type("X");
  h.view->Undo();
  EXPECT_EQ(h.Buf().Text(), "abc");
  h.view->Undo();
  EXPECT_EQ(h.Buf().Text(), "");
  EXPECT_FALSE(h.view->Undo());
}

TEST(ViewKeysTest, TypedCharactersAndModifiers) {
  Harness h("");
  Calls calls(*h.view);
  EXPECT_TRUE(h.Rune(U'A', Shift));
  EXPECT_TRUE(h.Rune(U'é'));
  EXPECT_EQ(calls.log, "CMCM");
  calls.log.clear();
  EXPECT_TRUE(h.Rune(U'.'));
  EXPECT_EQ(calls.log, "CMR");
  // Alt and Ctrl with a character are not typing.
  calls.log.clear();
  EXPECT_FALSE(h.Rune(U'a', Alt));
  EXPECT_FALSE(h.Rune(U'a', Ctrl));
  EXPECT_EQ(h.Buf().Text(), "Aé.");
  EXPECT_EQ(calls.log, "");
  // Ctrl+A arrives as its own key code and selects all.
  EXPECT_TRUE(h.Key(Key::CtrlA));
  EXPECT_EQ(h.Buf().SelectedText(), "Aé.");
  EXPECT_EQ(calls.log, "M");
  calls.log.clear();
  EXPECT_TRUE(h.Key(Key::CtrlSpace));
  EXPECT_EQ(calls.log, "R");
  // Keys nobody binds are left for others.
  EXPECT_FALSE(h.Key(Key::F5));
  EXPECT_FALSE(h.Key(Key::Escape));
  EXPECT_FALSE(h.Key(Key::Insert));
  EXPECT_FALSE(h.Key(Key::CtrlQ));
}

TEST(ViewKeysTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string text;
    Position at;
    Key key;
    std::uint8_t mods;
    std::string want;
    Position cursor;
  };
  const std::vector<Case> cases = {
      {"BS", "abc", {0, 2}, Key::Backspace, ModNone, "ac", {0, 1}},
      {"DEL code", "abc", {0, 2}, Key::Backspace2, ModNone, "ac", {0, 1}},
      {"BS joins", "ab\ncd", {1, 0}, Key::Backspace2, ModNone, "abcd", {0, 2}},
      {"BS at start", "ab", {0, 0}, Key::Backspace, ModNone, "ab", {0, 0}},
      {"Delete", "abc", {0, 0}, Key::Delete, ModNone, "bc", {0, 0}},
      {"Delete at end", "ab", {0, 2}, Key::Delete, ModNone, "ab", {0, 2}},
      {"Enter indents", "    x", {0, 5}, Key::Enter, ModNone, "    x\n    ", {1, 4}},
      {"Ctrl+N", "a\nb", {1, 1}, Key::CtrlN, Ctrl, "a\n\nb", {2, 1}},
      {"Ctrl+Y", "a\nb\nc", {1, 0}, Key::CtrlY, Ctrl, "a\nc", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.text);
    Calls calls(*h.view);
    h.Buf().SetCursor(c.at);
    EXPECT_TRUE(h.Key(c.key, c.mods));
    EXPECT_EQ(h.Buf().Text(), c.want);
    EXPECT_EQ(Pos(h.Buf().Cursor()), Pos(c.cursor));
    // The change notification fires even when there was nothing to delete;
    // inserting and deleting a line move the cursor once more.
    const bool line = c.key == Key::CtrlN || c.key == Key::CtrlY;
    EXPECT_EQ(calls.log, line ? "CMM" : "CM");
  }
}

TEST(ViewKeysTest, TabIndentsAndShiftTabUnindents) {
  Harness h("l0\nl1\nl2\nl3\nl4\nl5");
  Calls calls(*h.view);
  h.Buf().SetCursor({2, 1});
  h.Buf().SetCursorKeepingSelection({4, 1});
  EXPECT_TRUE(h.Key(Key::Tab));
  EXPECT_EQ(h.Buf().Text(), "l0\nl1\n\tl2\n\tl3\n\tl4\nl5");
  EXPECT_EQ(Pos(h.Buf().Cursor()), "4:3");
  EXPECT_FALSE(h.Buf().Selection().has_value());
  EXPECT_EQ(calls.log, "CM");
  h.view->Undo();
  EXPECT_EQ(h.Buf().Text(), "l0\nl1\nl2\nl3\nl4\nl5");

  // Without a selection one tab goes in at the cursor.
  h.Buf().SetCursor({1, 1});
  h.Key(Key::Tab);
  EXPECT_EQ(h.Buf().Line(1), "l\t1");

  // In a file indented with blanks Tab reaches the next multiple of four
  // character columns, and a selection goes four blanks deeper.
  Harness b("l0\nabcd\nl2\nl3");
  b.view->SetIndentTabs(false);
  const std::vector<std::pair<Position, std::string>> blanks = {
      {{0, 1}, "l   0"}, {{1, 0}, "    abcd"}, {{1, 8}, "    abcd    "}, {{2, 2}, "l2  "}};
  for (const auto& [at, want] : blanks) {
    b.Buf().SetCursor(at);
    b.Key(Key::Tab);
    EXPECT_EQ(b.Buf().Line(at.Line), want);
  }
  b.Buf().SetCursor({2, 0});
  b.Buf().SetCursorKeepingSelection({3, 1});
  b.Key(Key::Tab);
  EXPECT_EQ(b.Buf().Text(), "l   0\n    abcd    \n    l2  \n    l3");
  b.Buf().SetCursor({1, 0});
  b.Buf().SetCursorKeepingSelection({3, 1});
  b.Key(Key::Backtab);
  EXPECT_EQ(b.Buf().Text(), "l   0\nabcd    \nl2  \nl3");

  struct Case {
    std::string line;
    std::string want;
  };
  // Shift-Tab takes one level: a tab, or the blanks back to the previous
  // multiple of four.
  const std::vector<Case> cases = {
      {std::string(10, ' ') + "x", std::string(8, ' ') + "x"},
      {std::string(8, ' ') + "x", std::string(4, ' ') + "x"},
      {std::string(5, ' ') + "x", std::string(4, ' ') + "x"},
      {"\t   x", "   x"},
      {"   x", "x"},
      {"    x", "x"},
      {" \tx", "\tx"},
      {"x", "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.line));
    Harness u(c.line + "\nnext");
    const auto before = u.Buf().Revision();
    u.Buf().SetCursor({0, 0});
    EXPECT_TRUE(u.Key(Key::Backtab));
    EXPECT_EQ(u.Buf().Line(0), c.want);
    // Always one recorded change, the cursor at the line's end.
    EXPECT_EQ(u.Buf().Revision(), before + 1);
    EXPECT_EQ(u.Buf().Cursor(), (Position{0, static_cast<int>(c.want.size())}));
    EXPECT_EQ(u.Buf().Line(1), "next");
  }

  // A selection ending at column 0 of a line still takes that line.
  Harness s("\ta\n\tb\n\tc");
  s.Buf().SetCursor({0, 1});
  s.Buf().SetCursorKeepingSelection({1, 0});
  s.Key(Key::Tab, Shift);
  EXPECT_EQ(s.Buf().Text(), "a\nb\n\tc");
}

// Tab and Shift-Tab over selected lines change only how those lines start:
// each keeps its own line ending, the last line its ending or none, and one
// undo gives back the file's bytes, one redo the edited ones.
TEST(ViewKeysTest, ReindentKeepsEveryLinesEnding) {
  struct line {
    const char* text;
    const char* tabbed;    // after Tab
    const char* untabbed;  // after Shift-Tab
  };
  const std::array<line, 5> lines = {{
      {"def f():", "\tdef f():", "def f():"},
      {"\tx = 1", "\t\tx = 1", "x = 1"},
      {"    y = 2", "\t    y = 2", "y = 2"},
      {"\t\tz", "\t\t\tz", "\tz"},
      {"end", "\tend", "end"},
  }};
  struct file {
    const char* name;
    std::array<const char*, 5> endings;  // the last one is the final line ending
  };
  const file files[] = {
      {"LF", {"\n", "\n", "\n", "\n", "\n"}},
      {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}},
      {"mixed, mostly LF", {"\n", "\r\n", "\r\n", "\n", "\n"}},
      {"mixed, mostly CR LF", {"\r\n", "\n", "\r\n", "\r\n", "\n"}},
  };
  struct selection {
    const char* name;
    Position from, to;  // where the cursor is put, then where it is moved keeping the selection
  };
  const selection selections[] = {
      {"lines 2 to 4", {1, 2}, {3, 1}},
      {"the last three lines, from the end", {4, 3}, {2, 0}},
  };
  testutil::TempDir dir;
  for (const file& f : files) {
    for (const bool finalNewline : {true, false}) {
      for (const Key key : {Key::Tab, Key::Backtab}) {
        for (const selection& sel : selections) {
          SCOPED_TRACE(fmt::format("{}, {}, {}, {}", f.name, finalNewline ? "final newline" : "no final newline",
                                   key == Key::Tab ? "Tab" : "Shift-Tab", sel.name));
          const int first = std::min(sel.from.Line, sel.to.Line), last = std::max(sel.from.Line, sel.to.Line);
          std::string original, edited;
          for (int i = 0; i < 5; ++i) {
            const line& l = lines[static_cast<std::size_t>(i)];
            const std::string ending = i < 4 || finalNewline ? f.endings[static_cast<std::size_t>(i)] : "";
            const bool selected = i >= first && i <= last;
            original += l.text + ending;
            edited += (selected ? (key == Key::Tab ? l.tabbed : l.untabbed) : l.text) + ending;
          }
          const std::string path = dir.Write("f.py", original);
          auto opened = buffer::Open(path);
          ASSERT_TRUE(opened.has_value());
          Harness h(std::move(*opened));
          const auto saved = [&] {
            EXPECT_TRUE(h.Buf().Save().has_value());
            return base::Quote(base::ReadFile(path).value_or("unreadable"));
          };
          h.Buf().SetCursor(sel.from);
          h.Buf().SetCursorKeepingSelection(sel.to);
          ASSERT_TRUE(h.Key(key));
          EXPECT_EQ(saved(), base::Quote(edited));
          EXPECT_EQ(h.Buf().Cursor(), (Position{last, h.Buf().LineLen(last)}));
          ASSERT_TRUE(h.view->Undo());
          EXPECT_FALSE(h.Buf().CanUndo());  // one step
          EXPECT_EQ(saved(), base::Quote(original));
          ASSERT_TRUE(h.view->Redo());
          EXPECT_EQ(saved(), base::Quote(edited));
        }
      }
    }
  }
}

TEST(ViewKeysTest, IndentStyleFollowsTheFirstIndentedLine) {
  struct Case {
    std::string text;
    bool unindented;
    bool tabs;
  };
  const std::vector<Case> cases = {
      {"def f():\n    pass\n\tx", false, false},
      {"def f():\n\tpass\n    x", false, true},
      {"\nall:\n\tcc x.c", false, true},
      {"a\nb", false, false},  // nothing indented: the caller's choice
      {"a\nb", true, true},
      {"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    Harness h(c.text);
    EXPECT_EQ(IndentsWithTabs(h.Buf(), c.unindented), c.tabs);
  }
}

TEST(ViewCommandsTest, JumpsPutAnOffScreenLineInTheMiddleRow) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  // A view of 11 rows: 10 text rows and the scroll bar's, so the middle row
  // is 4.
  Harness h(text, {0, 0, 20, 11});
  struct Case {
    int line;  // from 1
    int top;
  };
  const std::vector<Case> cases = {
      {50, 45},   // off screen: line 49 (from 0) on row 4
      {52, 45},   // on screen: nothing moves
      {3, 0},     // as far as the text allows at the start
      {100, 90},  // and at the end: the last line on the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    h.view->GoToLine(c.line);
    EXPECT_EQ(h.view->Top(), c.top);
  }
}

TEST(ViewCommandsTest, GoToLineAndCursorStatus) {
  Harness h("a\n\tbc\nlast");
  Calls calls(*h.view);
  EXPECT_EQ(h.view->CursorStatus(), "1:1");
  h.view->GoToLine(2);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "1:0");
  h.Key(Key::End);
  EXPECT_EQ(h.view->CursorStatus(), "2:4");  // the tab is one column
  h.view->GoToLine(0);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "0:0");
  h.view->GoToLine(99);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "2:4");
  EXPECT_EQ(calls.log, "MMMM");
  // The selection is dropped.
  h.view->SelectAll();
  h.view->GoToLine(1);
  EXPECT_FALSE(h.Buf().Selection().has_value());
}

TEST(ViewCommandsTest, WordBeforeCursorAndItsReplacement) {
  Harness h("x = pri");
  Calls calls(*h.view);
  h.Key(Key::End);
  EXPECT_EQ(h.view->WordBeforeCursor(), "pri");
  h.view->ReplaceWordBeforeCursor("print");
  EXPECT_EQ(h.Buf().Text(), "x = print");
  EXPECT_EQ(Pos(h.Buf().Cursor()), "0:9");
  EXPECT_EQ(calls.log, "MCM");

  h.Type(" ");
  EXPECT_EQ(h.view->WordBeforeCursor(), "");
  h.Type("é_9");
  EXPECT_EQ(h.view->WordBeforeCursor(), "é_9");
  // With nothing before the cursor the text goes in at the cursor.
  h.Buf().SetCursor({0, 0});
  h.view->ReplaceWordBeforeCursor("y");
  EXPECT_EQ(h.Buf().Text(), "yx = print é_9");
}

TEST(ViewCommandsTest, SnippetsIndentContinuationLines) {
  Harness h("    x");
  Calls calls(*h.view);
  h.Key(Key::End);
  calls.log.clear();
  h.view->InsertSnippet("a\n\nb");
  EXPECT_EQ(h.Buf().Text(), "    xa\n\n    b");
  EXPECT_EQ(calls.log, "CM");
  calls.log.clear();
  h.view->InsertSnippet("");
  EXPECT_EQ(calls.log, "");
  EXPECT_EQ(indentContinuationLines("a\nb\n", "\t"), "a\n\tb\n");
}

TEST(ViewMouseTest, PressPlacesTheCursorThroughGutterTabsAndScroll) {
  Harness h("a\tbc\nxyz\n" + std::string(30, 'w'), {5, 2, 20, 6});
  struct Case {
    int x, y;
    Position want;
  };
  const std::vector<Case> cases = {
      {2, 0, {0, 0}}, {3, 0, {0, 1}},  {9, 0, {0, 1}}, {10, 0, {0, 2}}, {12, 0, {0, 4}},
      {0, 1, {1, 0}}, {15, 1, {1, 3}}, {4, 4, {2, 2}}, {4, 0, {0, 1}},
  };
  Calls calls(*h.view);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    calls.log.clear();
    h.clock.Advance(1s);
    EXPECT_TRUE(h.Press(c.x, c.y));
    EXPECT_FALSE(h.Release(c.x, c.y));
    EXPECT_EQ(Pos(h.Buf().Cursor()), Pos(c.want));
    EXPECT_EQ(calls.log, "M");
  }
  // Scrolled: the row under the mouse counts from the top line.
  h.view->ScrollTo(1);
  h.clock.Advance(1s);
  h.Press(3, 0);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "1:1");
}

// A click lands on the character whose cells it hits: either half of a wide
// character gives that character, a combining mark is never landed on.
TEST(ViewMouseTest, PressCountsCellsOfWideCharacters) {
  Harness h("日本語\nae\u0301x\nx = \"中文\"", {0, 0, 30, 6});  // gutter 2
  struct Case {
    int x, y;
    Position want;
  };
  const std::vector<Case> cases = {
      {2, 0, {0, 0}}, {3, 0, {0, 0}}, {4, 0, {0, 1}}, {5, 0, {0, 1}}, {7, 0, {0, 2}}, {8, 0, {0, 3}},
      {3, 1, {1, 1}}, {4, 1, {1, 3}}, {5, 1, {1, 4}}, {8, 2, {2, 5}}, {9, 2, {2, 6}}, {10, 2, {2, 6}},
      {11, 2, {2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    h.clock.Advance(1s);
    h.Press(c.x, c.y);
    h.Release(c.x, c.y);
    EXPECT_EQ(Pos(h.Buf().Cursor()), Pos(c.want));
  }
  // A drag from the right half of 日 to the right half of 語 selects 日本.
  h.clock.Advance(1s);
  h.Press(3, 0);
  h.Drag(7, 0);
  h.Release(7, 0);
  EXPECT_EQ(h.Buf().SelectedText(), "日本");
}

TEST(ViewMouseTest, RepeatedClicksSelectTheWord) {
  struct Case {
    const char* name;
    std::chrono::milliseconds gap;
    int secondX;
    bool word;
  };
  const std::vector<Case> cases = {
      {"300 ms", 300ms, 5, true},
      {"400 ms", 400ms, 5, true},
      {"500 ms", 500ms, 5, false},
      {"one column apart", 100ms, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("foo bar baz");  // gutter 2: x 7 is column 5, in "bar"
    h.Press(7, 0);
    h.Release(7, 0);
    h.clock.Advance(c.gap);
    h.Press(c.secondX + 2, 0);
    h.Release(c.secondX + 2, 0);
    if (c.word) {
      EXPECT_EQ(h.Buf().SelectedText(), "bar");
      EXPECT_EQ(Pos(h.Buf().Cursor()), "0:7");
    } else {
      EXPECT_FALSE(h.Buf().Selection().has_value());
      EXPECT_EQ(h.Buf().Cursor().Col, c.secondX);
    }
  }
  // A third quick click selects the word again; a fourth after a pause
  // only places the cursor.
  Harness h("foo bar baz");
  for (int i = 0; i < 3; ++i) {
    h.Press(3, 0);
    h.Release(3, 0);
    h.clock.Advance(100ms);
  }
  EXPECT_EQ(h.Buf().SelectedText(), "foo");
  h.clock.Advance(1s);
  h.Press(3, 0);
  EXPECT_FALSE(h.Buf().Selection().has_value());
}

TEST(ViewMouseTest, DragExtendsTheSelectionUntilRelease) {
  Harness h("first line\nsecond line\nthird");
  Calls calls(*h.view);
  h.Press(2 + 2, 0);
  EXPECT_FALSE(h.Buf().Selection().has_value());  // anchored, empty
  EXPECT_TRUE(h.Drag(2 + 4, 1));
  EXPECT_TRUE(h.Drag(2 + 3, 1));
  EXPECT_EQ(h.Buf().SelectedText(), "rst line\nsec");
  EXPECT_FALSE(h.Release(2 + 3, 1));
  EXPECT_EQ(calls.log, "MMM");
  // Moving without a button changes nothing.
  EXPECT_FALSE(h.Mouse(2 + 1, 2, tty::ButtonNone, true));
  EXPECT_EQ(h.Buf().SelectedText(), "rst line\nsec");
  h.Draw();
  EXPECT_EQ(h.CellAt(2 + 2, 0).St, testing::St("editor.selection"));
  EXPECT_EQ(h.CellAt(2 + 10, 0).St, testing::St("editor.selection"));  // the line break

  // Motion with the button held never counts as another click: a press,
  // motion on the same cell and a quick second press make a double click,
  // not a triple one (which would be the same here) nor a lost selection.
  Harness d("foo bar");
  d.Press(3, 0);
  d.Drag(3, 0);
  d.Drag(3, 0);
  d.Release(3, 0);
  d.clock.Advance(100ms);
  d.Press(3, 0);
  EXPECT_EQ(d.Buf().SelectedText(), "foo");
  // A drag after the double click extends from the word's start.
  d.Drag(2 + 6, 0);
  EXPECT_EQ(d.Buf().SelectedText(), "foo ba");
}

TEST(ViewMouseTest, WheelAndOtherButtons) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\n";
  Harness h(text, {0, 0, 20, 11});
  Calls calls(*h.view);
  h.Buf().SetCursor({5, 2});
  EXPECT_TRUE(h.Mouse(3, 3, tty::WheelDown, false));
  EXPECT_EQ(h.view->Top(), 3);
  EXPECT_TRUE(h.Mouse(3, 3, tty::WheelUp, false));
  EXPECT_EQ(h.view->Top(), 0);
  EXPECT_EQ(Pos(h.Buf().Cursor()), "5:2");
  EXPECT_FALSE(h.Mouse(3, 3, tty::ButtonSecondary, false));
  EXPECT_FALSE(h.Mouse(3, 3, tty::ButtonPrimary | tty::ButtonMiddle, false));
  EXPECT_FALSE(h.Mouse(3, 3, tty::WheelLeft, false));
  EXPECT_EQ(calls.log, "");
}

}  // namespace
}  // namespace editor

namespace editor {
namespace {

// The view as the content of a window on a desktop, which routes events to
// it in absolute screen cells and only while they fall inside the window.
TEST(ViewInWindowTest, DesktopRoutesClicksAndALostReleaseStartsNoDrag) {
  tty::SimScreen screen(60, 20);
  Clipboard clipboard;
  auto desktop = ui::NewDesktop();
  desktop->SetBounds({0, 1, 60, 18});
  auto owned = NewView(testing::TextBuffer("alpha beta\ngamma delta\nepsilon"), clipboard);
  View* view = owned.get();
  ui::Window* win = desktop->Add(ui::NewWindow("t.txt", std::move(owned)));
  win->SetBounds({10, 3, 30, 8});  // interior from (11, 4)
  auto frame = [&] {
    screen.Clear();
    screen.HideCursor();
    ui::Painter p(screen);
    desktop->Draw(p, testing::Classic());
    screen.Show();
  };
  auto mouse = [&](int x, int y, std::uint8_t buttons, bool motion) {
    screen.Inject(tty::MouseEvent{x, y, buttons, tty::ModNone, motion});
    while (screen.Pending() > 0) {
      const auto ev = screen.PollEvent();
      desktop->HandleMouse(std::get<tty::MouseEvent>(*ev));
    }
  };
  frame();
  EXPECT_EQ(screen.Text(11, 4, 12), "1 alpha beta");
  EXPECT_TRUE(view->Focused());
  EXPECT_EQ(screen.CursorPos(), std::make_pair(13, 4));

  // Press on "gamma", drag to the end of "delta", then leave the window with
  // the button held and let go outside it: the view never hears the release.
  mouse(13 + 2, 5, tty::ButtonPrimary, false);
  mouse(13 + 11, 5, tty::ButtonPrimary, true);
  EXPECT_EQ(view->Buffer().SelectedText(), "mma delta");
  mouse(50, 15, tty::ButtonPrimary, true);
  mouse(50, 15, tty::ButtonNone, false);
  // A new press in the view is a new click, not the old drag going on.
  mouse(13 + 1, 4, tty::ButtonPrimary, false);
  EXPECT_FALSE(view->Buffer().Selection().has_value());
  EXPECT_EQ(Pos(view->Buffer().Cursor()), "0:1");
  frame();
  EXPECT_EQ(screen.CursorPos(), std::make_pair(14, 4));
}

}  // namespace
}  // namespace editor
