// Columns of long lines: the buffer's summaries must give what a walk from
// the line's start gives, through every kind of edit, and edits in a long
// line must undo to the same bytes.
#include "buffer/line_columns.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/width.h"
#include "buffer/buffer.h"
#include "buffer/test_util.h"

namespace buffer {
namespace {

// Characters of every width class: plain, a tab, a wide one, a combining
// mark, a narrow one above ASCII and one beyond the two-byte range.
constexpr char32_t alphabet[] = {U'a', U'b', U'\t', U'中', U'\u0301', U'é', U'😀', U' '};

std::u32string randomChars(std::mt19937& rng, std::size_t n, bool ascii) {
  std::u32string s;
  s.reserve(n);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = alphabet[pick(rng)];
    if (ascii && c > 0x7F) c = U'x';
    s += c;
  }
  return s;
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::AppendUTF8(out, c);
  return out;
}

// Every character column's display column and a spread of display columns'
// characters, against the walk from the start.
void expectColumnsAgree(const Buffer& b, int line, const std::string& what) {
  const std::u32string chars = b.LineRunes(line);
  const int tab = b.TabWidth();
  const int n = static_cast<int>(chars.size());
  const int width = base::DisplayColumnOf(chars, n, tab);
  ASSERT_EQ(b.DisplayWidth(line), width) << what;
  for (int col = 0; col <= n; col += 1 + n / 23) {
    ASSERT_EQ(b.DisplayColumn(line, col), base::DisplayColumnOf(chars, col, tab)) << what << " column " << col;
  }
  ASSERT_EQ(b.DisplayColumn(line, n), width) << what;
  for (int d = -1; d <= width + 2; d += 1 + width / 11) {
    ASSERT_EQ(b.RuneColumn(line, d), base::CharColumnAt(chars, d, tab)) << what << " display column " << d;
  }
  ASSERT_EQ(b.RuneColumn(line, width - 1), base::CharColumnAt(chars, width - 1, tab)) << what;
}

TEST(LongLineColumns, AgreeWithAWalkFromTheStartThroughEdits) {
  for (const bool ascii : {true, false}) {
    std::mt19937 rng(ascii ? 7 : 11);
    // Long enough to keep room inside where it is edited.
    const std::u32string longLine = randomChars(rng, 70000, ascii);
    Buffer b = testing::WithText("short\n" + utf8(longLine) + "\nafter");
    const std::string kind = ascii ? "ascii" : "mixed";
    expectColumnsAgree(b, 1, kind + " as read");
    for (int step = 0; step < 48; ++step) {
      const int line = b.LineCount() == 3 ? 1 : 3;
      const int len = b.LineLen(line);
      // Inside the line: no edit here joins it with a neighbour.
      std::uniform_int_distribution<int> at(1, len - 1);
      const int col = at(rng);
      const std::string what = kind + " step " + std::to_string(step);
      switch (step % 8) {
        case 0:
        case 1:
          b.SetCursor({line, col});
          b.InsertRune(alphabet[static_cast<std::size_t>(step) % std::size(alphabet)]);
          break;
        case 2:
          b.SetCursor({line, col});
          b.Backspace();
          break;
        case 3:
          b.SetCursor({line, col});
          b.Delete();
          break;
        case 4:  // a long paste, over several pieces
          b.ReplaceRange({{line, col}, {line, std::min(col + 6000, len)}},
                         utf8(randomChars(rng, 6000 + static_cast<std::size_t>(step) * 40, ascii)));
          break;
        case 5:
          ASSERT_TRUE(b.Undo()) << what;
          break;
        case 6:
          b.Redo();
          break;
        default:  // lines come and go above the long line, which moves
          if (step % 16 == 7) {
            b.ReplaceRange({{0, 0}, {0, 0}}, "one\ntwo\n");
          } else {
            b.ReplaceRange({{0, 0}, {2, 0}}, "");
          }
          break;
      }
      const int now = b.LineCount() == 3 ? 1 : 3;
      ASSERT_GE(b.LineLen(now), 16000) << what;
      expectColumnsAgree(b, now, what);
    }
    b.SetTabWidth(3);
    expectColumnsAgree(b, b.LineCount() == 3 ? 1 : 3, kind + " tab width 3");
  }
}

TEST(LongLineColumns, ALineSplitAndJoinedIsMeasuredAgain) {
  std::mt19937 rng(5);
  Buffer b = testing::WithText(utf8(randomChars(rng, 50000, false)));
  expectColumnsAgree(b, 0, "as read");
  b.SetCursor({0, 30000});
  b.InsertNewlineAndIndent();
  expectColumnsAgree(b, 0, "first half");
  expectColumnsAgree(b, 1, "second half");
  b.SetCursor({1, 0});
  b.Backspace();
  expectColumnsAgree(b, 0, "joined");
}

TEST(LongLineColumns, SummaryOfOneLineAgreesWithAWalk) {
  // The summary on its own, over lines that end inside a piece, at a piece
  // border and one character past it.
  std::mt19937 rng(3);
  constexpr std::size_t group = 64 * LineColumns::pieceChars;  // the characters of a group of pieces
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, LineColumns::pieceChars, 2 * LineColumns::pieceChars,
                              2 * LineColumns::pieceChars + 1, 5 * LineColumns::pieceChars + 17, group - 1, group,
                              group + LineColumns::pieceChars, 3 * group + 17}) {
    const std::u32string chars = randomChars(rng, n, false);
    const Line l(chars);
    LineColumns c;
    c.Build(l, 4);
    EXPECT_EQ(c.Width(), base::DisplayColumnOf(chars, static_cast<int>(n), 4)) << n;
    for (std::size_t col = 0; col <= n; col += 1 + n / 50) {
      EXPECT_EQ(c.DisplayColumn(l, col), base::DisplayColumnOf(chars, static_cast<int>(col), 4)) << n << " " << col;
    }
  }
}

