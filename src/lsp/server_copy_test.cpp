// How edits reach the server's copy of a document: each change replayed
// on a model of the text the server holds, which cuts lines where the
// protocol and a Python server do, gives the buffer's text byte for byte.
// Where the server's positions count lines: every position of a text maps
// between the buffer's lines and the server's as counted apart.

#include "lsp/server_copy.h"

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/utf8.h"
#include "lsp/convert.h"
#include "lsp/test_print.h"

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

// --- the server's lines ---

// Which characters end a line for the server where the buffer does not:
// for its copy of the text, all that Python's splitlines ends lines at; for
// the positions it speaks of, the lone CR alone, and every one of those is
// also one of the first.
TEST(ServerLinesTest, WhichCharactersEndTheServersLines) {
  struct row {
    const char* name;
    char32_t c;
    bool copy;
    bool positions;
  };
  const std::vector<row> rows = {
      {"CR", U'\r', true, true},        {"VT", U'\v', true, false},     {"FF", U'\f', true, false},
      {"FS", U'\x1c', true, false},     {"GS", U'\x1d', true, false},   {"RS", U'\x1e', true, false},
      {"NEL", U'\u0085', true, false},  {"LS", U'\u2028', true, false}, {"PS", U'\u2029', true, false},
      {"a letter", U'a', false, false}, {"a tab", U'\t', false, false}, {"NUL", U'\0', false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ForeignLineEnd(r.c), r.copy);
    EXPECT_EQ(ForeignPositionLineEnd(r.c), r.positions);
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_TRUE(!ForeignPositionLineEnd(c) || ForeignLineEnd(c)) << static_cast<unsigned>(c);
  }
}

// Where each position of a text lies in the buffer's lines and in the
// server's, worked out apart from the mapping: the buffer ends lines at
// LF and CR LF, the server's positions also at a lone CR.
struct bothLines {
  struct place {
    int bufferLine, bufferCol, bufferUnits;
    int serverLine, serverCol, serverUnits;
  };
  std::vector<place> places;  // every character's place and every line's end
  std::vector<std::string> serverText;
};

bothLines linesOf(const std::string& text) {
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(base::DecodeRune(text, pos));
  bothLines out;
  bothLines::place at{0, 0, 0, 0, 0, 0};
  std::string serverLine;
  const auto units = [](char32_t c) { return c > 0xFFFF ? 2 : 1; };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    out.places.push_back(at);
    const char32_t c = chars[i];
    const bool lineEnd = c == U'\n' || (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n');
    if (lineEnd) {
      if (c == U'\r') ++i;
      at = {at.bufferLine + 1, 0, 0, at.serverLine + 1, 0, 0};
      out.serverText.push_back(std::exchange(serverLine, ""));
      continue;
    }
    at.bufferCol++;
    at.bufferUnits += units(c);
    if (c == U'\r') {
      at.serverLine++;
      at.serverCol = at.serverUnits = 0;
      out.serverText.push_back(std::exchange(serverLine, ""));
      continue;
    }
    at.serverCol++;
    at.serverUnits += units(c);
    base::AppendUTF8(serverLine, c);
  }
  out.places.push_back(at);
  out.serverText.push_back(serverLine);
  return out;
}

// Every position of each text, every character that may end a line among
// them, maps from the buffer's lines to the server's and back as the
// independent count above has it; a text whose lines the server counts as
// the buffer does has no map.
TEST(ServerLinesTest, EveryPositionMapsBothWays) {
  const std::vector<std::string> texts = {
      "import os\ry = 3\nx = 1\nprint(x, os, y) +\nz = 2\nw = 3\n",
      "a\rb\rc\n\rd\r\r\ne\r",
      "\r",
      "x😀\ré\u4e2d\r😀y\nz\r\n",
      "CR LF only\r\nx\r\n",
      "a\v-b\n",
      "a\f-b\n",
      "a\x1c-b\n",
      "a\x1d-b\n",
      "a\x1e-b\n",
      "a\u0085-b\n",
      "a\u2028-b\n",
      "a\u2029-b\n",
      "\f\r\v\u2028\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(base::Quote(text));
    buffer::Buffer b = withText(text);
    ASSERT_EQ(b.Text(), text);
    const bothLines want = linesOf(text);
    const auto lines = ServerLines::Of(b);
    const bool shifted = want.places.back().serverLine != want.places.back().bufferLine;
    ASSERT_EQ(lines != nullptr, shifted);
    if (!lines) continue;
    for (const bothLines::place& p : want.places) {
      SCOPED_TRACE(::testing::Message() << "buffer " << p.bufferLine << ":" << p.bufferCol);
      const std::string line = b.Line(p.bufferLine);
      const ServerPlace s = lines->ToServer(p.bufferLine, p.bufferCol, line);
      EXPECT_EQ(s.Line, p.serverLine);
      EXPECT_EQ(s.Col, p.serverCol);
      EXPECT_EQ(s.Text, want.serverText[static_cast<std::size_t>(p.serverLine)]);
      EXPECT_EQ(lines->ToBuffer(Position{p.serverLine, p.serverUnits}), (Position{p.bufferLine, p.bufferUnits}));
    }
  }
}

