// The tool runs' helper on its own, through its host: hot keys of further
// menus, the shown form of output lines, the output list kept in step with
// a real run however the passes fall, and the runs' commands.

#include "app/tool_runs.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "ui/painter.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(HotKeyLabel, TakesTheOwnMarkOrTheFirstFreeLetter) {
  struct Case {
    std::string name;
    std::string label;
  };
  // Each case starts from the fixed menus' letters; the labels of a row are
  // made in turn, so each later one sees the keys of those before.
  const std::vector<std::vector<Case>> rows = {
      {{"Build", "~B~uild"}, {"Test", "~T~est"}},
      {{"~R~elease", "Re~l~ease"}},  // its own mark is taken
      {{"2024", "2024"}},            // no letter at all
      {{"~X~tra", "~X~tra"}, {"~x~tra", "x~t~ra"}},
      {{"Build", "~B~uild"}, {"build tools", "b~u~ild tools"}, {"Tests", "~T~ests"}},
      {{"Ωmega", "~Ω~mega"}, {"ωx", "ω~x~"}},  // any script's letters, any case
      {{"1-2 Go", "1-2 ~G~o"}},
  };
  for (const auto& row : rows) {
    std::set<char32_t> taken = takenHotKeys({{"~F~ile", {}, nullptr},
                                             {"~E~dit", {}, nullptr},
                                             {"~S~earch", {}, nullptr},
                                             {"~R~un", {}, nullptr},
                                             {"~C~ode", {}, nullptr},
                                             {"~O~ptions", {}, nullptr},
                                             {"~W~indow", {}, nullptr},
                                             {"S~n~ippets", {}, nullptr},
                                             {"~A~gent", {}, nullptr},
                                             {"~P~ython", {}, nullptr},
                                             {"~H~elp", {}, nullptr},
                                             {"No mark", {}, nullptr}});
    ASSERT_EQ(taken, (std::set<char32_t>{'f', 'e', 's', 'r', 'c', 'o', 'w', 'n', 'a', 'p', 'h'}));
    for (const Case& c : row) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ui::HotKeyLabel(c.name, taken), c.label);
    }
  }
}

TEST(OutputLine, TabsReachTheNextStopInDisplayCells) {
  struct Case {
    std::string line;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\tx", "        x"},
      {"abc\tx", "abc     x"},
      {"abcdefgh\tx", "abcdefgh        x"},
      {"字\tx", "字      x"},           // a wide character takes two cells
      {"e\xcc\x81\tx", "e\xcc\x81       x"},  // a combining mark takes none
      {"\xff\tx", "\xff       x"},        // an undecodable byte stays, one cell
      {"\x1b[1m\tx", "\x1b[1m    x"},     // a control is one cell: its picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.line));
    EXPECT_EQ(outputLine(c.line), c.shown);
  }
}

// A host that keeps what the helper asked of it.
class FakeHost final : public ToolHost {
 public:
  struct pushed {
    std::unique_ptr<ui::Dialog> dialog;
    std::function<void(ui::Result)> onClose;
  };
  std::vector<pushed> modals;
  std::vector<std::string> messages, shown, terminals;
  std::vector<std::pair<std::string, std::string>> texts;
  int reloads = 0;
  std::pair<int, int> reloadCounts{0, 0};
  bool terminalStarts = true;
  terminal::ViewOptions lastTerminal;
  ui::Desktop desktop;

  ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override { return desktop.Add(std::move(w)); }
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) override { return desktop.Remove(w); }
  ui::Window* TopWindow() const override { return desktop.Active(); }
  void PushModal(std::unique_ptr<ui::Dialog> d, std::function<void(ui::Result)> onClose) override {
    modals.push_back({std::move(d), std::move(onClose)});
  }
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  void ShowMessage(const std::string& title, const std::string& m) override { shown.push_back(title + ": " + m); }
  void Message(const std::string& m) override { messages.push_back(m); }
  void Wake() override {}
  bool OpenTerminal(terminal::ViewOptions o) override {
    terminals.push_back(o.Name);
    lastTerminal = std::move(o);
    return terminalStarts;
  }
  void OpenText(const std::string& title, const std::string& text) override { texts.emplace_back(title, text); }
  std::pair<int, int> ReloadFiles() override {
    ++reloads;
    return reloadCounts;
  }
  // Closes the top dialog with r, as the modal stack does.
  void Close(ui::Result r) {
    pushed top = std::move(modals.back());
    modals.pop_back();
    if (top.onClose) top.onClose(r);
  }
};

class ToolRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zavro-tool-runs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    dialog.reset();
    runs.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  void Start(const std::string& command) {
    auto d = runs->StartCaptured(command, dir, false, {0, 0, 80, 25});
    ASSERT_TRUE(d) << d.error().Message();
    dialog = std::move(*d);
  }
  void Touch(const std::string& name) { std::ofstream(dir + "/" + name) << ""; }
  // Passes until done() holds, generously bounded.
  bool RefreshUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      runs->Refresh();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool WaitDone() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!runs->Current()->Done().first) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // What the list must hold: the header once lines were dropped, then the
  // kept lines.
  Strings Expected() {
    Strings want;
    if (const auto dropped = runs->Current()->Dropped(); dropped > 0) want.push_back(droppedLine(dropped));
    for (const std::string& l : runs->Current()->Lines()) want.push_back(l);
    return want;
  }
  std::size_t Shown() { return runs->List()->Items().size(); }

  std::string dir;
  FakeHost host;
  std::unique_ptr<ToolRuns> runs = std::make_unique<ToolRuns>(host, "Python");
  std::unique_ptr<ui::Dialog> dialog;
};

TEST_F(ToolRunsTest, TheListKeepsItsPlaceWhileTheRunnerDropsLines) {
  Start("seq 1 9990; while [ ! -e go1 ]; do sleep 0.01; done; seq 9991 10020; "
        "while [ ! -e go2 ]; do sleep 0.01; done; seq 10021 10500");
  ASSERT_TRUE(RefreshUntil([this] { return Shown() == 9990; }));
  EXPECT_EQ(runs->List()->Items(), Expected());
  EXPECT_EQ(runs->List()->Selected(), 9989);  // following the end
  runs->List()->Select(8999);                  // the line "9000"
  Touch("go1");
  ASSERT_TRUE(RefreshUntil([this] { return runs->Current()->LinesFrom(0).Total == 10020 && Shown() == 10001; }));
  EXPECT_EQ(runs->List()->Items().front(), "… 20 earlier lines dropped …");
  EXPECT_EQ(runs->List()->Items(), Expected());
  EXPECT_EQ(runs->List()->Items()[static_cast<std::size_t>(runs->List()->Selected())], "9000");
  Touch("go2");
  ASSERT_TRUE(RefreshUntil([this] { return dialog->Title().ends_with(" — ok"); }));
  EXPECT_EQ(runs->List()->Items(), Expected());
  EXPECT_EQ(runs->List()->Items()[static_cast<std::size_t>(runs->List()->Selected())], "9000");
  EXPECT_TRUE(runs->TakeRan());
  runs->Refresh();
  EXPECT_FALSE(runs->TakeRan());  // marked once, on the pass that saw the end
}

TEST_F(ToolRunsTest, TheListMatchesTheRunHoweverThePassesFall) {
  struct Case {
    std::string command;
    bool passWhileRunning;
  };
  const std::vector<Case> cases = {
      {"seq 1 30000", true},   // many passes, each dropping some
      {"seq 1 30000", false},  // one pass after more than is kept came in
      {"seq 1 10000", false},  // exactly what is kept: no header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Start(c.command);
    if (c.passWhileRunning) {
      ASSERT_TRUE(RefreshUntil([this] { return runs->Current()->Done().first; }));
    } else {
      ASSERT_TRUE(WaitDone());
    }
    runs->Refresh();
    EXPECT_EQ(runs->List()->Items(), Expected());
    EXPECT_EQ(runs->List()->Selected(), static_cast<int>(Shown()) - 1);
    ToolRuns::Finished f = runs->Finish();
    ASSERT_NE(f.run, nullptr);
    EXPECT_FALSE(runs->Running());
    runs->Retire(std::move(f.run));
  }
}

TEST_F(ToolRunsTest, FinishStopsARunningToolAndMarks) {
  EXPECT_EQ(runs->Finish().run, nullptr);  // nothing shown: nothing to do
  EXPECT_FALSE(runs->TakeRan());
  Start("echo started; sleep 300");
  ASSERT_TRUE(RefreshUntil([this] { return Shown() == 1; }));
  ToolRuns::Finished f = runs->Finish();
  ASSERT_NE(f.run, nullptr);
  EXPECT_TRUE(runs->TakeRan());
  tools::Run* run = f.run.get();
  runs->Retire(std::move(f.run));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!run->Done().first && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(run->Done(), (std::pair<bool, int>{true, -1}));
  runs->Refresh();  // lets the retired run go
}

TEST_F(ToolRunsTest, ACommandThatCannotStartRunsNothing) {
  auto d = runs->StartCaptured("true", dir + "/missing", false, {0, 0, 80, 25});
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().Message().starts_with("running true: ")) << d.error().Message();
  EXPECT_FALSE(runs->Running());
}

