#include "ui/dialog.h"

#include "base/utf8.h"
#include "ui/listbox.h"
#include "ui/test_util.h"

namespace ui {
namespace {

using namespace ui::testing;

// The prompt dialog of the application, built the way its builders do.
struct Prompt {
  Prompt() {
    d = NewDialog("Rename");
    d->SetBounds(Rect{0, 0, 40, 8}.CenteredIn({0, 0, 80, 25}));
    label = d->Add(NewLabel("New ~name~:"));
    label->SetBounds(d->Layout(2, 2, 36, 1));
    input = d->Add(NewInputLine("old.py"));
    input->SetBounds(d->Layout(2, 3, 36, 1));
    input->OnChange = [this](const std::string& t) { changes.push_back(t); };
    ok = d->Add(NewButton("~O~K", [this] {
      ++oks;
      d->Close(ResultOK);
    }));
    ok->Default = true;
    ok->SetBounds(d->Layout(10, 5, ButtonWidth("~O~K"), 1));
    cancel = d->Add(NewButton("~C~ancel", [this] {
      ++cancels;
      d->Close(ResultCancel);
    }));
    cancel->SetBounds(d->Layout(20, 5, ButtonWidth("~C~ancel"), 1));
  }
  std::unique_ptr<Dialog> d;
  Label* label;
  InputLine* input;
  Button* ok;
  Button* cancel;
  int oks = 0, cancels = 0;
  std::vector<std::string> changes;
};

TEST(Dialog, PromptKeys) {
  Prompt p;
  EXPECT_EQ(p.d->Focused(), p.input);
  EXPECT_TRUE(p.input->Focused());
  // The old text is selected: typing replaces it.
  EXPECT_TRUE(p.input->AllSelected());
  for (char32_t c : std::u32string(U"!x")) EXPECT_TRUE(p.d->HandleKey(R(c)));
  EXPECT_EQ(p.input->Text(), "!x");
  EXPECT_EQ(p.changes, (std::vector<std::string>{"!", "!x"}));
  // Enter presses the default button although the input line has the focus.
  EXPECT_TRUE(p.d->HandleKey(K(tty::Key::Enter)));
  EXPECT_EQ(p.oks, 1);
  EXPECT_EQ(p.d->Result(), ResultOK);
  EXPECT_TRUE(p.d->Done());

  Prompt q;
  EXPECT_TRUE(q.d->HandleKey(K(tty::Key::Escape)));
  EXPECT_EQ(q.d->Result(), ResultCancel);
  EXPECT_EQ(q.oks + q.cancels, 0);

  for (char32_t c : {U'c', U'C'}) {
    Prompt r;
    EXPECT_TRUE(r.d->HandleKey(R(c, tty::ModAlt)));
    EXPECT_EQ(r.cancels, 1);
    EXPECT_EQ(r.d->Focused(), r.cancel);
    EXPECT_EQ(r.input->Text(), "old.py");
  }
  // An Alt character nobody answers is consumed and does nothing.
  Prompt s;
  EXPECT_TRUE(s.d->HandleKey(R(U'z', tty::ModAlt)));
  EXPECT_TRUE(s.d->HandleKey(K(tty::Key::F5)));
  EXPECT_FALSE(s.d->Done());
  EXPECT_EQ(s.d->Focused(), s.input);
}

TEST(Dialog, FocusRing) {
  Prompt p;
  p.d->HandleKey(K(tty::Key::Tab));
  EXPECT_EQ(p.d->Focused(), p.ok);
  p.d->HandleKey(K(tty::Key::Tab));
  EXPECT_EQ(p.d->Focused(), p.cancel);
  p.d->HandleKey(K(tty::Key::Tab));  // wraps, skipping the label
  EXPECT_EQ(p.d->Focused(), p.input);
  p.d->HandleKey(K(tty::Key::Backtab));
  EXPECT_EQ(p.d->Focused(), p.cancel);
  EXPECT_FALSE(p.input->Focused());
  // Enter on a focused button presses that one.
  p.d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(p.cancels, 1);
  EXPECT_EQ(p.oks, 0);
  Prompt q;
  q.d->HandleKey(K(tty::Key::Up));  // the input line leaves Up to the dialog
  EXPECT_EQ(q.d->Focused(), q.cancel);
  q.d->HandleKey(K(tty::Key::Down));
  EXPECT_EQ(q.d->Focused(), q.input);
  q.d->SetFocus(0);  // a label cannot take it
  q.d->SetFocus(9);
  EXPECT_EQ(q.d->Focused(), q.input);
  // OnKey comes first.
  q.d->OnKey = [](const tty::KeyEvent& ev) { return ev.Code == tty::Key::Escape; };
  q.d->HandleKey(K(tty::Key::Escape));
  EXPECT_FALSE(q.d->Done());
}

TEST(InputLine, EditingAndScrolling) {
  tty::SimScreen s(40, 3);
  InputLine in("abcdefghijklmno");
  std::vector<std::string> changes;
  in.OnChange = [&](const std::string& t) { changes.push_back(t); };
  in.SetBounds({5, 1, 10, 1});
  EXPECT_FALSE(in.HandleKey(R('x')));  // not focused
  in.SetFocused(true);
  Painter p = NewPainter(s);
  in.Draw(p, Classic());
  EXPECT_EQ(in.Offset(), 6);
  EXPECT_EQ(Cells(s, 5, 1, 10), "ghijklmno ");
  EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{14, 1}));
  EXPECT_EQ(StyleAt(s, 5, 1), St("input.selection"));
  // A movement keeps the text and ends the selection.
  in.HandleKey(K(tty::Key::Home));
  EXPECT_FALSE(in.AllSelected());
  EXPECT_TRUE(changes.empty());
  in.Draw(p, Classic());
  EXPECT_EQ(Cells(s, 5, 1, 10), "abcdefghij");
  EXPECT_EQ(StyleAt(s, 5, 1), St("input.focused"));
  EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{5, 1}));
  // Backspace at 0 is consumed and changes nothing.
  EXPECT_TRUE(in.HandleKey(K(tty::Key::Backspace2)));
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(in.HandleKey(K(tty::Key::Delete)));
  EXPECT_EQ(in.Text(), "bcdefghijklmno");
  in.HandleKey(K(tty::Key::End));
  in.HandleKey(K(tty::Key::Left));
  in.HandleKey(K(tty::Key::Backspace));
  EXPECT_EQ(in.Text(), "bcdefghijklmo");
  EXPECT_EQ(in.Cursor(), 12);
  in.HandleKey(K(tty::Key::Right));
  in.HandleKey(K(tty::Key::Right));
  EXPECT_EQ(in.Cursor(), 13);
  EXPECT_TRUE(in.HandleKey(R(U'Ä', tty::ModShift)));
  EXPECT_FALSE(in.HandleKey(R(U'a', tty::ModCtrl)));
  EXPECT_FALSE(in.HandleKey(R(U'a', tty::ModAlt)));
  EXPECT_FALSE(in.HandleKey(K(tty::Key::F2)));
  EXPECT_EQ(in.Text(), "bcdefghijklmoÄ");
  EXPECT_TRUE(in.HandleKey(K(tty::Key::CtrlU)));
  EXPECT_EQ(in.Text(), "");
  EXPECT_EQ(changes.back(), "");
  EXPECT_EQ(changes.size(), 4u);
}

