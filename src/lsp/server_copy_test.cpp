// How edits reach the server's copy of a document: each change replayed
// on a model of the text the server holds, which cuts lines where the
// protocol and a Python server do, gives the buffer's text byte for byte.

#include "lsp/server_copy.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/utf8.h"
#include "lsp/convert.h"

namespace lsp {
namespace {

// Where the server ends a line: CR LF, CR and LF as the protocol has it,
// and what Python's splitlines adds (pylsp cuts its copy so).
const std::vector<std::string> serverLineEnds = {"\r\n", "\r",     "\n",     "\v",     "\f",     "\x1c",
                                                 "\x1d", "\x1e", "\u0085", "\u2028", "\u2029"};

// The length of the line end at text[at] as the server reads it; 0 when
// none begins there.
std::size_t lineEndAt(const std::string& text, std::size_t at) {
  for (const std::string& end : serverLineEnds) {
    if (text.compare(at, end.size(), end) == 0) return end.size();
  }
  return 0;
}

// The offset of a protocol position in the server's text, as the protocol
// clamps it: a line past the last is the text's end, a column past a line
// its end.
std::size_t offsetOf(const std::string& text, const Position& p) {
  std::size_t start = 0;
  for (int line = 0; line < p.Line; ++line) {
    while (start < text.size() && lineEndAt(text, start) == 0) ++start;
    if (start == text.size()) return text.size();
    start += lineEndAt(text, start);
  }
  std::size_t end = start;
  while (end < text.size() && lineEndAt(text, end) == 0) ++end;
  const std::string line = text.substr(start, end - start);
  const int col = UTF16ToRune(line, p.Character);
  std::size_t pos = 0;
  for (int i = 0; i < col && pos < line.size(); ++i) (void)base::DecodeRune(line, pos);
  return start + pos;
}

std::string applied(std::string text, const ContentChange& c) {
  if (!c.Range) return c.Text;
  const std::size_t from = offsetOf(text, c.Range->Start);
  const std::size_t to = offsetOf(text, c.Range->End);
  return text.substr(0, from) + c.Text + text.substr(to);
}

buffer::Buffer withText(const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetText(text);
  return b;
}

TEST(ChangeSinceTest, TheServerEndsWithTheBuffersText) {
  struct row {
    const char* name;
    const char* text;
    std::function<void(buffer::Buffer&)> edit;
  };
  const std::vector<row> rows = {
      {"a character mid-line", "ab\ncd\n", [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.InsertRune(U'x'); }},
      {"a line break at the end, final newline", "ab\ncd\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("\n"); }},
      {"a line break at the end, no final newline", "ab\ncd",
       [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("\n"); }},
      {"typing on the last line, no final newline", "ab\ncd", [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("x"); }},
      {"deleting the last line, no final newline", "ab\ncd\nef", [](buffer::Buffer& b) { b.SetCursor({2, 0}); b.DeleteLine(); }},
      {"deleting the last line, final newline", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({2, 0}); b.DeleteLine(); }},
      {"joining two lines", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.Backspace(); }},
      {"joining into the last line", "ab\ncd", [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.Backspace(); }},
      {"a pasted block", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Insert("X\nY\nZ"); }},
      {"a paste undone", "ab\ncd\nef\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Insert("X\nY\nZ"); b.Undo(); }},
      {"edits far apart", "a\nb\nc\nd\ne\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.Insert("1"); b.SetCursor({4, 1}); b.Insert("2\n3"); }},
      {"CR LF lines", "ab\r\ncd\r\nef", [](buffer::Buffer& b) { b.SetCursor({2, 2}); b.Insert("\nx"); }},
      {"a wide character before the change", "a😀b\ncd",
       [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.DeleteLine(); }},
      {"the whole text replaced", "ab\ncd\n", [](buffer::Buffer& b) { b.SetText("x\ny\nz"); }},
      {"a one-line file emptied", "abc", [](buffer::Buffer& b) { b.SelectAll(); b.DeleteSelection(); }},
      {"the starts of lines in a mixed file changed", "a\r\n\tb\n\tc\r\nd",
       [](buffer::Buffer& b) {
         b.ChangeLineStarts(1, 3, [](const buffer::LineView&) { return buffer::LineStart{1, "  "}; });
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    buffer::Buffer b = withText(r.text);
    const std::string before = b.Text();
    const std::uint64_t since = b.Revision();
    r.edit(b);
    const auto change = ChangeSince(b, since);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(applied(before, *change), b.Text());
  }
}

TEST(ChangeSinceTest, NothingChangedGivesNothing) {
  buffer::Buffer b = withText("ab\n");
  b.SetCursor({0, 2});
  EXPECT_FALSE(ChangeSince(b, b.Revision()).has_value());
}

// One edit since the last announcement goes as itself, however long its
// line; a line with a character beyond U+FFFF, whose columns are not UTF-16
// units, goes whole; several edits go as the lines they changed.
TEST(ChangeSinceTest, OneEditSendsItselfOnly) {
  struct row {
    const char* name;
    std::string text;
    std::function<void(buffer::Buffer&)> edit;
    std::optional<Range> range;
    std::string sent;
    std::function<void(buffer::Buffer&)> before = nullptr;  // announced already
  };
  const std::string longLine(200000, 'v');
  const std::vector<row> rows = {
      {"a typed character", "first\nsecond\nthird\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 6}); b.InsertRune(U'!'); }, Range{{1, 6}, {1, 6}}, "!"},
      {"a typed character in a long line", "x = [" + longLine + "]\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 4}); b.InsertRune(U'q'); }, Range{{0, 4}, {0, 4}}, "q"},
      {"a backspace", "ab\ncd\n", [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Backspace(); },
       Range{{1, 0}, {1, 1}}, ""},
      {"a line break in a CR LF file", "ab\r\ncd\r\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.Insert("\n"); }, Range{{0, 1}, {0, 1}}, "\r\n"},
      {"after a wide character of two bytes", "\u00e9\u4e2d\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 2}); b.InsertRune(U'x'); }, Range{{0, 2}, {0, 2}}, "x"},
      {"an undone paste", "ab\ncd\n", [](buffer::Buffer& b) { b.Undo(); }, Range{{0, 1}, {1, 1}}, "",
       [](buffer::Buffer& b) {
         b.SetCursor({0, 1});
         b.Insert("X\nY");
       }},
      {"a line with a character beyond U+FFFF", "a\U0001F600b\ncd\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 3}); b.InsertRune(U'x'); }, Range{{0, 0}, {1, 0}},
       "a\U0001F600bx\n"},
      {"two edits", "ab\ncd\nef\n",
       [](buffer::Buffer& b) {
         b.SetCursor({0, 1});
         b.InsertRune(U'1');
         b.SetCursor({1, 1});
         b.InsertRune(U'2');
       },
       Range{{0, 0}, {2, 0}}, "a1b\nc2d\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    buffer::Buffer b = withText(r.text);
    if (r.before) r.before(b);
    const std::uint64_t since = b.Revision();
    r.edit(b);
    const auto change = ChangeSince(b, since);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->Range, r.range);
    EXPECT_EQ(change->Text, r.sent);
  }
}

// Random edits of files with CR LF, LF and mixed line endings, now and
// then holding a character the server ends lines at and the buffer does
// not, a few edits at a time between two announcements: the change
// replayed on the text the server held gives the buffer's text byte for
// byte.
TEST(ServerCopyTest, RandomEditsKeepTheServersText) {
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> pieces = {"a", "bc", " ", "é", "😀", "\n", "x\ny", "\n\n"};
  const std::vector<std::string> foreign = {"\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\u0085", "\u2028",
                                            "\u2029", "a\rb", "\f\n"};
  const auto piece = [&] {
    const auto& from = pick(6) == 0 ? foreign : pieces;
    return from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
  };
  int sentWhole = 0, sentRanges = 0;
  for (int sequence = 0; sequence < 3000; ++sequence) {
    std::string text;
    const int lines = 1 + pick(6);
    const int style = pick(3);  // all CR LF, all LF, mixed
    for (int i = 0; i < lines; ++i) {
      text += std::string(static_cast<std::size_t>(pick(4)), static_cast<char>('a' + i % 26));
      if (pick(12) == 0) text += piece();
      const bool crlf = style == 0 || (style == 2 && pick(2) == 0);
      if (i + 1 < lines || pick(2) == 0) text += crlf ? "\r\n" : "\n";
    }
    buffer::Buffer b = withText(text);
    std::string held = b.Text();
    ServerCopy copy(b);
    for (int step = 0; step < 6; ++step) {
      const int edits = 1 + pick(3);
      for (int e = 0; e < edits; ++e) {
        const int line = pick(b.LineCount());
        b.SetCursor({line, pick(b.LineLen(line) + 1)});
        switch (pick(6)) {
          case 0: b.Insert(piece()); break;
          case 1: b.Backspace(); break;
          case 2: b.Delete(); break;
          case 3: b.DeleteLine(); break;
          case 4: (void)b.Undo(); break;
          default: (void)b.Redo(); break;
        }
      }
      const auto change = copy.Follow(b);
      if (change) {
        held = applied(held, *change);
        ++(change->Range ? sentRanges : sentWhole);
      }
      ASSERT_EQ(held, b.Text()) << "sequence " << sequence << " step " << step << " from " << base::Quote(text);
      EXPECT_EQ(copy.Revision(), b.Revision());
    }
  }
  // Both ways were taken, the ranges most often.
  EXPECT_GT(sentWhole, 0);
  EXPECT_GT(sentRanges, sentWhole);
}

// A document holding a foreign line end goes whole on every change, and
// once the last one is gone its changes go as ranges again.
TEST(ServerCopyTest, AForeignLineEndSendsTheWholeText) {
  struct row {
    const char* name;
    std::string text;
    bool foreign;
  };
  const std::vector<row> rows = {
      {"plain LF", "import os\nx = 1\n", false},
      {"CR LF", "import os\r\nx = 1\r\n", false},
      {"a form feed", "import os\x0c\nx = 1\n", true},
      {"a lone CR", "a\rb\nx = 1\n", true},
      {"a CR before CR LF", "a\r\r\nx = 1\n", true},
      {"NEL", "a\u0085\nx = 1\n", true},
      {"a line separator", "a\u2028b\nx = 1\n", true},
      {"a paragraph separator", "\u4e2d\u2029\nx = 1\n", true},
      {"a record separator", "a\x1e\nx = 1\n", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    buffer::Buffer b = withText(r.text);
    ServerCopy copy(b);
    EXPECT_EQ(copy.ForeignLineEnds(), r.foreign);
    b.SetCursor({1, 5});
    b.InsertRune(U'2');
    const auto change = copy.Follow(b);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->Range.has_value(), !r.foreign);
    if (!r.foreign) continue;
    EXPECT_EQ(change->Text, b.Text());
    // Deleting the first line takes the foreign character with it; the
    // whole text sent for that shows that none is left.
    b.SetCursor({0, 0});
    b.DeleteLine();
    ASSERT_TRUE(copy.Follow(b).has_value());
    EXPECT_FALSE(copy.ForeignLineEnds());
    b.SetCursor({0, 0});
    b.InsertRune(U'y');
    const auto next = copy.Follow(b);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Range, (Range{{0, 0}, {0, 0}}));
  }
  // A foreign character typed goes as the edit that brings it; the next
  // change goes whole.
  buffer::Buffer b = withText("x = 1\n");
  ServerCopy copy(b);
  b.SetCursor({0, 5});
  b.InsertRune(U'\f');
  const auto typed = copy.Follow(b);
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->Range, (Range{{0, 5}, {0, 5}}));
  EXPECT_TRUE(copy.ForeignLineEnds());
  b.InsertRune(U'2');
  EXPECT_FALSE(copy.Follow(b)->Range.has_value());
  EXPECT_FALSE(copy.Follow(b).has_value());  // nothing changed since
}

}  // namespace
}  // namespace lsp
