/*
 * Checks the line scanner's cursor and spans, the shared quote and comment routines, the cutting
 * of a text into lines, and the state carried between lines. Most tests set a scanner on a short
 * literal, run one routine, then compare both the cursor and the spans, since a routine must get
 * the two right together. The last test runs the same counting scanner through the typed driver
 * and through the packed one, and expects the same carries from both.
 */
#include "syntax/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace syntax {
namespace {

TEST(LineScannerTest, CursorBasics) {
  LineScanner s(U"ab c");
  EXPECT_EQ(s.Len(), 4);
  EXPECT_EQ(s.Peek(-1), 0u);  // before the line
  EXPECT_EQ(s.Peek(0), U'a');
  EXPECT_TRUE(s.HasPrefix(U"ab "));
  EXPECT_FALSE(s.HasPrefix(U"ab c!"));  // fewer characters remain
  s.Advance(2);
  EXPECT_EQ(s.Peek(-1), U'b');
  s.SkipSpaces();
  EXPECT_EQ(s.Pos(), 3);
  // The position stays within 0 and Len() whichever way it is pushed: Advance(10) from 3 stops at
  // 4, Advance(-9) from 2 stops at 0, and SetPos(9) stops at 4.
  s.Advance(10);
  EXPECT_EQ(s.Pos(), 4);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.Peek(0), 0u);  // past the end
  s.Advance(-2);
  EXPECT_EQ(s.Pos(), 2);
  s.Advance(-9);
  EXPECT_EQ(s.Pos(), 0);
  s.SetPos(9);
  EXPECT_EQ(s.Pos(), 4);
}

TEST(LineScannerTest, EmitAndTake) {
  LineScanner s(U"abc12 x");
  // An empty stretch and a reversed one are both dropped, so callers can emit without testing for
  // them.
  s.Emit(3, 3, ClassKeyword);
  s.Emit(4, 2, ClassKeyword);
  EXPECT_TRUE(s.Spans().empty());
  s.TakeWhile(IsLetter, ClassIdentifier);
  s.TakeWhile(IsLetter, ClassIdentifier);  // nothing qualifies: no span
  s.Take(2, ClassNumber);
  // Take does not look at what it passes: the character at column 5 is a blank, yet it gets the
  // class asked for.
  s.Take(1, ClassOperator);
  s.TakeRest(ClassComment);
  s.Take(1, ClassKeyword);  // at the end: nothing
  EXPECT_EQ(s.Pos(), 7);
  EXPECT_EQ(s.Spans(),
            (SpanList{{0, 3, ClassIdentifier}, {3, 5, ClassNumber}, {5, 6, ClassOperator}, {6, 7, ClassComment}}));
}

// The scanner only appends. It neither clears the list nor compares with what is there, so the new
// span may overlap the old one.
TEST(LineScannerTest, AppendsToAGivenList) {
  SpanList out{{0, 1, ClassKeyword}};
  LineScanner s(U"xy", out);
  s.Take(2, ClassString);
  EXPECT_EQ(out, (SpanList{{0, 1, ClassKeyword}, {0, 2, ClassString}}));
}

TEST(PredicatesTest, AsciiOnly) {
  EXPECT_TRUE(IsWordRune(U'_'));
  EXPECT_FALSE(IsLetter(U'é'));
  EXPECT_FALSE(IsDigit(U'٣'));
  for (char32_t r : std::u32string_view(U"+-*/%=<>!&|^~?:")) EXPECT_TRUE(IsOperatorRune(r)) << char(r);
  for (char32_t r : std::u32string_view(U"()[]{},;.")) EXPECT_TRUE(IsPunctuationRune(r)) << char(r);
  EXPECT_FALSE(IsOperatorRune(U'@'));
  // Zero is what Peek gives outside the line, so it must belong to no character set, while
  // endsWord has to accept it for a word to end with its line.
  EXPECT_FALSE(IsPunctuationRune(0));
  EXPECT_TRUE(endsWord(0));
  EXPECT_TRUE(endsWord(U'\t'));
  EXPECT_FALSE(endsWord(U'a'));
}

// Here start is the column of the opening quote, from which the test also reads the quote
// character, and wantEnd is one past the stretch, compared with both the cursor and the span's
// end.
struct QuoteCase {
  std::u32string line;
  int start;
  bool literal;
  int wantEnd;
};

TEST(QuotedTest, Stretches) {
  const QuoteCase cases[] = {
      {U"\"a\\", 0, false, 3},         // no closing quote: to the end, the final backslash ordinary
      {U"\"a\\\"b\" c", 0, false, 6},  // an escaped quote does not close
      {U"x = 'it' + 1", 4, false, 8}, {U"\"C:\\\" rest", 0, false, 10},  // with escapes the backslash hides the quote
      {U"\"C:\\\" rest", 0, true, 5},                                    // without escapes it closes right there
      {U"'a'b'", 0, true, 3},         {U"\"", 0, true, 1},
  };
  for (const auto& c : cases) {
    LineScanner s(c.line);
    s.SetPos(c.start);
    const char32_t q = c.line[static_cast<std::size_t>(c.start)];
    if (c.literal) {
      TakeQuotedLiteral(s, q, ClassString);
    } else {
      TakeQuoted(s, q, ClassString);
    }
    // c refers into the array, so the subtraction gives the index of the failing case.
    EXPECT_EQ(s.Pos(), c.wantEnd) << "case " << (&c - cases);
    EXPECT_EQ(s.Spans(), (SpanList{{c.start, c.wantEnd, ClassString}})) << "case " << (&c - cases);
  }
}