// The field scrolls by the cells its characters take: a wide character is
// never shown in half, and a click on either half lands on it.
TEST(InputLine, WideCharactersScrollAndClickByCells) {
  tty::SimScreen s(40, 3);
  InputLine in("ab日本語cd");  // cells: a b 日日 本本 語語 c d
  in.SetBounds({5, 1, 6, 1});
  in.SetFocused(true);
  Painter p = NewPainter(s);
  in.Draw(p, Classic());
  // The cursor after d needs one cell: 語 c d and the cursor fit in 6 (offset 4).
  EXPECT_EQ(in.Offset(), 4);
  EXPECT_EQ(Cells(s, 5, 1, 6), "語cd  ");
  EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{9, 1}));
  in.HandleKey(K(tty::Key::Home));
  in.Draw(p, Classic());
  EXPECT_EQ(Cells(s, 5, 1, 6), "ab日本");
  in.HandleKey(K(tty::Key::Right));
  in.HandleKey(K(tty::Key::Right));
  in.HandleKey(K(tty::Key::Right));
  in.HandleKey(K(tty::Key::Right));  // before 語, which must show whole
  in.Draw(p, Classic());
  EXPECT_EQ(in.Offset(), 2);
  EXPECT_EQ(Cells(s, 5, 1, 6), "日本語");
  EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{9, 1}));
  // Clicks on the left and the right half of 本 both put the cursor before it.
  for (int x : {7, 8}) {
    in.HandleMouse(Press(x, 1));
    in.HandleMouse(Release(x, 1));
    EXPECT_EQ(in.Cursor(), 3) << "click at cell " << x;
  }
  in.HandleMouse(Press(10, 1));  // the right half of 語, in the field's last cell
  EXPECT_EQ(in.Cursor(), 4);
}

