// The language server's commands in the App, against the fake server: the
// status bar's first error and the gutter marks, the location questions,
// the symbol searches, the Problems list, completion, describing a symbol
// and the language report; which files go to the server, what it does not
// offer, and answers that come late.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/test_util.h"
#include "base/final_path.h"
#include "lsp/convert.h"
#include "lsp/test_fake_server.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "ui/dialog.h"
#include "ui/listbox.h"

namespace app {
namespace {

using lsp::testing::WaitFor;
using testing::EditorTest;
using testing::K;
using testing::R;

class CodeTest : public EditorTest {
 protected:
  // The registry tells which files are Python's, and so go to the server.
  void SetUp() override {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    EditorTest::SetUp();
  }
  void TearDown() override {
    if (a) a->Language().Stop(base::Background());
    if (cancel) cancel();
    EditorTest::TearDown();
  }
  std::string URI(const std::string& name) { return lsp::PathToURI(dir + "/" + name); }
  std::string Loc(const std::string& name, int line, int col) {
    return fmt::format(R"({{"uri": "{}", "range": {{"start": {{"line": {}, "character": {}}},
                       "end": {{"line": {}, "character": {}}}}}}})",
                       URI(name), line, col, line, col);
  }
  // The App again, on the fake server answering from answers (a JSON
  // object), ready and with its windows announced.
  void StartServer(const std::string& answers = "{}", std::vector<std::string> args = {}) {
    Write("answers.json", answers);
    profile::Profile p = testing::TestProfile();
    args.insert(args.begin(), {"--answers", dir + "/answers.json"});
    p.Server = lsp::testing::FakeServer(args);
    a = New(*screen, "zavro-classic", p);
    auto [ctx, c] = base::WithCancel(base::Background());
    cancel = c;
    a->StartLanguageServer(ctx, dir);
    ASSERT_TRUE(WaitFor([&] { return a->Language().Ready(); }));
  }
  // Opens name holding text, told to the server.
  void OpenTold(const std::string& name, const std::string& text) {
    Write(name, text);
    ASSERT_TRUE(a->Open(dir + "/" + name));
    Frame();
    ASSERT_TRUE(WaitFor([&] { return a->Language().Knows(dir + "/" + name); }));
  }
  // Opens name holding text and waits for the server's diagnostics.
  void OpenFile(const std::string& name, const std::string& text) {
    OpenTold(name, text);
    Settle();
  }
  // Waits until the server has taken every announcement, then a pass.
  void Settle() {
    ASSERT_TRUE(WaitFor([&] { return a->Language().Queued() == 0; }));
    // A query is answered after everything before it, diagnostics included.
    bool answered = false;
    a->Language().Hover({}, [&](base::Expected<std::string>) { answered = true; });
    ASSERT_TRUE(WaitFor([&] {
      Frame();
      return answered;
    }));
  }
  // Passes of the loop until cond holds: answers come as its events.
  void Until(const std::function<bool()>& cond) {
    ASSERT_TRUE(WaitFor([&] {
      Frame();
      return cond();
    })) << screen->Dump();
  }
  void UntilMessage(const std::string& text) {
    Until([&] { return a->StatusBar().Message() == text; });
  }
  void UntilModal() {
    Until([&] { return a->Modals() > 0; });
  }
  // Passes of the loop until every question asked has been answered, or
  // dropped.
  void UntilAnswered() {
    Until([&] { return a->Language().Unanswered() == 0; });
  }
  // Lets the fake server, started with "--hold" and Release() as
  // "--release", send the answers it holds.
  std::string Release() { return dir + "/release"; }
  void LetAnswer() { ASSERT_TRUE(base::WriteFileAtomic(Release(), "", 0644).has_value()); }
  std::vector<std::string> Rows() {
    if (a->TopDialog() == nullptr) return {};
    for (const auto& c : a->TopDialog()->Controls()) {
      if (const auto* l = dynamic_cast<const ui::ListBox*>(c.get())) return l->Items();
    }
    return {};
  }
  buffer::Position Cursor() { return View()->Buffer().Cursor(); }
  base::CancelFunc cancel;
};

