// Folded pastes and the "@" and "/" pickers.

#include <gtest/gtest.h>

#include "agentview/test_view.h"

namespace agentview {
namespace {

using testing::K;
using testing::Press;
using testing::R;

TEST(PasteToken, CountsLinesAndCharacters) {
  EXPECT_EQ(pasteToken(2, std::string(20, 'x') + "\n" + std::string(20, 'y') + "\n" + std::string(15, 'z')),
            "[Pasted #2 · 3 lines · 57 chars]");
  EXPECT_EQ(pasteToken(1, "é"), "[Pasted #1 · 1 line · 1 char]");
}

TEST(Choices, FilesAndCommands) {
  const std::vector<acp::Mention> files = {
      {"docs/domain.md", "/p/docs/domain.md"}, {"src/main.py", "/p/src/main.py"}, {"main.py", "/p/main.py"},
      {"README", "/p/README"}};
  std::vector<std::string> labels;
  for (const Choice& c : FileChoices(files, "MAI")) labels.push_back(c.Label);
  EXPECT_EQ(labels, (std::vector<std::string>{"@src/main.py", "@main.py", "@docs/domain.md"}));
  EXPECT_EQ(FileChoices(files, "read")[0], (Choice{"@README", "", "", "@README "}));
  std::vector<acp::Mention> many;
  for (int i = 0; i < 300; ++i) many.push_back({"f" + std::to_string(i), "/p/f" + std::to_string(i)});
  EXPECT_EQ(FileChoices(many, "").size(), static_cast<std::size_t>(pickerMaxChoices));

  const std::vector<acp::Command> commands = {{"plan", "Make a plan", acp::CommandInput{"what"}},
                                              {"Plain", "", std::nullopt}, {"test", "", std::nullopt}};
  const std::vector<Choice> cs = CommandChoices(commands, "pl");
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0], (Choice{"/plan", "Make a plan", "what", "/plan "}));
  EXPECT_EQ(cs[1], (Choice{"/Plain", "", "", "/Plain"}));
}

class Pastes : public testing::ViewTest {};

TEST_F(Pastes, FoldedPastesAreSentExpanded) {
  ready();
  struct tc {
    std::string text;
    std::string input;  // what the input holds after pasting into an empty one
  };
  const tc cases[] = {
      {"line\n", "line"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), "[Pasted #1 · 1 line · 201 chars]"},
      {"a\r\nb", "[Pasted #2 · 2 lines · 3 chars]"},
      {"\r\n", ""},
  };
  for (const tc& c : cases) {
    view->SetInput("");
    view->Paste(c.text);
    EXPECT_EQ(view->Input(), c.input) << c.text;
  }
  // A paste gives the keys to the input box, except an empty one.
  view->HandleKey(K(tty::Key::Tab));
  view->Paste("\r\n");
  EXPECT_FALSE(view->OnInput());
  view->Paste("x");
  EXPECT_TRUE(view->OnInput());

  // The token is one unit for Left, Right, Backspace and Delete.
  view->SetInput("");
  view->Paste("one\ntwo");  // #3
  type(" and ");
  view->Paste("three\nfour");  // #4
  const std::string t3 = "[Pasted #3 · 2 lines · 7 chars]", t4 = "[Pasted #4 · 2 lines · 10 chars]";
  EXPECT_EQ(view->Input(), t3 + " and " + t4);
  view->HandleKey(K(tty::Key::Left));
  EXPECT_EQ(view->CursorColumn(), static_cast<int>(base::CountRunes(t3)) + 5);
  view->HandleKey(K(tty::Key::Right));
  EXPECT_EQ(view->CursorColumn(), static_cast<int>(base::CountRunes(t3 + " and " + t4)));
  view->HandleKey(K(tty::Key::Home));
  view->HandleKey(K(tty::Key::Delete));
  EXPECT_EQ(view->Input(), " and " + t4);
  view->HandleKey(K(tty::Key::End));
  view->HandleKey(K(tty::Key::Backspace2));
  EXPECT_EQ(view->Input(), " and ");
  view->Paste("five\nsix");  // #5
  type(" @a.py");
  view->Files = [] { return std::vector<acp::Mention>{{"a.py", "/p/a.py"}}; };
  view->HandleKey(K(tty::Key::Escape));  // the picker
  view->HandleKey(K(tty::Key::Enter));
  acp::JSON m = agent->Expect("session/prompt");
  EXPECT_EQ(m["params"]["prompt"], acp::JSON::parse(R"([{"type":"text","text":"and five\nsix "},)"
                                                     R"({"type":"resource_link","uri":"file:///p/a.py","name":"a.py","mimeType":"text/x-python"}])"));
  // The user's entry keeps the token; numbers go on rising.
  EXPECT_EQ(session->Entries()[0].Text.Str(), "and [Pasted #5 · 2 lines · 8 chars] @a.py");
  EXPECT_TRUE(view->Pastes().empty());
  view->Paste("x\ny");
  EXPECT_EQ(view->Input(), "[Pasted #6 · 2 lines · 3 chars]");
}

TEST_F(Pastes, ClipboardKeys) {
  ready();
  view->OnPaste = [] { return std::string("from the clipboard"); };
  EXPECT_TRUE(view->HandleKey(K(tty::Key::CtrlV)));
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Insert, tty::ModShift)));
  EXPECT_EQ(view->Input(), "from the clipboardfrom the clipboard");
}