// What shows as one character is one place for the field's cursor: a letter
// with its marks, a consonant with its vowel sign, a decomposed syllable,
// an emoji sequence, a letter with the zero-width characters after it.
TEST(InputLine, ClustersAreOnePlace) {
  struct clusterCase {
    const char* what;
    std::u32string text;
    std::vector<tty::KeyEvent> keys;  // after Home
    std::u32string want;              // "|" marks the cursor
    int cell;                         // the cursor's cell in the field
  };
  const std::u32string family = U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const clusterCase cases[] = {
      {"left from the end before é", U"cafe\u0301", {K(tty::Key::End), K(tty::Key::Left), R('X')}, U"cafX|e\u0301", 4},
      {"backspace removes é", U"cafe\u0301", {K(tty::Key::End), K(tty::Key::Backspace2)}, U"caf|", 3},
      {"delete removes é",
       U"cafe\u0301!",
       {K(tty::Key::Right), K(tty::Key::Right), K(tty::Key::Right), K(tty::Key::Delete)},
       U"caf|!",
       3},
      {"right over a consonant with its sign",
       U"\u0915\u093E\u092E",
       {K(tty::Key::Right), R('X')},
       U"\u0915\u093EX|\u092E",
       3},
      {"delete removes a decomposed syllable",
       U"\u1112\u1161\u11AB\u1100\u116E\u11A8",
       {K(tty::Key::Delete)},
       U"|\u1100\u116E\u11A8",
       0},
      {"right over a family", family + U"!", {K(tty::Key::Right)}, family + U"|!", 6},
      {"backspace removes a flag", U"\U0001F1E9\U0001F1EA", {K(tty::Key::End), K(tty::Key::Backspace)}, U"|", 0},
      {"a zero-width space goes with its letter", U"a\u200Bb", {K(tty::Key::Right), R('X')}, U"a\u200BX|b", 2},
      {"a vowel jamo goes with its letter",
       U"x\u1161y",
       {K(tty::Key::End), K(tty::Key::Left), K(tty::Key::Left)},
       U"|x\u1161y",
       0},
      {"typed before a lone mark", U"\u0301x", {R('a'), R('b')}, U"a\u0301b|x", 2},
  };
  for (const clusterCase& c : cases) {
    SCOPED_TRACE(c.what);
    tty::SimScreen s(40, 3);
    InputLine in(base::EncodeUTF8(c.text));
    in.SetBounds({5, 1, 20, 1});
    in.SetFocused(true);
    in.HandleKey(K(tty::Key::Home));
    for (const tty::KeyEvent& k : c.keys) in.HandleKey(k);
    std::u32string got = base::DecodeUTF8(in.Text());
    got.insert(static_cast<std::size_t>(in.Cursor()), U"|");
    EXPECT_EQ(base::EncodeUTF8(got), base::EncodeUTF8(c.want));
    Painter p = NewPainter(s);
    in.Draw(p, Classic());
    EXPECT_EQ(s.CursorPos(), (std::pair<int, int>{5 + c.cell, 1}));
  }
  // A click on the cell of a vowel sign, or on the second cell of a skin
  // tone, stands before the cluster.
  tty::SimScreen s(40, 3);
  InputLine in("x\u0915\u093E\U0001F44D\U0001F3FD");  // cells: x क ा 👍👍 🏽🏽
  in.SetBounds({5, 1, 20, 1});
  in.SetFocused(true);
  for (const auto& [x, want] : {std::pair{7, 1}, std::pair{10, 3}, std::pair{8, 3}}) {
    in.HandleMouse(Press(x, 1));
    in.HandleMouse(Release(x, 1));
    EXPECT_EQ(in.Cursor(), want) << "click at cell " << x;
  }
}

