// The tool menus and tool runs, driven as the user does: the tools file of a
// project folder that is the working directory, real commands through
// /bin/sh, the output dialog on the simulated screen.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/project_test_util.h"
#include "base/text.h"
#include "terminal/view.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::K;
using testing::R;
using Strings = std::vector<std::string>;

class ToolsTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
    // Wide enough for every tool menu on the bar, unless a test asks for
    // less.
    Width(120);
  }
  // A new App on a screen this wide.
  void Width(int w) {
    a.reset();
    screen = std::make_unique<tty::SimScreen>(w, 25);
    ASSERT_TRUE(screen->Init());
    a = New(*screen, "zavro-classic", testing::TestProfile());
  }
  void WriteTools(const std::string& text) { Write(".zavro-python/tools.toml", text); }
  // One tool of the default menu.
  void OneTool(const std::string& name, const std::string& command, const std::string& output = "") {
    WriteTools("[[tool]]\nname = " + base::Quote(name) + "\ncommand = " + base::Quote(command) +
               (output.empty() ? "" : "\noutput = " + base::Quote(output)) + "\n");
  }
  const ui::MenuItem* Item(const ui::Menu& m, const std::string& label) {
    for (const ui::MenuItem& it : m.Items) {
      if (it.Label == label) return &it;
    }
    ADD_FAILURE() << "no item " << label;
    return nullptr;
  }
  // Chooses the item of the bar's menu, as a click on it would.
  void Choose(const std::string& menu, const std::string& label, bool pass = true) {
    const ui::Menu& m = OpenMenu(menu);
    const ui::MenuItem* it = Item(m, label);
    ASSERT_NE(it, nullptr);
    std::function<void()> action = it->Action;
    a->MenuBar().Close();
    action();
    if (pass) Frame();
  }
  std::vector<std::string> MenuLabels() {
    std::vector<std::string> out;
    for (const ui::Menu& m : a->MenuBar().Menus()) out.push_back(m.Label);
    return out;
  }
  ui::ListBox* OutputList() {
    if (a->TopDialog() == nullptr) return nullptr;
    for (const auto& c : a->TopDialog()->Controls()) {
      if (auto* l = dynamic_cast<ui::ListBox*>(c.get())) return l;
    }
    return nullptr;
  }
  std::string Title() { return a->TopDialog() == nullptr ? "" : a->TopDialog()->Title(); }
  // Passes of the loop, each after the wake-ups the run posted, until
  // done() holds; generously bounded.
  bool PassUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      while (screen->Pending() > 0) (void)screen->PollEvent();
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  bool Ended() {
    const std::string t = Title();
    return t.ends_with(" — ok") || t.find(" — exit ") != std::string::npos;
  }
  bool WaitEnd() { return PassUntil([this] { return Ended(); }); }
  // Waits for the run to end without a pass of the loop, then makes one:
  // the pass sees the end and whatever the tool did together.
  bool WaitDoneThenPass() {
    tools::Run* run = AppPeer::Tools(*a).Current();
    if (run == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!run->Done().first) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    Frame();
    return Ended();
  }
  static editor::View* ViewOf(const ui::Window* w) { return dynamic_cast<editor::View*>(w->Content()); }
  // Whether the process has ended (a zombie nobody has reaped counts).
  static bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
  }
};

TEST_F(ToolsTest, WithoutToolsFileTheMenuOnlyCreatesIt) {
  const ui::Menu& m = OpenMenu("~P~ython");
  EXPECT_EQ(Labels(m.Items), (Strings{"~C~reate tools file", "[~O~pen tools file]"}));
  EXPECT_EQ(MenuLabels().size(), 11u);
  EXPECT_EQ(MenuLabels()[9], "~P~ython");
  EXPECT_EQ(MenuLabels()[10], "~H~elp");
}

