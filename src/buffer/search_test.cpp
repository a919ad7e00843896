#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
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