TEST(Dialog, MouseRouting) {
  Prompt p;
  const Rect in = p.input->Bounds();
  p.d->SetFocus(2);
  // A press on the input line focuses it and moves its cursor.
  EXPECT_TRUE(p.d->HandleMouse(Press(in.X + 2, in.Y)));
  EXPECT_EQ(p.d->Focused(), p.input);
  EXPECT_EQ(p.input->Cursor(), 2);
  EXPECT_TRUE(p.d->HandleMouse(Press(in.X + 30, in.Y)));
  EXPECT_EQ(p.input->Cursor(), 6);
  // A wheel over it is consumed and changes nothing.
  EXPECT_TRUE(p.d->HandleMouse(Wheel(in.X + 1, in.Y, true)));
  EXPECT_EQ(p.input->Cursor(), 6);
  // Outside every control, inside or outside the frame: nothing.
  EXPECT_TRUE(p.d->HandleMouse(Press(p.d->Bounds().X + 1, p.d->Bounds().Y + 1)));
  EXPECT_TRUE(p.d->HandleMouse(Press(0, 0)));
  EXPECT_FALSE(p.d->Done());
  EXPECT_EQ(p.d->Focused(), p.input);
  // Dragging across a button neither presses nor focuses it; a press does.
  const Rect b = p.cancel->Bounds();
  for (int x = b.X; x < b.Right(); ++x) p.d->HandleMouse(Drag(x, b.Y));
  EXPECT_EQ(p.cancels, 0);
  EXPECT_EQ(p.d->Focused(), p.input);
  p.d->HandleMouse(Press(b.X + 1, b.Y));
  p.d->HandleMouse(Drag(b.X + 2, b.Y));
  p.d->HandleMouse(Release(b.X + 2, b.Y));
  EXPECT_EQ(p.cancels, 1);
  EXPECT_EQ(p.d->Focused(), p.cancel);
  // A drag that began on the button moves no cursor of the input line.
  p.d->HandleMouse(Drag(in.X + 1, in.Y));
  EXPECT_EQ(p.input->Cursor(), 6);
  EXPECT_EQ(p.d->Focused(), p.cancel);
}