TEST_F(ToolsTest, CreateToolsWritesTheTemplateOpensItAndTheMenusFollow) {
  profile::Profile p = testing::TestProfile();
  p.Templates.Tools = "[[tool]]\nname = \"~T~est\"\ncommand = \"true\"\n\n[[tool]]\nname = \"Lint\"\n"
                      "command = \"true\"\nmenu = \"Checks\"\n";
  a = New(*screen, "zavro-classic", p);
  Frame();
  Choose("~P~ython", "~C~reate tools file");
  EXPECT_EQ(Msg(), "Created .zavro-python/tools.toml");
  EXPECT_EQ(Read(".zavro-python/tools.toml"), p.Templates.Tools);
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(a->Desktop().Active()->Title(), "tools.toml");
  // The file's new menu is on the bar after that pass.
  EXPECT_EQ(MenuLabels()[10], "Chec~k~s");  // c, h and e are taken
  const ui::Menu& m = OpenMenu("~P~ython");
  EXPECT_EQ(Labels(m.Items), (Strings{"~T~est", "-", "[~C~reate tools file]", "~O~pen tools file"}));
  // Once more: only opened.
  a->CreateTools();
  EXPECT_EQ(Msg(), "Already there: .zavro-python/tools.toml");
}

TEST_F(ToolsTest, FurtherMenusGetHotKeysNoOtherTitleUses) {
  struct Case {
    Strings menus;
    Strings labels;
  };
  // The fixed titles take f, e, s, r, c, o, w, n, a, p and h.
  const std::vector<Case> cases = {
      {{"Build", "build tools", "Tests"}, {"~B~uild", "b~u~ild tools", "~T~ests"}},
      {{"~R~elease", "2024", "~T~ools"}, {"Re~l~ease", "2024", "~T~ools"}},
      {{"Éclair", "éte"}, {"~É~clair", "é~t~e"}},
      {{"Python", "Docs"}, {"~D~ocs"}},  // the default menu is the tools menu
      // Never a global shortcut's letter: Alt-X leaves, Alt with a digit
      // picks a window.
      {{"Hx", "~X~tra", "~9~bits"}, {"Hx", "X~t~ra", "9~b~its"}},
      // Nor the tools menu's own: p is Python's.
      {{"Publish", "~P~ack"}, {"P~u~blish", "Pac~k~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menus.front());
    std::string text;
    for (const std::string& m : c.menus) text += "[[tool]]\nname = \"x\"\ncommand = \"true\"\nmenu = " + base::Quote(m) + "\n";
    WriteTools(text);
    Frame();
    Strings got = MenuLabels();
    ASSERT_EQ(got.size(), 11 + c.labels.size());
    EXPECT_EQ(Strings(got.begin() + 10, got.end() - 1), c.labels);
    EXPECT_EQ(got.back(), "~H~elp");
  }
}

TEST_F(ToolsTest, AltWithAFurtherMenusHotKeyOpensItWithItsTools) {
  WriteTools("[[tool]]\nname = \"~C~ompile\"\ncommand = \"true\"\nmenu = \"Build\"\n"
             "[[tool]]\nname = \"Wheel\"\ncommand = \"true\"\nmenu = \"Build\"\n"
             "[[tool]]\nname = \"Unit\"\ncommand = \"true\"\nmenu = \"build tools\"\n");
  Frame();
  Key(testing::Alt(U'u'));
  ASSERT_TRUE(a->MenuBar().Open());
  const ui::Menu& m = a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())];
  EXPECT_EQ(m.Label, "b~u~ild tools");
  EXPECT_EQ(Labels(m.Items), (Strings{"Unit"}));
  Key(K(tty::Key::Escape));
  Key(testing::Alt(U'b'));
  const ui::Menu& b = a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())];
  EXPECT_EQ(Labels(b.Items), (Strings{"~C~ompile", "Wheel"}));
  // The tool's own hot key runs it.
  Key(R(U'c'));
  EXPECT_EQ(Title(), "true — running");
  EXPECT_TRUE(WaitEnd());
  EXPECT_EQ(Title(), "true — ok");
}

