// The project's own files, re-applying the settings once saved, short paths
// and the Snippets menu, in a project folder that is the working directory.

#include "app/project_test_util.h"
#include "syntax/registry.h"

namespace app {
namespace {

using testing::K;
using Strings = std::vector<std::string>;

// Builds on ProjectTest, whose SetUp makes the app and changes into dir. The tests write real
// files below dir and read back the app's status line, menus and windows, so messages name paths
// relative to the project while SettingsPath gives the absolute one.
class ProjectFilesTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The base SetUp has to run first, since the command needs dir. The quotes keep a path with
    // spaces in one piece for the shell.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
  }
  std::string SettingsPath() { return dir + "/.zavro-python/settings.toml"; }
  void WriteSettings(const std::string& text) {
    Write(".zavro-python/settings.toml", text);
  }
  // Replaces the active window's text and saves it.
  void SaveText(const std::string& text) {
    // Emptying the buffer first makes the inserted text the whole file. The save goes through the
    // F2 key, so it takes the same path as a user's save.
    View()->Buffer().SelectAll();
    View()->Buffer().DeleteSelection();
    View()->InsertSnippet(text);
    Key(K(tty::Key::F2));
  }
  const ui::MenuItem& Item(const ui::Menu& m, const std::string& label) {
    for (const ui::MenuItem& it : m.Items) {
      if (it.Label == label) return it;
    }
    // ADD_FAILURE marks the test failed but lets it run on, so a reference still has to be
    // returned; the first item serves, which requires a menu that is not empty.
    ADD_FAILURE() << "no item " << label;
    return m.Items.front();
  }
};

TEST_F(ProjectFilesTest, CreateProjectSettingsWritesTheTemplateOpensItAndTheMenuFollows) {
  // The menu is held across the creation below. Enabled is a function called afresh at each check,
  // so the same items report the state before and after.
  const ui::Menu& options = OpenMenu("~O~ptions");
  EXPECT_TRUE(Item(options, "~C~reate project settings").Enabled());
  EXPECT_FALSE(Item(options, "~P~roject settings…").Enabled());
  a->CreateProjectSettings();
  EXPECT_EQ(Msg(), "Created .zavro-python/settings.toml");
  // The template set in ProjectTest::SetUp has two %q places; the app's theme and the delay 2s
  // fill them in that order, each in quotes.
  EXPECT_EQ(Read(".zavro-python/settings.toml"),
            "[editor]\ntheme = \"zavro-classic\"\nautosave = false\nautosave_delay = \"2s\"\n");
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(a->Desktop().Active()->Title(), "settings.toml");
  EXPECT_EQ(a->SettingsPath(), SettingsPath());
  EXPECT_FALSE(Item(options, "~C~reate project settings").Enabled());
  EXPECT_TRUE(Item(options, "~P~roject settings…").Enabled());
  // A second time: only opened (raised), never written over.
  a->NewFile();
  a->CreateProjectSettings();
  EXPECT_EQ(Msg(), "Already there: .zavro-python/settings.toml");
  // The settings window and the new file make two; a third would mean the settings had been opened
  // twice.
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(a->Desktop().Active()->Title(), "settings.toml");
}

TEST_F(ProjectFilesTest, AnExistingSettingsFileIsOpenedUnchanged) {
  WriteSettings("# mine\n");
  a->CreateProjectSettings();
  EXPECT_EQ(Msg(), "Already there: .zavro-python/settings.toml");
  EXPECT_EQ(Read(".zavro-python/settings.toml"), "# mine\n");
  EXPECT_EQ(View()->Buffer().Text(), "# mine\n");
}

