// Keys, the input box, the conversation caret and selection, copying and
// the mouse.

#include <gtest/gtest.h>

#include "agentview/test_view.h"

namespace agentview {
namespace {

using testing::Drag;
using testing::K;
using testing::Press;
using testing::R;
using testing::Release;
using testing::Wheel;

class Keys : public testing::ViewTest {
 protected:
  // A conversation of a question and a reply with a code block; drawn once
  // so that the view knows its lines.
  void converse() {
    ready();
    session->PromptWith("question");
  }
  // The input with the caret shown as "|".
  std::string caretText() {
    std::string s;
    const std::string in = view->Input();
    int line = 0, col = 0;
    std::size_t pos = 0;
    auto mark = [&] {
      if (line == view->CursorLine() && col == view->CursorColumn()) s += '|';
    };
    while (pos < in.size()) {
      mark();
      const std::size_t start = pos;
      const char32_t c = base::DecodeRune(in, pos);
      s.append(in, start, pos - start);
      if (c == U'\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    mark();
    return s;
  }
  std::vector<std::string> copied;
};

TEST_F(Keys, EditingTheInput) {
  ready();
  struct tc {
    std::string name;
    std::string input;  // set with SetInput: the caret at its end
    std::vector<tty::KeyEvent> keys;
    std::string want;  // "|" marks the caret
  };
  const tc cases[] = {
      {"typing", "", {R('a'), R('b'), K(tty::Key::Left), R('x')}, "ax|b"},
      {"alt-enter splits", "abcd", {K(tty::Key::Left), K(tty::Key::Left), K(tty::Key::Enter, tty::ModAlt)}, "ab\n|cd"},
      {"backspace joins", "ab\ncd", {K(tty::Key::Home), K(tty::Key::Backspace2)}, "ab|cd"},
      {"delete at the end does nothing", "ab\ncd", {K(tty::Key::Up), K(tty::Key::End), K(tty::Key::Delete)}, "ab|\ncd"},
      {"left at the start goes up", "ab\ncd", {K(tty::Key::Home), K(tty::Key::Left)}, "ab|\ncd"},
      {"right at the end goes down", "ab\ncd", {K(tty::Key::Up), K(tty::Key::End), K(tty::Key::Right)}, "ab\n|cd"},
      {"a character key with modifiers types", "", {{tty::Key::Rune, U'é', tty::ModAlt}}, "é|"},
      {"up keeps the column", "abcdef\nxy", {K(tty::Key::Up)}, "ab|cdef\nxy"},
      // Over wide characters the column kept is the display column: two
      // cells in is after one wide character, four cells in after two.
      {"up keeps the display column", "日本語\nabcd", {K(tty::Key::Left), K(tty::Key::Left), K(tty::Key::Up)},
       "日|本語\nabcd"},
      {"down keeps the display column", "日本語\nabcdef",
       {K(tty::Key::Up), K(tty::Key::Home), K(tty::Key::Right), K(tty::Key::Right), K(tty::Key::Down)}, "日本語\nabcd|ef"},
      {"up onto half of a wide character lands before it", "日本語\nabc", {K(tty::Key::Up)}, "日|本語\nabc"},
      {"backspace on the first column does nothing", "ab", {K(tty::Key::Home), K(tty::Key::Backspace)}, "|ab"},
  };
  for (const tc& c : cases) {
    view->SetInput(c.input);
    for (const auto& k : c.keys) view->HandleKey(k);
    EXPECT_EQ(caretText(), c.want) << c.name;
  }
}

// What shows as one character is one place for the caret: a letter with its
// marks, a consonant with its vowel sign, a decomposed syllable, an emoji
// sequence, a letter with the zero-width characters after it.
TEST_F(Keys, ClustersAreOnePlace) {
  ready();
  struct tc {
    std::string name;
    std::string input;  // the caret at its end
    std::vector<tty::KeyEvent> keys;
    std::string want;  // "|" marks the caret
  };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const tc cases[] = {
      {"left before é", "cafe\u0301", {K(tty::Key::Left), R('X')}, "cafX|e\u0301"},
      {"backspace removes é", "cafe\u0301", {K(tty::Key::Backspace2)}, "caf|"},
      {"delete removes é", "cafe\u0301", {K(tty::Key::Left), K(tty::Key::Delete)}, "caf|"},
      {"right over a consonant with its sign",
       "\u0915\u093E\u092E",
       {K(tty::Key::Home), K(tty::Key::Right), R('X')},
       "\u0915\u093EX|\u092E"},
      {"delete removes a decomposed syllable",
       "\u1112\u1161\u11AB\u1100\u116E\u11A8",
       {K(tty::Key::Home), K(tty::Key::Delete)},
       "|\u1100\u116E\u11A8"},
      {"right over a family", family + "!", {K(tty::Key::Home), K(tty::Key::Right)}, family + "|!"},
      {"backspace removes a skin tone", "\U0001F44D\U0001F3FD", {K(tty::Key::Backspace)}, "|"},
      {"a zero-width space goes with its letter",
       "a\u200Bb",
       {K(tty::Key::Home), K(tty::Key::Right), R('X')},
       "a\u200BX|b"},
      {"a vowel jamo goes with its letter", "x\u1161y", {K(tty::Key::Left), K(tty::Key::Left)}, "|x\u1161y"},
      {"typed before a lone mark", "\u0301x", {K(tty::Key::Home), R('a'), R('b')}, "a\u0301b|x"},
      // Up keeps the display column, held to the start of a cluster.
      {"up onto a vowel sign", "\u0915\u093E\u092E\na", {K(tty::Key::Up)}, "|\u0915\u093E\u092E\na"},
  };
  for (const tc& c : cases) {
    view->SetInput(c.input);
    for (const auto& k : c.keys) view->HandleKey(k);
    EXPECT_EQ(caretText(), c.want) << c.name;
  }
}

TEST_F(Keys, UpAndDownMoveByWrappedRows) {
  ready();
  // 37 cells a row: the first line wraps after its blank.
  view->SetInput(std::string(30, 'a') + " " + std::string(20, 'b'));
  EXPECT_EQ(view->InputRows(37), (std::vector<inputRow>{{0, 0, 31}, {0, 31, 51}}));
  view->HandleKey(K(tty::Key::Up));
  EXPECT_EQ(view->CursorColumn(), 20);
  view->HandleKey(K(tty::Key::End));
  view->HandleKey(K(tty::Key::Down));
  EXPECT_EQ(view->CursorColumn(), 51);
  // A row never ends on the wrap point: from the end of a long lower row,
  // Up stops one short of the upper row's end.
  view->SetInput(std::string(30, 'a') + " " + std::string(36, 'b'));
  view->HandleKey(K(tty::Key::Up));
  EXPECT_EQ(view->CursorColumn(), 30);
  // Up on the first row is not the input box's: the conversation caret moves.
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Up)));
  EXPECT_EQ(view->CursorColumn(), 30);
}

TEST_F(Keys, WindowKeys) {
  ready();
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Tab)));
  EXPECT_FALSE(view->OnInput());
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Tab)));
  EXPECT_TRUE(view->OnInput());
  EXPECT_FALSE(view->HandleKey(K(tty::Key::Backtab)));
  // Enter on blanks sends nothing, and is consumed.
  view->SetInput("   ");
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Enter)));
  EXPECT_EQ(view->Input(), "   ");
  EXPECT_EQ(session->Entries().size(), 0u);
  // Nothing selected, no turn: Esc is not consumed; Ctrl-V without a
  // clipboard neither; Ctrl-C with nothing to copy neither.
  EXPECT_FALSE(view->HandleKey(K(tty::Key::Escape)));
  EXPECT_FALSE(view->HandleKey(K(tty::Key::CtrlV)));
  EXPECT_FALSE(view->HandleKey(K(tty::Key::CtrlC)));
  view->SetInput("  hello  ");
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Enter)));
  EXPECT_EQ(view->Input(), "");
  acp::JSON m = agent->Expect("session/prompt");
  EXPECT_EQ(m["params"]["prompt"], acp::JSON::parse(R"([{"type":"text","text":"hello"}])"));
  // Esc cancels the running turn.
  ASSERT_TRUE(until([&] { return session->Running(); }));
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Escape)));
  agent->Expect("session/cancel");
}

