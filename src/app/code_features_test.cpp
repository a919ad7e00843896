// The language features on their own, through a host that records what
// they ask of the application: which files go to the server, the marks, the
// "not offered" rule, a jump and the Problems list's choice.

#include "app/code_features.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <map>

#include "base/final_path.h"
#include "lsp/convert.h"
#include "lsp/test_fake_server.h"
#include "pythonlang/profile.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "ui/listbox.h"

namespace app {
namespace {

using lsp::testing::WaitFor;

// The application as the helper sees it: a stack of windows (the last on
// top), the dialogs pushed and the messages given.
class fakeHost final : public LanguageHost {
 public:
  // Puts a window holding b on top and returns its view. The key is worked out before b is moved
  // into the view, and the view's pointer is taken before the window takes ownership. A buffer
  // without a path gets an empty key, as LanguageHost asks of an untitled window.
  editor::View* Add(buffer::Buffer b) {
    const std::string key = b.Path().empty() ? std::string() : base::ResolvePath(b.Path());
    auto v = editor::NewView(std::move(b), clipboard);
    editor::View* view = v.get();
    keys[view] = key;
    windows.push_back(ui::NewWindow("w", std::move(v)));
    views[windows.back().get()] = view;
    return view;
  }
  // A window added this way has no entry in views, so ViewOf answers null for it and Views leaves
  // it out.
  ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override {
    windows.push_back(std::move(w));
    return windows.back().get();
  }
  // The stack only grows, which keeps the plain pointers in views and keys valid as long as the
  // host lives.
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window*) override { return nullptr; }
  ui::Window* TopWindow() const override { return windows.empty() ? nullptr : windows.back().get(); }
  // Nothing closes by itself here: a test plays the user by calling the stored closer with a
  // result. The dialog is kept as well, so a list that the closer reads is still there.
  void PushModal(std::unique_ptr<ui::Dialog> d, std::function<void(ui::Result)> onClose) override {
    dialogs.push_back(std::move(d));
    closers.push_back(std::move(onClose));
  }
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  void ShowMessage(const std::string& title, const std::string&) override { boxes.push_back(title); }
  void Message(const std::string& text) override { messages.push_back(text); }
  void Wake() override { ++wakes; }
  // Dialogs are never taken off the list, so after the first PushModal this stays false, and
  // answers about the cursor no longer act for the rest of the test.
  bool OnTop(const ui::Window* w) const override { return dialogs.empty() && w != nullptr && w == TopWindow(); }
  bool DialogOpen() const override { return !dialogs.empty(); }
  editor::View* ViewOf(const ui::Window* w) const override {
    const auto it = views.find(w);
    return it == views.end() ? nullptr : it->second;
  }
  std::vector<editor::View*> Views() const override {
    std::vector<editor::View*> out;
    for (const auto& w : windows) {
      if (editor::View* v = ViewOf(w.get())) out.push_back(v);
    }
    return out;
  }
  // Compares with the path the buffer was opened by, not with the resolved key.
  const editor::View* ViewFor(const std::string& path) const override {
    for (editor::View* v : Views()) {
      if (v->Buffer().Path() == path) return v;
    }
    return nullptr;
  }
  std::string KeyOf(const editor::View& v) const override {
    const auto it = keys.find(&v);
    return it == keys.end() ? std::string() : it->second;
  }
  // Only recorded: neither the cursor nor the top window changes, so tests compare the places
  // themselves.
  void JumpTo(const lsp::Place& place) override { jumps.push_back(place); }