TEST(Dialog, DrawsFrameTitleAndControls) {
  tty::SimScreen s(80, 25);
  Prompt p;
  Painter root = NewPainter(s);
  p.d->Draw(root, Classic());
  const Rect r = p.d->Bounds();  // {20, 8, 40, 8}
  EXPECT_EQ(s.GetContent(r.X, r.Y).Ch, U'╔');
  EXPECT_EQ(StyleAt(s, r.X, r.Y), St("dialog.frame"));
  EXPECT_EQ(Cells(s, r.X + 16, r.Y, 8), " Rename ");
  EXPECT_EQ(StyleAt(s, r.X + 17, r.Y), St("dialog.title"));
  EXPECT_EQ(StyleAt(s, r.X + 1, r.Y + 1), St("dialog.body"));
  EXPECT_EQ(Cells(s, r.X + 2, r.Y + 2, 11), "New ~name~:");  // labels show tildes
  EXPECT_EQ(StyleAt(s, r.X + 2, r.Y + 2), St("dialog.label"));
  EXPECT_EQ(Cells(s, r.X + 2, r.Y + 3, 8), "old.py  ");
  EXPECT_EQ(StyleAt(s, r.X + 2, r.Y + 3), St("input.selection"));  // the old text, selected
  EXPECT_EQ(StyleAt(s, r.X + 8, r.Y + 3), St("input.focused"));
  // The default button shows the marker while the field has the focus; its
  // hot key is lit.
  EXPECT_EQ(Cells(s, r.X + 10, r.Y + 5, 6), "► OK  ");
  EXPECT_EQ(StyleAt(s, r.X + 10, r.Y + 5), St("button"));
  EXPECT_EQ(StyleAt(s, r.X + 12, r.Y + 5), St("button.shortcut"));
  EXPECT_EQ(StyleAt(s, r.X + 13, r.Y + 5), St("button"));
  EXPECT_EQ(Cells(s, r.X + 20, r.Y + 5, 10), "  Cancel  ");
  EXPECT_EQ(StyleAt(s, r.Right(), r.Y + 1), St("shadow"));
  EXPECT_EQ(StyleAt(s, r.X + 2, r.Bottom()), St("shadow"));
  EXPECT_TRUE(s.CursorVisible());
  p.d->SetFocus(3);
  p.d->Draw(root, Classic());
  // One marker: on the focused button, which Enter presses now.
  EXPECT_EQ(Cells(s, r.X + 10, r.Y + 5, 6), "  OK  ");
  EXPECT_EQ(Cells(s, r.X + 20, r.Y + 5, 10), "► Cancel  ");
  EXPECT_EQ(StyleAt(s, r.X + 20, r.Y + 5), St("button.focused"));
  EXPECT_EQ(StyleAt(s, r.X + 2, r.Y + 3), St("input"));
}

TEST(Dialog, ArrowsMoveBetweenButtonsAndTheMarkerFollowsEnter) {
  tty::SimScreen s(80, 25);
  Painter root = NewPainter(s);
  Prompt p;
  const Rect r = p.d->Bounds();
  auto markers = [&] {
    p.d->Draw(root, Classic());
    return std::string(Cells(s, r.X + 10, r.Y + 5, 1) + Cells(s, r.X + 20, r.Y + 5, 1));
  };
  EXPECT_EQ(markers(), "► ");  // the field has the focus: the default button
  // Left and Right belong to the field while it has the focus.
  p.d->HandleKey(K(tty::Key::Left));
  EXPECT_EQ(p.d->Focused(), p.input);
  p.d->HandleKey(K(tty::Key::Tab));
  EXPECT_EQ(markers(), "► ");
  p.d->HandleKey(K(tty::Key::Right));
  EXPECT_EQ(p.d->Focused(), p.cancel);
  EXPECT_EQ(markers(), " ►");
  p.d->HandleKey(K(tty::Key::Right));  // wraps around, over the field
  EXPECT_EQ(p.d->Focused(), p.ok);
  p.d->HandleKey(K(tty::Key::Left));
  EXPECT_EQ(p.d->Focused(), p.cancel);
  p.d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(p.cancels, 1);
  EXPECT_EQ(p.oks, 0);
}