// Esc cancels the turn and gives the prompts queued behind it back to the
// input box, with their pastes, before what is typed there and joined by
// blank lines: nothing typed is lost.
TEST_F(Keys, EscGivesTheQueuedPromptsBack) {
  ready();
  view->SetInput("first");
  view->HandleKey(K(tty::Key::Enter));
  agent->Expect("session/prompt");
  ASSERT_TRUE(until([&] { return session->Running(); }));
  view->SetInput("second ");
  view->Paste("pasted\nlines");
  ASSERT_EQ(view->Pastes().size(), 1u);
  const std::string withToken = view->Input();
  view->HandleKey(K(tty::Key::Enter));
  EXPECT_TRUE(view->Pastes().empty());
  view->SetInput("third\nline");
  view->HandleKey(K(tty::Key::Enter));
  view->SetInput("typing");
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Escape)));
  EXPECT_EQ(view->Input(), withToken + "\n\nthird\nline\n\ntyping");
  ASSERT_EQ(view->Pastes().size(), 1u);
  EXPECT_EQ(view->Pastes()[0].Text, "pasted\nlines");
  agent->Expect("session/cancel");
  std::vector<std::string> notices;
  for (const acp::Entry& e : session->Entries()) {
    if (e.Kind == acp::EntryNotice) notices.push_back(e.Text.Str());
  }
  EXPECT_EQ(notices, std::vector<std::string>{"Dropped 2 queued prompts"});
}

