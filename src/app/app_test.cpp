// The App on a SimScreen: the loop and its frames, drawing order, the modal
// stack, resizing and wake-ups from other tasks.

#include <thread>

#include <unistd.h>

#include "app/dialogs.h"
#include "app/project_root.h"
#include "app/test_util.h"
#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "base/text.h"

namespace app {
namespace {

using testing::Alt;
using testing::AppTest;
using testing::K;
using testing::R;

TEST_F(AppTest, FirstFrameIsShownBeforeTheFirstEvent) {
  // Wide enough for every status item beside the right-hand text.
  screen = std::make_unique<tty::SimScreen>(100, 30);
  ASSERT_TRUE(screen->Init());
  a = New(*screen, "zavro-classic", testing::TestProfile());
  testing::Probe* probe = AddWindow("one");
  screen->Inject(R('a'));
  screen->Close();
  ASSERT_TRUE(a->Run());
  ASSERT_EQ(probe->framesAtKey, std::vector<int>{1});
  // One pass per event: the first frame, then one after the key.
  EXPECT_EQ(screen->Frames(), 2);
  EXPECT_EQ(screen->Row(0).rfind(" File  Edit  Search  Run  Code  Options  Window  Snippets  Agent  Python  Help", 0),
            0u)
      << screen->Row(0);
  const std::string last = screen->Row(29);
  EXPECT_EQ(last.rfind(" F1 Describe  F2 Save  F3 Open  F6 Window  F7 Next  F10 Menu  Alt-X Exit", 0), 0u) << last;
  EXPECT_TRUE(last.ends_with("LSP: off ")) << last;
}

TEST_F(AppTest, ExitEndsTheLoopBeforeAnotherPass) {
  screen->Inject(Alt('x'));
  screen->Inject(R('a'));  // never read
  ASSERT_TRUE(a->Run());
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(screen->Frames(), 1);
  EXPECT_EQ(screen->Pending(), 1u);
}

TEST_F(AppTest, ExitFromTheFileMenu) {
  screen->Inject(K(tty::Key::F10));
  screen->Inject(R('x'));  // the hot key of "E~x~it"
  ASSERT_TRUE(a->Run());
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(screen->Frames(), 2);
  EXPECT_NE(screen->Dump().find("Exit     Alt-X"), std::string::npos) << screen->Dump();
}

TEST_F(AppTest, WakeupFromAnotherTaskMakesOneMorePass) {
  std::thread t([this] {
    // What every task does after handing back its results.
    a->Language().OnUpdate();
    screen->Close();
  });
  ASSERT_TRUE(a->Run());
  t.join();
  EXPECT_EQ(screen->Frames(), 2);
  EXPECT_FALSE(a->Quitting());
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(AppTest, ManyWakeupsNeverBlockTheTask) {
  // More posts than the queue holds: the extra ones are dropped quietly.
  std::thread t([this] {
    for (std::size_t i = 0; i < tty::SimScreen::kQueueLimit * 2; ++i) a->Language().OnUpdate();
    screen->Close();
  });
  t.join();
  ASSERT_TRUE(a->Run());
  EXPECT_EQ(screen->Frames(), 1 + static_cast<int>(tty::SimScreen::kQueueLimit));
}

TEST_F(AppTest, DrawOrderWindowsThenBarsThenDialogs) {
  AddWindow("one", {0, 1, 40, 12});
  a->MenuBar().OpenMenu(0);  // the File drop-down over the window
  a->ShowMessage("Note", "over everything");
  Frame();
  // The window's content under the drop-down.
  EXPECT_EQ(screen->Text(30, 5, 4), "PPPP");
  EXPECT_EQ(screen->Text(2, 2, 3), "New") << screen->Dump();
  // The dialog, centred on 80x25 (48 by 7), over the drop-down's corner.
  EXPECT_EQ(screen->Text(16, 9, 1), "╔") << screen->Dump();
  EXPECT_NE(screen->Row(11).find("over everything"), std::string::npos) << screen->Dump();
  // The bars over the desktop.
  EXPECT_EQ(screen->Text(0, 24, 4), " F1 ");
  EXPECT_EQ(screen->Text(0, 0, 6), " File ");
}

TEST_F(AppTest, OneRowScreen) {
  screen = std::make_unique<tty::SimScreen>(80, 1);
  ASSERT_TRUE(screen->Init());
  a = New(*screen, "zavro-classic", testing::TestProfile());
  Frame();
  EXPECT_EQ(AppPeer::DesktopRect(*a).H, 0);
  // The menu bar is drawn after the status bar and covers it.
  EXPECT_EQ(screen->Row(0).rfind(" File  Edit", 0), 0u) << screen->Row(0);
}

TEST_F(AppTest, ThemeThatDoesNotLoadFallsBack) {
  a = New(*screen, "no-such-theme", testing::TestProfile());
  EXPECT_EQ(a->ThemeName(), "zavro-classic");
  EXPECT_EQ(screen->GetCursorShape(), tty::CursorShape::SteadyBlock);
  const theme::ThemePtr classic = *theme::Load("zavro-classic", "");
  EXPECT_EQ(screen->CursorColor(), classic->Style("editor.cursor").Bg);
  EXPECT_TRUE(screen->PasteEnabled());

  a = New(*screen, "cobalt", testing::TestProfile());
  EXPECT_EQ(a->ThemeName(), "cobalt");
}

TEST_F(AppTest, ResizeRecentresDialogs) {
  a->ShowMessage("Note", "text");
  ASSERT_EQ(a->TopDialog()->Bounds(), (ui::Rect{16, 9, 48, 7}));
  screen->SetSize(100, 30);
  a->Handle(*screen->PollEvent());
  EXPECT_EQ(a->TopDialog()->Bounds(), (ui::Rect{26, 11, 48, 7}));
  EXPECT_EQ(screen->Syncs(), 1);
  Frame();
  EXPECT_EQ(a->Desktop().Bounds(), (ui::Rect{0, 1, 100, 28}));
  EXPECT_EQ(screen->Text(0, 29, 4), " F1 ");
}

// A message box shows the whole of its message on any screen: a line longer
// than its labels wraps at a blank, and inside a word only for a word longer
// than a line; lines are measured in cells, not bytes. The box grows with
// its lines up to the screen, a little wider when that keeps it on the
// screen, and a message taller than that scrolls. A message that fits keeps
// the box's own size.
TEST_F(AppTest, MessageBoxesShowTheWholeMessage) {
  const std::string path = "/home/someone/projects/a-rather-long-folder-name/and-a-longer-one-below-it";
  const std::string refused = "reading " + path + "/.zavro-python/acp.toml: agent.cdw is not a key this file has";
  const std::vector<std::string> refusedLines = {"reading", "/home/someone/projects/a-rather-long-folde",
                                                 "r-name/and-a-longer-one-below-it/.zavro-py",
                                                 "thon/acp.toml: agent.cdw is not a key this", "file has"};
  std::string tall;
  for (int i = 1; i <= 40; ++i) tall += "line " + std::to_string(i) + "\n";
  std::string paragraph;
  for (int i = 0; i < 60; ++i) paragraph += "word" + std::to_string(i) + " ";
  std::string accented;
  for (int i = 0; i < 42; ++i) accented += "e\u0301";
  std::string han;
  for (int i = 0; i < 21; ++i) han += "中";
  const std::string a42(42, 'a'), b40(40, 'b');
  struct tc {
    std::string name;
    int w, h;  // the screen
    std::string message;
    std::vector<std::string> lines;  // as shown; empty: only the words are compared
    int boxW, boxH;                  // 0: not compared
    bool scrolls;
  };
  const tc cases[] = {
      {"a short line", 80, 25, "Nothing to save.", {"Nothing to save."}, 48, 7, false},
      {"a line as wide as the labels", 80, 25, a42, {a42}, 48, 7, false},
      {"a word one cell longer is broken", 80, 25, a42 + "a", {a42, "a"}, 48, 8, false},
      {"a word that fits a line is not broken", 80, 25, "abc " + b40, {"abc", b40}, 48, 8, false},
      {"wide characters take two cells", 80, 25, han + han, {han, han}, 48, 8, false},
      {"wide characters wrap at a blank", 80, 25, han + " 中文", {han, "中文"}, 48, 8, false},
      {"marks take no cell", 80, 25, accented, {accented}, 48, 7, false},
      {"a path and what follows it", 80, 25, refused, refusedLines, 48, 11, false},
      {"the same on a wide screen", 200, 50, refused, {}, 48, 11, false},
      {"wider before it scrolls", 100, 12, paragraph, {}, 100, 0, false},
      {"taller than the screen", 80, 25, tall, {}, 0, 0, true},
      {"a paragraph on a small screen", 60, 12, paragraph, {}, 0, 0, true},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    a.reset();
    screen = std::make_unique<tty::SimScreen>(c.w, c.h);
    ASSERT_TRUE(screen->Init());
    a = New(*screen, "zavro-classic", testing::TestProfile());
    a->ShowMessage("Cannot save", c.message);
    const ui::Rect box = a->TopDialog()->Bounds();
    EXPECT_TRUE(ui::Rect({0, 0, c.w, c.h}).Intersect(box) == box) << box.W << "x" << box.H;
    if (c.boxW != 0) {
      EXPECT_EQ(box.W, c.boxW);
    }
    if (c.boxH != 0) {
      EXPECT_EQ(box.H, c.boxH);
    }
    bool list = false;
    for (const auto& ctl : a->TopDialog()->Controls()) list = list || dynamic_cast<const ui::ListBox*>(ctl.get());
    EXPECT_EQ(list, c.scrolls);
    const std::vector<std::string> shown = ShownText();
    if (!c.lines.empty()) {
      EXPECT_EQ(shown, c.lines);
    }
    EXPECT_EQ(Words(base::JoinLines(shown)), Words(c.message));
  }
}

TEST_F(AppTest, CloseActionThatOpensAnotherDialog) {
  ui::Result first = ui::ResultNone;
  AppPeer::Push(*a, NewConfirmDialog("Exit", "Really?", AppPeer::ScreenRect(*a)), [&](ui::Result r) {
    first = r;
    a->ShowMessage("Second", "opened by the first");
  });
  Key(R('n', tty::ModAlt));  // the No button's hot key
  EXPECT_EQ(first, ui::ResultNo);
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Second");
}

TEST_F(AppTest, FinishedDialogUnderAnOpenOneWaits) {
  std::vector<std::string> closed;
  AppPeer::Push(*a, NewMessageDialog("Low", "", AppPeer::ScreenRect(*a)), [&](ui::Result) { closed.push_back("low"); });
  ui::Dialog* low = a->TopDialog();
  AppPeer::Push(*a, NewMessageDialog("High", "", AppPeer::ScreenRect(*a)), [&](ui::Result) { closed.push_back("high"); });
  low->Close(ui::ResultOK);
  a->Handle(tty::InterruptEvent{});
  EXPECT_EQ(a->Modals(), 2);
  EXPECT_TRUE(closed.empty());
  Key(K(tty::Key::Enter));  // OK of the top one: both are settled, top first
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(closed, (std::vector<std::string>{"high", "low"}));
}

TEST_F(AppTest, UseSettings) {
  settings::Settings s;
  s.Autosave = true;
  s.AutosaveDelay = std::chrono::seconds(5);
  a->UseSettings(s, "/p/.zavro-python/settings.toml");
  EXPECT_EQ(a->SettingsPath(), "/p/.zavro-python/settings.toml");
  EXPECT_TRUE(a->AutosaveEnabled());
  s.Autosave = false;
  s.AutosaveDelay = settings::Duration::zero();
  a->UseSettings(s, "x");
  EXPECT_FALSE(a->AutosaveEnabled());
}

TEST(ProjectRoot, MarkerFoundUpward) {
  char tmpl[] = "/tmp/zavro-root-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  ASSERT_EQ(std::system(("mkdir -p '" + root + "/proj/pkg/sub' && touch '" + root + "/proj/pyproject.toml'").c_str()), 0);
  const profile::Profile p = testing::TestProfile();
  EXPECT_EQ(ProjectRoot({root + "/proj/pkg/sub/new_file.py", "/elsewhere/b.py"}, p), root + "/proj");
  // Without a marker anywhere up the tree, the start folder itself.
  EXPECT_EQ(markedRoot(root + "/proj", {"no-such-marker"}), root + "/proj");
  EXPECT_EQ(markedRoot(root + "/proj/pkg", {}), root + "/proj/pkg");
  std::system(("rm -rf '" + root + "'").c_str());
}

// Without a marker, a file below the working directory belongs to the
// project there; one elsewhere to its own folder.
TEST(ProjectRoot, WithoutAMarkerTheWorkingDirectoryHoldsIt) {
  char tmpl[] = "/tmp/zavro-root-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = *base::FinalPath(tmpl);
  ASSERT_EQ(std::system(("mkdir -p '" + root + "/proj/pkg' '" + root + "/other'").c_str()), 0);
  const std::string before = *base::WorkingDir();
  ASSERT_EQ(::chdir((root + "/proj").c_str()), 0);
  const profile::Profile p = testing::TestProfile();
  EXPECT_EQ(ProjectRoot({"pkg/mod.py"}, p), root + "/proj");
  EXPECT_EQ(ProjectRoot({root + "/other/b.py"}, p), root + "/other");
  EXPECT_EQ(ProjectRoot({}, p), root + "/proj");
  ASSERT_EQ(::chdir(before.c_str()), 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace app