TEST(Dialog, PlainHotKeysOnlyWhereAsked) {
  struct Case {
    bool plain;
    tty::KeyEvent key;
    int cancels;
  };
  const std::vector<Case> cases = {
      {false, R(U'c'), 0}, {true, R(U'c'), 1}, {true, R(U'C'), 1},
      {true, R(U'c', tty::ModAlt), 1}, {true, R(U'c', tty::ModCtrl), 0}, {false, R(U'c', tty::ModAlt), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.plain << " " << tty::Describe(c.key));
    // A question without a text field: the buttons alone.
    Prompt p;
    p.d = NewDialog("Question");
    p.d->PlainHotKeys = c.plain;
    p.cancel = p.d->Add(NewButton("~C~ancel", [&p] { ++p.cancels; }));
    p.d->HandleKey(c.key);
    EXPECT_EQ(p.cancels, c.cancels);
  }
}

TEST(InputLine, SelectedTextGoesWithTheFirstEdit) {
  struct Case {
    tty::KeyEvent key;
    std::string text;
    bool selected;
  };
  const std::vector<Case> cases = {
      {R(U'z'), "z", false},
      {K(tty::Key::Backspace2), "", false},
      {K(tty::Key::Delete), "", false},
      {K(tty::Key::Left), "old", false},
      {K(tty::Key::End), "old", false},
      {K(tty::Key::CtrlU), "", false},
      {K(tty::Key::Up), "old", true},  // not the field's key: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tty::Describe(c.key));
    InputLine in("old");
    in.SetFocused(true);
    EXPECT_TRUE(in.AllSelected());
    in.HandleKey(c.key);
    EXPECT_EQ(in.Text(), c.text);
    EXPECT_EQ(in.AllSelected(), c.selected);
  }
  InputLine empty("");
  EXPECT_FALSE(empty.AllSelected());
}

TEST(Dialog, CenterInMovesEveryControl) {
  Prompt p;
  p.d->SetBounds({0, 0, 48, 10});
  const Rect in = p.input->Bounds();
  p.d->CenterIn({0, 0, 80, 25});
  EXPECT_EQ(p.d->Bounds(), (Rect{16, 7, 48, 10}));
  EXPECT_EQ(p.input->Bounds(), in.Move(16, 7));
  p.d->CenterIn({0, 0, 80, 25});
  EXPECT_EQ(p.input->Bounds(), in.Move(16, 7));
}

TEST(CheckBox, DrawKeysAndMouse) {
  auto d = NewDialog("");
  d->SetBounds({0, 0, 40, 6});
  auto* cb = d->Add(NewCheckBox("~C~ase sensitive", true));
  cb->SetBounds(d->Layout(2, 2, 20, 1));
  std::vector<bool> toggles;
  cb->OnToggle = [&](bool v) { toggles.push_back(v); };
  tty::SimScreen s(40, 6);
  Painter root = NewPainter(s);
  d->Draw(root, Classic());
  EXPECT_EQ(Cells(s, 2, 2, 20), "[×] Case sensitive  ");
  EXPECT_EQ(StyleAt(s, 6, 2), St("checkbox.focused"));  // the hot key is not lit
  EXPECT_EQ(
      RowText(s, 0), "╔" + [] {
        std::string r;
        for (int i = 0; i < 38; ++i) r += "═";
        return r;
      }() + "╗");
  EXPECT_TRUE(d->HandleKey(R('c', tty::ModAlt)));
  EXPECT_TRUE(toggles.empty());
  d->HandleKey(R(' '));
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(toggles, (std::vector<bool>{false, true}));
  // A press toggles once; dragging across it toggles nothing.
  d->HandleMouse(Press(3, 2));
  for (int x = 2; x < 22; ++x) d->HandleMouse(Drag(x, 2));
  d->HandleMouse(Release(21, 2));
  EXPECT_EQ(toggles, (std::vector<bool>{false, true, false}));
  cb->SetFocused(false);
  d->Draw(root, Classic());
  EXPECT_EQ(Cells(s, 2, 2, 4), "[ ] ");
  EXPECT_EQ(StyleAt(s, 2, 2), St("checkbox"));
}

