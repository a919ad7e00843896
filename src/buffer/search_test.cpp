#include <fmt/format.h>
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <vector>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "buffer/buffer.h"
#include "buffer/test_util.h"

namespace {

using buffer::Buffer;
using buffer::Position;
using buffer::Range;

using buffer::testing::WithText;

struct FindCase {
  std::string text, needle;
  Position from;
  bool matchCase;
  bool found;
  Range want;
};

TEST(Search, Find) {
  const FindCase cases[] = {
      {"ab\nb", "b", {0, 1}, true, true, {{0, 1}, {0, 2}}},
      {"ab\nb", "b", {0, 2}, true, true, {{1, 0}, {1, 1}}},
      {"ab\nb", "b", {1, 1}, true, true, {{0, 1}, {0, 2}}},  // wraps
      {"ab\nb", "", {0, 0}, true, false, {}},
      {"xab", "AB", {0, 0}, false, true, {{0, 1}, {0, 3}}},
      {"xab", "AB", {0, 0}, true, false, {}},
      {"a\nb", "a\nb", {0, 0}, false, false, {}},
      {"\u0416\u0443\u043A", "\u0436\u0423", {0, 0}, false, true, {{0, 0}, {0, 2}}},  // Unicode folding
      {"STRASSE stra\u00DFe", "\u00DF", {0, 0}, false, true, {{0, 12}, {0, 13}}},
      {"caf\u00C9!", "\u00E9", {0, 0}, false, true, {{0, 3}, {0, 4}}},
      {"k\xFFz", "\xFF", {0, 0}, true, true, {{0, 1}, {0, 2}}},  // a raw byte finds itself
      {"abc", "c", {-4, 9}, true, true, {{0, 2}, {0, 3}}},
      {"one\ntwo", "o", {5, 0}, true, true, {{0, 0}, {0, 1}}},  // from clamped to the end wraps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.text) + " / " + base::Quote(c.needle));
    const Buffer b = WithText(c.text);
    EXPECT_EQ(b.Find(c.needle, c.from, c.matchCase), c.found ? std::optional(c.want) : std::nullopt);
  }
}

TEST(Search, FindPrevious) {
  const FindCase cases[] = {
      {"ab\nb", "b", {1, 1}, true, true, {{1, 0}, {1, 1}}},
      {"ab\nb", "b", {1, 0}, true, true, {{0, 1}, {0, 2}}},
      {"ab\nb", "b", {0, 1}, true, true, {{1, 0}, {1, 1}}},  // wraps to the last match
      {"ab\nb", "", {1, 1}, true, false, {}},
      {"foo bar foo", "foo", {0, 11}, true, true, {{0, 8}, {0, 11}}},  // ends at from: that match
      {"foo bar foo", "foo", {0, 10}, true, true, {{0, 0}, {0, 3}}},
      {"Foo", "fOO", {0, 3}, false, true, {{0, 0}, {0, 3}}},
      {"Foo", "fOO", {0, 3}, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.text) + " / " + base::Quote(c.needle));
    const Buffer b = WithText(c.text);
    EXPECT_EQ(b.FindPrevious(c.needle, c.from, c.matchCase), c.found ? std::optional(c.want) : std::nullopt);
  }
}