class Conversation : public testing::ViewTest {
 protected:
  void SetUp() override {
    ready({0, 0, 40, 12});
    view->OnCopy = [this](const std::string& t) { copied.push_back(t); };
    // Lines: 0 heading, 1 prose, 2-4 code, 5 prose, 6 blank, 7 tool, 8-9
    // output, 10 blank, 11.. a long reply.
    say("Look:\n```python\nif x:\n    y()\nz\n```\nDone.");
    update({{"sessionUpdate", "tool_call"}, {"toolCallId", "t"}, {"title", "Run"}, {"status", "completed"},
            {"content", {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "a\nb"}}}}}}});
    std::string more;
    for (int i = 0; i < 20; ++i) more += "more " + std::to_string(i) + "\n";
    say(more);
    draw();
    view->HandleKey(K(tty::Key::Tab));
    view->HandleKey(K(tty::Key::Home));
  }
  std::vector<std::string> copied;
};

TEST_F(Conversation, CaretAndSelection) {
  EXPECT_EQ(view->Caret(), 0);
  keys({K(tty::Key::Down), K(tty::Key::Down), K(tty::Key::Down), K(tty::Key::Down), K(tty::Key::Down)});
  EXPECT_EQ(view->Caret(), 5);
  keys({K(tty::Key::Down, tty::ModShift), K(tty::Key::Down, tty::ModShift), K(tty::Key::Down, tty::ModShift)});
  EXPECT_EQ(view->Caret(), 8);
  EXPECT_EQ(view->Anchor(), 5);
  draw();
  // Scrolled by one so that line 8 is the last of eight rows.
  EXPECT_EQ(view->Scroll(), 1);
  for (int y = 4; y <= 7; ++y) EXPECT_EQ(styleAt(1, y), testing::St("editor.selection")) << y;
  EXPECT_NE(styleAt(1, 3), testing::St("editor.selection"));
  EXPECT_EQ(rule(), ruleWith(" Ctrl-C copies the selection · Esc drops it "));
  // The caret mark is not drawn while something is selected.
  EXPECT_NE(screen->Text(0, 7, 1, false), "▌");
  // Copying the selection drops it.
  EXPECT_TRUE(view->HandleKey(K(tty::Key::CtrlC)));
  EXPECT_EQ(copied.back(), "Done.\n\n‣ Run  ✓ done\na");
  EXPECT_EQ(view->Anchor(), noSelection);
  draw();
  EXPECT_EQ(screen->Text(0, 7, 1, false), "▌");
  // Selecting again and Esc drops it; Down without Shift also does.
  keys({K(tty::Key::Up, tty::ModShift)});
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Escape)));
  EXPECT_EQ(view->Anchor(), noSelection);
  keys({K(tty::Key::Up, tty::ModShift), K(tty::Key::Down)});
  EXPECT_EQ(view->Anchor(), noSelection);
}

TEST_F(Conversation, CopyTheBlockUnderTheCaret) {
  struct tc {
    int caret;
    std::string want;  // "" for nothing to copy
  };
  const tc cases[] = {
      {0, "‣ Bot"},
      {1, "Look:"},
      {3, "if x:\n    y()\nz"},  // the code block, its own indentation kept
      {6, ""},                  // the blank line between entries
      {7, "‣ Run  ✓ done"},
      {9, "a\nb"},
  };
  for (const tc& c : cases) {
    keys({K(tty::Key::Home)});
    for (int i = 0; i < c.caret; ++i) view->HandleKey(K(tty::Key::Down));
    const std::size_t before = copied.size();
    EXPECT_EQ(view->HandleKey(K(tty::Key::CtrlC)), !c.want.empty()) << c.caret;
    if (c.want.empty()) {
      EXPECT_EQ(copied.size(), before) << c.caret;
    } else {
      ASSERT_EQ(copied.size(), before + 1) << c.caret;
      EXPECT_EQ(copied.back(), c.want) << c.caret;
    }
  }
}

