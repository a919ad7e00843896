// The edit and search commands: the Edit menu on the active editing view,
// Find with Find next and Find previous, Go to line, and the jump to a
// place the language server names.

#include <sys/stat.h>

#include "app/test_util.h"
#include "lsp/convert.h"
#include "pythonlang/register.h"
#include "syntax/cache.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;
using testing::R;

class EditTest : public testing::EditorTest {
 protected:
  // A new window holding text, the cursor at its start.
  buffer::Buffer& Edit(const std::string& text) {
    a->NewFile();
    buffer::Buffer& b = View()->Buffer();
    b.SetText(text);
    b.SetCursor({0, 0});
    return b;
  }
  // A large Python file opened, and a search that lands far down it:
  // every line above the closing quotes is inside a string, which the
  // colours show only once the scan from the top has come down.
  void FindFarDown() {
    pythonlang::Register();
    std::string text = "\"\"\"\n";
    for (int i = 0; i < 3 * syntax::Cache::defaultStepLines; ++i) text += "x = 1\n";
    text += "\"\"\"\nmarker = 2\n";
    Write("big.py", text);
    ASSERT_TRUE(a->Open(dir + "/big.py"));
    Frame();
    FindText("marker");
  }
  void FindText(const std::string& needle, bool matchCase = false) {
    Key(K(tty::Key::CtrlF));
    ASSERT_EQ(a->Modals(), 1);
    ASSERT_EQ(a->TopDialog()->Title(), "Find");
    auto* in = dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused());
    ASSERT_NE(in, nullptr);
    in->SetText(needle);
    auto* box = dynamic_cast<ui::CheckBox*>(a->TopDialog()->Controls()[2].get());
    ASSERT_NE(box, nullptr);
    box->SetChecked(matchCase);
    Key(K(tty::Key::Enter));
    ASSERT_EQ(a->Modals(), 0);
  }
  // The selection as "line:start-end" on one line, else "none".
  std::string Selected() {
    const auto r = View()->Buffer().Selection();
    if (!r) return "none";
    return std::to_string(r->Start.Line) + ":" + std::to_string(r->Start.Col) + "-" + std::to_string(r->End.Col);
  }
};

TEST_F(EditTest, FindNextAndPreviousVisitEveryMatch) {
  struct Case {
    std::string text, needle;
    // F for Find next, P for Find previous; each followed by the selection.
    std::vector<std::pair<char, std::string>> steps;
  };
  const std::vector<Case> cases = {
      // The first search starts one past the cursor, then wraps round.
      {"abab", "ab", {{'F', "0:2-4"}, {'F', "0:0-2"}, {'F', "0:2-4"}}},
      // Adjacent matches: a match that begins where the last one ended.
      {"ababab", "ab", {{'F', "0:2-4"}, {'F', "0:4-6"}, {'F', "0:0-2"}, {'P', "0:4-6"}, {'P', "0:2-4"},
                        {'P', "0:0-2"}, {'P', "0:4-6"}}},
      // Overlapping matches, both ways.
      {"aaaa", "aa", {{'F', "0:1-3"}, {'F', "0:2-4"}, {'F', "0:0-2"}, {'P', "0:2-4"}, {'P', "0:1-3"},
                      {'P', "0:0-2"}}},
      // Across lines, and case folded.
      {"xAb\nab\nzz ab", "ab", {{'F', "0:1-3"}, {'F', "1:0-2"}, {'F', "2:3-5"}, {'F', "0:1-3"}, {'P', "2:3-5"}}},
      // A lone match stays selected either way.
      {"one ab two", "ab", {{'F', "0:4-6"}, {'F', "0:4-6"}, {'P', "0:4-6"}}},
      // A match is selected with the whole clusters it touches: the mark of
      // the é it ends in, the letter of a mark sought alone.
      {"cafe\u0301 cafe", "cafe", {{'F', "0:6-10"}, {'F', "0:0-5"}, {'F', "0:6-10"}, {'P', "0:0-5"}}},
      {"e\u0301 e\u0301", "\u0301", {{'F', "0:0-2"}, {'F', "0:3-5"}, {'F', "0:0-2"}, {'P', "0:3-5"}}},
  };
  for (const Case& c : cases) {
    Edit(c.text);
    FindText(c.needle);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      if (i > 0) Key(c.steps[i].first == 'F' ? K(tty::Key::F7) : K(tty::Key::F7, tty::ModShift));
      EXPECT_EQ(Selected(), c.steps[i].second) << c.text << " step " << i;
    }
    const std::string& last = c.steps.back().second;
    EXPECT_EQ(View()->Buffer().Cursor().Col, std::stoi(last.substr(last.find('-') + 1))) << c.text;
  }
}

