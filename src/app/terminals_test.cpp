// Terminal windows: opened by F8 in the folder of the file on top, retitled
// by their programs, fed keys and pastes while on top, closed alone or all
// at the exit, with every program of their sessions ended.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/test_util.h"
#include "base/path.h"
#include "base/utf8.h"
#include "sys/process.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::Alt;
using testing::K;
using testing::R;

class TerminalsTest : public testing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    shell_ = std::make_unique<testutil::EnvGuard>("SHELL", "/bin/sh");
    ps1_ = std::make_unique<testutil::EnvGuard>("PS1", "$ ");
  }
  void TearDown() override {
    EditorTest::TearDown();
    shell_.reset();
    ps1_.reset();
  }
  // Draws passes until the screen shows text; the bound only stops a hung
  // program.
  bool Shows(const std::string& text, std::chrono::seconds limit = 30s) {
    return testutil::Eventually(
        [&] {
          Frame();
          return screen->Dump().find(text) != std::string::npos;
        },
        limit);
  }
  terminal::View* Term() {
    ui::Window* w = a->Desktop().Active();
    return w == nullptr ? nullptr : dynamic_cast<terminal::View*>(w->Content());
  }
  void Enter() { Key(K(tty::Key::Enter)); }

  std::unique_ptr<testutil::EnvGuard> shell_;
  std::unique_ptr<testutil::EnvGuard> ps1_;
};

TEST_F(TerminalsTest, StartsInTheFolderOfTheFileOnTop) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/src'").c_str()), 0);
  Write("src/a.py", "x = 1\n");
  struct Case {
    std::function<void()> before;
    std::string folder;
  };
  const std::string wd = *base::WorkingDir();
  const Case cases[] = {
      {[&] { a->Open(dir + "/src/a.py"); }, dir + "/src"},
      {[&] { a->NewFile(); }, wd},
      {[&] {}, wd},  // a terminal on top
  };
  for (const Case& c : cases) {
    c.before();
    Key(K(tty::Key::F8));
    ASSERT_NE(Term(), nullptr);
    Type("pwd");
    Enter();
    EXPECT_TRUE(Shows(c.folder.substr(0, 70))) << c.folder << "\n" << screen->Dump();
  }
}

TEST_F(TerminalsTest, TwoTerminalsCascadeLikeEveryWindow) {
  a->NewTerminal();
  a->NewTerminal();
  const auto& ws = a->Desktop().Windows();
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[1]->Bounds().X, ws[0]->Bounds().X + 2);
  EXPECT_EQ(ws[1]->Bounds().Y, ws[0]->Bounds().Y + 2);
  EXPECT_EQ(ws[0]->Title(), "sh");
  // The view fills the window's interior, and so does its terminal.
  terminal::View* v = Term();
  const ui::Rect in = ws[1]->InteriorBounds();
  v->WithScreen([&](const terminal::Screen& s) { EXPECT_EQ(s.Size(), (std::pair{in.W, in.H})); });
}

TEST_F(TerminalsTest, TheProgramRetitlesItsWindow) {
  a->NewTerminal();
  Type("printf '\\033]0;built here\\007'; echo marker-$((6*7))");
  Enter();
  ASSERT_TRUE(Shows("marker-42"));
  Frame();
  EXPECT_EQ(a->Desktop().Active()->Title(), "built here");
}

TEST_F(TerminalsTest, AnEndedShellStaysOpenAndCtrlWClosesItWithoutAQuestion) {
  a->NewTerminal();
  Type("exit");
  Enter();
  ASSERT_TRUE(testutil::Eventually([&] { return Term()->Exited(); }));
  Frame();
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  Key(K(tty::Key::CtrlW));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_TRUE(a->Desktop().Windows().empty());
}

// On top, the terminal takes every key but those the editor keeps.
TEST_F(TerminalsTest, KeysGoToTheTerminalOnTop) {
  a->NewTerminal();
  // Ctrl-W, Ctrl-F and Alt with a menu's letter reach the shell.
  Type("echo one two");
  Key(K(tty::Key::CtrlW));
  Key(K(tty::Key::CtrlF));
  Key(Alt('f'));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_FALSE(a->MenuBar().Open());
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  Key(K(tty::Key::CtrlU));
  Type("echo seen-$((2+3))");
  Enter();
  EXPECT_TRUE(Shows("seen-5"));
  // F4 opens an editing window; Alt-1 comes back; Alt-0 lists windows.
  Key(K(tty::Key::F4));
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(Term(), nullptr);
  Key(Alt('1'));
  ASSERT_NE(Term(), nullptr);
  Key(Alt('0'));
  EXPECT_EQ(a->Modals(), 1);
}

TEST_F(TerminalsTest, APasteArrivesAsOneBracketedPaste) {
  a->NewTerminal();
  Type("stty raw -echo; printf '\\033[?2004hready-%d\\n' 7; exec cat -v");
  Enter();
  ASSERT_TRUE(Shows("ready-7"));
  a->Handle(tty::PasteEvent{"ls\npwd", true});
  EXPECT_TRUE(Shows("^[[200~ls^Mpwd^[[201~")) << screen->Dump();
}

// A program that stops reading: input past the bound is refused with a
// message, and nothing waits for the program.
TEST_F(TerminalsTest, InputNobodyReadsIsRefusedWithAMessage) {
  a->NewTerminal();
  Type("stty raw -echo; echo stalled-$((3*3)); exec sleep 1000");
  Enter();
  ASSERT_TRUE(Shows("stalled-9"));
  const std::string block(terminal::inputLimit / 2, 'k');
  for (int i = 0; i < 3; ++i) Term()->Paste(block);
  EXPECT_EQ(a->StatusBar().Message(), "The terminal's program is not reading its input: keys dropped");
  EXPECT_LE(Term()->Terminal().Queued(), terminal::inputLimit);
}

