/*
 * Exercises Buffer's edits, undo and redo, first with fixed cases and then with seeded random
 * ones. In the undo-step cases, marked turns a string with a cursor mark into a buffer, press
 * plays a string of keys on it, and withCursor turns the result back into the same notation for
 * comparison. The random test makes each edit twice, on a Buffer and on a Model that is one plain
 * string, and compares text, cursor and revision after each step. It also keeps the texts already
 * seen, by state and by revision, so that Undo, Redo and ChangesSince can be held against them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "buffer/buffer.h"
#include "buffer/test_util.h"

namespace {

using buffer::Buffer;
using buffer::Position;
using buffer::Range;

using buffer::testing::WithText;

// Going through InsertRune one character at a time leaves coalesce_ set after each, which is what
// lets the next one merge into the same undo step; one Insert of the whole string would not leave
// it set.
void type(Buffer& b, std::u32string_view s) {
  for (char32_t c : s) b.InsertRune(c);
}

// The same two positions in either order must give the same edit: the range from {1, 0} to {2, 0}
// is "one" with its line break, so "X" ends up in front of "two" and the end is {1, 1}.
TEST(Edit, ReplaceRangeOrdersAndClamps) {
  Buffer a = WithText("zero\none\ntwo");
  Buffer b = WithText("zero\none\ntwo");
  const Position endA = a.ReplaceRange(Range{{2, 0}, {1, 0}}, "X");
  const Position endB = b.ReplaceRange(Range{{1, 0}, {2, 0}}, "X");
  EXPECT_EQ(a.Text(), "zero\nXtwo");
  EXPECT_EQ(a.Text(), b.Text());
  EXPECT_EQ(endA, endB);
  EXPECT_EQ(endA, (Position{1, 1}));
  EXPECT_EQ(a.Cursor(), endA);

  Buffer c = WithText("abc");
  // A line above the text clamps to the very start and its column is dropped: {-3, 2} becomes {0,
  // 0}, so "a" goes. Had column 2 been kept, "b" would have gone instead.
  c.ReplaceRange(Range{{-3, 2}, {0, 1}}, "");
  EXPECT_EQ(c.Text(), "bc");
}

TEST(Edit, ReplaceRangeMarksAndRaises) {
  Buffer b = WithText("abc");
  const auto rev = b.Revision();
  b.StartSelection();
  const Position end = b.ReplaceRange(Range{{0, 1}, {0, 2}}, "1\n22\n333");
  EXPECT_EQ(end, (Position{2, 3}));
  EXPECT_EQ(b.Text(), "a1\n22\n333c");
  EXPECT_EQ(b.Revision(), rev + 1);
  EXPECT_TRUE(b.Modified());
  EXPECT_FALSE(b.Selection().has_value());
}

// A carriage return in inserted text stays a character of its line; only the line feed breaks it.
TEST(Edit, InsertSplitsOnlyAtLineFeeds) {
  Buffer b = WithText("", {0, 0});
  b.Insert("a\r\nb");
  ASSERT_EQ(b.LineCount(), 2);
  EXPECT_EQ(b.LineRunes(0), U"a\r");
  EXPECT_EQ(b.Line(1), "b");
}

// A buffer holding text with the cursor at its "|" and, when there is
// one, the selection's anchor at its "^".
Buffer marked(std::string_view text) {
  // at is the position in the text without its marks: a mark records it and does not move it, so
  // "a^b|" gives anchor {0, 1} and cursor {0, 2}.
  Position at, cursor, anchor;
  bool anchored = false;
  std::u32string plain;
  for (char32_t r : base::DecodeUTF8(text)) {
    if (r == U'|') {
      cursor = at;
    } else if (r == U'^') {
      anchor = at;
      anchored = true;
    } else {
      plain += r;
      at = r == U'\n' ? Position{at.Line + 1, 0} : Position{at.Line, at.Col + 1};
    }
  }
  // With an anchor the cursor is first put there and then moved with the selection kept, which
  // leaves the anchor behind; the other way round would swap the two ends.
  Buffer b = WithText(base::EncodeUTF8(plain), anchored ? anchor : cursor);
  if (anchored) b.SetCursorKeepingSelection(cursor);
  return b;
}

// The buffer's text with "|" at the cursor.
std::string withCursor(const Buffer& b) {
  std::u32string out;
  for (int l = 0; l < b.LineCount(); ++l) {
    if (l > 0) out += U'\n';
    std::u32string line = b.LineRunes(l);
    if (l == b.Cursor().Line) line.insert(static_cast<std::size_t>(b.Cursor().Col), 1, U'|');
    out += line;
  }
  return base::EncodeUTF8(out);
}

// Presses keys: each character is typed, except the named keys "{bs}",
// "{del}", "{left}" and "{right}", and "{paste TEXT}", which inserts TEXT in
// one piece.
void press(Buffer& b, std::string_view keys) {
  // Each turn takes one named key or one typed stretch off the front of keys, until nothing is
  // left.
  while (!keys.empty()) {
    if (keys.front() == '{') {
      const std::size_t end = keys.find('}');
      // A failed ASSERT or FAIL returns from press only; the test that called it goes on with its
      // own checks.
      ASSERT_NE(end, std::string_view::npos) << keys;
      // The name without its braces. It is a view of the caller's characters, so moving keys
      // forward on the next line leaves it intact.
      const std::string_view key = keys.substr(1, end - 1);
      keys.remove_prefix(end + 1);
      if (key == "bs") {
        b.Backspace();
      } else if (key == "del") {
        b.Delete();
      } else if (key == "left") {
        b.MoveLeft();
      } else if (key == "right") {
        b.MoveRight();
      } else if (key.starts_with("paste ")) {
        b.Insert(key.substr(6));
      } else {
        FAIL() << "unknown key {" << key << "}";
      }
      continue;
    }
    const std::size_t n = keys.find('{');
    // With no further brace n is npos, and substr then takes all that is left.
    const std::string_view typed = keys.substr(0, n);
    type(b, base::DecodeUTF8(typed));
    keys.remove_prefix(typed.size());
  }
}

// Which edits merge into one undo step: each row's keys turn before into
// after; then each Undo in turn gives the next of undone, after which only
// the set-up's own steps are left to undo, and redoing everything gives
// after again.
TEST(Edit, UndoSteps) {
  // Texts are in the notation of marked; undone lists the states from the latest step back to the
  // earliest.
  struct Row {
    std::string before;
    std::string keys;
    std::string after;
    std::vector<std::string> undone;
  };
  const Row rows[] = {
      // A typed run is one step, undone to where it began.
      {"x|y", "abc", "xabc|y", {"x|y"}},
      // Moving the cursor ends the run.
      {"|", "ab{left}{right}c", "abc|", {"ab|", "|"}},
      // A paste joins the run typed before it, unless it breaks the line.
      {"|", "ab{paste cd}", "abcd|", {"|"}},
      {"|", "ab{paste c\nd}", "abc\nd|", {"ab|", "|"}},
      // A run of backspaces is one step.
      {"abcde|f", "{bs}{bs}{bs}", "ab|f", {"abcde|f"}},
      // A backspace that joins two lines stands alone.
      {"l0\nab\ncd|", "{bs}{bs}{bs}{bs}", "l0\na|", {"l0\nab|", "l0\nab\n|", "l0\nab\ncd|"}},
      // Delete never merges with backspace.
      {"ab|cd", "{bs}{del}", "a|d", {"a|cd", "ab|cd"}},
      // Typing over a selection deletes it first, as a step of its own.
      {"^hello| world", "J", "J| world", {"| world", "hello| world"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(base::Quote(r.before) + " keys " + base::Quote(r.keys));
    std::size_t setUpSteps = 0;  // setting the text is a step of its own
    // The probe is undone to the bottom to count the steps the set-up left in the history, which
    // spends it; the keys are then pressed on a fresh buffer.
    for (Buffer probe = marked(r.before); probe.Undo();) ++setUpSteps;
    Buffer b = marked(r.before);
    press(b, r.keys);
    EXPECT_EQ(withCursor(b), r.after);
    for (const std::string& want : r.undone) {
      ASSERT_TRUE(b.Undo()) << "wanted " << base::Quote(want);
      // Undo puts the cursor back where it was before the edit but drops the anchor, so the wanted
      // strings show "|" and no "^".
      EXPECT_EQ(withCursor(b), want);
    }
    // Once the listed states are reached, exactly the set-up's steps may remain: one Undo fewer,
    // or one more, means that edits merged differently than the row says.
    for (std::size_t i = 0; i < setUpSteps; ++i) ASSERT_TRUE(b.Undo());
    EXPECT_FALSE(b.Undo()) << "more steps than listed";
    for (std::size_t i = 0; i < setUpSteps + r.undone.size(); ++i) ASSERT_TRUE(b.Redo());
    EXPECT_EQ(withCursor(b), r.after);
    EXPECT_FALSE(b.Redo());
  }
}

TEST(Edit, BackspaceAndDeleteAtTheEnds) {
  Buffer b = WithText("ab\ncd", {0, 0});
  const auto rev = b.Revision();
  b.Backspace();
  EXPECT_EQ(b.Revision(), rev);
  b.SetCursor(Position{1, 2});
  b.Delete();
  EXPECT_EQ(b.Revision(), rev);
  b.SetCursor(Position{0, 2});
  b.Delete();
  EXPECT_EQ(b.Text(), "abcd");
  b.Delete();
  EXPECT_EQ(b.Text(), "abd");
}

// Backspace stops once DeleteSelection has removed something; going on would take the space before
// the selection too and raise the revision twice.
TEST(Edit, BackspaceOverASelectionIsOneChange) {
  Buffer b = marked("hello ^world|");
  const auto rev = b.Revision();
  b.Backspace();
  EXPECT_EQ(withCursor(b), "hello |");
  EXPECT_EQ(b.Revision(), rev + 1);
}

// The new line gets the blanks of the old one, but no more than stood before the cursor: at column
// 2 of four spaces, two are copied, and with the two moved down the line again starts with four.
// Tabs are copied as tabs.
TEST(Edit, NewlineKeepsIndent) {
  struct Case {
    std::string text;
    int col;
    std::string want;
    Position cursor;
  };
  const Case cases[] = {
      {"    x", 2, "  \n    x", {1, 2}},
      {"    x", 5, "    x\n    ", {1, 4}},
      {"\t  y", 4, "\t  y\n\t  ", {1, 3}},
      {"z", 0, "\nz", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    Buffer b = WithText(c.text, {0, c.col});
    b.InsertNewlineAndIndent();
    EXPECT_EQ(b.Text(), c.want);
    EXPECT_EQ(b.Cursor(), c.cursor);
  }
}

// The line break goes in at column 0 of the cursor's line, so the cursor moves one line down to
// stay on the same character: {4, 3} becomes {5, 3}.
TEST(Edit, InsertLineAbove) {
  Buffer b = WithText("0\n1\n2\n3\nline four\n5", {4, 3});
  b.InsertLineAbove();
  EXPECT_EQ(b.Line(4), "");
  EXPECT_EQ(b.Line(5), "line four");
  EXPECT_EQ(b.Cursor(), (Position{5, 3}));
}

// The last line goes together with the break before it, any earlier one with the break after it,
// and an only line is just emptied. The cursor keeps its line and column as far as the text
// allows: from {1, 5}, with "ab" left, it lands at {0, 2}.
TEST(Edit, DeleteLine) {
  struct Case {
    std::string text;
    Position at;
    std::string want;
    Position cursor;
  };
  const Case cases[] = {
      {"only line", {0, 4}, "", {0, 0}},
      {"ab\nlonger", {1, 5}, "ab", {0, 2}},
      {"one\ntwo\nthree", {1, 2}, "one\nthree", {1, 2}},
      {"one\ntwo\nx", {0, 3}, "two\nx", {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.text));
    Buffer b = WithText(c.text, c.at);
    b.DeleteLine();
    EXPECT_EQ(b.Text(), c.want);
    EXPECT_EQ(b.Cursor(), c.cursor);
    // The deletion is a single replacement, so one Undo must bring the whole text back.
    ASSERT_TRUE(b.Undo());
    EXPECT_EQ(b.Text(), c.text);
  }
}

TEST(Edit, HistoryIsBounded) {
  Buffer b = buffer::New();
  // Insert does not set coalesce_, so each "x" is a step of its own. The 1001st pushes out the
  // oldest record, and the first "x" can then no longer be undone.
  for (int i = 0; i < 1001; ++i) b.Insert("x");
  int undone = 0;
  while (b.Undo()) ++undone;
  EXPECT_EQ(undone, 1000);
  EXPECT_EQ(b.Text(), "x");
}

// Recording a change clears the redo stack, so the undone "b" cannot come back on top of "c".
TEST(Edit, NewChangeEmptiesRedo) {
  Buffer b = WithText("a", {0, 1});
  b.Insert("b");
  ASSERT_TRUE(b.Undo());
  EXPECT_TRUE(b.CanRedo());
  b.Insert("c");
  EXPECT_FALSE(b.Redo());
  EXPECT_EQ(b.Text(), "ac");
}

TEST(Edit, NothingToUndoOrRedo) {
  Buffer b = buffer::New();
  EXPECT_FALSE(b.Undo());
  EXPECT_FALSE(b.Redo());
  EXPECT_EQ(b.Revision(), 0u);
}

// ---- Random edits against a plain model.

// The model: the text as one string of characters, positions as offsets.
struct Model {
  std::u32string text;

  // p must lie in the text: for a line that does not exist, find would give npos and the sum would
  // wrap to 0. In "ab\ncd", {1, 1} is 3 + 1 = 4.
  std::size_t offset(Position p) const {
    std::size_t off = 0;
    for (int l = 0; l < p.Line; ++l) off = text.find(U'\n', off) + 1;
    return off + static_cast<std::size_t>(p.Col);
  }
  // The inverse of offset: 4 in "ab\ncd" passes one line feed and one character after it, giving
  // {1, 1}.
  Position position(std::size_t off) const {
    Position p;
    for (std::size_t i = 0; i < off; ++i) {
      if (text[i] == U'\n') {
        ++p.Line;
        p.Col = 0;
      } else {
        ++p.Col;
      }
    }
    return p;
  }
};

std::u32string bufferText(const Buffer& b) {
  std::u32string out;
  for (int i = 0; i < b.LineCount(); ++i) {
    if (i > 0) out += U'\n';
    out += b.LineRunes(i);
  }
  return out;
}

// Splits as the buffer counts lines: one more than there are line feeds, so an empty text is one
// empty line and "a\n" is "a" and an empty line.
std::vector<std::u32string> splitModel(const std::u32string& s) {
  std::vector<std::u32string> out(1);
  for (char32_t c : s) {
    if (c == U'\n') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Checks what ChangesSince promises against the two texts themselves.
void checkLineChange(const Buffer& b, std::uint64_t since, const std::u32string& then, const std::u32string& now) {
  const auto c = b.ChangesSince(since);
  const auto a = splitModel(then), n = splitModel(now);
  if (!c.Changed()) {
    EXPECT_EQ(a, n);
    return;
  }
  ASSERT_FALSE(c.Whole);
  // Both counts are asserted before the loops below use them as indexes.
  ASSERT_LE(c.First + c.OldCount, static_cast<int>(a.size()));
  ASSERT_LE(c.First + c.NewCount, static_cast<int>(n.size()));
  EXPECT_EQ(static_cast<int>(a.size()) - c.OldCount, static_cast<int>(n.size()) - c.NewCount);
  EXPECT_EQ(c.First + c.NewCount + c.Tail, static_cast<int>(n.size()));
  for (int i = 0; i < c.First; ++i) EXPECT_EQ(a[i], n[i]) << "line " << i << " before the change";
  for (int i = c.First + c.OldCount; i < static_cast<int>(a.size()); ++i) {
    EXPECT_EQ(a[i], n[i - c.OldCount + c.NewCount]) << "old line " << i << " after the change";
  }
}

TEST(EditProperty, RandomEditsUndoAndRedoAgreeWithAModel) {
  // Each piece is a single character to the buffer, whatever its length in bytes, and none joins
  // the one before it into a cluster. The model counts on this when it erases exactly one
  // character for a Backspace or a Delete.
  const std::vector<std::string> alphabet = {"a", "b", " ", "\t", "\n", "\r", "\xC3\xA9", "\xD0\x96",
                                             "\xF0\x9F\x98\x80", "\xFF", "_"};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    // The sequence of mt19937 is fixed by the C++ standard, so the seed in the trace is enough to
    // repeat a failing run.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto randomText = [&](int maxLen) {
      std::string s;
      // The length runs from 0 to maxLen, so some edits insert nothing.
      for (int i = pick(maxLen + 1); i > 0; --i) s += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
      return s;
    };

    Buffer b = buffer::New();
    const std::u32string original;
    b.Insert(randomText(30));
    Model m{bufferText(b)};
    // Indexed by revision: 0 is the empty new buffer, 1 the text after the first Insert. Undo and
    // Redo raise the revision too, so this list only grows, while timeline is walked back and
    // forth and cut.
    std::vector<std::u32string> textAt{original, m.text};  // the text at each revision

    // Every state so far, and those Undo has walked back from (Redo must
    // retrace them).
    std::vector<std::u32string> timeline{original, m.text};
    std::size_t now = 1;
    // A stack of the indexes in timeline that Undo left, the latest on top; now is the index of
    // the current text.
    std::vector<std::size_t> undone;

    for (int step = 0; step < 300; ++step) {
      const auto rev = b.Revision();
      const Position cur = b.Cursor();
      const std::size_t off = m.offset(cur);
      // What the step should do, unless its case says otherwise: raise the revision, add a new
      // state to timeline, and leave the cursor at wantCursor.
      bool changed = true;
      bool history = false;
      bool checkCursor = true;
      std::size_t wantCursor = off;
      switch (pick(11)) {
        case 0: {  // move somewhere, maybe beyond the text
          // Lines run from -1 to one past the last and columns from -1 to 10, so clamping is met
          // on all sides.
          b.SetCursor(Position{pick(b.LineCount() + 2) - 1, pick(12) - 1});
          changed = false;
          checkCursor = false;
          break;
        }
        case 1:
        case 2: {
          const std::string s = alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
          b.InsertRune(base::DecodeUTF8(s)[0]);
          const std::u32string ins = base::DecodeUTF8(s);
          m.text.insert(off, ins);
          wantCursor = off + ins.size();
          break;
        }
        case 3: {
          const std::string s = randomText(6);
          b.Insert(s);
          const std::u32string ins = base::DecodeUTF8(s);
          m.text.insert(off, ins);
          wantCursor = off + ins.size();
          break;
        }
        case 4: {
          changed = off > 0;
          b.Backspace();
          if (changed) m.text.erase(off - 1, 1);
          wantCursor = changed ? off - 1 : off;
          break;
        }
        case 5: {
          changed = off < m.text.size();
          b.Delete();
          if (changed) m.text.erase(off, 1);
          break;
        }
        case 6: {  // replace a random range, given in either order
          const Position p{pick(b.LineCount()), pick(8)};
          const Position q{pick(b.LineCount()), pick(8)};
          const std::string s = randomText(8);
          b.SetCursor(cur);  // no run to merge into
          const Position end = b.ReplaceRange(Range{p, q}, s);
          // The lines were picked from those that exist, so only the column needs clamping.
          const auto clampPos = [&](Position x) {
            const auto lines = splitModel(m.text);
            x.Col = std::min(x.Col, static_cast<int>(lines[static_cast<std::size_t>(x.Line)].size()));
            return x;
          };
          std::size_t from = m.offset(clampPos(p)), to = m.offset(clampPos(q));
          // Offsets sort the same way as positions, so this matches the swap the buffer makes.
          if (to < from) std::swap(from, to);
          const std::u32string ins = base::DecodeUTF8(s);
          m.text.replace(from, to - from, ins);
          wantCursor = from + ins.size();
          EXPECT_EQ(end, m.position(wantCursor));
          break;
        }
        case 7: {  // a selection, then a deletion of it
          b.SetCursorKeepingSelection(Position{pick(b.LineCount()), pick(8)});
          const auto r = b.Selection();
          changed = r.has_value();
          // Read before the deletion, while there is still a selection to read.
          const std::string selected = b.SelectedText();
          b.DeleteSelection();
          if (r) {
            const std::size_t from = m.offset(r->Start), to = m.offset(r->End);
            EXPECT_EQ(base::DecodeUTF8(selected), m.text.substr(from, to - from));
            m.text.erase(from, to - from);
            wantCursor = from;
          }
          break;
        }
        case 8: {
          const bool ok = b.Undo();
          changed = ok;
          history = true;
          checkCursor = false;
          if (ok) {
            // Back to an earlier state (a typed run may skip several).
            std::size_t j = now;
            const std::u32string t = bufferText(b);
            // j is lowered before each comparison, so the search starts at the state before now
            // and stops at the nearest equal text. If three typed characters merged and now is 5,
            // it tries 4 and 3 and stops at 2.
            while (j > 0 && timeline[--j] != t) {
            }
            ASSERT_EQ(timeline[j], t) << "undo reached a text never seen before";
            ASSERT_LT(j, now);
            // Redo must return to the state left here, which after a merged run is not simply the
            // one after j.
            undone.push_back(now);
            now = j;
            m.text = t;
          }
          break;
        }
        case 10: {  // the starts of a few lines changed, the lines given in either order
          const int from = pick(b.LineCount()), to = pick(b.LineCount());
          const int first = std::min(from, to), last = std::max(from, to);
          std::vector<buffer::LineStart> starts;
          for (int i = first; i <= last; ++i) {
            std::string put = randomText(3);
            // ChangeLineStarts asserts that an inserted start holds no line feed.
            std::erase(put, '\n');
            starts.push_back({pick(4), put});
          }
          std::size_t next = 0;
          // The callback ignores the line it is given and takes the next prepared start, so this
          // also checks that lines are visited from the top down, once each.
          const Position end = b.ChangeLineStarts(from, to, [&](const buffer::LineView&) { return starts[next++]; });
          EXPECT_EQ(next, starts.size());
          std::vector<std::u32string> lines = splitModel(m.text);
          for (int i = first; i <= last; ++i) {
            std::u32string& l = lines[static_cast<std::size_t>(i)];
            const buffer::LineStart& st = starts[static_cast<std::size_t>(i - first)];
            // Up to 3 characters are asked for, even of a shorter line; the buffer limits the
            // removal to the line's length in the same way.
            l.erase(0, std::min(static_cast<std::size_t>(st.Remove), l.size()));
            l.insert(0, base::DecodeUTF8(st.Insert));
          }
          m.text.clear();
          for (std::size_t i = 0; i < lines.size(); ++i) m.text += (i > 0 ? U"\n" : U"") + lines[i];
          wantCursor = m.offset({last, static_cast<int>(lines[static_cast<std::size_t>(last)].size())});
          EXPECT_EQ(end, m.position(wantCursor));
          break;
        }
        case 9: {
          const bool ok = b.Redo();
          // Redo must succeed exactly when an Undo has not yet been redone or overtaken by a new
          // change.
          ASSERT_EQ(ok, !undone.empty());
          changed = ok;
          history = true;
          checkCursor = false;
          if (ok) {
            now = undone.back();
            undone.pop_back();
            m.text = bufferText(b);
            ASSERT_EQ(m.text, timeline[now]) << "redo must retrace the undo";
          }
          break;
        }
      }
      ASSERT_EQ(bufferText(b), m.text) << "after step " << step;
      if (checkCursor) {
        EXPECT_EQ(b.Cursor(), m.position(wantCursor)) << "after step " << step;
      }
      // An edit that leaves the text as it was, such as inserting nothing, still counts as a
      // revision; a key with nothing to delete does not.
      ASSERT_EQ(b.Revision(), changed ? rev + 1 : rev) << "after step " << step;
      if (changed && !history) {  // a new change: what was undone is gone
        // If now is 3 of six states, the two after it are dropped and the new text becomes state
        // 4.
        timeline.resize(now + 1);
        timeline.push_back(m.text);
        now = timeline.size() - 1;
        undone.clear();
      }
      textAt.resize(b.Revision() + 1);
      textAt[b.Revision()] = m.text;
      // Any revision up to the current one, so the case of no change at all comes up too.
      const std::uint64_t since = rng() % (b.Revision() + 1);
      checkLineChange(b, since, textAt[since], m.text);
    }

    // Undoing everything gives the first text; redoing everything the last
    // one before any undo still pending.
    const std::u32string last = undone.empty() ? m.text : timeline[undone.front()];
    auto rev = b.Revision();
    while (b.Undo()) ASSERT_EQ(b.Revision(), ++rev);
    // The empty text can be reached because a run makes at most 301 changes, fewer than the
    // history holds.
    EXPECT_EQ(bufferText(b), original);
    while (b.Redo()) ASSERT_EQ(b.Revision(), ++rev);
    EXPECT_EQ(bufferText(b), last);
  }
}

}  // namespace
