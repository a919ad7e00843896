// The agent view's key tables against what their keys do: every row's key
// pressed on a view of a live session, and no key taken by two rows of one
// table.

#include "agentview/keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "agentview/test_view.h"

namespace agentview {
namespace {

using testing::K;
using testing::R;

constexpr std::uint8_t Shift = tty::ModShift, Ctrl = tty::ModCtrl, Alt = tty::ModAlt;

// Gives every case its own session and view, so that no case depends on what an earlier one typed,
// selected or copied.
class KeyTables : public testing::ViewTest {
 public:
  // The cases' steps reach the view through the fixture.
  using ViewTest::agent;
  using ViewTest::view;
  // A session with a reply of three lines and two commands; the view with
  // the input's keys, files to mention and a clipboard.
  void fresh() {
    // The box is 40 columns by 12 rows; the page key's case needs the whole reply to be within one
    // page.
    ready({0, 0, 40, 12});
    view->OnCopy = [this](const std::string& t) { copied.push_back(t); };
    view->OnPaste = [] { return std::string("XY"); };
    view->Files = [] { return std::vector<acp::Mention>{{"a.py", "/p/a.py"}, {"ab.py", "/p/ab.py"}}; };
    // The "/" case expects exactly one choice, /plan, so the command list has to be in the session
    // before any key is pressed.
    update(acp::JSON::parse(R"({"sessionUpdate":"available_commands_update","availableCommands":[)"
                            R"({"name":"plan","description":"Plan it"}]})"),
           [&] { return session->Commands().size() == 1; });
    say("one\ntwo\nthree");
    draw();
    // The fixture object is shared by all the cases, so copies made in an earlier one would still
    // be here.
    copied.clear();
  }
  // The conversation gets the keys, the caret on its first line.
  void toConversation() {
    // Tab switches both ways, so this works only while the input has the keys and no picker is
    // open to take the Tab.
    view->HandleKey(K(tty::Key::Tab));
    view->HandleKey(K(tty::Key::Home));
  }
  std::vector<std::string> copied;
};

// One key press: the row that must match it, the state to set up first, and what must hold
// afterwards.
struct Case {
  const ui::KeyTable<Command>* table;
  // The key text of the row that FindKey must return, which also ties the case to the row it
  // covers.
  std::string_view row;
  tty::KeyEvent key;
  // What the whole view answers, not the one table. Enter on a typed-out "@ab.py" is declined by
  // the picker but still true, as the window then sends the input.
  bool taken;
  // Runs after fresh() and before the key; null when the fresh state will do.
  std::function<void(KeyTables&)> before;
  std::function<void(KeyTables&)> after;
};

TEST_F(KeyTables, EveryRowDoesWhatItSays) {
  const auto* picker = &PickerKeys();
  const auto* window = &WindowKeys();
  const auto* input = &InputKeys();
  const auto* scroll = &ScrollKeys();
  // These helpers return closures that run long after the helper has returned, so they capture
  // their arguments by value.
  const auto setInput = [](std::string text) { return [text](KeyTables& t) { t.view->SetInput(text); }; };
  const auto inputIs = [](std::string text) { return [text](KeyTables& t) { EXPECT_EQ(t.view->Input(), text); }; };
  const auto caretAt = [](int caret, int anchor) {
    return [caret, anchor](KeyTables& t) {
      EXPECT_EQ(t.view->Caret(), caret);
      EXPECT_EQ(t.view->Anchor(), anchor);
    };
  };
  const auto down = [](int lines) {
    return [lines](KeyTables& t) {
      t.toConversation();
      for (int i = 0; i < lines; ++i) t.view->HandleKey(K(tty::Key::Down));
    };
  };
  const std::vector<Case> cases = {
      {picker, "Tab", K(tty::Key::Tab), true, setInput("@a"), inputIs("@a.py ")},
      {picker, "Enter", K(tty::Key::Enter, Shift), true, setInput("@a"), inputIs("@a.py ")},
      // Typed out already: the key goes on to the window, which sends.
      {picker, "Enter", K(tty::Key::Enter), true, setInput("@ab.py"), inputIs("")},
      {picker, "Esc", K(tty::Key::Escape), true, setInput("@a"),
       [](KeyTables& t) { EXPECT_TRUE(t.view->Choices().empty()); }},
      {picker, "Up, Down", K(tty::Key::Down), true, setInput("@a"),
       [](KeyTables& t) {
         // The highlight is seen through what Tab takes: "@a" offers a.py and ab.py, and the key
         // under test must have moved to the second.
         t.view->HandleKey(K(tty::Key::Tab));
         EXPECT_EQ(t.view->Input(), "@ab.py ");
       }},
      {picker, "PgUp, PgDn", K(tty::Key::PgDn), true, setInput("@a"),
       [](KeyTables& t) {
         t.view->HandleKey(K(tty::Key::Tab));
         EXPECT_EQ(t.view->Input(), "@ab.py ");
       }},
      {window, "Enter", K(tty::Key::Enter), true, setInput("hello"),
       [](KeyTables& t) {
         EXPECT_EQ(t.view->Input(), "");
         EXPECT_EQ(t.agent->Expect("session/prompt")["params"]["prompt"][0]["text"], "hello");
       }},
      {window, "Alt-Enter", K(tty::Key::Enter, Alt), true, setInput("ab"), inputIs("ab\n")},
      {window, "Tab", K(tty::Key::Tab), true, nullptr, [](KeyTables& t) { EXPECT_FALSE(t.view->OnInput()); }},
      {window, "Ctrl-C", K(tty::Key::CtrlC), true, down(1),
       [](KeyTables& t) { EXPECT_EQ(t.copied, std::vector<std::string>{"one\ntwo\nthree"}); }},
      {window, "Ctrl-Ins", K(tty::Key::Insert, Ctrl), true, down(1),
       [](KeyTables& t) { EXPECT_EQ(t.copied, std::vector<std::string>{"one\ntwo\nthree"}); }},
      // Nothing to copy on the blank line between the reply and the prompt
      // sent after it.
      {window, "Ctrl-C", K(tty::Key::CtrlC), false,
       [down](KeyTables& t) {
         t.view->SetInput("q");
         t.view->HandleKey(K(tty::Key::Enter));
         down(4)(t);
       },
       [](KeyTables& t) { EXPECT_TRUE(t.copied.empty()); }},
      {window, "Ctrl-V", K(tty::Key::CtrlV), true, setInput("a"), inputIs("aXY")},
      {window, "Shift-Ins", K(tty::Key::Insert, Shift), true, setInput("a"), inputIs("aXY")},
      {window, "Esc", K(tty::Key::Escape), true,
       [](KeyTables& t) {
         t.toConversation();
         t.view->HandleKey(K(tty::Key::Down, Shift));
       },
       caretAt(1, noSelection)},
      {window, "Esc", K(tty::Key::Escape), false, nullptr, nullptr},
      {input, "@", R('@'), true, setInput("see "), [](KeyTables& t) { EXPECT_EQ(t.view->Choices().size(), 2u); }},
      {input, "/", R('/'), true, setInput(""),
       [](KeyTables& t) {
         // An assertion that stops the check, because the next line reads element 0.
         ASSERT_EQ(t.view->Choices().size(), 1u);
         EXPECT_EQ(t.view->Choices()[0].Label, "/plan");
       }},
      {input, "Backspace", K(tty::Key::Backspace2), true, setInput("ab"), inputIs("a")},
      {input, "Del", K(tty::Key::Delete), true,
       [](KeyTables& t) {
         // Delete works on the character at the caret, so the caret has to go in front of the "a"
         // for "b" to remain.
         t.view->SetInput("ab");
         t.view->HandleKey(K(tty::Key::Home));
       },
       inputIs("b")},
      {input, "Left, Right", K(tty::Key::Left, Ctrl), true, setInput("ab"),
       [](KeyTables& t) { EXPECT_EQ(t.view->CursorColumn(), 1); }},
      {input, "Home, End", K(tty::Key::Home, Shift), true, setInput("ab"),
       [](KeyTables& t) { EXPECT_EQ(t.view->CursorColumn(), 0); }},
      {input, "Up, Down", K(tty::Key::Up), true, setInput("ab\ncd"),
       [](KeyTables& t) { EXPECT_EQ(t.view->CursorLine(), 0); }},
      // On the input's first row Up goes on to the conversation's caret.
      {input, "Up, Down", K(tty::Key::Up), true,
       [down](KeyTables& t) {
         down(2)(t);
         t.view->HandleKey(K(tty::Key::Tab));
         t.view->SetInput("ab");
       },
       caretAt(1, noSelection)},
      {scroll, "Up, Down", K(tty::Key::Down, Ctrl), true, down(0), caretAt(1, noSelection)},
      {scroll, "PgUp, PgDn", K(tty::Key::PgDn), true, down(0), caretAt(3, noSelection)},
      {scroll, "Home, End", K(tty::Key::Home), true, down(2), caretAt(0, noSelection)},
      {scroll, "Shift-arrows", K(tty::Key::Down, Shift), true, down(1), caretAt(2, 1)},
      {scroll, "Shift-arrows", K(tty::Key::End, Shift | Alt), true, down(1), caretAt(3, 1)},
  };
  // The rows seen so far, by table. The views may point into the rows, since the tables outlive
  // the test.
  std::map<const ui::KeyTable<Command>*, std::set<std::string_view>> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + tty::Describe(c.key));
    // The table is asked directly as well as through the view, so a key that works by way of some
    // other row still fails its case.
    const auto* row = ui::FindKey(*c.table, c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, c.row);
    covered[c.table].insert(row->Key);
    fresh();
    if (c.before) c.before(*this);
    EXPECT_EQ(view->HandleKey(c.key), c.taken);
    if (c.after) c.after(*this);
    // The view goes before the session it reads; fresh() sets up all three again for the next
    // case.
    view.reset();
    session.reset();
    agent.reset();
  }
  // A row added to a table without a case above fails here.
  for (const auto* table : {picker, window, input, scroll}) {
    for (const auto& row : *table) EXPECT_TRUE(covered[table].contains(row.Key)) << row.Key << " has no case";
  }
}