TEST_F(ToolsTest, AltPOpensTheToolsMenuBesideAMenuNamedPublish) {
  WriteTools("[[tool]]\nname = \"~D~eploy\"\ncommand = \"true\"\nmenu = \"Publish\"\n");
  Frame();
  Key(testing::Alt(U'p'));
  ASSERT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())].Label, "~P~ython");
  Key(K(tty::Key::Escape));
  Key(testing::Alt(U'u'));
  ASSERT_TRUE(a->MenuBar().Open());
  const ui::Menu& m = a->MenuBar().Menus()[static_cast<std::size_t>(a->MenuBar().OpenIndex())];
  EXPECT_EQ(m.Label, "P~u~blish");
  EXPECT_EQ(Labels(m.Items), (Strings{"~D~eploy"}));
}

TEST_F(ToolsTest, TheMenusFollowTheToolsFileBeingCreatedChangedAndRemoved) {
  Frame();
  EXPECT_EQ(MenuLabels().size(), 11u);
  WriteTools("[[tool]]\nname = \"a\"\ncommand = \"true\"\nmenu = \"Build\"\n");
  Frame();
  EXPECT_EQ(MenuLabels()[10], "~B~uild");
  // An open menu stays open; the bar follows once it has closed.
  OpenMenu("~B~uild");
  WriteTools("[[tool]]\nname = \"a\"\ncommand = \"true\"\nmenu = \"Deploy\"\n# longer\n");
  Frame();
  EXPECT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(MenuLabels()[10], "~B~uild");
  Key(K(tty::Key::Escape));
  Frame();
  EXPECT_EQ(MenuLabels()[10], "~D~eploy");
  ASSERT_EQ(std::remove((dir + "/.zavro-python/tools.toml").c_str()), 0);
  Frame();
  EXPECT_EQ(MenuLabels().size(), 11u);
}

TEST_F(ToolsTest, ABrokenToolsFileSaysSoInTheToolsMenu) {
  WriteTools("[[tool]]\nname = \"x\"\ncommand = \"true\"\nmenu = \"Build\"\noutput = \"Popup\"\n");
  Frame();
  EXPECT_EQ(MenuLabels().size(), 11u);
  const ui::Menu& m = OpenMenu("~P~ython");
  EXPECT_EQ(Labels(m.Items), (Strings{"[Cannot read tools]", "-", "[~C~reate tools file]", "~O~pen tools file"}));
  // The status bar says why, and so does opening the file.
  const std::string why = "reading " + dir + "/.zavro-python/tools.toml: tool \"x\" has output \"Popup\"";
  EXPECT_EQ(Msg().rfind(why, 0), 0u) << Msg();
  a->MenuBar().Close();
  a->Message("");
  a->OpenTools();
  EXPECT_EQ(a->Desktop().Active()->Title(), "tools.toml");
  EXPECT_EQ(Msg().rfind(why, 0), 0u) << Msg();
}

TEST_F(ToolsTest, AChangedToolsFileMeetsTheNextKeyRebuilt) {
  Frame();
  // Another program writes the file while the loop waits for a key: that
  // key opens the new menu, and the next pass leaves it open.
  WriteTools("[[tool]]\nname = \"a\"\ncommand = \"true\"\nmenu = \"Build\"\n");
  Key(testing::Alt(U'b'));
  ASSERT_TRUE(a->MenuBar().Open());
  EXPECT_EQ(MenuLabels()[static_cast<std::size_t>(a->MenuBar().OpenIndex())], "~B~uild");
  Frame();
  EXPECT_TRUE(a->MenuBar().Open());
}