// The search as first written, kept as the reference the fast paths must
// agree with: every line is copied out as characters, lower-cased character
// by character unless the case must match, and searched as such.
char32_t referenceFold(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  if (c > 0x10FFFF || base::IsRawByte(c)) return c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::u32string referenceFolded(std::u32string s, bool matchCase) {
  if (!matchCase) {
    for (char32_t& c : s) c = referenceFold(c);
  }
  return s;
}

Position referenceClamp(const Buffer& b, Position p) {
  if (p.Line < 0) return Position{};
  if (p.Line >= b.LineCount()) return Position{b.LineCount() - 1, b.LineLen(b.LineCount() - 1)};
  return Position{p.Line, std::clamp(p.Col, 0, b.LineLen(p.Line))};
}

std::optional<Range> referenceFind(const Buffer& b, std::string_view needle, Position from, bool matchCase) {
  if (needle.empty()) return std::nullopt;
  const std::u32string n = referenceFolded(base::DecodeUTF8(needle), matchCase);
  from = referenceClamp(b, from);
  const auto indexFrom = [&](int line, int col) {
    const std::u32string s = referenceFolded(b.LineRunes(line).substr(static_cast<std::size_t>(col)), matchCase);
    const std::size_t at = s.find(n);
    return at == std::u32string::npos ? at : at + static_cast<std::size_t>(col);
  };
  const auto found = [&](int line, std::size_t at) {
    const int c = static_cast<int>(at);
    return std::optional<Range>{Range{{line, c}, {line, c + static_cast<int>(n.size())}}};
  };
  for (int l = from.Line; l < b.LineCount(); ++l) {
    if (const std::size_t at = indexFrom(l, l == from.Line ? from.Col : 0); at != std::u32string::npos) {
      return found(l, at);
    }
  }
  for (int l = 0; l <= from.Line; ++l) {
    if (const std::size_t at = indexFrom(l, 0); at != std::u32string::npos) return found(l, at);
  }
  return std::nullopt;
}

std::optional<Range> referenceFindPrevious(const Buffer& b, std::string_view needle, Position from,
                                           bool matchCase) {
  if (needle.empty()) return std::nullopt;
  const std::u32string n = referenceFolded(base::DecodeUTF8(needle), matchCase);
  from = referenceClamp(b, from);
  const auto backwardsFrom = [&](Position p) -> std::optional<Range> {
    for (int l = p.Line; l >= 0; --l) {
      std::u32string s = b.LineRunes(l);
      if (l == p.Line) s.resize(std::min(s.size(), static_cast<std::size_t>(p.Col)));
      const std::size_t at = referenceFolded(s, matchCase).rfind(n);
      if (at != std::u32string::npos) {
        const int c = static_cast<int>(at);
        return Range{{l, c}, {l, c + static_cast<int>(n.size())}};
      }
    }
    return std::nullopt;
  };
  if (auto r = backwardsFrom(from)) return r;
  return backwardsFrom(referenceClamp(b, Position{b.LineCount(), 0}));
}

// Characters chosen to meet every path: ASCII of both cases, Latin-1
// letters with and without a case partner (and the two signs that sit where
// a partner would), characters above U+00FF that fold into Latin-1 or ASCII,
// other wide characters, a raw byte, and controls.
const char32_t searchAlphabet[] = {
    U'a', U'b', U'A', U'B', U'k', U'K', U's', U'S', U'i', U'I', U' ', U'\t', U'\r', U'.', U'@', U'`',
    0xE9, 0xC9, 0xDF, 0xFF, 0xD7, 0xF7, 0xB5, 0xE5, 0xC5, 0x130, 0x131, 0x212A, 0x212B, 0x1E9E, 0x178, 0x416,
    0x436, 0x1F600, base::rawByteFirst + 0x7F, 0,
};

std::u32string randomRunes(std::mt19937& rng, std::size_t n, bool narrowOnly) {
  std::u32string out;
  while (out.size() < n) {
    const char32_t c = searchAlphabet[rng() % std::size(searchAlphabet)];
    if (narrowOnly && c >= 0x100) continue;
    out += c;
  }
  return out;
}

void expectSameAsReference(const Buffer& b, const std::string& needle, Position from, bool matchCase) {
  SCOPED_TRACE(fmt::format("needle {} from ({}, {}) matchCase {}", base::Quote(needle), from.Line, from.Col,
                           matchCase));
  EXPECT_EQ(b.Find(needle, from, matchCase), referenceFind(b, needle, from, matchCase));
  EXPECT_EQ(b.FindPrevious(needle, from, matchCase), referenceFindPrevious(b, needle, from, matchCase));
}

TEST(Search, AgreesWithTheReferenceOnRandomTexts) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::u32string> lines;
    std::string text;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      // Mostly narrow lines, some long enough for whole sixteen-byte steps.
      lines.push_back(randomRunes(rng, rng() % (rng() % 4 == 0 ? 70 : 12), rng() % 3 != 0));
      if (i > 0) text += '\n';
      text += base::EncodeUTF8(lines.back());
    }
    const Buffer b = buffer::testing::WithText(text);
    for (int q = 0; q < 40; ++q) {
      std::u32string n;
      const std::u32string& src = lines[rng() % lines.size()];
      if (!src.empty() && rng() % 3 != 0) {
        // A piece of a line, some of its characters in the other case.
        const std::size_t at = rng() % src.size();
        n = src.substr(at, 1 + rng() % std::min<std::size_t>(src.size() - at, 5));
        for (char32_t& c : n) {
          if (rng() % 2 != 0) continue;
          c = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
        }
      } else {
        n = randomRunes(rng, 1 + rng() % 3, rng() % 2 == 0);
      }
      const Position from{static_cast<int>(rng() % (lines.size() + 2)) - 1, static_cast<int>(rng() % 80) - 5};
      expectSameAsReference(b, base::EncodeUTF8(n), from, rng() % 2 == 0);
    }
  }
}