// Tries key codes, modifiers and characters by brute force, so that the order of rows in a table
// can't decide what a key does.
TEST(AgentKeyTables, NoKeyIsTakenByTwoRowsOfATable) {
  for (const auto* table : {&PickerKeys(), &WindowKeys(), &InputKeys(), &ScrollKeys()}) {
    // CtrlUnderscore is the upper bound, so a table that uses a key with a greater code needs this
    // loop extended.
    for (int code = 0; code <= static_cast<int>(tty::Key::CtrlUnderscore); ++code) {
      // The values 0 to 7 are the combinations of the three lowest modifier bits.
      for (std::uint8_t mods = 0; mods < 8; ++mods) {
        // The two characters that InputKeys matches, and one that stands for the rest.
        for (char32_t ch : {U'a', U'@', U'/'}) {
          // Just the Rune key carries a character; other keys get 0.
          const tty::KeyEvent ev{static_cast<tty::Key>(code), static_cast<tty::Key>(code) == tty::Key::Rune ? ch : 0,
                                 mods};
          int rows = 0;
          for (const auto& row : *table) {
            for (const ui::KeyMatch& k : row.Keys) {
              if (k.Matches(ev)) {
                ++rows;
                // Rows are counted, not matches: a row that fits the key twice is no conflict.
                break;
              }
            }
          }
          // Zero is fine, as many keys have no row in a given table.
          EXPECT_LE(rows, 1) << tty::Describe(ev);
        }
      }
    }
  }
}

}  // namespace
}  // namespace agentview