TEST_F(CodeTest, MarksAndTheStatusBarFollowTheDiagnostics) {
  StartServer();
  OpenFile("a.py", "ok\nWARN one\nERR two\nERR WARN three\n");
  EXPECT_EQ(View()->GetMarks(), (editor::Marks{{1, editor::MarkWarning}, {2, editor::MarkError}, {3, editor::MarkError}}));
  EXPECT_EQ(a->StatusBar().Extra(), "1:1  ⚠ err on line 3");
  // Fixing the lines clears them.
  View()->Buffer().SetCursor({2, 0});
  Key(K(tty::Key::CtrlY));
  Key(K(tty::Key::CtrlY));
  Settle();
  EXPECT_EQ(View()->GetMarks(), (editor::Marks{{1, editor::MarkWarning}}));
  EXPECT_EQ(a->StatusBar().Extra(), "2:1  LSP: ready");
  // Closing the window drops the file's problems.
  Key(K(tty::Key::F2));
  Key(K(tty::Key::CtrlW));
  a->ShowProblems();
  EXPECT_EQ(a->StatusBar().Message(), "No problems reported");
}

TEST_F(CodeTest, OneDefinitionJumpsAtOnce) {
  StartServer(R"({"textDocument/definition": )" + Loc("a.py", 2, 6) + "}");
  OpenFile("a.py", "f()\n\ndef 😀f():\n    pass\n");
  Key(K(tty::Key::F12));
  Until([&] { return Cursor().Line == 2; });
  EXPECT_EQ(a->Modals(), 0);
  // Column 6 in UTF-16 units is character 5: the emoji takes two.
  EXPECT_EQ(Cursor(), (buffer::Position{2, 5}));
}

// The server counts UTF-16 units and may name a place inside what shows as
// one character: the cursor goes before it. Units 10 of the third line are
// character 9, between the two halves of the flag.
TEST_F(CodeTest, ADefinitionInsideAClusterLandsBeforeIt) {
  StartServer(R"({"textDocument/definition": )" + Loc("a.py", 2, 10) + "}");
  OpenFile("a.py", "f()\n\nflag = '\U0001F1E9\U0001F1EA'\n");
  Key(K(tty::Key::F12));
  Until([&] { return Cursor().Line == 2; });
  EXPECT_EQ(Cursor(), (buffer::Position{2, 8}));
}

TEST_F(CodeTest, SeveralReferencesOfferAChoice) {
  Write("b.py", "import a\n\n   a.f()   \n");
  StartServer(R"({"textDocument/references": [)" + Loc("a.py", 0, 0) + "," + Loc("a.py", 3, 4) + "," +
              Loc("b.py", 2, 5) + "," + Loc("b.py", 1, 0) + "," + Loc("b.py", 40, 0) + "]}");
  OpenFile("a.py", "def f():\n    pass\n\n    f()\n");
  // The buffer's own text, unsaved, labels its rows.
  View()->Buffer().SetCursor({0, 0});
  Type("x");
  Key(K(tty::Key::F12, tty::ModShift));
  UntilModal();
  EXPECT_EQ(a->TopDialog()->Title(), "References (5)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.py:1  xdef f():", "a.py:4  f()", "b.py:3  a.f()", "b.py:2",
                                              "b.py:41"}));
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Enter));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(Cursor(), (buffer::Position{3, 4}));
  // Cancelling leaves the cursor where it was.
  Key(K(tty::Key::F12, tty::ModShift));
  UntilModal();
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Cursor(), (buffer::Position{3, 4}));
}