TEST_F(ToolsTest, HelpKeepsItsPlaceOnANarrowBar) {
  Width(80);
  WriteTools("[[tool]]\nname = \"~T~est\"\ncommand = \"true\"\n"
             "[[tool]]\nname = \"Echo\"\ncommand = \"echo hi\"\nmenu = \"Tools\"\n");
  Frame();
  // At 80 columns neither Python nor Tools fits beside More and Help.
  Strings bar = MenuLabels();
  ASSERT_EQ(bar.size(), 11u);
  EXPECT_EQ(bar[9], "~M~ore");
  EXPECT_EQ(bar[10], "~H~elp");
  EXPECT_LE(barWidth(a->MenuBar().Menus(), {}), 80);
  Key(testing::Alt(U'h'));
  a->Render();
  const std::string top = screen->Row(0);
  EXPECT_NE(top.find("Help"), std::string::npos) << top;
  Key(K(tty::Key::Escape));
  // More holds them as submenus, each read on opening.
  const ui::Menu& more = OpenMenu("~M~ore");
  ASSERT_EQ(more.Items.size(), 2u);
  EXPECT_EQ(more.Items[0].Label, "~P~ython");
  EXPECT_EQ(Labels(more.Items[0].Items), (Strings{"~T~est", "-", "[~C~reate tools file]", "~O~pen tools file"}));
  EXPECT_EQ(more.Items[1].Label, "~T~ools");
  EXPECT_EQ(Labels(more.Items[1].Items), (Strings{"Echo"}));
  a->MenuBar().Close();
  // A wider screen has room for them again.
  screen->SetSize(120, 25);
  Frame();
  bar = MenuLabels();
  ASSERT_EQ(bar.size(), 12u);
  EXPECT_EQ(bar[9], "~P~ython");
  EXPECT_EQ(bar[10], "~T~ools");
}

TEST(ToolMenusOnBar, AsManyAsFitBesideMore) {
  const std::vector<ui::Menu> fixed = {{"~F~ile", {}, nullptr}, {"~H~elp", {}, nullptr}};  // 6 + 6 + 1
  struct Case {
    Strings titles;
    int width;
    std::size_t onBar;
  };
  const std::vector<Case> cases = {
      {{"Aa", "Bbbbbbbb"}, 27, 2},  // 13 + 4 + 10: all fit, no More
      {{"Aa", "Bbbbbbbb"}, 26, 1},  // 13 + More 6 + 4
      {{"Aa", "Bbbbbbbb"}, 22, 0},
      {{}, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(toolMenusOnBar(fixed, c.titles, c.width), c.onBar);
  }
}

TEST_F(ToolsTest, ACapturedToolShowsItsOutputAndHowItEnded) {
  struct Case {
    std::string command;
    Strings lines;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"echo one; echo two >&2; printf 'three'", {"one", "two", "three"}, " — ok"},
      {"echo failing; exit 3", {"failing"}, " — exit 3"},
      {"true", {"(no output)"}, " — ok"},
      {"exit 2", {"(no output)"}, " — exit 2"},
      {"pwd", {dir}, " — ok"},  // the working directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    OneTool("~R~un", c.command);
    Frame();
    Choose("~P~ython", "~R~un");
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(Title(), c.command + c.title);
    ASSERT_NE(OutputList(), nullptr);
    EXPECT_EQ(OutputList()->Items(), c.lines);
    Key(K(tty::Key::Escape));
    Frame();
    EXPECT_EQ(a->TopDialog(), nullptr);
    EXPECT_TRUE(a->Desktop().Windows().empty());
  }
}

TEST_F(ToolsTest, TheOutputDialogShowsTextOnly) {
  OneTool("Show", "printf 'a\\tb\\n\\033[31mred\\033[0m\\n\\377x\\n\\345\\255\\227\\tz\\n'");
  Frame();
  Choose("~P~ython", "Show");
  ASSERT_TRUE(WaitEnd());
  // Tabs are laid out in display cells (the wide character takes two).
  EXPECT_EQ(OutputList()->Items(), (Strings{"a       b", "\x1b[31mred\x1b[0m", "\xffx", "字      z"}));
  // On screen: the escape as its control picture, the byte as in an editing
  // view; nothing reaches the terminal as a control.
  const ui::Rect r = OutputList()->Bounds();
  EXPECT_EQ(screen->Text(r.X, r.Y + 1, 12), "␛[31mred␛[0m");
  EXPECT_EQ(screen->Text(r.X, r.Y + 2, 2), "\uFFFDx");
  EXPECT_EQ(screen->Text(r.X, r.Y + 3, 9), "字      z");
}

