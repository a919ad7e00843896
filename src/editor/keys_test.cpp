// The editing view's key table against what its keys do: every row's keys
// pressed on a view through the simulated screen, and no key taken by two
// rows.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "editor/keys.h"
#include "editor/test_util.h"

namespace editor {
namespace {

using testing::Harness;
using tty::Key;

// Short names for the modifier flags, so that the rows of the case table below stay readable.
constexpr std::uint8_t None = tty::ModNone, Shift = tty::ModShift, Ctrl = tty::ModCtrl, Alt = tty::ModAlt;

// An event for a key that carries no character. The codes IsCtrlKey knows get Ctrl added here, so
// a case writes K(Key::CtrlX) alone and both the table lookup and the key press see Ctrl set.
tty::KeyEvent K(Key k, std::uint8_t mods = None) {
  if (tty::IsCtrlKey(k)) mods |= Ctrl;
  return {k, 0, mods};
}

// A text with the cursor at "|" and, when "[" and "]" stand in it, the
// selection between them (its anchor at the end the cursor is not at).
struct marked {
  std::string text;
  buffer::Position cursor;
  // Unset when the text has no "[", which means no selection at all.
  std::optional<buffer::Position> anchor;
};

// The three marks take no column, so they can't stand for themselves in a text. Columns are
// counted in bytes, which equals characters only for ASCII. "a[bc]|d" gives the text "abcd", the
// cursor at column 3 and the anchor at column 1.
marked parse(std::string_view s) {
  marked m;
  buffer::Position at, open, close;
  bool haveOpen = false;
  for (char c : s) {
    if (c == '|') {
      m.cursor = at;
    } else if (c == '[') {
      open = at;
      haveOpen = true;
    } else if (c == ']') {
      close = at;
    } else {
      m.text += c;
      if (c == '\n') {
        ++at.Line;
        at.Col = 0;
      } else {
        ++at.Col;
      }
    }
  }
  // A cursor at "[" means the selection was made backwards, so its anchor is the far end:
  // "a|[bc]d" has the cursor at 1 and the anchor at 3. A "]" without a "[" is ignored.
  if (haveOpen) m.anchor = m.cursor == open ? close : open;
  return m;
}

// The buffer's text marked as parse reads it.
std::string marks(buffer::Buffer& b) {
  const auto sel = b.Selection();
  std::string out;
  for (int line = 0; line < b.LineCount(); ++line) {
    if (line > 0) out += '\n';
    const std::u32string text = base::DecodeUTF8(b.Line(line));
    // Runs one past the last character, so that marks at the end of a line are written too.
    for (int col = 0; col <= static_cast<int>(text.size()); ++col) {
      const buffer::Position p{line, col};
      // The order of these three lines fixes how a case must spell its result, as the strings are
      // compared exactly: "]|" with the cursor at the end of the selection, "|[" with it at the
      // start.
      if (sel && sel->End == p) out += ']';
      if (b.Cursor() == p) out += '|';
      if (sel && sel->Start == p) out += '[';
      if (col < static_cast<int>(text.size())) base::AppendUTF8(out, text[static_cast<std::size_t>(col)]);
    }
  }
  return out;
}

struct Case {
  std::string_view row;  // the row's key text
  tty::KeyEvent key;
  std::string before;
  // Spelt in the order marks writes, not just any order parse would accept.
  std::string after;
  std::string clipBefore = "";
  std::string clipAfter = "";
  // In the order they fire: "CMM" is one change followed by two cursor moves.
  std::string calls = "";                 // the callbacks fired: C change, M cursor move, R completion request
  std::vector<tty::KeyEvent> first = {};  // pressed before, their callbacks not counted
};

tty::KeyEvent R(char32_t c) { return {Key::Rune, c, None}; }

TEST(ViewKeyTable, EveryRowDoesWhatItSays) {
  // Some rows hold edge cases. The view shows five lines of text, so a page in a two-line text
  // lands on the text's very start or end. Backspace at the start and Del at the end change
  // nothing, yet fire "CM", while Undo and Redo with nothing to do fire no callback. In the Ctrl-Z
  // case b and c are typed after "a", and one undo takes both back.
  const std::vector<Case> cases = {
      {"Arrows", K(Key::Right), "a|bc", "ab|c", "", "", "M"},
      {"Arrows", K(Key::Up, Ctrl | Alt), "ab\nc|d", "a|b\ncd", "", "", "M"},
      {"Arrows", K(Key::Left), "a[bc]|d", "ab|cd", "", "", "M"},
      {"PgUp, PgDn", K(Key::PgDn), "a|b\ncd", "ab\ncd|", "", "", "M"},
      {"PgUp, PgDn", K(Key::PgUp), "ab\ncd|", "|ab\ncd", "", "", "M"},
      {"Home, End", K(Key::End), "a|bc\nd", "abc|\nd", "", "", "M"},
      {"Home, End", K(Key::Home), "x\nab|c", "x\n|abc", "", "", "M"},
      {"Ctrl-Left/Right", K(Key::Left, Ctrl), "foo bar|", "foo |bar", "", "", "M"},
      {"Ctrl-Left/Right", K(Key::Right, Ctrl), "|foo bar", "foo |bar", "", "", "M"},
      {"Ctrl-Home/End", K(Key::Home, Ctrl), "ab\nc|d", "|ab\ncd", "", "", "M"},
      {"Ctrl-Home/End", K(Key::End, Ctrl), "a|b\ncd", "ab\ncd|", "", "", "M"},
      {"Shift-arrows", K(Key::Right, Shift), "a|bc", "a[b]|c", "", "", "M"},
      {"Shift-arrows", K(Key::End, Shift), "a[b]|cd", "a[bcd]|", "", "", "M"},
      {"Shift-arrows", K(Key::Home, Shift | Ctrl), "ab\nc|d", "|[ab\nc]d", "", "", "M"},
      {"Shift-arrows", K(Key::PgUp, Shift), "ab\nc|d", "|[ab\nc]d", "", "", "M"},
      {"Shift-Del", K(Key::Delete, Shift), "a[bc]|d", "a|d", "", "bc", "CM"},
      {"Ctrl-X", K(Key::CtrlX), "a|[bc]d", "a|d", "", "bc", "CM"},
      {"Ctrl-Ins", K(Key::Insert, Ctrl), "a[bc]|d", "a[bc]|d", "", "bc"},
      {"Ctrl-C", K(Key::CtrlC), "a[bc]|d", "a[bc]|d", "x", "bc"},
      {"Shift-Ins", K(Key::Insert, Shift), "a|b", "aXY|b", "XY", "XY", "CM"},
      {"Ctrl-V", K(Key::CtrlV), "a[b]|c", "aXY|c", "XY", "XY", "CM"},
      {"Ctrl-A", K(Key::CtrlA), "a|b\ncd", "[ab\ncd]|", "", "", "M"},
      {"Tab", K(Key::Tab), "\ta|b", "\ta\t|b", "", "", "CM"},
      {"Tab", K(Key::Tab), "\t[a\nb]|", "\t\ta\n\tb|", "", "", "CM"},
      {"Shift-Tab", K(Key::Backtab), "\t\tab|", "\tab|", "", "", "CM"},
      {"Shift-Tab", K(Key::Tab, Shift), "\ta|b", "ab|", "", "", "CM"},
      {"Ctrl-Space", K(Key::CtrlSpace), "ab|", "ab|", "", "", "R"},
      {"Ctrl-N", K(Key::CtrlN), "ab\nc|d", "ab\n\nc|d", "", "", "CMM"},
      {"Ctrl-R", K(Key::CtrlR), "a|", "ab|", "", "", "CM", {R(U'b'), K(Key::CtrlZ)}},
      {"Ctrl-R", K(Key::CtrlR), "|", "|"},
      {"Ctrl-Y", K(Key::CtrlY), "ab\nc|d\nef", "ab\ne|f", "", "", "CMM"},
      {"Ctrl-Z", K(Key::CtrlZ), "a|", "a|", "", "", "CM", {R(U'b'), R(U'c')}},
      {"Ctrl-Z", K(Key::CtrlZ), "|", "|"},
      {"Enter", K(Key::Enter), "\ta|b", "\ta\n\t|b", "", "", "CM"},
      {"Backspace", K(Key::Backspace2), "ab|c", "a|c", "", "", "CM"},
      {"Backspace", K(Key::Backspace), "|abc", "|abc", "", "", "CM"},
      {"Del", K(Key::Delete), "a|bc", "a|c", "", "", "CM"},
      {"Del", K(Key::Delete, Ctrl), "ab|", "ab|", "", "", "CM"},
  };
  std::set<std::string_view> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + tty::Describe(c.key) + " on " + c.before);
    const ui::KeyBinding<Command>* row = ui::FindKey(Keys(), c.key);
    // An assertion that ends the test, since the row is dereferenced next.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, c.row);
    covered.insert(row->Key);
    const marked m = parse(c.before);
    // A new view for each case, so no undo history, selection or clipboard text carries over from
    // the case before.
    Harness h(m.text);
    if (m.anchor) {
      // The order matters: the selection starts where the cursor stands, so the cursor goes to the
      // anchor first and then to its own place with the selection kept.
      h.Buf().SetCursor(*m.anchor);
      h.Buf().StartSelection();
      h.Buf().SetCursorKeepingSelection(m.cursor);
    } else {
      h.Buf().SetCursor(m.cursor);
    }
    h.clipboard.SetText(c.clipBefore);
    for (const tty::KeyEvent& k : c.first) {
      // A character has to be injected with its value; the other keys are told by their code
      // alone.
      if (k.Code == Key::Rune) {
        h.Rune(k.Ch, k.Mods);
      } else {
        h.Key(k.Code, k.Mods);
      }
    }
    std::string calls;
    // Set only after the keys of `first` were pressed, which keeps their callbacks out of `calls`.
    h.view->OnChange = [&] { calls += "C"; };
    h.view->OnCursorMove = [&] { calls += "M"; };
    h.view->OnCompletionRequest = [&] { calls += "R"; };
    // Expected even where the key changes nothing, such as Undo on an unchanged text: a bound key
    // is consumed all the same.
    EXPECT_TRUE(h.Key(c.key.Code, c.key.Mods));
    EXPECT_EQ(marks(h.Buf()), c.after);
    EXPECT_EQ(h.clipboard.Text(), c.clipAfter);
    EXPECT_EQ(calls, c.calls);
  }
  // The other direction: a row added to the table without a case here fails the test.
  for (const auto& row : Keys()) EXPECT_TRUE(covered.contains(row.Key)) << row.Key << " has no case";
}