TEST_F(CodeTest, AFileTooBigToReadIsLabelledByNameAndLine) {
  {
    std::ofstream big(dir + "/big.py");
    const std::string line = "x = 1  # " + std::string(990, 'y') + "\n";
    for (std::int64_t n = 0; n * static_cast<std::int64_t>(line.size()) <= linesOfLimit; ++n) big << line;
  }
  StartServer(R"({"textDocument/references": [)" + Loc("big.py", 0, 0) + "," + Loc("a.py", 0, 0) + "]}");
  OpenFile("a.py", "x = 1\n");
  a->FindReferences();
  UntilModal();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"big.py:1", "a.py:1  x = 1"}));
}

TEST_F(CodeTest, NoAnswerAndFailedQuestions) {
  StartServer(R"({"textDocument/definition": null, "textDocument/implementation": []})");
  OpenFile("a.py", "x\n");
  a->GoToDefinition();
  UntilMessage("No definition found");
  a->FindImplementations();
  UntilMessage("No implementations found");
  a->GoToTypeDefinition();
  UntilMessage("type definition: jsonrpc: peer error -32601: Method Not Found: textDocument/typeDefinition");
  a->SymbolInFile();
  UntilMessage("Symbols: jsonrpc: peer error -32601: Method Not Found: textDocument/documentSymbol");
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(CodeTest, ProblemsListEveryFileAndJump) {
  StartServer();
  OpenFile("b.py", "ERR\n");
  OpenFile("a.py", "ok\nERR here\nWARN there\n");
  a->ShowProblems();
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Problems (3)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"error    a.py:2  err on line 2", "warning  a.py:3  warn on line 3",
                                              "error    b.py:1  err on line 1"}));
  Key(K(tty::Key::End));
  Key(K(tty::Key::Enter));
  EXPECT_EQ(a->Desktop().Active()->Title(), "b.py");
}

TEST_F(CodeTest, SymbolSearches) {
  StartServer(R"({"workspace/symbol": [
      {"name": "Foo", "kind": 5, "location": )" + Loc("b.py", 4, 6) + R"(},
      {"name": "foo", "kind": 12, "containerName": "Foo", "location": )" + Loc("a.py", 1, 4) + R"(}],
    "textDocument/documentSymbol": [
      {"name": "Foo", "kind": 5, "range": {"start": {"line": 0, "character": 0}, "end": {"line": 2, "character": 0}},
       "selectionRange": {"start": {"line": 0, "character": 6}, "end": {"line": 0, "character": 9}},
       "children": [{"name": "bar", "kind": 6,
         "range": {"start": {"line": 1, "character": 4}, "end": {"line": 1, "character": 20}},
         "selectionRange": {"start": {"line": 1, "character": 8}, "end": {"line": 1, "character": 11}}}]}]})");
  OpenFile("a.py", "class Foo:\n    def bar(self): pass\n");
  a->SymbolInFile();
  UntilModal();
  EXPECT_EQ(a->TopDialog()->Title(), "Symbols in file (2)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Foo  class", "  bar  method"}));
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Cursor(), (buffer::Position{1, 8}));

  Key(K(tty::Key::CtrlT));
  Type(" foo ");
  Key(K(tty::Key::Enter));
  UntilModal();
  EXPECT_EQ(a->TopDialog()->Title(), "Symbols matching foo (2)");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Foo  class  (b.py)", "foo  func  in Foo  (a.py)"}));
}