class ListBoxTest : public ::testing::Test {
 protected:
  void Make(int n, int rows) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("item " + std::to_string(i));
    list = NewListBox(items);
    list->SetBounds({1, 1, 20, rows});
    list->SetFocused(true);
    list->OnSelect = [this](int i) { selects.push_back(i); };
    list->OnChoose = [this](int i) { chooses.push_back(i); };
  }
  void Draw() {
    Painter p = NewPainter(screen);
    list->Draw(p, Classic());
  }
  tty::SimScreen screen{30, 15};
  std::unique_ptr<ListBox> list;
  std::vector<int> selects, chooses;
};

TEST_F(ListBoxTest, EmptyList) {
  Make(0, 5);
  Draw();
  EXPECT_EQ(list->Selected(), -1);
  // Everything fits: no scroll bar.
  EXPECT_EQ(Cells(screen, 1, 1, 20), std::string(20, ' '));
  EXPECT_TRUE(list->HandleKey(K(tty::Key::Enter)));
  EXPECT_TRUE(list->HandleKey(K(tty::Key::Down)));
  EXPECT_TRUE(chooses.empty());
  EXPECT_TRUE(selects.empty());
}

TEST_F(ListBoxTest, KeysScrollWithTheSelection) {
  Make(30, 10);
  list->HandleKey(K(tty::Key::End));
  Draw();
  EXPECT_EQ(list->Selected(), 29);
  EXPECT_EQ(list->Top(), 20);
  EXPECT_EQ(Cells(screen, 1, 1, 7), "item 20");
  EXPECT_EQ(Cells(screen, 1, 10, 7), "item 29");
  EXPECT_EQ(StyleAt(screen, 15, 10), St("list.selected"));
  EXPECT_EQ(StyleAt(screen, 15, 9), St("list"));
  EXPECT_EQ(screen.GetContent(20, 9).Ch, U'▓');  // last track cell
  list->HandleKey(K(tty::Key::PgUp));
  Draw();
  EXPECT_EQ(list->Selected(), 19);
  EXPECT_EQ(Cells(screen, 1, 1, 7), "item 19");
  EXPECT_EQ(Cells(screen, 1, 10, 7), "item 28");
  list->HandleKey(K(tty::Key::PgDn));
  list->HandleKey(K(tty::Key::PgDn));
  EXPECT_EQ(list->Selected(), 29);
  list->HandleKey(K(tty::Key::Down));  // at the end: no call
  list->HandleKey(K(tty::Key::Home));
  list->HandleKey(K(tty::Key::Up));
  EXPECT_EQ(selects, (std::vector<int>{29, 19, 29, 0}));
  EXPECT_FALSE(list->HandleKey(K(tty::Key::Left)));
  list->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(chooses, (std::vector<int>{0}));
  // Long texts end in an ellipsis before the scroll bar, which shows only
  // while the rows do not fit.
  list->SetItems(std::vector<std::string>(11, "a text that is longer than the box"));
  Draw();
  EXPECT_EQ(Cells(screen, 1, 1, 20), "a text that is lon…▲");
  list->SetItems({"a text that is longer than the box"});
  Draw();
  EXPECT_EQ(Cells(screen, 1, 1, 20), "a text that is long…");
}

