// The buffer as the highlight cache's line source: what changed since a
// revision, colours that match a whole rescan after every kind of edit, and
// work per keystroke that does not grow with the file.

#include "editor/buffer_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/test_util.h"
#include "syntax/registry.h"

namespace editor {
namespace {

using testing::Harness;

std::string numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line" + std::to_string(i) + "\n";
  return s;
}

TEST(BufferLinesTest, ChangedSinceNamesTheUnchangedHeadAndTail) {
  struct Case {
    const char* name;
    std::function<void(buffer::Buffer&)> edit;
    int first, tail;
  };
  // Ten lines line0..line9 (the final line break gives no eleventh).
  const std::vector<Case> cases = {
      {"typed character",
       [](buffer::Buffer& b) {
         b.SetCursor({5, 1});
         b.InsertRune(U'x');
       },
       5, 4},
      {"line break",
       [](buffer::Buffer& b) {
         b.SetCursor({5, 2});
         b.InsertNewlineAndIndent();
       },
       5, 4},
      {"joined lines",
       [](buffer::Buffer& b) {
         b.SetCursor({5, 0});
         b.Backspace();
       },
       4, 4},
      {"deleted line",
       [](buffer::Buffer& b) {
         b.SetCursor({9, 0});
         b.DeleteLine();
       },
       8, 0},
      {"two edits",
       [](buffer::Buffer& b) {
         b.SetCursor({2, 0});
         b.InsertRune(U'a');
         b.SetCursor({6, 0});
         b.InsertRune(U'b');
       },
       2, 3},
      {"paste of lines",
       [](buffer::Buffer& b) {
         b.SetCursor({0, 0});
         b.Insert("p\nq\nr");
       },
       0, 9},
      {"undone",
       [](buffer::Buffer& b) {
         b.SetCursor({3, 0});
         b.InsertRune(U'z');
         b.Undo();
       },
       3, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffer::Buffer b = testing::TextBuffer(numbered(10));
    const BufferLines src(b);
    const auto since = src.Revision();
    c.edit(b);
    const auto change = src.ChangedSince(since);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->First, c.first);
    EXPECT_EQ(change->Tail, c.tail);
    EXPECT_LE(change->First + change->Tail, src.LineCount());
  }

  buffer::Buffer b = testing::TextBuffer("a\nb");
  const BufferLines src(b);
  const auto change = src.ChangedSince(b.Revision());
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->First, 2);  // nothing changed
  EXPECT_EQ(change->Tail, 0);
  std::u32string line = U"stale";
  src.ReadLine(1, line, syntax::colourColumns);
  EXPECT_EQ(line, U"b");
  src.ReadLine(7, line, syntax::colourColumns);
  EXPECT_EQ(line, U"");
  // A revision too old to tell about: start over.
  const auto old = b.Revision();
  for (int i = 0; i < 5000; ++i) {
    b.SetCursor({0, 0});
    b.InsertRune(U'x');
  }
  EXPECT_FALSE(src.ChangedSince(old).has_value());
}

// After every edit the view's colours must be what colouring the whole
// text afresh gives: a wrong head or tail would leave stale colours.
TEST(BufferLinesTest, ColoursMatchAFullRescanAfterEveryEdit) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += i % 7 == 3 ? "s = '''doc\n" : (i % 7 == 5 ? "end'''\n" : "x = f(1)  # c\n");
  Harness h(text, {0, 0, 40, 16}, "t.py");
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Step> steps = {
      {"type",
       [&] {
         h.Buf().SetCursor({2, 0});
         h.Type("'''");
       }},
      {"close",
       [&] {
         h.Buf().SetCursor({8, 0});
         h.Type("'''");
       }},
      {"enter", [&] { h.Key(tty::Key::Enter); }},
      {"delete line",
       [&] {
         h.view->GoToLine(4);
         h.Key(tty::Key::CtrlY);
       }},
      {"paste",
       [&] {
         h.clipboard.SetText("a = '''\nb\n");
         h.view->Paste();
       }},
      {"paste opening a string on its last line",
       [&] {
         h.Buf().SetCursor({10, 0});
         h.clipboard.SetText("q\nr = '''x");
         h.view->Paste();
       }},
      {"paste closing it",
       [&] {
         h.Buf().SetCursor({12, 0});
         h.clipboard.SetText("z\n'''");
         h.view->Paste();
       }},
      {"undo", [&] { h.view->Undo(); }},
      {"undo again", [&] { h.view->Undo(); }},
      {"redo", [&] { h.view->Redo(); }},
      {"scroll down", [&] { h.view->GoToLine(35); }},
      {"edit above view",
       [&] {
         h.Buf().SetCursor({0, 0});
         h.Buf().InsertRune(U'"');
         h.view->GoToLine(35);
       }},
      {"back to top",
       [&] {
         h.view->GoToLine(1);
         h.Key(tty::Key::Delete);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    h.Draw();
    const auto want = syntax::Highlight("python", h.Buf().Text());
    const int top = h.view->Top();
    for (int i = top; i < top + h.view->VisibleLines() && i < h.Buf().LineCount(); ++i) {
      ASSERT_EQ(h.view->HighlightCache().Line(i), want[static_cast<std::size_t>(i)]) << "line " << i;
    }
  }
}

// Per keystroke, the cache scans a bounded number of lines, the same for a
// short file and a long one.
TEST(BufferLinesTest, AKeystrokeScansAsMuchForALongFileAsForAShortOne) {
  auto scansPerKey = [](int lineCount) {
    Harness h(numbered(lineCount), {0, 0, 80, 25}, "long.py");
    h.view->GoToLine(lineCount / 2);
    h.Draw();
    const auto before = h.view->HighlightCache().ScannedLines();
    for (int i = 0; i < 10; ++i) {
      h.Rune(U'x');
      h.Draw();
    }
    return h.view->HighlightCache().ScannedLines() - before;
  };
  const auto small = scansPerKey(200), large = scansPerKey(20000);
  EXPECT_EQ(small, large);
  EXPECT_LE(large, 10u * 2 * 24);
}

}  // namespace
}  // namespace editor
