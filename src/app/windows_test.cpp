// The window, theme and information commands, and the language server's
// commands while no server is running.

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <random>

#include "app/about.h"
#include "app/shortcuts.h"
#include "app/test_util.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "base/text.h"
#include "base/width.h"
#include "settings/settings.h"
#include "ui/listbox.h"
#include "ui/painter.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;

class WindowsTest : public testing::EditorTest {
 protected:
  // The first list box among the top dialog's controls, or null when no dialog is open or it has
  // no list. The pointer belongs to the dialog and must not be used once that is closed.
  ui::ListBox* List() {
    if (a->TopDialog() == nullptr) return nullptr;
    for (const auto& c : a->TopDialog()->Controls()) {
      if (auto* l = dynamic_cast<ui::ListBox*>(c.get())) return l;
    }
    return nullptr;
  }
  // Picks name in the open theme chooser.
  void PickTheme(const std::string& name) {
    ui::ListBox* l = List();
    ASSERT_NE(l, nullptr);
    // The position is looked up by name, so the tests don't depend on how many themes there are or
    // on their order. The reference is into the dialog's list, which the Enter below closes, so
    // nothing reads it after that.
    const auto& items = l->Items();
    const auto it = std::find(items.begin(), items.end(), name);
    ASSERT_NE(it, items.end()) << name;
    l->Select(static_cast<int>(it - items.begin()));
    Key(K(tty::Key::Enter));
    ASSERT_EQ(a->Modals(), 0);
  }
  std::string settingsFile() { return dir + "/settings.toml"; }
};

TEST_F(WindowsTest, TheWindowListRaisesTheWindowPicked) {
  AddWindow("one");
  AddWindow("two");
  AddWindow("three");
  Key(Alt('0'));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Windows");
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->Items(), (std::vector<std::string>{"1. one", "2. two", "3. three"}));
  // The list runs from the bottom of the stack to the top, so the active window, three, is at
  // index 2 and is preselected. Two Ups then reach index 0, which is one.
  EXPECT_EQ(List()->Selected(), 2);
  Keys({K(tty::Key::Up), K(tty::Key::Up), K(tty::Key::Enter)});
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
  // Cancel raises nothing.
  a->ListWindows();
  Keys({K(tty::Key::Up), K(tty::Key::Escape)});
  EXPECT_EQ(a->Desktop().Active()->Title(), "one");
}