// Edits of a line of several groups of pieces, some of which change how
// many pieces there are: every column, from a walk over the whole line
// after each edit.
// With tabs, and without, where a column inside a piece may be found back
// from its end.
class EditsAcrossGroups : public ::testing::TestWithParam<bool> {};

TEST_P(EditsAcrossGroups, AgreeWithAWalk) {
  constexpr std::size_t group = 64 * LineColumns::pieceChars;
  const bool tabs = GetParam();
  std::mt19937 rng(tabs ? 17 : 19);
  const auto randomText = [&](std::size_t n) {
    std::u32string t = randomChars(rng, n, false);
    if (!tabs) std::replace(t.begin(), t.end(), U'\t', U'-');
    return t;
  };
  std::u32string chars = randomText(3 * group + 1000);
  Line l(chars);
  LineColumns c;
  c.Build(l, 4);
  const std::size_t edits[][3] = {
      // from, removed, inserted
      {group, 0, 1},          {group - 1, 1, 0},      {2 * group + 5, 0, 9000}, {10, 9000, 0},
      {group / 2, 2 * group, 3}, {0, 0, 20000},       {chars.size() / 2, 1, 1}, {0, 1, 0},
  };
  for (const auto& [from, removed, inserted] : edits) {
    const std::string what = fmt::format("{} replaced at {} by {}", removed, from, inserted);
    const std::u32string ins = randomText(inserted);
    const std::size_t at = std::min(from, chars.size());
    const std::size_t cut = std::min(removed, chars.size() - at);
    l.Splice(at, at + cut, Line(ins));
    chars.replace(at, cut, ins);
    c.Replace(l, at, cut, inserted);
    // The column each character begins at, walked from the start.
    std::vector<int> col(chars.size() + 1, 0);
    for (std::size_t i = 0; i < chars.size(); ++i) col[i + 1] = base::NextDisplayColumn(col[i], chars[i], 4);
    ASSERT_EQ(c.Width(), col.back()) << what;
    for (std::size_t i = 0; i <= chars.size(); i += 1 + rng() % 5000) {
      ASSERT_EQ(c.DisplayColumn(l, i), col[i]) << what << ", character " << i;
    }
    for (int d = -1; d <= col.back() + 2; d += 1 + static_cast<int>(rng() % 7000)) {
      const auto covering = std::upper_bound(col.begin() + 1, col.end(), d) - (col.begin() + 1);
      ASSERT_EQ(c.CharColumn(l, d), d < 0 ? 0 : static_cast<int>(covering)) << what << ", display column " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LongLineColumns, EditsAcrossGroups, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithTabs" : "WithoutTabs"); });

// Changing where lines start moves every column of a long line among them,
// and its undo and redo move them back and forth again.
TEST(LongLineColumns, FollowTheStartsOfLinesChanged) {
  std::mt19937 rng(13);
  Buffer b = testing::WithText("a\n" + utf8(randomChars(rng, 30000, false)) + "\nb\n");
  expectColumnsAgree(b, 1, "as read");
  const auto indent = [](const LineView&) { return LineStart{0, "\t"}; };
  const auto unindent = [](const LineView& l) { return LineStart{l.Empty() ? 0 : 3, ""}; };
  b.ChangeLineStarts(0, 2, indent);
  expectColumnsAgree(b, 1, "indented");
  b.ChangeLineStarts(2, 1, unindent);
  expectColumnsAgree(b, 1, "unindented");
  ASSERT_TRUE(b.Undo());
  expectColumnsAgree(b, 1, "unindent undone");
  ASSERT_TRUE(b.Undo());
  expectColumnsAgree(b, 1, "indent undone");
  ASSERT_TRUE(b.Redo());
  expectColumnsAgree(b, 1, "indent redone");
  ASSERT_TRUE(b.Redo());
  expectColumnsAgree(b, 1, "unindent redone");
}

// Typing, deleting and pasting in a long line, then undoing it all, gives
// back the text byte for byte; redoing it all gives the edited text.
TEST(LongLineUndo, RestoresTheLineByteForByte) {
  for (const bool ascii : {true, false}) {
    std::mt19937 rng(ascii ? 21 : 23);
    // Read from a file, so that the history holds only the edits.
    const std::string original = "x = 1\r\n" + utf8(randomChars(rng, 60000, ascii)) + "\r\nend\r\n";
    const std::string path = ::testing::TempDir() + "long_line_undo.txt";
    std::ofstream(path, std::ios::binary) << original;
    auto opened = Open(path);
    ASSERT_TRUE(opened.has_value());
    Buffer b = std::move(*opened);
    std::remove(path.c_str());
    ASSERT_EQ(b.Text(), original);
    for (int i = 0; i < 60; ++i) {
      std::uniform_int_distribution<int> at(0, b.LineLen(1));
      b.SetCursor({1, at(rng)});
      switch (i % 4) {
        case 0:
          for (char32_t c : std::u32string(U"ab\t中")) b.InsertRune(c);
          break;
        case 1:
          b.Backspace();
          b.Backspace();
          break;
        case 2:
          b.Delete();
          break;
        default:
          b.ReplaceRange({b.Cursor(), {1, b.Cursor().Col + 500}}, ascii ? "pasted" : "貼り付け");
          break;
      }
    }
    const std::string after = b.Text();
    while (b.Undo()) {
    }
    EXPECT_EQ(b.Text(), original) << (ascii ? "ascii" : "mixed");
    while (b.Redo()) {
    }
    EXPECT_EQ(b.Text(), after) << (ascii ? "ascii" : "mixed");
  }
}

}  // namespace
}  // namespace buffer
