// The cursor of the editing view stands between clusters: what the screen
// shows as one character (a letter with its marks, a consonant with its
// vowel signs, a syllable, a flag, an emoji sequence, a character with the
// zero-width ones after it) is one place for it, for every key and the
// mouse, driven through a simulated screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/test_util.h"

namespace editor {
namespace {

using buffer::Position;
using testing::Harness;
using tty::Key;
using namespace std::chrono_literals;

// The text with "|" where the cursor stands, and the position it marks.
std::string withCursor(const buffer::Buffer& b) {
  std::string out;
  const Position c = b.Cursor();
  for (int i = 0; i < b.LineCount(); ++i) {
    if (i > 0) out += '\n';
    const std::u32string line = b.LineRunes(i);
    for (int k = 0; k <= static_cast<int>(line.size()); ++k) {
      if (c == Position{i, k}) out += '|';
      if (k < static_cast<int>(line.size())) base::AppendUTF8(out, line[static_cast<std::size_t>(k)]);
    }
  }
  return out;
}
Position markedAt(std::string_view text) {
  const std::string before(text.substr(0, text.find('|')));
  const std::size_t nl = before.rfind('\n');
  const int line = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  return {line, static_cast<int>(base::CountRunes(nl == std::string::npos ? before : before.substr(nl + 1)))};
}
std::string unmarked(std::string text) { return text.erase(text.find('|'), 1); }

tty::KeyEvent K(Key k, std::uint8_t mods = tty::ModNone) { return {k, 0, mods}; }
tty::KeyEvent T(char32_t c) { return {Key::Rune, c, tty::ModNone}; }
constexpr std::uint8_t Shift = tty::ModShift, Ctrl = tty::ModCtrl;

const char* const accent = "cafe\u0301";                            // é as e and a combining acute
const char* const devanagari = "\u0915\u093E\u092E";                // काम: क with a spacing vowel sign, म
const char* const hangul = "\u1112\u1161\u11AB\u1100\u116E\u11A8";  // 한국, decomposed
const char* const flag = "\U0001F1E9\U0001F1EA";                    // two regional indicators
const char* const thumb = "\U0001F44D\U0001F3FD";                   // a thumb with a skin tone: four cells
const char* const family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // three joined: six cells

struct keyCase {
  std::string what;
  std::string text;  // "|" marks the cursor
  std::vector<tty::KeyEvent> keys;
  std::string want;           // the text after, "|" where the cursor is
  int cell;                   // the cursor's column on screen, in the text area
  std::string selected = {};  // what a selection holds after, if any
  std::string clip = {};      // the clipboard, for a paste
};

std::string S(const char* a, const char* b = "", const char* c = "", const char* d = "") {
  return std::string(a) + b + c + d;
}

TEST(ViewClustersTest, KeysStopBetweenClusters) {
  const std::vector<keyCase> cases = {
      // A letter with a combining mark.
      {"left from the end", S(accent, "|"), {K(Key::Left)}, "caf|e\u0301", 3},
      {"right over é", "caf|e\u0301", {K(Key::Right)}, S(accent, "|"), 4},
      {"typed before é", S(accent, "|"), {K(Key::End), K(Key::Left), T('X')}, "cafX|e\u0301", 4},
      {"delete removes é", "caf|e\u0301", {K(Key::Delete)}, "caf|", 3},
      {"backspace removes é", S(accent, "|"), {K(Key::Backspace2)}, "caf|", 3},
      {"shift-right takes é", "caf|e\u0301", {K(Key::Right, Shift)}, S(accent, "|"), 4, "e\u0301"},
      {"shift-left takes é", S(accent, "|"), {K(Key::Left, Shift)}, "caf|e\u0301", 3, "e\u0301"},
      {"several marks", "x|a\u0301\u0323y", {K(Key::Right), T('X')}, "xa\u0301\u0323X|y", 3},
      {"backspace over several marks", "xa\u0301\u0323|y", {K(Key::Backspace2)}, "x|y", 1},
      // Consonants with vowel signs, one spacing (a cell of its own).
      {"right over a consonant with its sign", S("|", devanagari), {K(Key::Right), T('X')}, "\u0915\u093EX|\u092E", 3},
      {"left onto a consonant with its sign", S(devanagari, "|"), {K(Key::Left), K(Key::Left)}, S("|", devanagari), 0},
      {"delete a consonant with its sign", S("|", devanagari), {K(Key::Delete)}, "|\u092E", 0},
      {"a word with vowel signs is one word",
       "|\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F",
       {K(Key::Right, Ctrl)},
       "\u0928\u092E\u0938\u094D\u0924\u0947 |\u0926\u0941\u0928\u093F",
       5},
      {"back over a word with vowel signs",
       "\u0928\u092E\u0938\u094D\u0924\u0947|",
       {K(Key::Left, Ctrl)},
       "|\u0928\u092E\u0938\u094D\u0924\u0947",
       0},
      // Decomposed Hangul: a syllable of three characters in two cells.
      {"right over a syllable", S("|", hangul), {K(Key::Right), T('X')}, "\u1112\u1161\u11ABX|\u1100\u116E\u11A8", 3},
      {"backspace removes a syllable", S(hangul, "|"), {K(Key::Backspace2)}, "\u1112\u1161\u11AB|", 2},
      {"delete removes a syllable", S("|", hangul), {K(Key::Delete)}, "|\u1100\u116E\u11A8", 0},
      // Emoji: a flag, a skin tone, a family joined by ZWJ.
      {"right over a flag", S("a|", flag, "b"), {K(Key::Right)}, S("a", flag, "|b"), 3},
      {"backspace removes a flag", S("a", flag, "|b"), {K(Key::Backspace2)}, "a|b", 1},
      {"right over a skin tone", S("|", thumb, "x"), {K(Key::Right)}, S(thumb, "|x"), 4},
      {"delete removes a skin tone", S("|", thumb, "x"), {K(Key::Delete)}, "|x", 0},
      {"left over a family", S(family, "!|"), {K(Key::Left), K(Key::Left)}, S("|", family, "!"), 0},
      {"shift-right takes the family", S("|", family, "!"), {K(Key::Right, Shift)}, S(family, "|!"), 6, family},
      {"backspace removes the family", S(family, "|!"), {K(Key::Backspace2)}, "|!", 0},
      // What the terminal draws in no cell goes with what comes before it.
      {"a zero-width space goes with its letter", "|a\u200Bb", {K(Key::Right), T('X')}, "a\u200BX|b", 2},
      {"delete takes the zero-width space along", "|a\u200Bb", {K(Key::Delete)}, "|b", 0},
      {"a vowel jamo out of place goes with its letter", "|x\u1161y", {K(Key::Right), T('X')}, "x\u1161X|y", 2},
      {"backspace takes the vowel jamo along", "x\u1161|y", {K(Key::Backspace2)}, "|y", 0},
      // A mark at the start of a line is a cluster of its own; a letter typed
      // before it takes it, and the next one comes after.
      {"typed before a lone mark", "|\u0301x", {T('a'), T('b')}, "a\u0301b|x", 2},
      {"pasted before a lone mark", "|\u0301x", {K(Key::CtrlV), T('b')}, "a\u0301b|x", 2, "", "a"},
      {"undo and redo of typing before a lone mark",
       "|\u0301x",
       {T('a'), T('b'), K(Key::CtrlZ), K(Key::CtrlZ), K(Key::CtrlR), K(Key::CtrlR)},
       "a\u0301b|x",
       2},
      // Up, Down and the page keys keep the column, held to a cluster's start.
      {"down into a cluster",
       "abc|d\ne\u0301e\u0301e\u0301",
       {K(Key::Down), T('X')},
       "abcd\ne\u0301X|e\u0301e\u0301",
       2},
      {"up into a cluster", "e\u0301e\u0301e\u0301\nabc|d", {K(Key::Up)}, "e\u0301|e\u0301e\u0301\nabcd", 1},
      {"shift-down into a cluster",
       "abc|d\ne\u0301e\u0301e\u0301",
       {K(Key::Down, Shift)},
       "abcd\ne\u0301|e\u0301e\u0301",
       1,
       "d\ne\u0301"},
      {"page down into a cluster",
       "abc|d\n1\n2\n3\n4\ne\u0301e\u0301e\u0301\n6",
       {K(Key::PgDn)},
       "abcd\n1\n2\n3\n4\ne\u0301|e\u0301e\u0301\n6",
       1},
      {"page up into a cluster",
       "e\u0301e\u0301e\u0301\n1\n2\n3\n4\nabc|d",
       {K(Key::PgUp)},
       "e\u0301|e\u0301e\u0301\n1\n2\n3\n4\nabcd",
       1},
  };
  for (const keyCase& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.text);
    Harness h(unmarked(c.text));
    if (!c.clip.empty()) h.clipboard.SetText(c.clip);
    h.Buf().SetCursor(markedAt(c.text));
    ASSERT_EQ(withCursor(h.Buf()), c.text);
    for (const tty::KeyEvent& k : c.keys) {
      h.screen.Inject(k);
      h.Pump();
    }
    h.Draw();
    EXPECT_EQ(withCursor(h.Buf()), c.want);
    EXPECT_EQ(h.screen.CursorPos(), std::make_pair(2 + c.cell, h.Buf().Cursor().Line - h.view->Top()));
    EXPECT_EQ(h.Buf().SelectedText(), c.selected);
  }
}

// A click or a drag on any cell of a cluster stands before it; a drag
// selects the clusters it crosses whole.
TEST(ViewClustersTest, TheMouseStopsBetweenClusters) {
  struct mouseCase {
    std::string what;
    std::string text;
    int press, drag;  // text-area cells; drag -1: a click
    std::string want;
    std::string selected;
  };
  const std::vector<mouseCase> cases = {
      {"the vowel sign's cell", devanagari, 1, -1, S("|", devanagari), ""},
      {"the skin tone's cells", S(thumb, "x"), 3, -1, S("|", thumb, "x"), ""},
      {"the last of a family", S(family, "!"), 4, -1, S("|", family, "!"), ""},
      {"a drag back onto a vowel sign", devanagari, 2, 1, S("|", devanagari), "\u0915\u093E"},
      {"a drag from a vowel sign", devanagari, 1, 3, S(devanagari, "|"), devanagari},
  };
  for (const mouseCase& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.text);
    Harness h(c.text);
    h.Press(2 + c.press, 0);
    if (c.drag >= 0) h.Drag(2 + c.drag, 0);
    h.Release(2 + (c.drag >= 0 ? c.drag : c.press), 0);
    EXPECT_EQ(withCursor(h.Buf()), c.want);
    EXPECT_EQ(h.Buf().SelectedText(), c.selected);
  }
  // Two clicks on two cells of one cluster are a double click: the word.
  Harness h("x \u0915\u093E\u092E y");
  h.Press(2 + 2, 0);
  h.Release(2 + 2, 0);
  h.clock.Advance(100ms);
  h.Press(2 + 3, 0);
  EXPECT_EQ(h.Buf().SelectedText(), devanagari);
}

// A cluster at the right edge is scrolled into view whole: the vowel sign
// after the consonant under the cursor shows with it.
TEST(ViewClustersTest, ScrollingShowsTheClusterUnderTheCursor) {
  Harness h("abcdefghijklmnopq\u0915\u093E", {0, 0, 20, 6});  // 17 text cells
  h.Buf().SetCursor({0, 17});
  h.Draw();
  EXPECT_EQ(h.view->Left(), 2);
  EXPECT_EQ(h.Cells(2 + 15, 0, 2), "\u0915\u093E");
}

}  // namespace
}  // namespace editor