TEST_F(WindowsTest, NoWindowsNoList) {
  // All three need a window or an editing view and do nothing on an empty desktop, so no empty
  // chooser comes up.
  a->ListWindows();
  a->MaximizeWindow();
  a->ToggleLineNumbers();
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(WindowsTest, ArrangingWindows) {
  a->NewFile();
  a->NewFile();
  // A reference to the desktop's own list, so ws[0] and ws[1] follow the stacking order when F6
  // changes it below.
  const auto& ws = a->Desktop().Windows();
  a->TileWindows();
  // Two windows share the 80 columns as 40 and 40, the second starting where the first ends. Rows
  // 1 to 23 are used, which leaves row 0 and row 24 outside the tiles.
  EXPECT_EQ(ws[0]->Bounds(), (ui::Rect{0, 1, 40, 23}));
  EXPECT_EQ(ws[1]->Bounds(), (ui::Rect{40, 1, 40, 23}));
  a->MaximizeWindow();
  EXPECT_TRUE(a->Desktop().Active()->Maximized());
  a->MaximizeWindow();
  EXPECT_FALSE(a->Desktop().Active()->Maximized());
  const ui::Window* top = a->Desktop().Active();
  Key(K(tty::Key::F6));
  // The front of the list is the bottom of the stack: F6 has sent the window that was on top there
  // and raised the other.
  EXPECT_EQ(a->Desktop().Windows().front().get(), top);
  a->CascadeWindows();
  EXPECT_EQ(ws[0]->Bounds().X, 0);
  EXPECT_EQ(ws[1]->Bounds().X, ws[0]->Bounds().X + 2);
}

// Frames drawn over frames, as the loop draws them, while windows are
// typed into, raised, moved, tiled, cascaded, maximised, opened and closed
// under menus and dialogs: every frame shows what an App doing the same on
// a screen cleared before each frame shows.
TEST_F(WindowsTest, FramesOverFramesShowWhatAClearedScreenShows) {
  pythonlang::Register();
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += i % 5 == 2 ? "def f(x):  # 注释 e\u0301\n" : "value = \"text\" + " + std::to_string(i) + "\n";
  for (const char* name : {"a.py", "b.py", "c.py"}) Write(name, text);
  tty::SimScreen clearedScreen(80, 25);
  ASSERT_TRUE(clearedScreen.Init());
  // This App gets the theme that the fixture's App starts with and opens the same files, so the
  // clearing of its screen is the one intended difference between the two.
  std::unique_ptr<App> cleared = New(clearedScreen, "zavro-classic", testing::TestProfile());
  const std::vector<App*> apps = {a.get(), cleared.get()};
  for (App* x : apps) {
    for (const char* name : {"a.py", "b.py", "c.py"}) ASSERT_TRUE(x->Open(dir + "/" + name));
  }
  // The seed is fixed, so a step that fails comes back at the same number when the test is run
  // again.
  std::mt19937 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 300; ++step) {
    // Of the 14 values, 0 to 4 type a character, 5 and 6 press an editing key, and the others
    // stand for one action each, so typing makes up about a third of the steps.
    const int op = pick(14);
    // All random choices of a step are made before the loop over the Apps, and end up in events or
    // in call. Drawing numbers inside that loop would give the two Apps different input and make
    // the comparison meaningless.
    std::vector<tty::Event> events;
    std::function<void(App&)> call;
    if (op < 5) {
      const char32_t typed[] = {U'x', U' ', U'"', U'中', U'#'};
      events.push_back(testing::R(typed[pick(5)]));
    } else if (op < 7) {
      const tty::Key keys[] = {tty::Key::Down, tty::Key::Up, tty::Key::Enter, tty::Key::Backspace2, tty::Key::PgDn};
      events.push_back(K(keys[pick(5)], pick(3) == 0 ? tty::ModShift : tty::ModNone));
    } else if (op == 7) {
      events.push_back(K(tty::Key::F6));
    } else if (op == 8) {
      // Adding 0 to 2 gives Alt-1, Alt-2 or Alt-3, for the three windows opened at the start.
      events.push_back(Alt(static_cast<char32_t>(U'1' + pick(3))));
    } else if (op == 9) {
      const int which = pick(3);
      // which is captured by value because the call runs after this block has ended.
      call = [which](App& x) { which == 0 ? x.TileWindows() : which == 1 ? x.CascadeWindows() : x.MaximizeWindow(); };
    } else if (op == 10) {
      // A window dragged by its title.
      const ui::Rect b = a->Desktop().Active()->Bounds();
      // The drag goes from 4 columns left to 4 right and from 2 rows up to 2 down. Both can be 0,
      // which makes it a plain click on the title.
      const int dx = pick(9) - 4, dy = pick(5) - 2;
      // The middle of the title keeps the press away from the close box near the left end. The
      // bounds come from the first App only: the second has had the same input, so its window
      // stands in the same place.
      events.push_back(testing::Press(b.X + b.W / 2, b.Y));
      events.push_back(tty::MouseEvent{b.X + b.W / 2 + dx, b.Y + dy, tty::ButtonPrimary, tty::ModNone, true});
      events.push_back(tty::MouseEvent{b.X + b.W / 2 + dx, b.Y + dy, tty::ButtonNone, tty::ModNone, false});
    } else if (op == 11) {
      // A menu or a dialog for a frame or two.
      events.push_back(pick(2) == 0 ? K(tty::Key::F10) : K(tty::Key::CtrlF));
    } else if (op == 12) {
      // What op 11 opened may stay up over several steps until a key such as this one closes it,
      // so the other actions are tried under it as well.
      events.push_back(K(tty::Key::Escape));
    } else {
      call = [&](App& x) { x.NewFile(); };
    }
    for (App* x : apps) {
      for (const tty::Event& e : events) x->Handle(e);
      if (call) call(*x);
      x->Tick();
    }
    // The first App draws over whatever its last frame left, while the second starts from a blank
    // screen. A cell the first should have repainted but did not shows up as a difference below.
    a->Render();
    clearedScreen.Clear();
    cleared->Render();
    for (int y = 0; y < 25; ++y) {
      // Whole rows are compared first, since their text is easy to read in a failure; the loop
      // over the cells then names the exact column. ASSERT ends the test at the first difference,
      // before later steps can pile more on top of it.
      ASSERT_EQ(screen->Row(y), clearedScreen.Row(y)) << "step " << step << ", op " << op << ", row " << y;
      for (int x = 0; x < 80; ++x) {
        ASSERT_EQ(screen->Shown(x, y), clearedScreen.Shown(x, y))
            << "step " << step << ", op " << op << ", cell " << x << "," << y;
      }
    }
  }
}