TEST_F(Conversation, PagesAndFollow) {
  // PgUp while typing moves the conversation caret and scrolls.
  view->HandleKey(K(tty::Key::Tab));
  view->HandleKey(K(tty::Key::End));  // the input's End, not the conversation's
  EXPECT_EQ(view->Caret(), 0);
  view->HandleKey(K(tty::Key::Tab));
  view->HandleKey(K(tty::Key::End));
  const int last = view->Caret();
  EXPECT_TRUE(view->Following());
  view->HandleKey(K(tty::Key::Tab));
  // A page is the height less one: the first PgUp reaches the top row
  // (the view stays, and no longer follows the end, since the caret left
  // it), the second scrolls.
  const int scroll = view->Scroll();
  EXPECT_TRUE(view->HandleKey(K(tty::Key::PgUp)));
  EXPECT_EQ(view->Caret(), last - 7);
  EXPECT_EQ(view->Scroll(), scroll);
  EXPECT_FALSE(view->Following());
  EXPECT_TRUE(view->HandleKey(K(tty::Key::PgUp)));
  EXPECT_EQ(view->Caret(), last - 14);
  EXPECT_EQ(view->Scroll(), last - 14);
  EXPECT_FALSE(view->Following());
  // The wheel: up leaves the end, down to the end follows it again.
  view->HandleMouse(Wheel(5, 3, false));
  view->HandleMouse(Wheel(5, 3, false));
  view->HandleMouse(Wheel(5, 3, false));
  EXPECT_TRUE(view->Following());
  view->HandleMouse(Wheel(5, 3, true));
  EXPECT_FALSE(view->Following());
  // Outside the view, the wheel is not the view's.
  EXPECT_FALSE(view->HandleMouse(Wheel(50, 3, true)));
}

// While the view follows the end, the caret does: Up from the input's first
// row and PgUp move from the end, and a reply that arrives meanwhile keeps
// them there.
class Following : public testing::ViewTest {};

TEST_F(Following, TheCaretFollowsTheEnd) {
  struct tc {
    std::string name;
    std::vector<tty::KeyEvent> keys;  // from the input box
    int fromEnd;                      // where the caret lands, counted back from the last line
  };
  const tc cases[] = {
      {"Up from the input's first row", {K(tty::Key::Up)}, 1},
      {"PgUp", {K(tty::Key::PgUp)}, 7},
      {"Tab then Up", {K(tty::Key::Tab), K(tty::Key::Up)}, 1},
  };
  for (const tc& c : cases) {
    view.reset();
    ready({0, 0, 40, 12});
    std::string reply;
    for (int i = 0; i < 40; ++i) reply += "line " + std::to_string(i) + "\n";
    say(reply);
    draw();
    say("and more\n\nand more\n");  // arrives after the frame
    ASSERT_TRUE(view->Following()) << c.name;
    for (const tty::KeyEvent& k : c.keys) view->HandleKey(k);
    const int caret = view->Caret();
    const int scroll = view->Scroll();
    // The last line, as the conversation's End finds it.
    if (view->OnInput()) view->HandleKey(K(tty::Key::Tab));
    view->HandleKey(K(tty::Key::End));
    const int last = view->Caret();
    EXPECT_GT(last, 40) << c.name;
    EXPECT_EQ(caret, last - c.fromEnd) << c.name;
    // The view did not jump: it shows the caret among the last rows.
    EXPECT_LE(scroll, caret) << c.name;
    EXPECT_GT(scroll, last - 16) << c.name;
  }
}

TEST_F(Conversation, MouseSelectsAndFocuses) {
  draw();
  const int top = view->Scroll();
  EXPECT_TRUE(view->HandleMouse(Press(5, 2)));
  EXPECT_FALSE(view->OnInput());
  EXPECT_EQ(view->Caret(), top + 2);
  EXPECT_TRUE(view->HandleMouse(Drag(5, 4)));
  EXPECT_EQ(view->Anchor(), top + 2);
  EXPECT_EQ(view->Caret(), top + 4);
  EXPECT_FALSE(view->HandleMouse(Release(5, 4)));
  // A new press starts afresh; a click on the rule gives the keys back to
  // the input box.
  view->HandleMouse(Press(5, 1));
  EXPECT_EQ(view->Anchor(), noSelection);
  view->HandleMouse(Release(5, 1));
  EXPECT_TRUE(view->HandleMouse(Press(5, 8)));
  EXPECT_TRUE(view->OnInput());
}

}  // namespace
}  // namespace agentview
