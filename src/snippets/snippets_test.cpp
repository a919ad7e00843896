/*
 * Checks the snippets code from outside, through real files in temporary folders. A test usually
 * builds a Fixture, writes one or both snippets.toml files, calls Load and compares the groups,
 * flattened to a string by describe. The environment variables are part of the input: the guards
 * set them for one test, because the user folder is looked up through them. Create is tested on
 * the same folders, and its result is loaded back to show that the template is itself a good
 * snippets file.
 */
#include "snippets/snippets.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/file.h"
#include "base/path.h"

namespace {

using testutil::TempDir;
using testutil::EnvGuard;





// The slug decides both the variable names the guards use (ZAVRO_PYTHON_...) and the project
// folder .zavro-python. The template's two %s are filled in order, first the default group, then
// the user's path; the Create test compares the whole result, so a change here must be made there
// too.
profile::Profile sample() {
  profile::Profile p;
  p.Slug = "zavro-python";
  p.Templates.Snippets = "# default group %s\n# yours: %s\n[[snippet]]\nname = \"Hello\"\nbody = \"Hello!!!\"\n";
  return p;
}

// The stream is a temporary, so it is flushed and closed at the end of its statement, before a
// Load can read the file. A failed ASSERT leaves only this helper, not the test that called it.
void put(const std::string& path, std::string_view data) {
  ASSERT_TRUE(base::MkdirAll(base::DirName(path), 0755));
  std::ofstream(path, std::ios::binary) << data;
}

// A project folder and a user folder, with the environment pointing at the
// user folder.
struct Fixture {
  // The folders must be declared before the guards: dir is initialised from user.Path(), and
  // members are built in order of declaration and destroyed in reverse.
  TempDir project, user;
  EnvGuard dir{"ZAVRO_PYTHON_DIR", user.Path()};
  // Held without a value, since a variable set in the developer's own shell would win over the
  // user folder and lead Load to other files.
  EnvGuard snippetDir{"ZAVRO_PYTHON_SNIPPET_DIR", std::nullopt};
  profile::Profile p = sample();

  // Writes to the user folder directly, not through UserPath, so the text lands there even while a
  // test points the snippet variable elsewhere.
  void User(std::string_view text) { put(user.Join("snippets.toml"), text); }
  void Project(std::string_view text) { put(snippets::ProjectPath(p, project.Path()), text); }
};

// Gives, for example, "[General] a=3 b=2;", so one comparison covers the groups, their order and
// the order inside them. No groups give an empty string.
std::string describe(const std::vector<snippets::Group>& groups) {
  std::string out;
  for (const auto& g : groups) {
    out += "[" + g.Name + "]";
    for (const auto& s : g.Snippets) out += " " + s.Name + "=" + s.Body;
    out += ";";
  }
  return out;
}

TEST(Snippets, Paths) {
  Fixture f;
  EXPECT_EQ(snippets::UserPath(f.p), f.user.Join("snippets.toml"));
  EXPECT_EQ(snippets::ProjectPath(f.p, "."), ".zavro-python/snippets.toml");
  {
    // Lives only in this block, on top of the fixture's guard for the same variable.
    EnvGuard own("ZAVRO_PYTHON_SNIPPET_DIR", "/elsewhere");
    EXPECT_EQ(snippets::UserDir(f.p), "/elsewhere");
    EXPECT_EQ(snippets::UserPath(f.p), "/elsewhere/snippets.toml");
  }
}

TEST(Snippets, NoFiles) {
  Fixture f;
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_TRUE(l->Groups("python").empty());
  EXPECT_TRUE(l->Groups("").empty());
}

TEST(Snippets, MergeAndGroups) {
  Fixture f;
  f.User(
      "[[snippet]]\nname = 'main guard'\ngroup = 'Python'\nbody = 'user'\nlanguages = ['python']\n"
      "[[snippet]]\nname = 'Hello'\nbody = 'user hello'\n"
      "[[snippet]]\nname = 'Image'\ngroup = 'Markdown'\nbody = 'img'\nlanguages = ['markdown']\n"
      "unknown = 1\n");
  // The keys and tables the format does not know (unknown, extra, [other]) must be passed over
  // without an error.
  f.Project(
      "[[snippet]]\nname = 'Hello'\ngroup = 'General'\nbody = 'project hello'\n"
      "[[snippet]]\nname = 'main guard'\ngroup = 'Python'\nbody = 'project'\nlanguages = ['python']\nextra = true\n"
      "[other]\nx = 1\n");
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  // The project's main guard takes the user's place; the two Hello snippets
  // differ in their group as written, so both stay.
  EXPECT_EQ(describe(l->Groups("python")), "[Python] main guard=project;[General] Hello=user hello Hello=project hello;");
  // General comes first because the user's Hello was loaded before Image; the project's Hello,
  // loaded after Image, still joins the group that is already there.
  EXPECT_EQ(describe(l->Groups("markdown")), "[General] Hello=user hello Hello=project hello;[Markdown] Image=img;");
  // With no language, only snippets that list no languages are left.
  EXPECT_EQ(describe(l->Groups("")), "[General] Hello=user hello Hello=project hello;");
}

// The later a takes the first one's place instead of moving to the end, hence a=3 before b=2.
TEST(Snippets, ReplacedWithinOneFile) {
  Fixture f;
  f.Project("[[snippet]]\nname = 'a'\nbody = '1'\n[[snippet]]\nname = 'b'\nbody = '2'\n[[snippet]]\nname = 'a'\nbody = '3'\n");
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_TRUE(l);
  EXPECT_EQ(describe(l->Groups("x")), "[General] a=3 b=2;");
}

TEST(Snippets, SnippetDirVariableWins) {
  Fixture f;
  TempDir own;
  EnvGuard g("ZAVRO_PYTHON_SNIPPET_DIR", own.Path());
  f.User("[[snippet]]\nname = 'from user dir'\nbody = 'x'\n");
  put(own.Join("snippets.toml"), "[[snippet]]\nname = 'from own dir'\nbody = 'y'\n");
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_TRUE(l);
  EXPECT_EQ(describe(l->Groups("")), "[General] from own dir=y;");
}

TEST(Snippets, Errors) {
  struct Case {
    bool user;
    std::string text;
    std::string want;  // after "reading PATH: "
  };
  // Messages about a missing name or body count snippets from 1, while the type errors index from
  // 0. The second case has two bad snippets, and the first in file order is reported. The last
  // text stops before the column number, which is left open.
  const Case cases[] = {
      {false, "[[snippet]]\nname='a'\nbody='x'\n[[snippet]]\nname='b'\nbody='y'\n[[snippet]]\nbody='z'\n",
       "snippet 3 has no name"},
      {false, "[[snippet]]\nname='a'\nbody=''\n[[snippet]]\nbody='z'\n", "snippet \"a\" has no body"},
      {true, "[[snippet]]\nname = 1\n", "toml: line 2: snippet[0].name must be a string, not an integer"},
      {false, "[[snippet]]\nname='a'\nbody='b'\nlanguages='python'\n",
       "toml: line 4: snippet[0].languages must be an array of strings, not a string"},
      {false, "snippet = 'x'\n", "toml: line 1: snippet must be an array of tables, not a string"},
      {false, "[snippet]\nname = 'a'\n", "toml: line 1: snippet must be an array of tables, not a table"},
      {true, "[[snippet]\n", "toml: line 1, column "},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The other file is good: one failing file fails the whole load.
    const std::string good = "[[snippet]]\nname='ok'\nbody='fine'\n";
    if (c.user) {
      f.User(c.text);
      f.Project(good);
    } else {
      f.User(good);
      f.Project(c.text);
    }
    const std::string path = c.user ? snippets::UserPath(f.p) : snippets::ProjectPath(f.p, f.project.Path());
    auto l = snippets::Load(f.p, f.project.Path());
    ASSERT_FALSE(l) << c.text;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(l.error().Message().rfind("reading " + path + ": " + c.want, 0), 0u) << l.error().Message();
  }
}

TEST(Snippets, UserErrorComesFirst) {
  Fixture f;
  f.User("[[snippet]]\nname=''\n");
  f.Project("[[snippet]]\nname=''\n");
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message(), "reading " + snippets::UserPath(f.p) + ": snippet 1 has no name");
}