TEST_F(WindowsTest, LineNumbersSwitchForTheActiveView) {
  a->NewFile();
  EXPECT_TRUE(View()->LineNumbers());
  a->ToggleLineNumbers();
  EXPECT_FALSE(View()->LineNumbers());
  a->ToggleLineNumbers();
  EXPECT_TRUE(View()->LineNumbers());
}

TEST_F(WindowsTest, AThemeChosenIsStoredInTheSettingsFile) {
  // The comments and the autosave line have nothing to do with the theme. They are here to show
  // that storing a choice changes one value and leaves the user's other lines as they were.
  const std::string original = "# my settings\n[editor]\ntheme = \"zavro-classic\"  # kept?\nautosave = true\n";
  Write("settings.toml", original);
  a->UseSettings(settings::Settings{}, settingsFile());
  a->ChooseTheme();
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Theme");
  // The current theme is selected.
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->Items()[static_cast<std::size_t>(List()->Selected())], "zavro-classic");
  PickTheme("cobalt");
  EXPECT_EQ(a->ThemeName(), "cobalt");
  // The message carries the theme's display name, Cobalt, while the list and the settings file use
  // the plain name, cobalt.
  EXPECT_EQ(a->StatusBar().Message(), "Theme: Cobalt");
  const std::string now = Read("settings.toml");
  EXPECT_NE(now.find("theme = \"cobalt\""), std::string::npos) << now;
  EXPECT_NE(now.find("# my settings\n[editor]\n"), std::string::npos) << now;
  EXPECT_NE(now.find("autosave = true\n"), std::string::npos) << now;
  // The chooser opens on it next time.
  a->ChooseTheme();
  EXPECT_EQ(List()->Items()[static_cast<std::size_t>(List()->Selected())], "cobalt");
}

TEST_F(WindowsTest, ABrokenThemeFallsBackToTheDefaultAndStoresIt) {
  const std::string themes = home + "/zavro-python/themes";
  ASSERT_EQ(std::system(("mkdir -p '" + themes + "'").c_str()), 0);
  // A theme file is offered in the chooser without having to parse, so the failure comes only when
  // it is picked.
  std::ofstream(themes + "/broken.toml") << "this is [ not toml\n";
  Write("settings.toml", "[editor]\ntheme = \"cobalt\"\n");
  a->UseSettings(settings::Settings{}, settingsFile());
  a->ChooseTheme();
  PickTheme("broken");
  EXPECT_EQ(a->ThemeName(), "zavro-classic");
  EXPECT_EQ(a->StatusBar().Message(), "Theme: Zavro Classic");
  // What gets stored is the name in effect after setTheme, not the one picked. The file therefore
  // names the default that is really shown, and the next start doesn't run into the broken theme
  // again.
  EXPECT_EQ(Read("settings.toml"), "[editor]\ntheme = \"zavro-classic\"\n");
}

TEST_F(WindowsTest, WithoutASettingsFileTheThemeIsForThisRun) {
  // No settings file has been named, so rememberTheme has nothing to write and still returns true.
  // That is why the usual message appears and not the one about this session only.
  a->ChooseTheme();
  PickTheme("cobalt");
  EXPECT_EQ(a->ThemeName(), "cobalt");
  EXPECT_EQ(a->StatusBar().Message(), "Theme: Cobalt");
  EXPECT_FALSE(Exists("settings.toml"));
}