TEST_F(ProjectFilesTest, OpeningAMissingProjectFileSaysHowToMakeIt) {
  struct Case {
    std::function<void()> open;
    std::string title;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[this] { a->OpenProjectSettings(); }, "Project settings",
       "This project has no\n.zavro-python/settings.toml yet.\n\nOptions ▸ Create project settings makes\none."},
      {[this] { a->OpenTools(); }, "Python",
       "This project has no\n.zavro-python/tools.toml yet.\n\nPython ▸ Create tools file makes one."},
      {[this] { a->OpenSnippets(); }, "Snippets",
       "This project has no\n.zavro-python/snippets.toml yet.\n\nSnippets ▸ Create snippets file makes one."},
  };
  // Escape closes each box before the next command runs, so the count of modals is one every time.
  for (const Case& c : cases) {
    c.open();
    ASSERT_EQ(a->Modals(), 1) << c.title;
    EXPECT_EQ(a->TopDialog()->Title(), c.title);
    EXPECT_EQ(DialogText(), c.text);  // the box's lines, wrapped to fit it
    Key(K(tty::Key::Escape));
  }
  EXPECT_FALSE(a->HasProjectTools());
  // An empty file is enough: whether the project has tools depends on the file being there, not on
  // what it holds.
  Write(".zavro-python/tools.toml", "");
  EXPECT_TRUE(a->HasProjectTools());
  a->OpenTools();
  EXPECT_EQ(a->Desktop().Active()->Title(), "tools.toml");
}

TEST_F(ProjectFilesTest, TheSettingsFileRewrittenByAnotherProgramIsAppliedOnReload) {
  WriteSettings("[editor]\n");
  a->OpenProjectSettings();
  // Autosave is switched on first, so that the later switch to off shows the reloaded file took
  // effect.
  SaveText("[editor]\nautosave = true\n");
  ASSERT_TRUE(a->AutosaveEnabled());
  WriteSettings("[editor]\nautosave = false\n");
  Frame();
  EXPECT_EQ(Msg(), "Applied .zavro-python/settings.toml — autosave off");
  EXPECT_FALSE(a->AutosaveEnabled());
  // The delay "2" has no unit, so the whole file is refused: its autosave = true is not taken over
  // either, and autosave stays off.
  WriteSettings("[editor]\nautosave = true\nautosave_delay = \"2\"\n");
  Frame();
  EXPECT_EQ(Msg(), "Reloaded, but not applied: reading " + SettingsPath() +
                       ": autosave_delay \"2\" is not a duration such as \"2s\"");
  EXPECT_FALSE(a->AutosaveEnabled());
}

TEST_F(ProjectFilesTest, SavingTheSettingsFileAppliesItsAutosave) {
  WriteSettings("[editor]\n");
  a->OpenProjectSettings();
  SaveText("[editor]\nautosave = true\nautosave_delay = \"1m30s\"\n");
  EXPECT_EQ(Msg(), "Applied .zavro-python/settings.toml — autosave on (1m30s)");
  EXPECT_TRUE(a->AutosaveEnabled());
  // A delay that does not parse leaves autosave as it was.
  SaveText("[editor]\nautosave = false\nautosave_delay = \"2\"\n");
  EXPECT_EQ(Msg(), "Saved, but not applied: reading " + SettingsPath() +
                       ": autosave_delay \"2\" is not a duration such as \"2s\"");
  EXPECT_TRUE(a->AutosaveEnabled());
  SaveText("[editor]\nautosave = false\n");
  EXPECT_EQ(Msg(), "Applied .zavro-python/settings.toml — autosave off");
  EXPECT_FALSE(a->AutosaveEnabled());
  // Another file of that name elsewhere is only saved.
  Write("settings.toml", "[editor]\n");
  // This file has the same base name but lies in the project folder itself, not in .zavro-python,
  // so its autosave = true changes nothing.
  a->Open(dir + "/settings.toml");
  SaveText("[editor]\nautosave = true\n");
  EXPECT_EQ(Msg(), "Saved settings.toml");
  EXPECT_FALSE(a->AutosaveEnabled());
}

TEST(DescribeAutosave, CanonicalDurations) {
  using namespace std::chrono_literals;
  struct Case {
    bool on;
    settings::Duration delay;
    std::string want;
  };
  for (const Case& c : {Case{false, 2s, "autosave off"}, Case{true, 2s, "autosave on (2s)"},
                        Case{true, 90s, "autosave on (1m30s)"}, Case{true, 1h, "autosave on (1h0m0s)"},
                        Case{true, 1500ms, "autosave on (1.5s)"}, Case{true, 500ms, "autosave on (500ms)"}}) {
    // Once a larger unit appears the smaller ones follow even at zero, so 1h reads 1h0m0s; 1500ms
    // becomes 1.5s, and below a second milliseconds remain. When autosave is off the delay is not
    // mentioned.
    EXPECT_EQ(describeAutosave({"", c.on, c.delay}), c.want);
  }
}