  // Declared before windows, so it is destroyed after the views that were made with it.
  editor::Clipboard clipboard;
  std::vector<std::unique_ptr<ui::Window>> windows;
  std::map<const ui::Window*, editor::View*> views;
  std::map<const editor::View*, std::string> keys;
  std::vector<std::unique_ptr<ui::Dialog>> dialogs;
  std::vector<std::function<void(ui::Result)>> closers;
  std::vector<std::string> boxes;
  std::vector<std::string> messages;
  std::vector<lsp::Place> jumps;
  // Atomic so that a wake from another thread can be counted while the test reads the number.
  std::atomic<int> wakes = 0;
};

class CodeFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    // mkdtemp writes the unique name over the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/code-features-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The link is stopped and its context cancelled before the helper goes, and the folder is
  // removed last. Both checks are needed because a test may end before Start has set code or
  // cancel.
  void TearDown() override {
    if (code) code->Link().Stop(base::Background());
    if (cancel) cancel();
    code.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // The helper on the fake server answering from answers, with args.
  void Start(const std::string& answers, std::vector<std::string> args = {}) {
    // The temporary stream closes at the end of this statement, so the answers are on disk before
    // the server is started.
    std::ofstream(dir + "/answers.json") << answers;
    profile::Profile p = pythonlang::Profile();
    args.insert(args.begin(), {"--answers", dir + "/answers.json"});
    p.Server = lsp::testing::FakeServer(args);
    code = std::make_unique<CodeFeatures>(host, p);
    // The cancel function is kept in the fixture for TearDown to call.
    auto [ctx, c] = base::WithCancel(base::Background());
    cancel = c;
    code->Start(ctx, dir);
    // Offers says yes to everything until the server has spoken, so a test that did not wait could
    // find a feature left out by "--offers" still on.
    ASSERT_TRUE(WaitFor([&] { return code->Link().Ready(); }));
  }
  // A window on top holding the file name with text, told to the server.
  editor::View* Open(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    auto b = buffer::Open(dir + "/" + name);
    EXPECT_TRUE(b.has_value());
    editor::View* v = host.Add(std::move(*b));
    // Called for every name, Markdown included: choosing what goes to the server is left to
    // CodeFeatures.
    code->Opened(host.KeyOf(*v), v->Buffer());
    return v;
  }
  // Passes of the loop's chores until cond holds.
  bool Until(const std::function<bool()>& cond) {
    // Answers are delivered before the marks are rebuilt, and cond is checked last, so it sees the
    // state after a whole pass.
    return WaitFor([&] {
      code->Deliver();
      code->RefreshMarks();
      return cond();
    });
  }

  // Declared before code, which holds a reference to it.
  fakeHost host;
  std::unique_ptr<CodeFeatures> code;
  base::CancelFunc cancel;
  std::string dir;
};

TEST_F(CodeFeaturesTest, OnlyTheFlavoursFilesGoToTheServer) {
  Start("{}");
  struct row {
    std::string path;
    bool want;
  };
  // The empty path stands for an untitled window, which must stay off the server too.
  for (const row& r : std::vector<row>{{"/p/a.py", true}, {"/p/tool.pyi", true}, {"/p/README.md", false},
                                       {"/p/zavro.toml", false}, {"", false}}) {
    EXPECT_EQ(code->ForServer(r.path), r.want) << r.path;
  }
  // A Markdown window gets no marks, and nothing at its cursor is asked.
  editor::View* md = Open("notes.md", "ERR here\n");
  code->RefreshMarks();
  EXPECT_TRUE(md->GetMarks().empty());
  EXPECT_FALSE(code->Available(lsp::Feature::Definition));
  EXPECT_FALSE(code->DescribeSymbol());
  code->GoToDefinition();
  code->RequestCompletion();
  // With another language's file on top the commands return silently; even "not offered" is not
  // said.
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.dialogs.empty());
  // A Python window does.
  editor::View* py = Open("a.py", "ok\nERR two\n");
  ASSERT_TRUE(Until([&] { return !py->GetMarks().empty(); }));
  // Marks count lines from 0 and the status text from 1, so the second line is 1 here and 2 below.
  EXPECT_EQ(py->GetMarks(), (editor::Marks{{1, editor::MarkError}}));
  EXPECT_TRUE(code->Available(lsp::Feature::Definition));
  EXPECT_EQ(code->StatusText(host.KeyOf(*py)), "⚠ err on line 2");
  EXPECT_GT(host.wakes.load(), 0);
}

TEST_F(CodeFeaturesTest, WhatIsNotOfferedIsSaidAndNotAsked) {
  Start("{}", {"--offers", "completionProvider,definitionProvider"});
  Open("a.py", "x\n");
  EXPECT_TRUE(code->Available(lsp::Feature::Definition));
  EXPECT_FALSE(code->Available(lsp::Feature::References));
  EXPECT_FALSE(code->Offers(lsp::Feature::WorkspaceSymbols));
  // Refused before the prompt for a name opens, which is why no dialog is expected at the end.
  code->SymbolInProject();
  code->FindReferences();
  EXPECT_TRUE(code->DescribeSymbol());  // said, rather than the keys shown
  // The names are those of the Code menu, "Find references", and not the "References" that heads
  // the choice list.
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Symbol in project: not offered by this language server",
                                                     "Find references: not offered by this language server",
                                                     "Describe symbol: not offered by this language server"}));
  EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(CodeFeaturesTest, AJumpAndTheProblemsChoice) {
  const std::string uri = lsp::PathToURI(dir + "/a.py");
  Start(R"({"textDocument/definition": {"uri": ")" + uri +
        R"(", "range": {"start": {"line": 2, "character": 4}, "end": {"line": 2, "character": 4}}}})");
  editor::View* v = Open("a.py", "f()\nERR one\ndef f():\n    WARN pass\n");
  code->GoToDefinition();
  ASSERT_TRUE(Until([&] { return !host.jumps.empty(); }));
  EXPECT_EQ(host.jumps[0], (lsp::Place{dir + "/a.py", 2, 4}));
  ASSERT_TRUE(Until([&] { return v->GetMarks().size() == 2; }));
  // Problems: a choice list of both rows; the second chosen is jumped to.
  code->ShowProblems();
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0]->Title(), "Problems (2)");
  ui::ListBox* rows = nullptr;
  for (const auto& c : host.dialogs[0]->Controls()) {
    if (auto* l = dynamic_cast<ui::ListBox*>(c.get())) rows = l;
  }
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->Items().size(), 2u);
  EXPECT_TRUE(rows->Items()[1].starts_with("warning  a.py:4  ")) << rows->Items()[1];
  rows->Select(1);
  // Stands for Enter in the dialog: the closer reads the row selected above and jumps to the place
  // of the same index.
  host.closers[0](ui::ResultOK);
  ASSERT_EQ(host.jumps.size(), 2u);
  EXPECT_EQ(host.jumps[1].Line, 3);
}

}  // namespace
}  // namespace app