TEST_F(WindowsTest, ASettingsFileThatCannotBeWrittenKeepsTheThemeForThisRun) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/cfg'").c_str()), 0);
  std::ofstream(dir + "/cfg/settings.toml") << "[editor]\ntheme = \"cobalt\"\n";
  a->UseSettings(settings::Settings{}, dir + "/cfg/settings.toml");
  // The directory goes as well as the file, and only after UseSettings, so the later write has
  // nowhere to go. Unlike a file made read-only, this fails for root too.
  ASSERT_EQ(std::system(("rm -rf '" + dir + "/cfg'").c_str()), 0);
  a->ChooseTheme();
  PickTheme("zavro-dark");
  EXPECT_EQ(a->ThemeName(), "zavro-dark");
  const std::string message = a->StatusBar().Message();
  // With position 0, rfind can match only at the start, so this checks the prefix and leaves the
  // wording of the error after it open.
  EXPECT_EQ(message.rfind("Theme set for this session only: ", 0), 0u) << message;
  // The failed write must not have created the directory again.
  EXPECT_FALSE(Exists("cfg"));
}

TEST_F(WindowsTest, ASettingsFileThatDoesNotParseIsNotWrittenInto) {
  // tru is not a TOML value, so the file as a whole does not parse although its theme line is well
  // formed. The theme still changes for this run, and the file must keep every byte, the mistake
  // included.
  const std::string broken = "[editor]\ntheme = \"cobalt\"\nautosave = tru\n";
  Write("settings.toml", broken);
  a->UseSettings(settings::Settings{}, dir + "/settings.toml");
  a->ChooseTheme();
  PickTheme("zavro-dark");
  EXPECT_EQ(a->ThemeName(), "zavro-dark");
  const std::string message = a->StatusBar().Message();
  EXPECT_EQ(message.rfind("Theme set for this session only: reading " + dir + "/settings.toml: ", 0), 0u) << message;
  EXPECT_EQ(Read("settings.toml"), broken);
}

TEST_F(WindowsTest, LanguageServerStatusWithoutAServer) {
  a->ShowLanguageStatus();
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Language server");
  EXPECT_EQ(DialogText(), "LSP: off\n\nEditing and colouring work without it;\nonly completion needs a language server.");
}