TEST_F(ListBoxTest, SpliceKeepsTheReadersPlace) {
  struct Case {
    int select;  // before, with item 10 of 30 on the top row
    std::size_t drop;
    int more;
    int selected;  // after
    int top;
    std::string firstRow;
  };
  const std::vector<Case> cases = {
      {12, 0, 5, 12, 10, "item 10"},  // lines added below: nothing moves
      {12, 4, 5, 8, 6, "item 10"},    // lines gone above: the same items stay
      {12, 11, 0, 1, 0, "item 11"},   // the top row's item went: the first left
      {12, 20, 0, 0, 0, "item 20"},   // the selected item went too
      {12, 40, 3, 0, 0, "new 0"},     // everything went
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    Make(30, 10);
    list->Select(29);
    Draw();
    list->Select(10);
    Draw();
    list->Select(c.select);
    Draw();
    ASSERT_EQ(list->Top(), 10);
    selects.clear();
    std::vector<std::string> more;
    for (int i = 0; i < c.more; ++i) more.push_back("new " + std::to_string(i));
    list->Splice(c.drop, more);
    Draw();
    EXPECT_EQ(list->Selected(), c.selected);
    EXPECT_EQ(list->Top(), c.top);
    EXPECT_EQ(Cells(screen, 1, 1, static_cast<int>(c.firstRow.size())), c.firstRow);
    EXPECT_TRUE(selects.empty());
  }
  Make(3, 10);
  list->SetItem(1, "changed");
  list->SetItem(7, "nowhere");
  EXPECT_EQ(list->Items(), (std::vector<std::string>{"item 0", "changed", "item 2"}));
}

TEST_F(ListBoxTest, MouseSelectsAndChooses) {
  Make(30, 10);
  Draw();
  list->HandleMouse(Press(5, 3));
  EXPECT_EQ(selects, (std::vector<int>{2}));
  EXPECT_TRUE(chooses.empty());
  list->HandleMouse(Release(5, 3));
  list->HandleMouse(Press(20, 3));  // the scroll-bar column is part of the row
  EXPECT_EQ(chooses, (std::vector<int>{2}));
  EXPECT_EQ(list->Selected(), 2);
  // A drag over the rows moves the selection and chooses nothing.
  list->HandleMouse(Drag(5, 4));
  list->HandleMouse(Drag(5, 4));
  list->HandleMouse(Drag(5, 5));
  EXPECT_EQ(list->Selected(), 4);
  EXPECT_EQ(chooses.size(), 1u);
  // Wheel: one row per event; none above the first.
  list->HandleMouse(Wheel(5, 5, false));
  EXPECT_EQ(list->Selected(), 5);
  list->Select(0);
  selects.clear();
  list->HandleMouse(Wheel(5, 5, true));
  EXPECT_TRUE(selects.empty());
  EXPECT_FALSE(list->HandleMouse(Press(25, 3)));
  EXPECT_TRUE(list->HandleMouse(Hover(5, 5)));
  // Below the last item: the last one.
  Make(3, 10);
  list->HandleMouse(Press(5, 9));
  EXPECT_EQ(list->Selected(), 2);
}

TEST_F(ListBoxTest, UnfocusedInADialog) {
  Make(5, 4);
  auto d = NewDialog("Pick");
  d->SetBounds({0, 0, 30, 10});
  ListBox* l = d->Add(std::move(list));
  auto* b = d->Add(NewButton("~O~K", nullptr));
  b->SetBounds(d->Layout(2, 7, 6, 1));
  EXPECT_EQ(d->Focused(), l);
  // Up and Down stay with a focused list.
  d->HandleKey(K(tty::Key::Down));
  EXPECT_EQ(l->Selected(), 1);
  EXPECT_EQ(d->Focused(), l);
  d->HandleKey(K(tty::Key::Tab));
  d->HandleKey(K(tty::Key::Down));  // moves the focus, not the list
  EXPECT_EQ(l->Selected(), 1);
  EXPECT_EQ(d->Focused(), l);
  d->HandleKey(K(tty::Key::Tab));
  EXPECT_FALSE(l->HandleKey(K(tty::Key::Down)));
  Painter p = NewPainter(screen);
  d->Draw(p, Classic());
  EXPECT_EQ(StyleAt(screen, 3, 2), St("list.unfocused"));
  EXPECT_EQ(StyleAt(screen, 3, 1), St("list"));
}

}  // namespace
}  // namespace ui