TEST(Search, EveryCharacterBelowU0100AgreesWithTheReference) {
  // Each of them as a needle over a narrow and a wide line holding them all.
  std::u32string all;
  for (char32_t c = 0; c < 0x100; ++c) {
    if (c != U'\n') all += c;
  }
  const std::string text = base::EncodeUTF8(all) + "\n" + base::EncodeUTF8(all + U"\u0416") + "\n" +
                           base::EncodeUTF8(U"\u0130\u212A\u212B\u1E9E\u0178");
  const Buffer b = buffer::testing::WithText(text);
  for (char32_t c = 1; c < 0x100; ++c) {
    for (bool matchCase : {false, true}) {
      expectSameAsReference(b, base::EncodeUTF8(std::u32string(1, c)), Position{0, 3}, matchCase);
      expectSameAsReference(b, base::EncodeUTF8(std::u32string{c, c + 1}), Position{2, 0}, matchCase);
    }
  }
}

// A line long enough to keep room inside where it was edited lies in two
// runs: matches before the room, across it at each of their characters,
// and after it are found as in a line of one run, forwards and backwards.
TEST(Search, ALineWithRoomInsideFindsMatchesOnEitherSideAndAcross) {
  const std::string needle = "NeedLE";
  constexpr std::size_t match = 40000;
  for (const bool wide : {false, true}) {
    for (std::size_t cut = 0; cut <= needle.size(); ++cut) {
      SCOPED_TRACE(fmt::format("{} line, the room {} characters into the match", wide ? "wide" : "narrow", cut));
      std::string line(70000, 'x');
      for (const std::size_t at : {std::size_t{100}, match, std::size_t{69000}}) line.replace(at, needle.size(), needle);
      if (wide) line.replace(20000, 1, "\xE4\xB8\xAD");
      Buffer b = WithText("top\n" + line + "\nend");
      const int col = static_cast<int>(match + cut);
      b.SetCursor({1, col});
      b.InsertRune(U'y');
      b.Backspace();
      ASSERT_EQ(b.Line(1), line);
      ASSERT_FALSE(b.LineAt(1).Contiguous()) << "the edit left no room inside the line";
      const int m = static_cast<int>(match);
      for (const Position from : {Position{0, 0}, Position{1, 0}, Position{1, 101}, Position{1, m - 1}, Position{1, m},
                                  Position{1, m + 1}, Position{1, col}, Position{1, m + 6}, Position{1, 69001},
                                  Position{2, 0}}) {
        for (const bool matchCase : {false, true}) {
          expectSameAsReference(b, "needle", from, matchCase);
          expectSameAsReference(b, needle, from, matchCase);
          expectSameAsReference(b, "xNeedLEx", from, matchCase);
        }
      }
    }
  }
}

// A file long enough to be searched in parts on several tasks: the match
// found is always the first after the cursor, wherever the parts fall, and
// the search wraps round as it does in a short file.
TEST(Search, ALongFileSearchedInPartsFindsTheFirstMatch) {
  constexpr int lines = 300000;
  const std::vector<Position> marks = {{5, 0}, {5, 9}, {100000, 3}, {131071, 0}, {131072, 0}, {299999, 2}};
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 24);
  for (int i = 0; i < lines; ++i) {
    std::string line = fmt::format("line {} of the file", i);
    // Marks on one line go in from the left: each column is where the
    // mark stands in the finished line.
    for (const Position& mark : marks) {
      if (mark.Line == i) line.insert(static_cast<std::size_t>(mark.Col), "NeedLE");
    }
    text += line;
    text += '\n';
  }
  const Buffer b = WithText(text);
  const auto at = [](Position p) { return std::optional<Range>{Range{p, {p.Line, p.Col + 6}}}; };
  struct row {
    Position from;
    Position want;
  };
  const std::vector<row> rows = {
      {{0, 0}, {5, 0}},           {{5, 1}, {5, 9}},         {{5, 10}, {100000, 3}},
      {{100000, 4}, {131071, 0}}, {{131071, 1}, {131072, 0}}, {{131072, 1}, {299999, 2}},
      {{299999, 3}, {5, 0}},      {{200000, 0}, {299999, 2}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(fmt::format("from ({}, {})", r.from.Line, r.from.Col));
    EXPECT_EQ(b.Find("needle", r.from, false), at(r.want));
    EXPECT_EQ(b.Find("NeedLE", r.from, true), at(r.want));
  }
  EXPECT_EQ(b.Find("needle", {0, 0}, true), std::nullopt);
  EXPECT_EQ(b.Find("no such text", {1000, 0}, false), std::nullopt);
}