TEST_F(CodeTest, CompletionInsertsTheChosenItem) {
  StartServer(R"j({"textDocument/completion": {"isIncomplete": false, "items": [
      {"label": "path", "kind": 9}, {"label": "pathsep", "kind": 6}, {"label": "print", "kind": 3},
      {"label": "pick", "insertText": "pick(${1:x})", "insertTextFormat": 2}]}})j");
  OpenFile("a.py", "import os\n\n");
  View()->Buffer().SetCursor({1, 0});
  Type("os.pa");
  Key(K(tty::Key::CtrlSpace));
  Until([&] { return screen->Row(5).find("│path  ") != std::string::npos; });
  EXPECT_NE(screen->Row(6).find("│pathsep"), std::string::npos) << screen->Dump();
  Type("t");
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Enter));
  EXPECT_EQ(View()->Buffer().Line(1), "os.pathsep");
  EXPECT_EQ(View()->Buffer().LineCount(), 2);  // Enter did not break the line
  // A snippet's placeholders are left out.
  Type(" pi");
  Key(K(tty::Key::CtrlSpace));
  Until([&] { return screen->Dump().find("│pick") != std::string::npos; });
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Tab));
  EXPECT_EQ(View()->Buffer().Line(1), "os.pathsep pick(x)");
  // Another window on top hides the pop-up: nothing goes into it.
  Type(" p");
  Key(K(tty::Key::CtrlSpace));
  Until([&] { return screen->Dump().find("│print") != std::string::npos; });
  a->NewFile();
  Frame();
  Key(K(tty::Key::Enter));
  EXPECT_EQ(View()->Buffer().Text(), "\n");
}

TEST_F(CodeTest, NoCompletionsSaysWhy) {
  StartServer(R"({"textDocument/completion": []})");
  OpenFile("a.py", "x = 1\n\n");
  a->RequestCompletion();
  UntilMessage("No completions here");
  View()->Buffer().SetCursor({1, 0});
  Type("ERR");
  Settle();
  a->RequestCompletion();
  UntilMessage("No completions — this file does not compile: err on line 2");
}

TEST_F(CodeTest, DescribeShowsTheHoverText) {
  StartServer(R"({"textDocument/hover": {"contents": {"kind": "markdown", "value": "```python\nf(x)\n```\nDoes f."}}})");
  OpenFile("a.py", "f(1)\n");
  Key(K(tty::Key::F1));
  UntilModal();
  EXPECT_EQ(a->TopDialog()->Title(), "Symbol");
  EXPECT_EQ(DialogText(), "f(x)\nDoes f.");
}

// A description longer than the screen is shown whole, in a box that
// scrolls.
TEST_F(CodeTest, ALongDescriptionScrolls) {
  std::string value;
  for (int i = 0; i < 60; ++i) value += fmt::format("line {}\\n", i);
  StartServer(R"({"textDocument/hover": {"contents": {"kind": "plaintext", "value": ")" + value + R"("}}})");
  OpenFile("a.py", "f(1)\n");
  Key(K(tty::Key::F1));
  UntilModal();
  EXPECT_EQ(a->TopDialog()->Title(), "Symbol");
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows.back(), "line 59");
  const ui::ListBox* list = nullptr;
  for (const auto& c : a->TopDialog()->Controls()) {
    if (const auto* l = dynamic_cast<const ui::ListBox*>(c.get())) list = l;
  }
  ASSERT_NE(list, nullptr);
  Key(K(tty::Key::PgDn));
  Frame();
  EXPECT_GT(list->Top(), 0);
  Key(K(tty::Key::Escape));
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(CodeTest, LanguageReport) {
  StartServer();
  a->NewFile();
  a->ShowLanguageStatus();
  // The box wraps lines longer than it (a long path here).
  EXPECT_EQ(Words(DialogText()), Words("LSP: ready\nServer: " + lsp::testing::fakeServerScript + "\nRoot:   " + dir +
                                       "\n\nThis window has no file yet, so the server\nhas nothing to answer "
                                       "about. Save it first."));
  Key(K(tty::Key::Enter));
  OpenFile("a.py", "ERR\n");
  a->ShowLanguageStatus();
  EXPECT_TRUE(Words(DialogText())
                  .ends_with(Words("\nFile:   a.py\nProblem: err on line 1\n\nCompletion needs the file's package to "
                                   "compile.")))
      << DialogText();
}