TEST_F(WindowsTest, KeyboardHelpListsTheTableGroupedByMenu) {
  a->ShowKeyboardHelp();
  EXPECT_EQ(a->TopDialog()->Title(), "Keyboard");
  const ui::ListBox* l = List();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Items(), keyboardHelp());
  const std::vector<std::string>& items = l->Items();
  // On 80 columns every line fits the list beside its scroll bar.
  for (const std::string& line : items) EXPECT_LT(base::TextWidth(line), static_cast<std::size_t>(l->Bounds().W)) << line;
  // Each row of the table on a line of its own, in the table's order, the
  // words in one column, under the heading of its menu and of where a
  // widget's key works.
  std::size_t column = 0;
  // The search for each row goes on from the line after the last match. A row printed out of the
  // table's order is therefore not found, and two rows with the same key can't both match one
  // line.
  auto at = items.begin();
  for (const shortcut& s : shortcuts()) {
    SCOPED_TRACE(s.key);
    const std::string line = "  " + std::string(s.key);
    // The two spaces after the key mark its end: without them a search for Tab would also accept
    // the line for Tab, Enter.
    at = std::find_if(at, items.end(), [&](const std::string& l) { return l.starts_with(line + "  "); });
    ASSERT_NE(at, items.end());
    EXPECT_TRUE(at->ends_with(std::string(s.does)));
    // Columns are counted in code points, because a character of several bytes in the key would
    // shift a byte offset. The last occurrence is taken, as the same words could also stand
    // earlier in the line.
    const std::u32string text = base::DecodeUTF8(*at);
    const std::size_t words = text.rfind(base::DecodeUTF8(std::string(s.does)));
    // Zero can stand for not yet known, since each row begins with two spaces and its words never
    // start at column 0. The first row sets the column and the others have to match it.
    if (column == 0) column = words;
    EXPECT_EQ(words, column);
    const std::string heading = s.where.empty() ? std::string(s.menu) : std::string(s.menu) + " — " + std::string(s.where);
    // Walks back from the row to the nearest line that is not indented. An empty line would stop
    // the walk too, so the heading has to stand right on top of its rows with no gap.
    const auto above = std::find_if(std::make_reverse_iterator(at), items.rend(),
                                    [](const std::string& l) { return !l.starts_with("  "); });
    ASSERT_NE(above, items.rend());
    EXPECT_EQ(*above, heading);
    ++at;
  }
  // The keys that work in the windows are there, under their places.
  const std::pair<std::string, std::string> expected[] = {
      {"Edit", "  Ctrl-C "},
      {"Edit", "  Ctrl-X "},
      {"Edit", "  Ctrl-V "},
      {"Edit", "  Tab "},
      {"Edit", "  Shift-Tab "},
      {"Edit", "  Shift-arrows "},
      {"Edit", "  Ctrl-Home/End "},
      {"Edit", "  Ctrl-Left/Right "},
      {"Window — in the project tree", "  F5, Ctrl-R "},
      {"Window — in a terminal window", "  Shift-PgUp "},
      {"Window — in a terminal window", "  Shift-PgDn "},
      {"Run — in the completion list", "  Tab, Enter "},
      {"Run — in the completion list", "  Esc "},
      {"Window", "  Alt-letter "},
      {"Agent", "  Enter "},
      {"Agent", "  Alt-Enter "},
      {"Agent", "  Tab "},
      {"Agent", "  @ "},
      {"Agent", "  / "},
  };
  for (const auto& [heading, key] : expected) {
    const auto h = std::find(items.begin(), items.end(), heading);
    ASSERT_NE(h, items.end()) << heading;
    // A group ends at the next empty line. When none follows, the result is items.end(), which
    // closes the range just as well.
    const auto end = std::find(h, items.end(), std::string());
    EXPECT_NE(std::find_if(h, end, [&](const std::string& l) { return l.starts_with(key); }), end)
        << key << " under " << heading;
  }
  // The groups come in the bar's order.
  std::vector<std::string> bar;
  for (const ui::Menu& m : a->MenuBar().Menus()) bar.push_back(ui::PlainLabel(m.Label));
  std::size_t from = 0;
  for (const shortcut& s : shortcuts()) {
    // The search starts at the menu of the previous row and not after it, so several rows in a
    // menu all match. A row that goes back fails: with from at 2, a menu at index 1 is no longer
    // found.
    const auto it = std::find(bar.begin() + static_cast<std::ptrdiff_t>(from), bar.end(), std::string(s.menu));
    ASSERT_NE(it, bar.end()) << s.menu << " out of the bar's order";
    from = static_cast<std::size_t>(it - bar.begin());
  }
  // The list takes Enter as a choice, which ShowKeyboardHelp has tied to closing the box.
  Key(K(tty::Key::Enter));
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(WindowsTest, About) {
  // With no commit and no build time, their lines are left out altogether instead of being shown
  // empty, which leaves the six rows checked below.
  version::Info bare{"1.2.3", "", ""};
  const std::string plain = aboutText("Zavro Python", "Python", bare, "Cobalt");
  std::vector<std::string> rows;
  // Splits at the newlines and keeps empty rows, which count here. The last row has no newline
  // after it, so it is added before the loop ends.
  for (std::size_t s = 0;;) {
    const std::size_t nl = plain.find('\n', s);
    rows.push_back(plain.substr(s, nl == std::string::npos ? std::string::npos : nl - s));
    if (nl == std::string::npos) break;
    s = nl + 1;
  }
  ASSERT_EQ(rows.size(), 6u) << plain;
  EXPECT_EQ(rows[0], "Zavro Python 1.2.3");
  EXPECT_EQ(rows[1], "");
  EXPECT_TRUE(rows[2].ends_with("Python,")) << rows[2];
  EXPECT_TRUE(rows[3].ends_with(".")) << rows[3];
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], "Theme:  Cobalt");
  for (const std::string& r : rows) EXPECT_LE(base::DecodeUTF8(r).size(), 42u) << r;

  version::Info full{"1.2.3", "8d00593", "2026-09-20T07:28:58Z"};
  const std::string stamped = aboutText("Zavro Python", "Python", full, "Cobalt");
  // The seconds are cut off, not rounded: 07:28:58 is shown as 07:28.
  EXPECT_TRUE(stamped.ends_with("\n\nCommit: 8d00593\nBuilt:  2026-09-20 07:28 UTC\nTheme:  Cobalt")) << stamped;

  a->ShowAbout();
  EXPECT_EQ(a->TopDialog()->Title(), "About");
  EXPECT_TRUE(DialogText().ends_with("Theme:  Zavro Classic")) << DialogText();
}