// Every key code with every set of modifiers, and a few characters: no key
// is taken by two rows, so the rows' order never decides what a key does.
TEST(ViewKeyTable, NoKeyIsTakenByTwoRows) {
  // CtrlUnderscore is the upper bound, so a key code placed after it would not be tried.
  for (int code = 0; code <= static_cast<int>(Key::CtrlUnderscore); ++code) {
    for (std::uint8_t mods = 0; mods < 8; ++mods) {
      for (char32_t ch : {U'a', U'.', U' '}) {
        // Only Key::Rune carries a character; for other codes the three rounds try the same event.
        const tty::KeyEvent ev{static_cast<Key>(code), static_cast<Key>(code) == Key::Rune ? ch : char32_t{0}, mods};
        int rows = 0;
        for (const auto& row : Keys()) {
          for (const ui::KeyMatch& k : row.Keys) {
            if (k.Matches(ev)) {
              ++rows;
              // Counts a row once, even if several of its own matches take the key.
              break;
            }
          }
        }
        // None is fine too, as many keys are not bound.
        EXPECT_LE(rows, 1) << tty::Describe(ev);
      }
    }
  }
}

TEST(ViewKeyTable, CharactersAreTypedOnlyWithoutCtrlAndAlt) {
  // One view takes all the keys, so the text at the end shows their combined effect.
  Harness h("");
  EXPECT_TRUE(h.Rune(U'A', Shift));
  EXPECT_FALSE(h.Rune(U'a', Alt));
  EXPECT_FALSE(h.Rune(U'a', Ctrl));
  // Insert is bound only with Ctrl or Shift, and F5 not at all, so the view leaves both to its
  // caller.
  EXPECT_FALSE(h.Key(Key::Insert));
  EXPECT_FALSE(h.Key(Key::F5));
  // The refused keys must not have typed anything either.
  EXPECT_EQ(h.Buf().Text(), "A");
}

}  // namespace
}  // namespace editor