TEST_F(CodeTest, SaveAsMovesTheDocument) {
  StartServer();
  OpenFile("a.py", "x\n");
  a->SaveFileAs();
  ASSERT_EQ(a->Modals(), 1);
  dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->SetText(dir + "/b.py");
  Key(K(tty::Key::Enter));
  ASSERT_TRUE(Exists("b.py"));
  EXPECT_FALSE(a->Language().Knows(dir + "/a.py"));
  EXPECT_TRUE(a->Language().Knows(dir + "/b.py"));
}


// The labels of a menu's items that are on, marks left out.
std::vector<std::string> EnabledItems(App& a, const std::string& menu) {
  std::vector<std::string> out;
  for (const ui::Menu& m : a.MenuBar().Menus()) {
    std::string title = m.Label;
    std::erase(title, '~');
    if (title != menu) continue;
    for (const ui::MenuItem& it : m.Items) {
      if (it.Separator || (it.Enabled && !it.Enabled())) continue;
      std::string label = it.Label;
      std::erase(label, '~');
      out.push_back(label);
    }
  }
  return out;
}

// Files of other languages stay with the editor: the server is told
// nothing of them, so they show no marks and add no problems, and the
// commands about the file at hand are off with them on top.
TEST_F(CodeTest, OnlyPythonFilesGoToTheServer) {
  StartServer(R"({"textDocument/completion": [{"label": "x"}]})");
  OpenFile("a.py", "ERR\n");
  for (const std::string name : {"notes.md", "tools.toml"}) {
    SCOPED_TRACE(name);
    Write(name, "ERR [[tool]]\n");
    ASSERT_TRUE(a->Open(dir + "/" + name));
    Frame();
    View()->Buffer().SetCursor({0, 3});
    Type(".");  // no completion asked for
    Key(K(tty::Key::CtrlS));
    Settle();
    EXPECT_FALSE(a->Language().Knows(dir + "/" + name));
    EXPECT_TRUE(View()->GetMarks().empty());
    EXPECT_FALSE(a->StatusBar().Extra().find("⚠") != std::string::npos) << a->StatusBar().Extra();
    EXPECT_EQ(EnabledItems(*a, "Code"), (std::vector<std::string>{"Symbol in project…", "Problems…"}));
    EXPECT_TRUE(EnabledItems(*a, "Run") == std::vector<std::string>{"Language server status"});
    EXPECT_EQ(a->Modals(), 0);
  }
  a->ShowProblems();
  UntilModal();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"error    a.py:1  err on line 1"}));
  Key(K(tty::Key::Escape));
  // An untitled window sends nothing until it is saved as a Python file.
  a->NewFile();
  Type("ERR");
  Frame();
  a->SaveFileAs();
  ASSERT_EQ(a->Modals(), 1);
  dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->SetText(dir + "/c.py");
  Key(K(tty::Key::Enter));
  Until([&] { return !View()->GetMarks().empty(); });
  EXPECT_TRUE(a->Language().Knows(dir + "/c.py"));
}

// A server that lacks a feature: its items are off and its key says so.
TEST_F(CodeTest, WhatTheServerDoesNotOfferIsSaidPlainly) {
  StartServer("{}", {"--offers", "completionProvider,hoverProvider,definitionProvider,referencesProvider"});
  OpenFile("a.py", "x\n");
  EXPECT_EQ(EnabledItems(*a, "Code"), (std::vector<std::string>{"Describe symbol", "Go to definition",
                                                                 "Find references…", "Problems…"}));
  Key(K(tty::Key::CtrlT));
  EXPECT_EQ(a->StatusBar().Message(), "Symbol in project: not offered by this language server");
  EXPECT_EQ(a->Modals(), 0);
  a->GoToTypeDefinition();
  EXPECT_EQ(a->StatusBar().Message(), "Go to type definition: not offered by this language server");
  a->SymbolInFile();
  EXPECT_EQ(a->StatusBar().Message(), "Symbol in file: not offered by this language server");
}