TEST(Selection, ExtendKeepsTheAnchor) {
  Buffer b = WithText("hello\nworld", {0, 2});
  b.Extend([&] { b.MoveDown(); });
  b.Extend([&] { b.MoveRight(); });
  EXPECT_EQ(b.Selection(), (Range{{0, 2}, {1, 3}}));
  EXPECT_EQ(b.SelectedText(), "llo\nwor");
  b.Extend([&] { b.MoveBufferStart(); });  // the selection turns round the anchor
  EXPECT_EQ(b.Selection(), (Range{{0, 0}, {0, 2}}));
  b.ClearSelection();
  EXPECT_FALSE(b.Selection().has_value());
  EXPECT_EQ(b.SelectedText(), "");
}

TEST(Selection, ExtendThatDoesNotMove) {
  Buffer b = WithText("x");
  b.Extend([&] { b.MoveLeft(); });
  EXPECT_FALSE(b.Selection().has_value());
  EXPECT_TRUE(b.DeleteSelection() == false);
}

TEST(Selection, SelectAll) {
  Buffer b = WithText("ab\ncd\n");
  b.SelectAll();
  EXPECT_EQ(b.Selection(), (Range{{0, 0}, {1, 2}}));
  EXPECT_EQ(b.SelectedText(), "ab\ncd");
  Buffer empty = buffer::New();
  empty.SelectAll();
  EXPECT_FALSE(empty.Selection().has_value());
  EXPECT_EQ(empty.SelectedText(), "");
}

// Parts of lines of each width, joined by LF whatever the file's endings,
// and raw bytes given back as they were read.
TEST(Selection, SelectedTextOfEveryKindOfLine) {
  struct row {
    const char* name;
    std::string text;
    Range r;
    std::string want;
  };
  const std::vector<row> rows = {
      {"narrow, CR LF", "abc\r\ndef\r\n", {{0, 1}, {1, 2}}, "bc\nde"},
      {"Latin-1", "caf\u00e9 cr\u00e8me\n", {{0, 3}, {0, 7}}, "\u00e9 cr"},
      {"two bytes a character", "\u4e2d\u6587\u5b57\n\u7f16\u8f91\n", {{0, 1}, {1, 1}}, "\u6587\u5b57\n\u7f16"},
      {"four bytes a character", "a\U0001F600b\n", {{0, 1}, {0, 3}}, "\U0001F600b"},
      {"raw bytes", "x\xff\xfey\n", {{0, 1}, {0, 3}}, "\xff\xfe"},
      {"to an empty line", "ab\n\ncd", {{0, 1}, {1, 0}}, "b\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Buffer b = WithText(r.text);
    b.SetCursor(r.r.Start);
    b.Extend([&] { b.SetCursor(r.r.End); });
    ASSERT_EQ(b.Selection(), r.r);
    EXPECT_EQ(b.SelectedText(), r.want);
  }
}

TEST(Selection, SelectWord) {
  struct Case {
    int col;
    bool selected;
    Range want;
    Position cursor;
  };
  const Case cases[] = {
      {1, true, {{0, 0}, {0, 3}}, {0, 3}},
      {0, true, {{0, 0}, {0, 3}}, {0, 3}},
      {3, false, {}, {0, 3}},
      {7, false, {}, {0, 7}},
      {5, true, {{0, 4}, {0, 7}}, {0, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    Buffer b = WithText("foo bar");
    b.SelectWord(Position{0, c.col});
    EXPECT_EQ(b.Selection(), c.selected ? std::optional(c.want) : std::nullopt);
    EXPECT_EQ(b.Cursor(), c.cursor);
  }
}

TEST(Selection, SelectedTextJoinsWithLineFeeds) {
  Buffer b = WithText("one\r\ntwo\r\n");
  b.SelectAll();
  EXPECT_EQ(b.SelectedText(), "one\ntwo");
}

TEST(Selection, DeleteSelection) {
  Buffer b = WithText("keep this text", {0, 5});
  b.SetCursorKeepingSelection(Position{0, 10});
  const auto rev = b.Revision();
  EXPECT_TRUE(b.DeleteSelection());
  EXPECT_EQ(b.Text(), "keep text");
  EXPECT_EQ(b.Cursor(), (Position{0, 5}));
  EXPECT_EQ(b.Revision(), rev + 1);
  EXPECT_FALSE(b.Selection().has_value());

  b.StartSelection();  // anchor equal to the cursor: nothing to delete
  EXPECT_FALSE(b.DeleteSelection());
  EXPECT_EQ(b.Revision(), rev + 1);
}

TEST(Selection, DeleteSelectionWithoutOneKeepsTheTypingRun) {
  Buffer b = WithText("", {0, 0});
  b.InsertRune(U'a');
  EXPECT_FALSE(b.DeleteSelection());
  b.InsertRune(U'b');
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.Text(), "");
}

}  // namespace