class Pickers : public testing::ViewTest {
 protected:
  void SetUp() override {
    ready();
    view->Files = [this] {
      ++walks;
      return files;
    };
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Choice& c : view->Choices()) out.push_back(c.Label);
    return out;
  }
  std::vector<acp::Mention> files = {{"docs/domain.md", "/p/docs/domain.md"}, {"src/app.py", "/p/src/app.py"},
                                     {"src/main.py", "/p/src/main.py"}, {"main.py", "/p/main.py"}};
  int walks = 0;
};

TEST_F(Pickers, FilePickerKeys) {
  type("look at @");
  EXPECT_EQ(labels().size(), 4u);
  type("sr");
  EXPECT_EQ(labels(), (std::vector<std::string>{"@src/app.py", "@src/main.py"}));
  draw();
  // Eight transcript rows; two choices and the frame stand on rows 4..7.
  EXPECT_EQ(lineAt(4), "┌─ files ──────────────┐");
  EXPECT_EQ(lineAt(5), "│@src/app.py           │");
  EXPECT_EQ(lineAt(7), "└──────────────────────┘");
  EXPECT_EQ(styleAt(1, 5), testing::St("completion.selected"));
  EXPECT_EQ(styleAt(1, 6), testing::St("completion.item"));
  view->HandleKey(K(tty::Key::Down));
  view->HandleKey(K(tty::Key::Tab));
  EXPECT_EQ(view->Input(), "look at @src/main.py ");
  EXPECT_TRUE(view->Choices().empty());
  // Esc closes the picker until the input changes.
  type("@m");
  EXPECT_FALSE(labels().empty());
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Escape)));
  EXPECT_TRUE(labels().empty());
  type("a");
  EXPECT_EQ(labels(), (std::vector<std::string>{"@src/main.py", "@main.py", "@docs/domain.md"}));
}

TEST_F(Pickers, FileListIsFetchedOncePerWord) {
  type("@");
  EXPECT_EQ(labels().size(), 4u);
  const int first = walks;
  EXPECT_EQ(first, 1);
  // A word that matches nothing keeps the list: no walk per key or frame.
  type("zzz");
  for (int i = 0; i < 5; ++i) draw();
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(walks, first);
  view->HandleKey(K(tty::Key::Backspace2));
  view->HandleKey(K(tty::Key::Backspace2));
  view->HandleKey(K(tty::Key::Backspace2));
  EXPECT_EQ(labels().size(), 4u);
  EXPECT_EQ(walks, first);
  // A new "@" word fetches afresh.
  type(" @");
  EXPECT_EQ(labels().size(), 4u);
  EXPECT_EQ(walks, first + 1);
}

