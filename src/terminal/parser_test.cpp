/*
 * Feeds byte streams to a Parser and compares the screen text, cursor, title, answers and modes
 * with expected values. The table in cases() serves twice: fed whole, and through
 * expectSplitsAgree, which cuts the input into writes and demands the result of the uncut run.
 * Recorded program output goes through the same helper. Random pieces mixed with resizes have no
 * expected text, so expectWhole checks only that the grid stays consistent. Params is also driven
 * directly to reach its limits.
 */
#include "terminal/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/text.h"
#include "terminal/test_snapshot.h"

namespace terminal {
namespace {

using testing::Everything;
using testing::Feed;
using testing::Repeat;
using testing::ScreenText;

// One stream and the screen it must leave. row and col count from 0, unlike the positions in the
// sequences: CSI 3;4 H followed by x ends at row 2, column 4, one past the x. The input is a
// std::string so that it can hold a NUL byte.
struct Case {
  const char* name;
  std::string input;
  std::string screen;  // rows joined by "|", trailing blanks dropped
  int row;
  int col;
  int width = 20;
};

// Built on the first call and shared by two tests. Literals such as "\x1b" "7" are split because a
// hex escape takes in every hex digit after it. In the deferred wrap row, twenty x fill row 0 and
// leave the wrap pending, so the u lands on row 1 and the cursor ends at 1, 1.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"text", "hello", "hello", 0, 5},
      {"cup", "\x1b[3;4Hx", "||   x", 2, 4},
      {"cup home", "ab\x1b[Hc", "cb", 0, 1},
      {"cup zero", "ab\x1b[0;0Hc", "cb", 0, 1},
      {"cud stops at the last row", "\x1b[999B", "", 4, 0},
      {"cuu ignores the region", "\x1b[2;4r\x1b[5;1H\x1b[9Ax", "x", 0, 1},
      {"cuf cub", "\x1b[5Cx\x1b[3Dy", "   y x", 0, 4},
      {"cnl cpl", "\x1b[3;5H\x1b[Ea\x1b[2Fb", "|b||a", 1, 1},
      {"cha vpa", "\x1b[7Ga\x1b[3db", "      a||       b", 2, 8},
      {"deferred wrap", Repeat("x", 20) + "u", Repeat("x", 20) + "|u", 1, 1},
      {"cr cancels the wrap", Repeat("x", 20) + "\ry", "y" + Repeat("x", 19), 0, 1},
      {"move cancels the wrap", Repeat("x", 20) + "\x1b[1;1Hy", "y" + Repeat("x", 19), 0, 1},
      {"lf keeps the column", "ab\ncd", "ab|  cd", 1, 4},
      {"vt ff are lf", "a\vb\fc", "a| b|  c", 2, 3},
      {"bs stops at 0", "ab\b\b\bc", "cb", 0, 1},
      {"tab", "a\tb", "a       b", 0, 9},
      {"tab stops at the last column", "\x1b[18G\tx\tz", "                   z", 0, 19},
      {"ed 2 keeps the cursor", "abc\x1b[2J", "", 0, 3},
      {"ed 0", "abc|def\x1b[1;2H\x1b[J", "a", 0, 1},
      {"ed 1", "abcdef\x1b[1;3H\x1b[1J", "   def", 0, 2},
      {"el 1 and 2", "abcdef\x1b[1;3H\x1b[1K\nxyz\x1b[2K", "   def", 1, 5},
      {"ich dch", "abcdef\x1b[1;2H\x1b[2@\x1b[1;6H\x1b[P", "a  bcef", 0, 5},
      {"ech", "abcdef\x1b[1;2H\x1b[3X", "a   ef", 0, 1},
      {"il", "a\r\nb\r\nc\x1b[2;1H\x1b[L", "a||b|c", 1, 0},
      {"scroll region", "\x1b[2;3r1\r\n2\r\n3\r\n4", "1|3|4", 2, 1},
      {"refused region changes nothing", "ab\x1b[5;5rc", "abc", 0, 3},
      {"esc 7 8", "ab\x1b" "7\x1b[3;3Hx\x1b" "8y", "aby||  x", 0, 3},
      {"csi s u", "ab\x1b[s\x1b[3;3Hx\x1b[uy", "aby||  x", 0, 3},
      {"ind nel ri", "a\x1b" "Db\x1b" "Ec\x1bMd", "a| d|c", 1, 2},
      {"esc ( b leaves no trace", "a\x1b(Bb", "ab", 0, 2},
      {"esc ( esc drops the second esc", "a\x1b(\x1b" "b", "ab", 0, 2},
      {"esc ) drops one byte", "a\x1b)0b", "ab", 0, 2},
      {"nul so si", std::string("a\0\x0e\x0f" "b", 5), "ab", 0, 2},
      {"del", "a\x7f" "b", "ab", 0, 2},
      {"csi with a private marker is ignored", "a\x1b[>1Cb", "ab", 0, 2},
      {"csi with an intermediate is ignored", "ab\x1b[2 @c\x1b[1;1$rd", "abcd", 0, 4},
      {"cr inside a sequence acts", "ab\x1b[\rCx", "ax", 0, 2},
      {"esc inside a sequence abandons it", "\x1b[3\x1b[2Cx", "  x", 0, 3},
      {"huge counts saturate", "\x1b[" + Repeat("9", 40) + "Cx", "                   x", 0, 19},
      {"huge positions saturate", "\x1b[" + Repeat("9", 40) + ";" + Repeat("7", 45) + "Hx",
       "||||                   x", 4, 19},
      // UTF-8
      {"utf8", "h\xc3\xa9!", "h\xc3\xa9!", 0, 3},
      {"stray byte shows at once", "\xe9" "abc", "\xef\xbf\xbd" "abc", 0, 4},
      {"lone continuation bytes", "\x80\x80\x80\x80", Repeat("\xef\xbf\xbd", 4), 0, 4},
      {"overlong", "\xc0\xaf" "x", Repeat("\xef\xbf\xbd", 2) + "x", 0, 3},
      {"surrogate", "\xed\xa0\x80", Repeat("\xef\xbf\xbd", 3), 0, 3},
      {"past U+10FFFF", "\xf4\x90\x80\x80", Repeat("\xef\xbf\xbd", 4), 0, 4},
      {"control inside a character acts", "ab\xe4\xb8\r", "ab\xef\xbf\xbd", 0, 0},
      {"esc inside a character", "\xe4\x1b[1Cx", "\xef\xbf\xbd x", 0, 3},
      {"encoded U+FFFD", "\xef\xbf\xbd", "\xef\xbf\xbd", 0, 1},
      {"c1 in utf8 is dropped", "a\xc2\x9b" "b\xc2\x85", "ab", 0, 2},
      {"raw c1 byte", "a\x9b" "b", "a\xef\xbf\xbd" "b", 0, 3},
      {"wide", "\xe4\xb8\xad" "x", "\xe4\xb8\xad" "x", 0, 3},
      {"wide wraps whole", "abcd\xe4\xb8\xad", "abcd|\xe4\xb8\xad", 1, 2, 5},
      {"wide fills the last two cells", "abc\xe4\xb8\xad" "d", "abc\xe4\xb8\xad|d", 1, 1, 5},
      {"overwriting the second half blanks the first", "\xe4\xb8\xad\x1b[2Gx", " x", 0, 2},
      {"overwriting the first half blanks the second", "\xe4\xb8\xad\x1b[1Gx", "x", 0, 1},
      {"combining mark joins the cell before", "e\xcc\x81x", "e\xcc\x81x", 0, 2},
      {"combining mark on a wide character", "\xe4\xb8\xad\xcc\x81", "\xe4\xb8\xad\xcc\x81", 0, 2},
      {"combining mark with a wrap pending", "abcde\xcc\x81", "abcde\xcc\x81", 0, 4, 5},
      {"combining mark at column 0 is dropped", "\xcc\x81x", "x", 0, 1},
      {"a spacing vowel sign takes a cell", "\u0915\u093E\u092Ex\x1b[2Dy", "\u0915\u093Eyx", 0, 3},
      {"decomposed hangul joins its consonant's cells", "\u1112\u1161\u11AB\u1100\u116E\u11A8x",
       "\u1112\u1161\u11AB\u1100\u116E\u11A8x", 0, 5},
      // Line drawing and the sequences curses relies on
      {"dec graphics", "\x1b(0lqk\x1b(Bq", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q", 0, 4},
      {"reset leaves dec graphics", "\x1b(0\x1b" "cq", "q", 0, 1},
      {"rep", "ab\x1b[3b", "abbbb", 0, 5},
      {"rep of a wide character", "\xe4\xb8\xad\x1b[2b", Repeat("\xe4\xb8\xad", 3), 0, 6},
      {"rep without a character", "\x1b[3bx", "x", 0, 1},
      {"rep wraps like the characters it repeats", "ab\x1b[5b", "abbbb|bb", 1, 2, 5},
      {"cbt", "\x1b[15G\x1b[Zx", "        x", 0, 9},
      {"cbt stops at 0", "ab\x1b[5Zx", "xb", 0, 1},
      {"hts and tbc 3", "\x1b[3g\x1b[5G\x1bH\r\tx\ty", "    x" + std::string(14, ' ') + "y", 0, 19},
      {"tbc 0", "\x1b[9G\x1b[g\r\tx", std::string(16, ' ') + "x", 0, 17},
      {"insert mode", "abc\r\x1b[4hX\x1b[4lY", "XYbc", 0, 2},
      {"insert mode with a wide character", "abc\r\x1b[4h\xe4\xb8\xad\x1b[4l", "\xe4\xb8\xad" "abc", 0, 2},
      {"ich inside a wide character blanks it whole", "a\xe4\xb8\xad" "b\x1b[3G\x1b[@", "a   b", 0, 2},
      // Capabilities of the xterm-256color entry that change nothing here.
      {"sgr0 ends line drawing", "\x1b(0\x1b[1mq\x1b(B\x1b[mq", "\xe2\x94\x80q", 0, 2},
      {"is2", "ab\x1b[4h\x1b[!p\x1b[?3;4l\x1b[4l\x1b>\rc", "cb", 0, 1},
      {"smcup rmcup", "ab\x1b[?1049h\x1b[22;0;0tx\x1b[?1049l\x1b[23;0;0tc", "abc", 0, 3},
      {"cnorm cvvis civis", "a\x1b[?12l\x1b[?25h\x1b[?12;25h\x1b[?25lb", "ab", 0, 2},
      {"smkx rmkx smm", "a\x1b[?1h\x1b=\x1b[?1l\x1b>\x1b[?1034hb", "ab", 0, 2},
      {"mc0 mc4 mc5 meml memu", "a\x1b[i\x1b[4i\x1b[5i\x1bl\x1bmb", "ab", 0, 2},
      {"initc oc", "a\x1b]4;1;rgb:FF/00/00\x1b\\\x1b]104\x07" "b", "ab", 0, 2},
      {"Ss Se Cs Cr Ms", "a\x1b[3 q\x1b[2 q\x1b]12;red\x07\x1b]112\x07\x1b]52;c;eA==\x07" "b", "ab", 0, 2},
      {"XM", "a\x1b[?1006;1000h\x1b[?1006;1000lb", "ab", 0, 2},
      // Strings
      {"osc is not text", "a\x1b]2;title\x07" "b", "ab", 0, 2},
      {"osc ended by st", "a\x1b]0;t\x1b\\b", "ab", 0, 2},
      {"dcs is not text", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab", 0, 2},
      {"osc abandoned by another escape", "a\x1b]2;t\x1b[2Cb", "a  b", 0, 4},
      {"overlong osc is dropped to its end", "a\x1b]2;" + Repeat("x", 5000) + "\x07" "b", "ab", 0, 2},
      {"overlong osc ended by st", "\x1b]8;;" + Repeat("y", 6000) + "\x1b\\ok", "ok", 0, 2},
      // Modes
      {"1049 brings the primary screen back", "ab\x1b[?1049hxyz\x1b[2;2Hq\x1b[?1049l!", "ab!", 0, 3},
      {"47 shows a blank screen", "ab\x1b[?47hx", "x", 0, 1},
      {"autowrap off", "\x1b[?7l" + Repeat("x", 25) + "yz", Repeat("x", 19) + "z", 0, 19},
  };
  return all;
}

TEST(Parser, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(fmt::format("{}: {}", c.name, base::Quote(c.input)));
    // Five rows is part of the table: CSI 999 B expects to stop at row 4.
    Parser p = Feed(c.input, c.width, 5);
    EXPECT_EQ(ScreenText(p.Screen()), c.screen);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(p.Screen().Cursor(), (Cursor{c.row, c.col}));
  }
}

// Every stream behaves the same however it is cut into writes.
void expectSplitsAgree(std::string_view input, int width, int height, std::size_t step = 1) {
  const std::string whole = Everything(Feed(input, width, height));
  // k runs from 1 to size - 1, so neither piece is empty. A step above 1 thins out the cuts for
  // long input.
  for (std::size_t k = 1; k < input.size(); k += step) {
    Parser p(Screen(width, height));
    p.Write(input.substr(0, k));
    p.Write(input.substr(k));
    ASSERT_EQ(Everything(p), whole) << "split at " << k << " of " << base::Quote(input);
  }
  // One byte per write also breaks a sequence in several places at once, which two pieces cannot
  // do: a three-byte character arrives in three writes.
  Parser bytes(Screen(width, height));
  for (char c : input) bytes.Write(std::string_view(&c, 1));
  ASSERT_EQ(Everything(bytes), whole) << "byte by byte: " << base::Quote(input);
}

TEST(Parser, SplitAtEveryByteBehavesLikeWhole) {
  for (const Case& c : cases()) {
    // Cutting at every byte costs the square of the length: 5000 bytes would mean some 25 million
    // bytes parsed for one case.
    if (c.input.size() > 400) continue;  // the long strings have their own case below
    expectSplitsAgree(c.input, c.width, 5);
  }
  // Cuts here fall inside colon sub-parameters, a three-byte character and a title ended by ESC
  // and a backslash, so each of these must resume from what the parser kept.
  expectSplitsAgree("\x1b[1;38:2::255:0:0;48;5;196m\xe4\xb8\xad\x1b[4:3mx\x1b]2;T\xc3\xa9\x1b\\", 20, 5);
  // With "2;" the string is 4102 bytes, past maxOSC of 4096, so the overflow has to be remembered
  // from one write to the next.
  expectSplitsAgree("\x1b]2;" + Repeat("x", 4100) + "\x07ok", 20, 5);
}

// Each recording is a test of its own, so that ctest runs them side by side.
class RecordedProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedProgram, SplitAnywhere) {
  // The step used below is 1 + size / 60, so a recording gets at most 60 two-piece cuts: 6000
  // bytes give a step of 101 and cuts at 1, 102, 203 and so on.
  const auto bytes = base::ReadFile(std::string(ZAVRO_TESTDATA) + "/" + GetParam() + ".bin");
  // Must stop the test here on failure, since the call below dereferences bytes.
  ASSERT_TRUE(bytes) << GetParam();
  // Every byte for the small ones, a spread of places for the large.
  expectSplitsAgree(*bytes, 80, 24, 1 + bytes->size() / 60);
}