// A file reached through a linked folder is one document with the file it
// names: the server publishes under the file's own path, and the window
// opened through the link shows what it says.
TEST_F(CodeTest, AFileOpenedThroughALinkIsTheFileItNames) {
  StartServer();
  ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0755), 0);
  Write("real/a.py", "ok\nERR two\n");
  ASSERT_EQ(::symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
  ASSERT_TRUE(a->Open(dir + "/link/a.py"));
  Frame();
  const std::string key = base::ResolvePath(dir + "/real/a.py");
  ASSERT_TRUE(WaitFor([&] { return a->Language().Knows(key); }));
  Settle();
  EXPECT_EQ(View()->GetMarks(), (editor::Marks{{1, editor::MarkError}}));
  EXPECT_EQ(a->StatusBar().Extra(), "1:1  ⚠ err on line 2");
  // Named by its own path, it is the window already open.
  ASSERT_TRUE(a->Open(dir + "/real/a.py"));
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  EXPECT_EQ(View()->Buffer().Path(), dir + "/link/a.py");
}

// A file opened through a linked folder that is then pointed at another
// folder: the window follows the link, and the server forgets the file
// first read and knows the one named now, whose marks the window shows.
TEST_F(CodeTest, AFileWhoseLinkIsPointedElsewhereMovesTheDocument) {
  StartServer();
  ASSERT_EQ(::mkdir((dir + "/one").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/two").c_str(), 0755), 0);
  Write("one/a.py", "ok\n");
  Write("two/a.py", "ok\nERR two\n");
  ASSERT_EQ(::symlink("one", (dir + "/current").c_str()), 0);
  ASSERT_TRUE(a->Open(dir + "/current/a.py"));
  Frame();
  const std::string first = base::ResolvePath(dir + "/one/a.py");
  const std::string second = base::ResolvePath(dir + "/two/a.py");
  ASSERT_TRUE(WaitFor([&] { return a->Language().Knows(first); }));
  Settle();
  EXPECT_TRUE(View()->GetMarks().empty());
  ASSERT_EQ(std::remove((dir + "/current").c_str()), 0);
  ASSERT_EQ(::symlink("two", (dir + "/current").c_str()), 0);
  Until([&] { return View()->GetMarks() == editor::Marks{{1, editor::MarkError}}; });
  EXPECT_TRUE(a->Language().Knows(second));
  EXPECT_FALSE(a->Language().Knows(first));
}

// The pop-up lives as long as the cursor stays in the word it was shown
// for: name characters narrow and widen its list, and anything that leaves
// the word hides it, so that Enter then breaks the line.
TEST_F(CodeTest, ThePopupEndsWithItsWord) {
  struct row {
    const char* name;
    std::string typed;
    std::vector<tty::KeyEvent> keys;
    std::string first;  // the first entry shown then, or "" when hidden
    std::string after;  // the text after Enter
  };
  const tty::KeyEvent backspace = K(tty::Key::Backspace2);
  const std::vector<row> rows = {
      {"a name typed on", "sep", {}, "sep", "import os\nv = len(os.sep\n"},
      {"a closing bracket", "sep)", {}, "", "import os\nv = len(os.sep)\n\n"},
      {"a blank", "sep ", {}, "", "import os\nv = len(os.sep \n\n"},
      {"backspaces back to the word's start", "se", {backspace, backspace}, "abc", "import os\nv = len(os.abc\n"},
      {"a backspace past the word's start", "", {backspace}, "", "import os\nv = len(os\n\n"},
      {"a move before the word's start", "", {K(tty::Key::Left)}, "", "import os\nv = len(os\n.\n"},
      {"a move to another line", "", {K(tty::Key::Home, tty::ModCtrl)}, "", "\nimport os\nv = len(os.\n"},
  };
  StartServer(R"({"textDocument/completion": [{"label": "abc"}, {"label": "sep"}, {"label": "path"},
                  {"label": "os_sep"}]})");
  // The entry on the pop-up's top row: the label seen first on the screen.
  const auto firstEntry = [&] {
    const std::string shown = screen->Dump();
    std::string first;
    std::size_t at = std::string::npos;
    for (const char* label : {"abc", "sep", "path", "os_sep"}) {
      const std::size_t p = shown.find(std::string("│") + label + " ");
      if (p < at) {
        at = p;
        first = label;
      }
    }
    return first;
  };
  OpenFile("a.py", "import os\n\n");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    View()->Buffer().SetText("import os\n\n");
    View()->Buffer().SetCursor({1, 0});
    Type("v = len(os.");  // the full stop asks
    Until([&] { return screen->Dump().find("│abc") != std::string::npos; });
    Type(r.typed);
    Keys(r.keys);
    Frame();
    EXPECT_EQ(firstEntry(), r.first) << screen->Dump();
    Key(K(tty::Key::Enter));
    EXPECT_EQ(View()->Buffer().Text(), r.after);
  }
}