TEST_F(TerminalsTest, TheExitEndsEveryShellAndItsJobs) {
  // The second one's job does not listen to the hang-up.
  const std::string commands[] = {"sleep 1000 & echo up-$((0+1)); sleep 1001",
                                  "(trap '' HUP; exec sleep 1000) & echo up-$((1+1)); sleep 1001"};
  std::vector<pid_t> sessions;
  for (int i = 0; i < 2; ++i) {
    a->NewTerminal();
    Type(commands[i]);
    Enter();
    ASSERT_TRUE(Shows("up-" + std::to_string(i + 1)));
    sessions.push_back(Term()->Terminal().Pid());
  }
  Key(Alt('x'));
  EXPECT_TRUE(a->Quitting());
  for (pid_t sid : sessions) EXPECT_TRUE(sys::SessionGroups(sid).empty()) << sid;
  // The windows stay until the program ends.
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
}

// The helper on its own, through a host that keeps a desktop and records
// what it was asked to show.
class recordingHost final : public TerminalsHost {
 public:
  ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override {
    w->SetBounds({0, 1, 70, 12});
    ++added;
    return desktop.Add(std::move(w));
  }
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) override { return desktop.Remove(w); }
  ui::Window* TopWindow() const override { return desktop.Active(); }
  void PushModal(std::unique_ptr<ui::Dialog>, std::function<void(ui::Result)>) override { ++pushed; }
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  std::string TopFilePath() const override { return topFile; }
  void ShowMessage(const std::string& title, const std::string& text) override {
    boxes.push_back(title + ": " + text);
  }
  void Message(const std::string& text) override { messages.push_back(text); }
  void Wake() override { ++wakes; }

  ui::Desktop desktop;
  std::string topFile;
  int added = 0;
  int pushed = 0;  // the terminals show no dialog of their own
  std::vector<std::string> boxes;
  std::vector<std::string> messages;
  std::atomic<int> wakes{0};
};

class TerminalsHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { shell_ = std::make_unique<testutil::EnvGuard>("SHELL", "/bin/sh"); }
  // Polls until the view's screen shows text; the bound only stops a hung
  // program.
  static bool Shows(const terminal::View& v, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::string all;
      v.WithScreen([&](const terminal::Screen& s) {
        for (int r = 0; r < s.Height(); ++r) all += base::EncodeUTF8(s.Line(r).Text(s.Width())) + "\n";
      });
      if (all.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  std::unique_ptr<testutil::EnvGuard> shell_;
  recordingHost host;
  Terminals terms{host};
};

TEST_F(TerminalsHelperTest, OpensFindsRetitlesAndClosesThroughItsHost) {
  terms.New();
  ASSERT_EQ(host.added, 1);
  ui::Window* w = host.desktop.Active();
  terminal::View* v = terms.Active();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(terms.View(w), v);
  EXPECT_EQ(w->Title(), "sh");
  EXPECT_TRUE(terms.Paste("printf '\\033]0;%s\\007' retitled; echo pasted-$((4+4))\n"));
  ASSERT_TRUE(Shows(*v, "pasted-8"));
  // The refresher posts its wake-up after the reader has parsed the output.
  EXPECT_TRUE(testutil::Eventually([&] { return host.wakes.load() > 0; })) << "output wakes the loop";
  terms.RefreshTitles();
  EXPECT_EQ(w->Title(), "retitled");
  ASSERT_NE(w->OnClose, nullptr);
  EXPECT_TRUE(w->OnClose());  // the close box
  EXPECT_TRUE(host.desktop.Windows().empty());
  EXPECT_EQ(terms.Active(), nullptr);
  EXPECT_FALSE(terms.Paste("nobody"));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(host.pushed, 0);
}

TEST_F(TerminalsHelperTest, ANewTerminalStartsInTheFolderOfTheFileOnTop) {
  const std::string wd = *base::WorkingDir();
  EXPECT_EQ(terms.Directory(), wd);
  host.topFile = "/work/p/src/a.py";
  EXPECT_EQ(terms.Directory(), "/work/p/src");
  host.topFile = "";
  EXPECT_EQ(terms.Directory(), wd);
}

TEST_F(TerminalsHelperTest, AProgramThatCannotStartShowsWhy) {
  testutil::EnvGuard shell("SHELL", "/no/such/shell");
  terms.New();
  EXPECT_TRUE(host.desktop.Windows().empty());
  EXPECT_EQ(host.added, 0);
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Terminal: exec /no/such/shell: no such file or directory"});
}

TEST_F(TerminalsHelperTest, TheUnsupportedPlatformHasItsOwnMessage) {
  terms.ReportFailure(base::Wrap(terminal::ErrUnsupported, "start"));
  EXPECT_EQ(host.boxes, std::vector<std::string>{
                            "Terminal: Terminal windows are not supported on this\nplatform yet — Linux, macOS and "
                            "Windows have them.\n\nEverything else in the editor works as usual."});
}

// A tool's command in a terminal window of its own, named after it.
TEST_F(TerminalsHelperTest, ACommandRunsInAFolder) {
  const std::string dir = ::testing::TempDir();
  ui::Window* w = terms.Open(CommandTerminal("pwd; echo ran-$((1+1))", dir));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "pwd; echo ran-$((1+1))");
  terminal::View* v = terms.View(w);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(Shows(*v, "ran-2"));
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  EXPECT_TRUE(Shows(*v, folder.substr(0, 60)));
}

}  // namespace
}  // namespace app