// A long line that keeps room inside where it was edited lies in two runs:
// the characters the server ends lines at are found on either side of the
// room and next to it, as in a line of one run.
TEST(ServerLinesTest, ALineWithRoomInsideMapsAsALineOfOneRun) {
  std::string line(70000, 'x');
  for (const std::size_t at : {100, 39999, 40000, 40005, 69000}) line[at] = '\r';
  const std::string text = "top\n" + line + "\nend\n";
  buffer::Buffer b = withText(text);
  b.SetCursor({1, 40000});
  b.InsertRune(U'y');
  b.Backspace();
  ASSERT_EQ(b.Text(), text);
  ASSERT_FALSE(b.LineAt(1).Contiguous()) << "the edit left no room inside the line";
  const buffer::Buffer oneRun = withText(text);
  ASSERT_TRUE(oneRun.LineAt(1).Contiguous());
  EXPECT_TRUE(ServerCopy(b).ForeignLineEnds());
  const auto lines = ServerLines::Of(b);
  const auto want = ServerLines::Of(oneRun);
  ASSERT_TRUE(lines != nullptr && want != nullptr);
  for (const int col : {0, 100, 101, 39999, 40000, 40001, 40005, 40006, 69001, 70000}) {
    SCOPED_TRACE(col);
    const ServerPlace got = lines->ToServer(1, col, line), place = want->ToServer(1, col, line);
    EXPECT_EQ(got.Line, place.Line);
    EXPECT_EQ(got.Col, place.Col);
    EXPECT_EQ(got.Text, place.Text);
  }
  for (int serverLine = 0; serverLine < 9; ++serverLine) {
    EXPECT_EQ(lines->ToBuffer(Position{serverLine, 3}), want->ToBuffer(Position{serverLine, 3})) << serverLine;
  }
  // A form feed just past the room, in a text that has no other.
  std::string feed(70000, 'x');
  feed[40001] = '\f';
  buffer::Buffer fed = withText(feed);
  fed.SetCursor({0, 40000});
  fed.InsertRune(U'y');
  fed.Backspace();
  ASSERT_FALSE(fed.LineAt(0).Contiguous());
  EXPECT_TRUE(ServerCopy(fed).ForeignLineEnds());
}

// A column past the end of a server's line stays on it: before the CR that
// ends it, or past the end of the buffer's line after the last CR, where
// the line's text clamps it as any other; a line past the last goes on
// counting from the buffer's last.
TEST(ServerLinesTest, AColumnPastALinesEndStaysOnIt) {
  buffer::Buffer b = withText("ab\rcd\nef\n");
  const auto lines = ServerLines::Of(b);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->ToBuffer(Position{0, 1 << 30}), (Position{0, 2}));
  EXPECT_EQ(lines->ToBuffer(Range{{0, 1}, {1, 9}}), (Range{{0, 1}, {0, 12}}));
  EXPECT_EQ(UTF16ToRune(b.Line(0), lines->ToBuffer(Position{1, 9}).Character), 5);
  EXPECT_EQ(lines->ToBuffer(Position{1, INT_MAX}), (Position{0, INT_MAX}));
  EXPECT_EQ(lines->ToBuffer(Position{2, 1}), (Position{1, 1}));
  EXPECT_EQ(lines->ToBuffer(Position{9, 0}), (Position{8, 0}));
}

// The copy knows the server's lines while its text holds a lone CR, and
// only then, whichever way the text came to hold it or lose it.
TEST(ServerLinesTest, TheCopyFollowsTheServersLines) {
  buffer::Buffer b = withText("x = 1\f\ny = 2\n");
  ServerCopy copy(b);
  EXPECT_TRUE(copy.ForeignLineEnds());
  EXPECT_EQ(copy.Lines(), nullptr);
  b.SetCursor({1, 0});
  b.InsertRune(U'\r');  // the whole text goes: it held a form feed
  ASSERT_TRUE(copy.Follow(b).has_value());
  ASSERT_NE(copy.Lines(), nullptr);
  EXPECT_EQ(copy.Lines()->ToBuffer(Position{2, 0}), (Position{1, 1}));
  b.SelectAll();
  b.DeleteSelection();
  b.Insert("a = 1\n");
  ASSERT_TRUE(copy.Follow(b).has_value());
  EXPECT_FALSE(copy.ForeignLineEnds());
  EXPECT_EQ(copy.Lines(), nullptr);
  b.SetCursor({0, 1});
  b.InsertRune(U'\r');  // typed into a text without one: the edit itself goes
  const auto typed = copy.Follow(b);
  ASSERT_TRUE(typed.has_value());
  EXPECT_TRUE(typed->Range.has_value());
  ASSERT_NE(copy.Lines(), nullptr);
  EXPECT_EQ(copy.Lines()->ToBuffer(Position{1, 0}), (Position{0, 2}));
}

}  // namespace
}  // namespace lsp