TEST_F(Pickers, CommandPicker) {
  update(acp::JSON::parse(R"({"sessionUpdate":"available_commands_update","availableCommands":[)"
                          R"({"name":"plan","description":"Plan it","input":{"hint":"goal"}},)"
                          R"({"name":"review","description":"Review"}]})"),
         [&] { return session->Commands().size() == 2; });
  draw();
  EXPECT_EQ(rule(), ruleWith(" Enter sends · Alt-Enter new line · Tab switches · / commands · @ files "));
  type("/");
  EXPECT_EQ(labels(), (std::vector<std::string>{"/plan", "/review"}));
  draw();
  EXPECT_EQ(lineAt(4), "┌─ commands ─────────────┐");
  EXPECT_EQ(lineAt(5), "│/plan  Plan it  <goal>  │");
  // Enter completes a command without input; a second Enter sends it.
  type("r");
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Enter)));
  EXPECT_EQ(view->Input(), "/review");
  EXPECT_TRUE(view->HandleKey(K(tty::Key::Enter)));
  EXPECT_EQ(view->Input(), "");
  EXPECT_EQ(agent->Expect("session/prompt")["params"]["prompt"][0]["text"], "/review");
  // "/" after other text, or on the second line, opens nothing.
  type("x /");
  EXPECT_TRUE(labels().empty());
  view->SetInput("x\n/");
  EXPECT_TRUE(labels().empty());
}

TEST_F(Pickers, MouseUsesTheDrawnRows) {
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i) + ".py", "/p/f.py"});
  type("@");
  draw();
  // Ten rows (eight choices) stand over the eight transcript rows: the
  // frame at rows 0 and 7, choices 0..5 on rows 1..6.
  EXPECT_TRUE(lineAt(0).starts_with("┌─ files ─")) << lineAt(0);
  EXPECT_TRUE(lineAt(7).starts_with("└─")) << lineAt(7);
  EXPECT_TRUE(view->HandleMouse(Press(3, 0)));  // the frame: taken, nothing chosen
  EXPECT_EQ(view->Input(), "@");
  EXPECT_TRUE(view->HandleMouse(Press(3, 7)));
  EXPECT_EQ(view->Input(), "@");
  EXPECT_TRUE(view->HandleMouse(Press(3, 4)));
  EXPECT_EQ(view->Input(), "@main.py ");
  // With few choices, a click past them is not the picker's.
  type("@f1");
  draw();
  ASSERT_EQ(labels().size(), 3u);  // f1, f10, f11
  EXPECT_TRUE(view->HandleMouse(Press(3, 7)));  // the bottom frame row
  EXPECT_EQ(view->Input(), "@main.py @f1");
  EXPECT_TRUE(view->HandleMouse(Press(3, 5)));
  EXPECT_EQ(view->Input(), "@main.py @f10.py ");
}

TEST_F(Pickers, TheHighlightStaysOnTheDrawnRows) {
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i) + ".py", "/p/f.py"});
  type("@");
  // Six of the eight choices fit over the transcript: going down past the
  // sixth scrolls, so the highlight is always drawn.
  for (int i = 0; i < 7; ++i) view->HandleKey(K(tty::Key::Down));
  draw();
  EXPECT_TRUE(lineAt(6).starts_with("│@f3.py ")) << lineAt(6);
  EXPECT_EQ(styleAt(1, 6), testing::St("completion.selected"));
  EXPECT_TRUE(lineAt(1).starts_with("│@src/main.py ")) << lineAt(1);
  view->HandleKey(K(tty::Key::Tab));
  EXPECT_EQ(view->Input(), "@f3.py ");
}

}  // namespace
}  // namespace agentview