// Completion from a slow server: the keys go on at once, and the answer is
// shown only while the cursor is still in the word it was asked for,
// filtered by what was typed since.
TEST_F(CodeTest, ALateCompletionIsShownOnlyInItsWord) {
  struct row {
    const char* name;
    std::function<void()> meanwhile;
    bool shown;
  };
  const std::vector<row> rows = {
      {"typing on in the word", [this] { Type("t"); }, true},
      {"Esc", [this] { Key(K(tty::Key::Escape)); }, false},
      {"a move out of the word", [this] { Key(K(tty::Key::Home)); }, false},
      {"a blank typed", [this] { Type(" "); }, false},
      {"a closing bracket typed", [this] { Type(")"); }, false},
      {"the word left and come back to",
       [this] {
         Type(")");
         Key(K(tty::Key::Backspace2));
       },
       false},
  };
  StartServer(R"({"textDocument/completion": [{"label": "path"}, {"label": "pathsep"}, {"label": "pass"}]})",
              {"--slow-completion", "1"});
  OpenFile("a.py", "import os\n\n");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    View()->Buffer().SetCursor({1, 0});
    View()->Buffer().DeleteLine();
    View()->Buffer().SetCursor({1, 0});
    Type("os.pa");
    r.meanwhile();
    Frame();
    // The answer has not come yet: the keys did their work already.
    EXPECT_FALSE(screen->Dump().find("│path") != std::string::npos);
    if (r.shown) {
      Until([&] { return screen->Dump().find("│pathsep") != std::string::npos; });
      EXPECT_EQ(screen->Dump().find("│pass"), std::string::npos);  // filtered by "pat"
      Key(K(tty::Key::Escape));
    } else {
      UntilAnswered();
      EXPECT_EQ(screen->Dump().find("│path"), std::string::npos);
    }
  }
}

// A navigation answer acts only while its window is still on top.
TEST_F(CodeTest, ALocationForAWindowLeftIsDropped) {
  StartServer(R"({"textDocument/definition": )" + Loc("a.py", 1, 0) + "}");
  OpenFile("a.py", "x\ny\n");
  Key(K(tty::Key::F12));
  a->NewFile();
  UntilAnswered();
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled");
}