// A window coloured from a guess that another window then hides whole is
// not drawn, and asks for no more passes; shown again, it is made exact.
TEST_F(EditTest, AWindowColouredFromAGuessWaitsWhileHidden) {
  FindFarDown();
  Frame();
  ASSERT_FALSE(View()->HighlightCache().Settled());
  ui::Window* under = a->Desktop().Active();
  const editor::View* guessed = View();
  a->NewFile();
  a->Desktop().Active()->SetBounds(under->Bounds());
  Frame();
  ASSERT_FALSE(under->Shown());
  const std::size_t wakes = screen->Pending();
  Frame();
  Frame();
  EXPECT_EQ(screen->Pending(), wakes);
  EXPECT_FALSE(guessed->HighlightCache().Settled());
  a->Desktop().Focus(under);
  int frames = 0;
  for (; frames < 10 && !guessed->HighlightCache().Settled(); ++frames) Frame();
  EXPECT_TRUE(under->Shown());
  EXPECT_TRUE(guessed->HighlightCache().Settled());
}

// A search that lands far down a large file shows its window at once,
// coloured from a guess, and the following passes make the colours exact:
// here every line above the closing quotes is inside a string.
TEST_F(EditTest, AMatchFarDownIsShownAtOnceAndColouredExactlySoonAfter) {
  FindFarDown();
  const std::size_t wakes = screen->Pending();
  Frame();
  EXPECT_EQ(Selected(), std::to_string(3 * syntax::Cache::defaultStepLines + 2) + ":0-6");
  EXPECT_FALSE(View()->HighlightCache().Settled());
  EXPECT_GT(screen->Pending(), wakes);  // another pass is asked for
  int frames = 0;
  for (; frames < 10 && !View()->HighlightCache().Settled(); ++frames) Frame();
  EXPECT_TRUE(View()->HighlightCache().Settled());
  EXPECT_LE(frames, 4);
  // The style of the first cell showing `ch` in the row showing `what`.
  const auto styleOf = [&](const std::string& what, char32_t ch) {
    for (int y = 0; y < 25; ++y) {
      if (screen->Row(y).find(what) == std::string::npos) continue;
      for (int x = 0; x < 80; ++x) {
        if (screen->Shown(x, y).Ch == ch) return screen->Shown(x, y).St;
      }
    }
    ADD_FAILURE() << what << " is not on the screen";
    return tty::Style{};
  };
  EXPECT_EQ(styleOf("x = 1", U'='), styleOf("\"\"\"", U'"'));
  EXPECT_NE(styleOf("marker = 2", U'='), styleOf("\"\"\"", U'"'));
}

TEST_F(EditTest, TheFindFieldsOldTextIsReplacedByTyping) {
  Edit("x\nalpha\nbeta\n");
  FindText("alpha");
  EXPECT_EQ(Selected(), "1:0-5");
  Key(K(tty::Key::CtrlF));
  auto* in = dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Text(), "alpha");
  EXPECT_TRUE(in->AllSelected());
  Type("beta");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Selected(), "2:0-4");
  EXPECT_EQ(a->StatusBar().Message(), "");
}

TEST_F(EditTest, JumpsBringAnOffScreenLineToTheMiddleRow) {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
  Edit(text + "target\n" + text);
  // The view's text rows: the window's inside less the scroll bar's row.
  const int rows = View()->VisibleLines();
  ASSERT_GT(rows, 4);
  FindText("target");
  EXPECT_EQ(View()->Top(), 200 - (rows - 1) / 2);
  View()->Buffer().SetCursor({0, 0});
  View()->ScrollTo(0);
  Key(K(tty::Key::CtrlG));
  Type("120");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(View()->Top(), 119 - (rows - 1) / 2);
}

TEST_F(EditTest, WithoutASelectionTheSearchStartsAtTheCursor) {
  buffer::Buffer& b = Edit("abab");
  FindText("ab");
  b.SetCursor({0, 3});  // the selection goes
  a->FindPrevious();
  EXPECT_EQ(Selected(), "0:0-2");
  b.SetCursor({0, 2});
  a->FindNext();  // a match right at the cursor is passed over
  EXPECT_EQ(Selected(), "0:0-2");
}

TEST_F(EditTest, CaseAndMessages) {
  Edit("ab");
  FindText("Ab", true);
  EXPECT_EQ(Selected(), "none");
  EXPECT_EQ(a->StatusBar().Message(), "\"Ab\" not found");
  FindText("Ab", false);
  EXPECT_EQ(Selected(), "0:0-2");
  // The dialog opens with the last search.
  Key(K(tty::Key::CtrlF));
  EXPECT_EQ(dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->Text(), "Ab");
  Key(K(tty::Key::Escape));
  // A quote in the text is escaped.
  FindText("a\"b");
  EXPECT_EQ(a->StatusBar().Message(), "\"a\\\"b\" not found");
}