TEST(Snippets, UnreadableFileFails) {
  Fixture f;
  // Makes a folder where the file should be: something is there but cannot be read, which must not
  // pass for a missing file.
  ASSERT_TRUE(base::MkdirAll(snippets::ProjectPath(f.p, f.project.Path()), 0755));
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message().rfind("reading " + snippets::ProjectPath(f.p, f.project.Path()) + ": ", 0), 0u);
}

TEST(Snippets, Create) {
  Fixture f;
  auto [path, st] = snippets::Create(f.p, f.project.Path());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(path, snippets::ProjectPath(f.p, f.project.Path()));
  EXPECT_TRUE(snippets::Exists(f.p, f.project.Path()));
  EXPECT_EQ(*base::ReadFile(path), "# default group General\n# yours: " + f.user.Join("snippets.toml") +
                                       "\n[[snippet]]\nname = \"Hello\"\nbody = \"Hello!!!\"\n");
  auto l = snippets::Load(f.p, f.project.Path());
  ASSERT_TRUE(l);
  EXPECT_EQ(describe(l->Groups("")), "[General] Hello=Hello!!!;");

  // Different content shows that the second Create leaves an existing file alone.
  put(path, "mine");
  auto [again, st2] = snippets::Create(f.p, f.project.Path());
  EXPECT_EQ(again, path);
  ASSERT_FALSE(st2);
  EXPECT_TRUE(st2.error().Is(snippets::ErrExists));
  EXPECT_EQ(st2.error().Message(), "snippets: project snippets already exist: " + path);
  EXPECT_EQ(*base::ReadFile(path), "mine");
}

TEST(Snippets, CreateWithoutUserFolder) {
  TempDir project;
  EnvGuard a("ZAVRO_PYTHON_DIR", std::nullopt);
  EnvGuard b("ZAVRO_PYTHON_SNIPPET_DIR", std::nullopt);
  EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
  EnvGuard d("HOME", std::nullopt);
  // Clearing HOME is not enough on every system, as the home folder may also come from the
  // password database; then the case cannot be set up.
  if (!base::UserConfigDir().empty()) GTEST_SKIP() << "the password database still names a home folder";
  const auto p = sample();
  auto [path, st] = snippets::Create(p, project.Path());
  ASSERT_TRUE(st);
  EXPECT_NE(base::ReadFile(path)->find("# yours: (no configuration directory on this system)\n"), std::string::npos);
}

}  // namespace