// An answer that comes once the user has typed on, or moved the cursor, is
// dropped without a word: it neither moves the cursor from under the
// typing nor opens a box that would take the keys typed next. One that
// finds the window, its text and its cursor as they were acts.
TEST_F(CodeTest, ALateAnswerActsOnlyWhereItWasAsked) {
  const std::string two = "[" + Loc("a.py", 3, 4) + "," + Loc("a.py", 0, 0) + "]";
  StartServer(R"({"textDocument/definition": )" + Loc("a.py", 3, 4) + R"(, "textDocument/typeDefinition": )" +
                  Loc("a.py", 3, 4) + R"(, "textDocument/implementation": )" + two +
                  R"(, "textDocument/references": )" + two +
                  R"j(, "textDocument/hover": {"contents": {"kind": "plaintext", "value": "f()"}},
                  "textDocument/documentSymbol": [{"name": "f", "kind": 12, "location": )j" +
                  Loc("a.py", 3, 4) + "}]}",
              {"--hold",
               "textDocument/definition,textDocument/typeDefinition,textDocument/implementation,"
               "textDocument/references,textDocument/hover,textDocument/documentSymbol",
               "--release", Release()});
  OpenTold("a.py", "f()\n\n\ndef f():\n    pass\n");
  struct question {
    const char* name;
    std::function<void()> ask;
    // What its answer does where it was asked.
    std::function<bool()> acted;
  };
  const auto jumped = [this] { return Cursor() == buffer::Position{3, 4}; };
  const auto boxed = [this](const std::string& title) {
    return [this, title] { return a->Modals() == 1 && a->TopDialog()->Title() == title; };
  };
  const std::vector<question> questions = {
      {"F1", [this] { Key(K(tty::Key::F1)); }, boxed("Symbol")},
      {"F12", [this] { Key(K(tty::Key::F12)); }, jumped},
      {"Shift-F12", [this] { Key(K(tty::Key::F12, tty::ModShift)); }, boxed("References (2)")},
      {"type definition", [this] { a->GoToTypeDefinition(); }, jumped},
      {"implementations", [this] { a->FindImplementations(); }, boxed("Implementations (2)")},
      {"symbols in file", [this] { a->SymbolInFile(); }, boxed("Symbols in file (1)")},
  };
  struct meanwhile {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<meanwhile> rows = {
      {"typing on", [this] { Type("ab"); }},
      {"a move", [this] { Key(K(tty::Key::Down)); }},
      {"a letter typed and rubbed out", [this] {
         Type("a");
         Key(K(tty::Key::Backspace));
       }},
      {"nothing", [] {}},
  };
  for (const question& q : questions) {
    for (const meanwhile& m : rows) {
      SCOPED_TRACE(std::string(q.name) + ", " + m.name);
      View()->Buffer().SetCursor({1, 0});
      q.ask();
      Frame();
      m.act();
      const buffer::Position typedTo = Cursor();
      LetAnswer();
      UntilAnswered();
      if (std::string(m.name) == "nothing") {
        EXPECT_TRUE(q.acted()) << screen->Dump();
        if (a->Modals() > 0) Key(K(tty::Key::Escape));
        continue;
      }
      EXPECT_EQ(a->Modals(), 0) << screen->Dump();
      EXPECT_EQ(Cursor(), typedTo);
      EXPECT_EQ(a->StatusBar().Message(), "");
      // The keys typed next still reach the text.
      Type("c");
      EXPECT_EQ(Cursor(), (buffer::Position{typedTo.Line, typedTo.Col + 1}));
    }
  }
}

// Old questions hold up no newer ones: four F1 presses on a slow server
// open one box, for the last, and a completion asked meanwhile is shown
// while they wait.
TEST_F(CodeTest, OldQuestionsDoNotHoldUpNewOnes) {
  StartServer(R"j({"textDocument/hover": {"contents": {"kind": "plaintext", "value": "f()"}},
                  "textDocument/completion": [{"label": "print"}, {"label": "pow"}]})j",
              {"--hold", "textDocument/hover", "--release", Release()});
  OpenTold("a.py", "p\n");
  View()->Buffer().SetCursor({0, 1});
  for (int i = 0; i < 4; ++i) Key(K(tty::Key::F1));
  Key(K(tty::Key::CtrlSpace));
  Until([&] { return screen->Dump().find("│print") != std::string::npos; });
  EXPECT_EQ(a->Language().Unanswered(), 1u);
  Key(K(tty::Key::Escape));
  LetAnswer();
  UntilAnswered();
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Symbol");
  Key(K(tty::Key::Escape));
  EXPECT_EQ(a->Modals(), 0);
}

}  // namespace
}  // namespace app