TEST_F(EditTest, FindNextBeforeAnyFindDoesNothing) {
  Edit("ab ab");
  Key(K(tty::Key::F7));
  Key(K(tty::Key::F7, tty::ModShift));
  EXPECT_EQ(Selected(), "none");
  EXPECT_EQ(a->StatusBar().Message(), "");
  // Without an editing window Find opens nothing.
  AddWindow("probe");
  Key(K(tty::Key::CtrlF));
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(EditTest, AFoundMatchIsTypedOverAndTheTypingBeforeUndoesApart) {
  buffer::Buffer& b = Edit("one two");
  Type("x");
  FindText("two");
  Type("2");
  EXPECT_EQ(b.Text(), "xone 2");
  a->Undo();
  a->Undo();
  EXPECT_EQ(b.Text(), "xone two");
  a->Undo();
  EXPECT_EQ(b.Text(), "one two");
  a->Redo();
  EXPECT_EQ(b.Text(), "xone two");
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled *");
}

TEST_F(EditTest, GoToLine) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
  buffer::Buffer& b = Edit(text + "last");
  struct Case {
    std::string typed;
    int line, col;  // -1: "Not a line number", the cursor stays
  };
  const std::vector<Case> cases = {
      {"12", 11, 0}, {" 12 ", 11, 0}, {"0", -1, 0},           {"-3", -1, 0},
      {"12a", -1, 0}, {"", -1, 0},    {"999", 20, 4},         {"99999999999999999999", 20, 4},
      {"1", 0, 0},    {"+", -1, 0},   {"0x10", -1, 0},
  };
  for (const Case& c : cases) {
    b.SetCursor({5, 2});
    Key(K(tty::Key::CtrlG));
    ASSERT_EQ(a->Modals(), 1);
    EXPECT_EQ(a->TopDialog()->Title(), "Go to line");
    EXPECT_EQ(DialogText(), "Line number:");
    Type(c.typed);
    Key(K(tty::Key::Enter));
    if (c.line < 0) {
      EXPECT_EQ(a->StatusBar().Message(), "Not a line number") << '"' << c.typed << '"';
      EXPECT_EQ(b.Cursor(), (buffer::Position{5, 2})) << c.typed;
    } else {
      EXPECT_EQ(b.Cursor(), (buffer::Position{c.line, c.col})) << c.typed;
      EXPECT_EQ(a->StatusBar().Message(), "") << c.typed;
    }
    a->Message("");
  }
  // Cancel goes nowhere.
  b.SetCursor({5, 2});
  Key(K(tty::Key::CtrlG));
  Type("3");
  Key(K(tty::Key::Escape));
  EXPECT_EQ(b.Cursor(), (buffer::Position{5, 2}));
}

TEST_F(EditTest, EditMenuCommandsActOnTheActiveView) {
  buffer::Buffer& b = Edit("alpha\nbeta");
  a->SelectAll();
  a->Copy();
  b.SetCursor({1, 4});
  a->Paste();
  EXPECT_EQ(b.Text(), "alpha\nbetaalpha\nbeta");
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled *");
  b.SetCursor({0, 0});
  a->DeleteLine();
  EXPECT_EQ(b.Text(), "betaalpha\nbeta");
  a->InsertLine();
  EXPECT_EQ(b.Text(), "\nbetaalpha\nbeta");
  b.SetCursor({1, 0});
  b.StartSelection();
  b.SetCursorKeepingSelection({1, 4});
  a->Cut();
  EXPECT_EQ(b.Text(), "\nalpha\nbeta");
  a->Undo();
  EXPECT_EQ(b.Text(), "\nbetaalpha\nbeta");
  a->Redo();
  EXPECT_EQ(b.Text(), "\nalpha\nbeta");
}

TEST_F(EditTest, EditCommandsWithoutAnEditingWindowDoNothing) {
  AddWindow("probe");
  a->Undo();
  a->Redo();
  a->Cut();
  a->Copy();
  a->Paste();
  a->SelectAll();
  a->InsertLine();
  a->DeleteLine();
  a->GoToLine();
  a->FindNext();
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(a->StatusBar().Message(), "");
}

TEST_F(EditTest, JumpToALocation) {
  // é is one UTF-16 unit, 𝄞 two.
  Write("m.py", "a = 1\né𝄞x = 2\n");
  a->NewFile();
  const std::string path = dir + "/m.py";
  AppPeer::JumpTo(*a, {path, 1, 3});
  ASSERT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(a->Desktop().Active()->Title(), "m.py");
  EXPECT_EQ(View()->Buffer().Cursor(), (buffer::Position{1, 2}));
  // The file's window again, not a second one; past the end goes to the end.
  Key(Alt('1'));
  AppPeer::JumpTo(*a, {path, 9, 0});
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(View()->Buffer().Cursor(), (buffer::Position{1, 7}));
  View()->Buffer().SelectAll();
  AppPeer::JumpTo(*a, {path, 0, 99});
  EXPECT_EQ(View()->Buffer().Cursor(), (buffer::Position{0, 5}));
  EXPECT_FALSE(View()->Buffer().Selection().has_value());
  // A file that cannot be opened: its message, no cursor moves.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  AppPeer::JumpTo(*a, {dir + "/fifo", 0, 0});
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot open");
  EXPECT_EQ(View()->Buffer().Cursor(), (buffer::Position{0, 5}));
}

}  // namespace
}  // namespace app