TEST_F(ToolsTest, ParametersAreAskedForRememberedAndCancelRunsNothing) {
  WriteTools("[[tool]]\nname = \"~A~dd\"\ncommand = \"printf '%s\\\\n' {{package}} {{extra flags...}}\"\n");
  Frame();
  Choose("~P~ython", "~A~dd");
  ASSERT_NE(a->TopDialog(), nullptr);
  EXPECT_EQ(Title(), "Add");
  EXPECT_EQ(DialogText(), "package:\nextra flags:");
  Type("my pkg");
  Key(K(tty::Key::Tab));
  Type("-x -q");
  Key(K(tty::Key::Enter));
  Frame();
  ASSERT_TRUE(WaitEnd());
  // The ordinary value quoted, the raw one as typed.
  EXPECT_EQ(Title(), "printf '%s\\n' 'my pkg' -x -q — ok");
  EXPECT_EQ(OutputList()->Items(), (Strings{"my pkg", "-x", "-q"}));
  Key(K(tty::Key::Escape));
  Frame();
  // Next time the fields hold those values; a cancelled dialog runs
  // nothing and keeps the older values.
  Choose("~P~ython", "~A~dd");
  auto* field = dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), "my pkg");
  Type("2");
  Key(K(tty::Key::Escape));
  Frame();
  EXPECT_EQ(a->TopDialog(), nullptr);
  Choose("~P~ython", "~A~dd");
  field = dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Text(), "my pkg");
}

TEST_F(ToolsTest, TooManyPlaceholdersForTheScreenAreRefused) {
  std::string command = "echo";
  for (int i = 0; i < 10; ++i) command += " {{v" + std::to_string(i) + "}}";
  OneTool("~W~ide", command);
  screen->SetSize(80, 24);
  Frame();
  Choose("~P~ython", "~W~ide");
  EXPECT_EQ(Title(), "Python");
  EXPECT_EQ(Words(DialogText()), Words(
            "Wide asks for 10 values, and only 9 fit on a screen this tall.\n\nMake the terminal taller, or split "
            "the command into two tools."));
  Key(K(tty::Key::Enter));
  Frame();
  EXPECT_EQ(a->TopDialog(), nullptr);
  screen->SetSize(80, 26);
  Frame();
  Choose("~P~ython", "~W~ide");
  EXPECT_EQ(Title(), "Wide");
  Key(K(tty::Key::Enter));
  Frame();
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(OutputList()->Items(), (Strings{"         "}));
}

TEST_F(ToolsTest, AnEditorToolOpensItsOutputOnceTheDialogCloses) {
  OneTool("Listing", "printf 'x\\ny\\n'", "editor");
  Frame();
  Choose("~P~ython", "Listing");
  ASSERT_TRUE(WaitEnd());
  EXPECT_TRUE(a->Desktop().Windows().empty());
  Key(K(tty::Key::Escape));
  Frame();
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->Buffer().Text(), "x\ny");
  EXPECT_TRUE(View()->Buffer().Modified());
  EXPECT_TRUE(View()->Buffer().Path().empty());
  EXPECT_EQ(a->Desktop().Active()->Title(), "printf 'x\\ny\\n'");
}

TEST_F(ToolsTest, DroppedLinesAreCountedAtTheTop) {
  OneTool("Many", "seq 1 10003");
  Frame();
  Choose("~P~ython", "Many");
  ASSERT_TRUE(WaitEnd());
  const Strings& items = OutputList()->Items();
  ASSERT_EQ(items.size(), 10001u);
  EXPECT_EQ(items[0], "… 3 earlier lines dropped …");
  EXPECT_EQ(items[1], "4");
  EXPECT_EQ(items.back(), "10003");
  EXPECT_EQ(OutputList()->Selected(), 10000);
}

TEST_F(ToolsTest, TheListFollowsTheEndUntilTheUserMovesUp) {
  OneTool("Slow", "seq 1 30; while [ ! -e go ]; do sleep 0.01; done; seq 31 60");
  Frame();
  Choose("~P~ython", "Slow");
  ASSERT_TRUE(PassUntil([this] { return OutputList()->Items().size() == 30; }));
  EXPECT_EQ(OutputList()->Selected(), 29);  // following
  for (int i = 0; i < 14; ++i) Key(K(tty::Key::Up));
  Frame();
  const int top = OutputList()->Top();
  EXPECT_EQ(OutputList()->Selected(), 15);
  Write("go", "");
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(OutputList()->Items().size(), 60u);
  EXPECT_EQ(OutputList()->Selected(), 15);
  EXPECT_EQ(OutputList()->Top(), top);
}