TEST(BlockCommentTest, OpenAndFinish) {
  {
    LineScanner s(U"/*/");  // the closer may not overlap the opener
    EXPECT_FALSE(OpenBlockComment(s, U"/*", U"*/", ClassComment));
    EXPECT_EQ(s.Spans(), (SpanList{{0, 3, ClassComment}}));
    EXPECT_TRUE(s.AtEnd());
  }
  {
    // The shortest closed comment: the search starts at 2, finds the closer right there, and the
    // span ends at 4.
    LineScanner s(U"/**/x");
    EXPECT_TRUE(OpenBlockComment(s, U"/*", U"*/", ClassComment));
    EXPECT_EQ(s.Spans(), (SpanList{{0, 4, ClassComment}}));
    EXPECT_EQ(s.Pos(), 4);
  }
  {
    LineScanner s(U"a <!-- b --> c");
    s.SetPos(2);
    // The closer is found at column 9 and is three long, so the span runs from the opener's 2 to
    // 12.
    EXPECT_TRUE(OpenBlockComment(s, U"<!--", U"-->", ClassComment));
    EXPECT_EQ(s.Spans(), (SpanList{{2, 12, ClassComment}}));
  }
  {
    // An empty line inside a block leaves it open and adds no span, as there is nothing to colour.
    LineScanner s(U"");
    EXPECT_FALSE(FinishBlockComment(s, U"*/", ClassComment));
    EXPECT_TRUE(s.Spans().empty());
  }
  {
    LineScanner s(U"*/ x");
    EXPECT_TRUE(FinishBlockComment(s, U"*/", ClassComment));
    EXPECT_EQ(s.Spans(), (SpanList{{0, 2, ClassComment}}));
    EXPECT_EQ(s.Pos(), 2);
  }
  {
    LineScanner s(U"still inside");
    EXPECT_FALSE(FinishBlockComment(s, U"*/", ClassComment));
    EXPECT_EQ(s.Spans(), (SpanList{{0, 12, ClassComment}}));
  }
}

// From 2 the match at 1 is already behind, so the next, at 4, is the answer. A start at or past
// the end finds nothing.
TEST(IndexRunesFromTest, Cases) {
  EXPECT_EQ(indexRunesFrom(U"abcabc", 0, U"bc"), 1);
  EXPECT_EQ(indexRunesFrom(U"abcabc", 2, U"bc"), 4);
  EXPECT_EQ(indexRunesFrom(U"abcabc", -5, U"a"), 0);
  EXPECT_EQ(indexRunesFrom(U"abc", 3, U"c"), -1);
  EXPECT_EQ(indexRunesFrom(U"abc", 9, U"c"), -1);
}

// There is one more line than there are LF bytes, so a text that ends in LF has an empty last
// line.
TEST(SplitLinesTest, Cases) {
  struct Case {
    std::string src;
    std::vector<std::u32string> want;
  } cases[] = {
      {"", {U""}},
      {"\n", {U"", U""}},
      {"\r", {U"\r"}},
      {"a\r\r\n", {U"a\r", U""}},
      {"a\r\nb\nc", {U"a", U"b", U"c"}},
      {"h\xC3\xA9\n", {U"hé", U""}},
      {"\xFFx", {std::u32string{0xDCFF, U'x'}}},  // one character per undecodable byte
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.src), c.want) << c.src;
}

// A carry of its own type: the number of the line, to see it handed on.
struct counter {
  // Must start at 0, the packed state before the first line, so that the typed and the packed
  // driver begin alike.
  int lines = 0;
  LineState Pack() const { return static_cast<LineState>(lines); }
  static counter Unpack(LineState s) { return counter{static_cast<int>(s)}; }
};

// A ScanFunc is a plain function pointer and can capture nothing, so the carries are recorded
// here; the test clears the list before each run.
std::vector<int> seenCarries;

counter countLines(LineScanner& s, counter c) {
  seenCarries.push_back(c.lines);
  s.TakeRest(ClassComment);
  return counter{c.lines + 1};
}

TEST(ScanLinesTest, CarriesStateFromLineToLine) {
  seenCarries.clear();
  // Three lines see the carries 0, 1 and 2; the 3 returned by the last has no line to go to.
  const auto got = ScanLines<counter>("a\nbb\n", countLines);
  EXPECT_EQ(seenCarries, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (SpanList{{0, 2, ClassComment}}));
  EXPECT_TRUE(got[2].empty());

  seenCarries.clear();
  // StepOf packs the counter into a LineState after each line and unpacks it before the next, so
  // the same 0, 1, 2 shows that the count survives the round trip.
  const LineStep step = StepOf<counter, countLines>;
  const auto packed = ScanLines("x\ny\nz", step);
  EXPECT_EQ(seenCarries, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(packed, (std::vector<SpanList>{{{0, 1, ClassComment}}, {{0, 1, ClassComment}}, {{0, 1, ClassComment}}}));
}

}  // namespace
}  // namespace syntax