TEST_F(ProjectFilesTest, ShortPaths) {
  struct Case {
    std::string path;
    std::string want;
  };
  // Cutting dir at its last slash gives the folder above, so other/x.py there is a sibling's file
  // and is reached through "..". A path that is already relative comes back unchanged.
  const std::string parent = dir.substr(0, dir.rfind('/'));
  for (const Case& c : {Case{dir + "/.zavro-python/tools.toml", ".zavro-python/tools.toml"},
                        Case{parent + "/other/x.py", "../other/x.py"}, Case{"rel/x.py", "rel/x.py"}}) {
    EXPECT_EQ(AppPeer::ShortPath(*a, c.path), c.want) << c.path;
  }
}

TEST_F(ProjectFilesTest, TheSnippetsMenuOffersTheActiveLanguagesSnippetsAndInsertsOne) {
  // The three records cover a snippet for Python, one naming neither group nor language, and one
  // for Markdown. The raw string passes the backslashes on, so the TOML reader resolves \n and \".
  Write(".zavro-python/snippets.toml", R"([[snippet]]
name = "main guard"
group = "Python"
languages = ["python"]
body = "if __name__ == \"__main__\":\n    main()\n"

[[snippet]]
name = "todo"
body = "TODO: "

[[snippet]]
name = "fence"
group = "Markdown"
languages = ["markdown"]
body = "```\n```\n"
)");
  syntax::RegisterBuiltins();
  Write("notes.md", "x = 1\n");
  a->Open(dir + "/notes.md");
  const ui::Menu& m = OpenMenu("S~n~ippets");
  // The group Python is missing because its only snippet is for another language, and the snippet
  // without a group stands under General. Creating is disabled because the file exists.
  EXPECT_EQ(Labels(m.Items), (Strings{"General", "Markdown", "-", "[~C~reate snippets file]", "~O~pen snippets file"}));
  EXPECT_EQ(Labels(m.Items[1].Items), Strings{"fence"});
  a->MenuBar().Close();
  m.Items[0].Items[0].Action();
  EXPECT_EQ(View()->Buffer().Text(), "TODO: x = 1\n");
  EXPECT_EQ(Msg(), "Snippet inserted");
  // Without an editing window only the snippets for every language, and
  // choosing one does nothing.
  editor::View* notes = View();
  AddWindow("not an editor");
  const ui::Menu& plain = OpenMenu("S~n~ippets");
  EXPECT_EQ(Labels(plain.Items), (Strings{"General", "-", "[~C~reate snippets file]", "~O~pen snippets file"}));
  a->MenuBar().Close();
  plain.Items[0].Items[0].Action();
  EXPECT_EQ(notes->Buffer().Text(), "TODO: x = 1\n");
}

TEST_F(ProjectFilesTest, BrokenOrMissingSnippetFiles) {
  const ui::Menu& none = OpenMenu("S~n~ippets");
  EXPECT_EQ(Labels(none.Items), (Strings{"~C~reate snippets file", "[~O~pen snippets file]"}));
  a->MenuBar().Close();
  // The record has no name, which makes the file unreadable. It still exists, so creating is
  // disabled while opening stays possible, letting the user correct it.
  Write(".zavro-python/snippets.toml", "[[snippet]]\nbody = \"x\"\n");
  const ui::Menu& broken = OpenMenu("S~n~ippets");
  EXPECT_EQ(Labels(broken.Items),
            (Strings{"[Cannot read snippets]", "-", "[~C~reate snippets file]", "~O~pen snippets file"}));
  a->MenuBar().Close();
}

// SetUp makes only the folder, so no snippets file is there beforehand and the call has to write
// one.
TEST_F(ProjectFilesTest, CreateSnippetsWritesTheFileAndOpensIt) {
  a->CreateSnippets();
  EXPECT_EQ(Msg(), "Created .zavro-python/snippets.toml");
  EXPECT_TRUE(Exists(".zavro-python/snippets.toml"));
  EXPECT_EQ(a->Desktop().Active()->Title(), "snippets.toml");
  EXPECT_TRUE(a->HasProjectSnippets());
}

}  // namespace
}  // namespace app