// Each value is both the stem of a .bin file and the suffix of a test name, so a new one needs a
// recording and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Parser, RecordedProgram,
                         ::testing::Values("shell", "ls_color", "git_log_graph", "less", "man", "vim", "top",
                                           "python_traceback", "python_repl", "progress"),
                         [](const auto& info) { return std::string(info.param); });

// The queries a program may wait on get their answer, whole and however the
// query is cut; no other query gets one.
TEST(Parser, AnswersQueries) {
  struct Query {
    const char* name;
    std::string input;
    std::string answer;
  };
  // An empty answer means the parser must stay silent. The last row shows four ways to miss the
  // status query: no parameter, 15 instead of 5 or 6, two parameters, and a space as intermediate.
  // With a wrap pending after twenty x, the column reported is 20, not 21.
  const std::vector<Query> queries = {
      {"primary attributes", "\x1b[c", "\x1b[?1;2c"},
      {"primary attributes with 0", "\x1b[0c", "\x1b[?1;2c"},
      {"secondary attributes", "\x1b[>c", "\x1b[>0;0;0c"},
      {"secondary attributes with 0", "\x1b[>0c", "\x1b[>0;0;0c"},
      {"device status", "\x1b[5n", "\x1b[0n"},
      {"cursor position at home", "\x1b[6n", "\x1b[1;1R"},
      {"cursor position", "ab\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"cursor position while a wrap is pending", Repeat("x", 20) + "\x1b[6n", "\x1b[1;20R"},
      {"the cursor as it was at the query", "\x1b[2;2H\x1b[6n\x1b[4;4H\x1b[6n", "\x1b[2;2R\x1b[4;4R"},
      {"between text", "a\x1b[5nb\x1b[c", "\x1b[0n\x1b[?1;2c"},
      {"window title report", "\x1b[21t", ""},
      {"icon title report", "\x1b[20t", ""},
      {"dec cursor position", "\x1b[?6n", ""},
      {"dec request status string", "\x1bP$qm\x1b\\", ""},
      {"osc colour query", "\x1b]10;?\x07\x1b]11;?\x1b\\", ""},
      {"enquiry", "\x05", ""},
      {"other attributes", "\x1b[1c\x1b[>1c\x1b[=c\x1b[0;1c", ""},
      {"other status", "\x1b[n\x1b[15n\x1b[5;6n\x1b[ 6n", ""},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(fmt::format("{}: {}", q.name, base::Quote(q.input)));
    for (std::size_t k = 0; k <= q.input.size(); ++k) {
      Parser p(Screen(20, 5));
      p.Write(q.input.substr(0, k));
      std::string got = p.TakeAnswers();
      p.Write(q.input.substr(k));
      got += p.TakeAnswers();
      ASSERT_EQ(got, q.answer) << "split at " << k;
      EXPECT_EQ(p.TakeAnswers(), "") << "taken once";
    }
    Parser bytes(Screen(20, 5));
    std::string got;
    for (char c : q.input) {
      bytes.Write(std::string_view(&c, 1));
      got += bytes.TakeAnswers();
    }
    EXPECT_EQ(got, q.answer) << "byte by byte";
    // A second check, independent of the table: each byte of an answer must come from this small
    // set, so an expected text with other characters would fail as well.
    for (char c : got) EXPECT_NE(std::string_view("\x1b[?>0123456789;cnR").find(c), std::string_view::npos);
  }
  // A query leaves the screen as it was.
  Parser p = Feed("a\x1b[6nb\x1b[cc");
  EXPECT_EQ(ScreenText(p.Screen()), "abc");
}

// Saving the cursor saves the character set with it, and restoring brings
// it back, whichever way the program saves.
TEST(Parser, SavingTheCursorKeepsTheCharacterSet) {
  struct Case {
    const char* name;
    std::string input;
    std::string screen;
  };
  const std::string line = "\xe2\x94\x80";  // what "q" draws in the line-drawing set
  // What q draws tells which set is active. In the row about what is drawn between, a plain q goes
  // to column 2, then ESC 8 returns to column 0 with line drawing, giving the line, a space and q.
  // Restoring twice shows that the first restore does not use up the saved state.
  const std::vector<Case> cases = {
      {"esc 7 8 bring back line drawing", "\x1b(0\x1b" "7\x1b(B\x1b" "8q", line},
      {"esc 7 8 bring back ascii", "\x1b" "7\x1b(0\x1b" "8q", "q"},
      {"csi s u", "\x1b(0\x1b[s\x1b(B\x1b[uq", line},
      {"mode 1048", "\x1b(0\x1b[?1048h\x1b(B\x1b[?1048lq", line},
      {"mode 1049", "\x1b(0\x1b[?1049h\x1b(Bq\x1b[?1049lq", line},
      {"mode 1049 from ascii", "\x1b[?1049h\x1b(0q\x1b[?1049lq", "q"},
      {"what is drawn between keeps its own set", "\x1b(0\x1b" "7\x1b(B\x1b[1;3Hq\x1b" "8q", line + " q"},
      {"restoring twice", "\x1b(0\x1b" "7\x1b(B\x1b" "8\x1b(B\x1b" "8q", line},
      {"a full reset forgets the saved set", "\x1b(0\x1b" "7\x1b" "c\x1b" "8q", "q"},
      {"restoring without saving gives ascii", "\x1b(0\x1b" "8q", "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.name, base::Quote(c.input)));
    EXPECT_EQ(ScreenText(Feed(c.input).Screen()), c.screen);
    expectSplitsAgree(c.input, 20, 5);
  }
}

TEST(Parser, Title) {
  struct T {
    std::string input;
    std::string title;
  };
  // Only strings starting with 0; or 2; set a title, and ESC _ and ESC P open them just as ESC ]
  // does. In the row with CSI 31 m the ESC is not followed by a backslash, which abandons the
  // string. The row with a tab loses 0x09, 0x01, 0x7F, the encoded U+009B and the raw byte 0xFF.
  // 5002 bytes exceed maxOSC, so that title is dropped, not cut.
  const std::vector<T> table = {
      {"\x1b]2;Build\x07", "Build"},
      {"\x1b]0;Build\x1b\\", "Build"},
      {"\x1b]1;Build\x07", ""},
      {"\x1b]2;Build\x07\x1b]2;\x07", ""},
      {"\x1b_2;Build\x07", "Build"},
      {"\x1bP0;Build\x07", "Build"},
      {"\x1b]2;h\xc3\xa9llo\x07", "h\xc3\xa9llo"},
      // Nothing of the title may act on the user's terminal.
      {"\x1b]2;a\x1b[31mb\x07", ""},
      {"\x1b]2;a\tb\x01\x7f" "c\xc2\x9b" "d\xff" "e\x07", "abcde"},
      {"\x1b]2;" + Repeat("t", 5000) + "\x07", ""},
      {"\x1b]2;keep\x07\x1b" "c", "keep"},
  };
  for (const T& t : table) {
    EXPECT_EQ(Feed(t.input).Title(), t.title) << base::Quote(t.input);
  }
}

TEST(Parser, Modes) {
  Parser p = Feed("\x1b[?25l\x1b[?1h\x1b[?2004h\x1b[4h");
  const Screen& s = p.Screen();
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_TRUE(s.ApplicationCursor());
  EXPECT_TRUE(s.BracketedPaste());
  EXPECT_TRUE(s.InsertMode());
  p.Write("\x1b[?25;1;2004h\x1b[?1;2004l\x1b[4l");
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_FALSE(s.ApplicationCursor());
  EXPECT_FALSE(s.BracketedPaste());
  EXPECT_FALSE(s.InsertMode());
  p.Write("\x1b[?2004h\x1b" "c");
  EXPECT_FALSE(s.BracketedPaste()) << "a full reset ends bracketed paste";
  p.Write("\x1b[?1000h\x1b[?1006h\x1b[?5h\x1b[?h");  // modes without effect
  // Compared with a parser fed nothing, so whatever Everything reports must be back at its
  // starting value after the sequences and the reset above.
  EXPECT_EQ(Everything(p), Everything(Feed("")));
}

TEST(Parser, EraseKeepsTheHistory) {
  // CSI 2 J and CSI 3 J both erase the whole display and leave the history alone. Six rows are
  // expected there: the four lines that had scrolled off before the erase, then two blank ones
  // pushed up by CSI 2 S.
  Parser p = Feed(Repeat("line\r\n", 8) + "\x1b[2J\x1b[3J\x1b[2S");
  EXPECT_EQ(testing::HistoryText(p.Screen()), "line|line|line|line||") << "and the blank rows scrolled up";
  EXPECT_EQ(ScreenText(p.Screen()), "");
}

TEST(Parser, BellHasNoOtherEffect) {
  Parser p = Feed("a\x07" "b");
  EXPECT_TRUE(p.Bell());
  EXPECT_EQ(ScreenText(p.Screen()), "ab");
  // Here BEL ends the string, so it goes to endOSC and does not reach control, which sets the
  // flag.
  EXPECT_FALSE(Feed("\x1b]2;x\x07").Bell());
}

TEST(Parser, NoControlEverReachesACell) {
  // Every byte value, alone and after every escape introducer.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    for (const char* intro : {"", "\x1b", "\x1b[", "\x1b]", "\xc2", "\xe4\xb8"}) {
      all += intro;
      all += static_cast<char>(b);
      // Without this an ESC ] would swallow the combinations after it. BEL ends such a string;
      // where none is open, ESC and a backslash change nothing on the screen.
      all += "\x07\x1b\\";  // ends whatever string began
    }
  }
  Parser p = Feed(all, 30, 8);
  const Screen& s = p.Screen();
  // Returns void, as ASSERT needs. It walks the line's own width, so cells hidden past the
  // screen's edge are checked too.
  auto check = [](const Line& l) {
    for (int c = 0; c < l.Width(); ++c) {
      const char32_t r = l.At(c).Rune;
      ASSERT_FALSE(r < 0x20 || (r >= 0x7F && r < 0xA0)) << fmt::format("U+{:04X} in a cell", std::uint32_t(r));
    }
  };
  for (int r = 0; r < s.Height(); ++r) check(s.Line(r));
  for (int i = 0; i < s.ScrollbackLen(); ++i) check(s.ScrollbackLine(i));
}

// Whatever arrives, and however the screen is resized meanwhile, the grid
// stays whole: the cursor on it, every row as wide as the screen, and every
// wide character with its second cell beside it.
void expectWhole(const Screen& s, std::string_view context) {
  const auto [w, h] = s.Size();
  ASSERT_TRUE(s.Cursor().Row >= 0 && s.Cursor().Row < h && s.Cursor().Col >= 0 && s.Cursor().Col < w) << context;
  for (int r = 0; r < h; ++r) {
    const Line& l = s.Line(r);
    ASSERT_GE(l.Width(), w) << context;  // cells past the width are kept, hidden
    for (int c = 0; c < l.Width(); ++c) {
      const int width = l.At(c).Width;
      // A first half needs a covered cell to its right, and a covered cell a first half to its
      // left. The bounds are tested first, so At is not called outside the row: a wide character
      // in the last column fails without reading further.
      const bool paired = width == 2   ? c + 1 < l.Width() && l.At(c + 1).Width == 0
                          : width == 0 ? c > 0 && l.At(c - 1).Width == 2
                                       : true;
      ASSERT_TRUE(paired) << context << " row " << r << " col " << c;
    }
  }
}

TEST(Parser, RandomStreamsKeepTheGridWhole) {
  // Pieces that make up real output, thrown together at random.
  const std::vector<std::string> pieces = {
      "a", "xyz", " ", "\r", "\n", "\t", "\b", "\x1b", "\x1b[", "[", ";", ":", "?", "1", "9", "25", "1049",
      "h", "l", "m", "H", "J", "K", "L", "M", "P", "@", "X", "S", "T", "b", "Z", "g", "r", "s", "u", "\x1b(0",
      "\x1b(B", "\x1b" "7", "\x1b" "8", "\x1bM", "\x1b" "c", "\x1b]2;", "\x07", "\x1b\\", "\xe4\xb8\xad",
      "\xcc\x81", "\xf0\x9f\x98\x80", "\xe9", "\x80", "\xc2\x9b", "\x1b[4h", "\x1b[4l", "\x1b[?7l",
      "\x1b[?7h", "\x1b[2;3r", "\x1b[999;999H", "\x1b[38:2::1:2:3m", "lqkx",
  };
  // A fixed seed makes a failing run repeat. It must not be 0, because shifts and XOR of 0 stay 0.
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 40; ++round) {
    // Sizes go from 1 x 1 to 12 x 6, so wrapping and scrolling come up often, and a width of 1 has
    // no room for a wide character.
    Parser p(Screen(1 + static_cast<int>(next() % 12), 1 + static_cast<int>(next() % 6)));
    p.Screen().SetMaxScrollback(static_cast<int>(next() % 5));
    std::string stream;
    for (int i = 0; i < 600; ++i) {
      const std::string& piece = pieces[next() % pieces.size()];
      stream += piece;
      p.Write(piece);
      // About one piece in 50 is followed by a resize to 0 to 13 columns and 0 to 7 rows.
      // expectWhole wants the cursor on the grid, so Resize has to leave at least one cell even
      // when asked for 0.
      if (next() % 50 == 0) {
        p.Screen().Resize(static_cast<int>(next() % 14), static_cast<int>(next() % 8));
        stream += "<resize>";
      }
      expectWhole(p.Screen(), base::Quote(stream));
    }
  }
}

TEST(Params, SubParametersAndLimits) {
  Params p;
  // The values are stored as 38 2 0 255 0 0 4 3 1, with parameters starting at 0, 6 and 8; the
  // empty place between the two colons still takes a slot and reads as 0.
  for (char c : std::string_view("38:2::255:0:0;4:3;1")) {
    if (c == ';') p.Separator();
    else if (c == ':') p.SubSeparator();
    else p.Digit(c - '0');
  }
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p.At(0), 38);
  ASSERT_EQ(p.SubCount(0), 5);
  EXPECT_EQ(p.Sub(0, 0), 2);
  EXPECT_EQ(p.Sub(0, 1), 0);
  EXPECT_EQ(p.Sub(0, 2), 255);
  EXPECT_EQ(p.At(1), 4);
  EXPECT_EQ(p.Sub(1, 0), 3);
  EXPECT_EQ(p.At(2), 1);
  EXPECT_EQ(p.SubCount(2), 0);

  // 35 parameters: the 32nd holds the digits of the 32nd to the 35th.
  Params q;
  for (int i = 1; i <= 35; ++i) {
    if (i > 1) q.Separator();
    q.Digit(i % 10);
  }
  ASSERT_EQ(q.Count(), 32);
  // The last three separators find the table full and do nothing, so 3, 4 and 5 are appended to
  // the 2.
  EXPECT_EQ(q.At(31), 2345);

  Params big;
  // Eighteen nines still fit in 64 bits; the nineteenth passes the limit, and the rest leave the
  // value there.
  for (int i = 0; i < 40; ++i) big.Digit(9);
  EXPECT_EQ(big.At(0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(big.Or(0, 1), 1 << 30);
}

}  // namespace
}  // namespace terminal