// --- the language server's commands while no server runs ---

TEST_F(WindowsTest, CodeCommandsSayTheServerIsOff) {
  // Without an editing window on top the location questions do nothing,
  // and F1 shows the keyboard help.
  AddWindow("probe");
  Keys({K(tty::Key::F12), K(tty::Key::F12, tty::ModShift)});
  a->RequestCompletion();
  a->SymbolInFile();
  EXPECT_EQ(a->StatusBar().Message(), "");
  EXPECT_EQ(a->Modals(), 0);
  Key(K(tty::Key::F1));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Keyboard");
  Key(K(tty::Key::Enter));

  // Nor with an untitled window, which the server is not told about.
  a->NewFile();
  Keys({K(tty::Key::F12), K(tty::Key::F12, tty::ModShift)});
  a->RequestCompletion();
  Frame();
  EXPECT_EQ(a->StatusBar().Message(), "");
  // With a Python file on top, each says why nothing comes.
  syntax::RegisterBuiltins();
  pythonlang::Register();
  Write("a.py", "x\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  using Command = void (App::*)();
  const std::vector<std::pair<const char*, Command>> commands = {
      {"definition", &App::GoToDefinition},   {"type definition", &App::GoToTypeDefinition},
      {"implementations", &App::FindImplementations}, {"references", &App::FindReferences},
      {"symbols in file", &App::SymbolInFile}, {"completion", &App::RequestCompletion},
      {"problems", &App::ShowProblems},
  };
  for (const auto& [name, command] : commands) {
    // Emptied before each command, or the answer to the one before would pass for this one's.
    a->Message("");
    (a.get()->*command)();
    Frame();  // the answer is an event of the loop
    EXPECT_EQ(a->StatusBar().Message(), "LSP: off") << name;
    EXPECT_EQ(a->Modals(), 0) << name;
  }
  Key(K(tty::Key::F1));
  Frame();
  // Over an editing window F1 asks about the text instead of showing the keyboard help, and
  // without a server it has a message of its own, not the LSP: off of the commands above.
  EXPECT_EQ(a->StatusBar().Message(), "Nothing to describe here");
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(WindowsTest, SymbolInProjectAsksForAName) {
  Key(K(tty::Key::CtrlT));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Symbol in project");
  EXPECT_EQ(DialogText(), "Name:");
  Type("   ");
  Key(K(tty::Key::Enter));
  // A name of blanks only is refused as soon as Enter is handled, so no frame is needed here. The
  // real name below gets its answer through the loop.
  EXPECT_EQ(a->StatusBar().Message(), "Nothing to look for");
  Key(K(tty::Key::CtrlT));
  Type(" Foo ");
  Key(K(tty::Key::Enter));
  Frame();  // the answer is an event of the loop
  EXPECT_EQ(a->StatusBar().Message(), "LSP: off");
  Key(K(tty::Key::CtrlT));
  Type("Foo");
  Key(K(tty::Key::Escape));
  // The LSP: off of the round before is gone, and cancelling puts nothing in its place.
  EXPECT_EQ(a->StatusBar().Message(), "");
}

// A fence goes together with its whole line, language name included, so no gap is left: the first
// case has five lines and keeps three. Blank space around the text goes too, and fences around
// nothing give an empty string.
TEST(TrimHover, FencesGoAndEveryLineStays) {
  struct Case {
    std::string in, want;
  };
  std::string twenty, kept;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\n";
  // The newline is put before each line but the first, so kept is the same twenty lines without
  // the newline at the end. None may be dropped for length.
  for (int i = 1; i <= 20; ++i) kept += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  const std::vector<Case> cases = {
      {"```python\ndef f(x)\n```\nReturns x.\nAlways.", "def f(x)\nReturns x.\nAlways."},
      {twenty, kept},
      {"  \n\nplain text  \n\n", "plain text"},
      {"```\n```", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimHover(c.in), c.want) << base::Quote(c.in);
}

}  // namespace
}  // namespace app