// The commands, with the working directory the test's folder.
class ToolRunsCommandsTest : public ToolRunsTest {
 protected:
  void SetUp() override {
    ToolRunsTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    before = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(before.c_str()), 0);
    ToolRunsTest::TearDown();
  }
  std::string before;
};

TEST_F(ToolRunsCommandsTest, ACapturedRunShowsItsDialogThenTheFilesAreReloaded) {
  runs->Run({"~E~cho", "echo hi", "editor", "Python"});
  ASSERT_EQ(host.modals.size(), 1u);
  ui::Dialog* d = host.modals.back().dialog.get();
  EXPECT_EQ(d->Title(), "echo hi — running");
  ASSERT_TRUE(RefreshUntil([d] { return d->Title() == "echo hi — ok"; }));
  // The files are read again at once; what came of it waits for the dialog
  // to close.
  host.reloadCounts = {1, 0};
  runs->ReloadAfterRuns();
  EXPECT_EQ(host.reloads, 1);
  EXPECT_TRUE(host.messages.empty());
  host.Close(ui::ResultCancel);
  EXPECT_EQ(host.texts, (std::vector<std::pair<std::string, std::string>>{{"echo hi", "hi"}}));
  host.reloadCounts = {0, 0};  // the closing looks again: nothing new
  runs->ReloadAfterRuns();
  EXPECT_EQ(host.reloads, 2);
  EXPECT_EQ(host.messages, Strings{"Reloaded 1 file"});
  runs->ReloadAfterRuns();  // said once
  EXPECT_EQ(host.reloads, 2);
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(ToolRunsCommandsTest, PlaceholdersAreAskedForAndRemembered) {
  const tools::Tool greet{"~G~reet", "echo {{name}}", "", "Python"};
  runs->Run(greet);
  ASSERT_EQ(host.modals.size(), 1u);
  EXPECT_EQ(host.modals.back().dialog->Title(), "Greet");
  auto* field = dynamic_cast<ui::InputLine*>(host.modals.back().dialog->Focused());
  ASSERT_NE(field, nullptr);
  field->SetText("it's me");
  host.Close(ui::ResultOK);
  EXPECT_EQ(runs->Values("~G~reet"), (std::map<std::string, std::string>{{"name", "it's me"}}));
  ASSERT_EQ(host.modals.size(), 1u);
  ui::Dialog* d = host.modals.back().dialog.get();
  ASSERT_TRUE(RefreshUntil([d] { return d->Title().ends_with(" — ok"); }));
  EXPECT_EQ(runs->List()->Items(), Strings{"it's me"});
  host.Close(ui::ResultOK);
  // Cancel runs nothing and remembers nothing.
  runs->Run(greet);
  host.Close(ui::ResultCancel);
  EXPECT_TRUE(host.modals.empty());
  EXPECT_EQ(runs->Values("~G~reet").at("name"), "it's me");
}

TEST_F(ToolRunsCommandsTest, TooManyPlaceholdersAndATerminalRun) {
  std::string command = "echo";
  for (int i = 0; i < 12; ++i) command += " {{v" + std::to_string(i) + "}}";
  runs->Run({"Many", command, "", "Python"});
  EXPECT_TRUE(host.modals.empty());
  EXPECT_EQ(host.shown, Strings{"Python: Many asks for 12 values, and only 9 fit on a screen this tall.\n\n"
                                "Make the terminal taller, or split the command into two tools."});
  // A terminal run says so; its end marks, from whatever task it comes.
  runs->Run({"Shell", "true", "terminal", "Python"});
  EXPECT_EQ(host.terminals, Strings{"true"});
  EXPECT_EQ(host.messages, Strings{"Running true"});
  EXPECT_FALSE(runs->TakeRan());
  host.lastTerminal.OnExit();
  EXPECT_TRUE(runs->TakeRan());
  // One that cannot start says nothing more.
  host.terminalStarts = false;
  runs->Run({"Shell", "true", "terminal", "Python"});
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST(ToolRunsValues, RememberedByToolName) {
  FakeHost host;
  ToolRuns runs(host, "Python");
  EXPECT_TRUE(runs.Values("~T~est").empty());
  runs.Remember("~T~est", {{"file", "a.py"}});
  EXPECT_EQ(runs.Values("~T~est"), (std::map<std::string, std::string>{{"file", "a.py"}}));
  EXPECT_TRUE(runs.Values("Test").empty());  // the name exactly as written
}

}  // namespace
}  // namespace app