TEST_F(ToolsTest, ClosingTheDialogOfARunningToolKillsItsWholeGroup) {
  OneTool("Hang", "sleep 300 & echo $! > bg.pid; echo started; wait");
  Frame();
  Choose("~P~ython", "Hang");
  ASSERT_TRUE(PassUntil([this] { return OutputList()->Items() == Strings{"started"}; }));
  const pid_t bg = std::stoi(Read("bg.pid"));
  ASSERT_FALSE(Gone(bg));
  Key(K(tty::Key::Escape));
  Frame();
  EXPECT_EQ(a->TopDialog(), nullptr);
  // The background job is gone with the shell.
  EXPECT_TRUE(PassUntil([bg] { return Gone(bg); }));
}

TEST_F(ToolsTest, AfterARunTheOpenUnmodifiedFilesAreReloaded) {
  Write("a.py", "old a\n");
  Write("b.py", "old b\n");
  struct Case {
    std::string command;
    bool modifyB;
    std::string message;
    std::string a;
  };
  const std::vector<Case> cases = {
      {"printf 'new a\\n' > a.py", false, "Reloaded 1 file", "new a\n"},
      {"true", false, "", "new a\n"},
      {"printf 'newer a\\n' > a.py; printf 'new b\\n' > b.py", true,
       "Reloaded 1 file; 1 file with unsaved changes left alone", "newer a\n"},
      {"true", true, "Command finished; 1 file with unsaved changes left alone", "newer a\n"},
  };
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  ASSERT_TRUE(a->Open(dir + "/b.py"));
  editor::View* bView = View();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.modifyB && !bView->Buffer().Modified()) {
      bView->InsertSnippet("mine ");
      Frame();
    }
    OneTool("Tool", c.command);
    Frame();
    a->Message("");
    Choose("~P~ython", "Tool", false);
    ASSERT_TRUE(WaitDoneThenPass());
    // The pass that saw the end reloaded; what came of it waits for the
    // dialog, since the Esc that closes it would clear it at once.
    EXPECT_EQ(ViewOf(a->Desktop().Windows()[0].get())->Buffer().Text(), c.a);
    EXPECT_EQ(Msg(), "");
    Frame();
    Key(K(tty::Key::Escape));
    Frame();
    EXPECT_EQ(Msg(), c.message);
    // Further passes say nothing more.
    a->Message("");
    Frame();
    EXPECT_EQ(Msg(), "");
  }
  EXPECT_EQ(bView->Buffer().Text(), "mine old b\n");
}

TEST_F(ToolsTest, ATerminalToolRunsInATerminalWindowAndItsEndIsSeen) {
  Write("b.py", "old b\n");
  ASSERT_TRUE(a->Open(dir + "/b.py"));
  View()->InsertSnippet("mine ");
  const std::string command = "printf 'from %s\\n' the-tool";
  OneTool("~S~hell", command, "terminal");
  Frame();
  a->Message("");
  Choose("~P~ython", "~S~hell", false);
  EXPECT_EQ(a->TopDialog(), nullptr);
  EXPECT_EQ(Msg(), "Running " + command);
  ui::Window* w = a->Desktop().Active();
  ASSERT_NE(dynamic_cast<terminal::View*>(w->Content()), nullptr);
  EXPECT_EQ(w->Title(), command);
  EXPECT_EQ(AppPeer::WindowsOpened(*a), 2);
  // The program's output in the window, and its end seen as a tool's end.
  EXPECT_TRUE(PassUntil([this] { return screen->Dump().find("from the-tool") != std::string::npos; }));
  EXPECT_TRUE(PassUntil([this] { return Msg() == "Command finished; 1 file with unsaved changes left alone"; }))
      << Msg();
  // The window stays until it is closed.
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
}

}  // namespace
}  // namespace app
