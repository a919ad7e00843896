/*
 * Checks loading, merging, strict validation and creation of agents files with real files in
 * temporary folders. Each test builds a fixture, which points the profile's user folder at one
 * folder through environment variables and uses a second as the project, then writes TOML into
 * either side and calls Load, Exists or Create. The environment belongs to the whole process, so a
 * fixture has to stay alive for as long as the calls that depend on it.
 */
#include "acp/agents.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/text.h"
#include "testutil/testutil.h"

namespace acp {
namespace {

using testutil::EnvGuard;
using testutil::TempDir;

// A profile whose user folder is user (none when empty).
struct fixture {
  TempDir project{"acp-project"};
  TempDir home{"acp-home"};
  profile::Profile p;
  // Filled in the constructor body, once p has its names. With a user folder only this guard is
  // set, and xdg and homeVar stay empty.
  std::optional<EnvGuard> dir;
  std::optional<EnvGuard> xdg;
  std::optional<EnvGuard> homeVar;

  explicit fixture(bool withUserDir = true) {
    p.Name = "Zavro Python";
    p.Slug = "zavro-python";
    // Positional verbs: the first becomes the project's configuration folder name, the second the
    // user's file path, and the doubled percent sign comes out as one. CreateFillsTheTemplateOnce
    // checks all three.
    p.Templates.Agents = "# agents of %[1]s; yours are in %[2]s (100%% yours)\n";
    if (withUserDir) {
      dir.emplace(p.DirEnvVar().c_str(), home.Path());
    } else {
      // Clearing the profile's own variable is not enough to leave it without a user folder, so
      // the two general variables a configuration folder can be found through are cleared as well.
      dir.emplace(p.DirEnvVar().c_str(), std::nullopt);
      xdg.emplace("XDG_CONFIG_HOME", std::nullopt);
      homeVar.emplace("HOME", std::nullopt);
    }
  }
  void user(std::string_view text) { home.Write("acp.toml", text); }
  // The project's configuration folder is the slug with a dot in front, so this path has to change
  // together with p.Slug.
  void proj(std::string_view text) { project.Write(".zavro-python/acp.toml", text); }
  std::string userPath() const { return home.Join("acp.toml"); }
  std::string projPath() const { return project.Join(".zavro-python/acp.toml"); }
};

// Flattens a list to text such as "X=x,Y=proj-y", so that one comparison checks the order, the
// names and which file's command won.
std::string names(const List& l) {
  std::string out;
  for (const Agent& a : l.Agents()) out += (out.empty() ? "" : ",") + a.Name + "=" + a.CommandLine();
  return out;
}

// A missing file is no fault: Load succeeds with an empty list.
TEST(AgentsFile, NeitherFileGivesNoAgents) {
  fixture f;
  auto l = Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_TRUE(l->Agents().empty());
  EXPECT_FALSE(Exists(f.p, f.project.Path()));
}

TEST(AgentsFile, ProjectAgentTakesTheUsersPlace) {
  fixture f;
  f.user("[[agent]]\nname = 'X'\ncommand = 'x'\n[[agent]]\nname = 'Y'\ncommand = 'user-y'\n");
  // Y replaces the user's Y in its old second place, while Z and z are appended in file order.
  // They stay two agents because names are compared with case.
  f.proj("[[agent]]\nname = 'Y'\ncommand = 'proj-y'\n[[agent]]\nname = 'Z'\ncommand = 'z'\n"
         "[[agent]]\nname = 'z'\ncommand = 'lower'\n");
  auto l = Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(names(*l), "X=x,Y=proj-y,Z=z,z=lower");
  const auto y = l->ByName("Y");
  ASSERT_TRUE(y);
  EXPECT_EQ(y->Command, "proj-y");
  // The lookup neither folds case nor trims blanks.
  EXPECT_FALSE(l->ByName("y"));
  EXPECT_FALSE(l->ByName(" Y"));
}

TEST(AgentsFile, AllFields) {
  fixture f;
  f.proj("[[agent]]\nname = 'A'\ncommand = 'sh'\nargs = ['-c', 'x y']\ncwd = 'sub'\n"
         "env = { TOKEN_FILE = '/t', \"odd key\" = 'v' }\n");
  auto l = Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  ASSERT_EQ(l->Agents().size(), 1u);
  const Agent& a = l->Agents()[0];
  // The arguments are joined without quoting, so "-c" and "x y" can't be told apart from three
  // words afterwards. The text suits messages, not running a command.
  EXPECT_EQ(a.CommandLine(), "sh -c x y");
  EXPECT_EQ(a.Cwd, "sub");
  EXPECT_EQ(a.Env, (std::map<std::string, std::string>{{"TOKEN_FILE", "/t"}, {"odd key", "v"}}));
  // With no arguments there is no trailing blank.
  EXPECT_EQ((Agent{"n", "cmd", {}, {}, ""}).CommandLine(), "cmd");
}

TEST(AgentsFile, Faults) {
  struct tc {
    std::string_view name;
    std::string_view text;
    std::string want;  // after "reading PATH: "
  };
  // Stray keys are reported by dotted path without an index, and the first in the document wins:
  // zz is named although aa sorts before it. A missing name is counted from 1 ("agent 2"), while
  // type errors count from 0 ("agent[0]") and carry the line number.
  const tc cases[] = {
      {"misspelt key", "[[agent]]\nname = 'A'\ncomand = 'x'\ncommand = 'y'\n", "agent.comand is not a key this file has"},
      {"first stray key in document order", "[[agent]]\nname = 'A'\ncommand = 'y'\nzz = 1\n[[agent]]\nname = 'B'\n"
                                            "command = 'b'\naa = 2\n",
       "agent.zz is not a key this file has"},
      {"top-level key", "title = 'x'\n[[agent]]\nname = 'A'\ncommand = 'y'\n", "title is not a key this file has"},
      {"quoted key", "[[agent]]\nname = 'A'\ncommand = 'y'\n\"my key\" = 1\n",
       "agent.\"my key\" is not a key this file has"},
      {"no name", "[[agent]]\nname = 'A'\ncommand = 'a'\n[[agent]]\ncommand = 'b'\n", "agent 2 has no name"},
      {"no command", "[[agent]]\nname = 'A \"x\"'\n", "agent \"A \\\"x\\\"\" has no command"},
      {"NUL in the command", "[[agent]]\nname = 'A'\ncommand = \"agent.py\\u0000junk\"\n",
       "agent.command holds a NUL character"},
      {"NUL in an argument", "[[agent]]\nname = 'A'\ncommand = 'a'\nargs = ['-v', \"x\\u0000\"]\n",
       "agent.args holds a NUL character"},
      {"NUL in an environment value", "[[agent]]\nname = 'A'\ncommand = 'a'\nenv = { KEY = \"1\\u00002\" }\n",
       "agent.env.KEY holds a NUL character"},
      {"NUL in an environment name", "[[agent]]\nname = 'A'\ncommand = 'a'\nenv = { \"K\\u0000\" = '1' }\n",
       "agent.env.\"K\\x00\" holds a NUL character"},
      {"NUL in the working directory", "[[agent]]\nname = 'A'\ncommand = 'a'\ncwd = \"sub\\u0000\"\n",
       "agent.cwd holds a NUL character"},
      {"repeated name", "[[agent]]\nname = 'A'\ncommand = 'a'\n[[agent]]\nname = 'A'\ncommand = 'b'\n",
       "two agents are called \"A\""},
      {"wrong type", "[[agent]]\nname = 'A'\ncommand = 3\n",
       "toml: line 3: agent[0].command must be a string, not an integer"},
      {"env of numbers", "[[agent]]\nname = 'A'\ncommand = 'a'\nenv = { X = 1 }\n",
       "toml: line 4: agent[0].env.X must be a string, not an integer"},
  };
  for (const tc& c : cases) {
    fixture f;
    // A valid user agent stands beside each faulty project file, so a Load that fell back to the
    // user's list would fail here.
    f.user("[[agent]]\nname = 'U'\ncommand = 'u'\n");
    f.proj(c.text);
    auto l = Load(f.p, f.project.Path());
    ASSERT_FALSE(l) << c.name;
    EXPECT_EQ(l.error().Message(), "reading " + f.projPath() + ": " + c.want) << c.name;
  }
}

TEST(AgentsFile, SyntaxErrorHidesTheUsersAgentsToo) {
  fixture f;
  f.user("[[agent]]\nname = 'U'\ncommand = 'u'\n");
  f.proj("[[agent]\n");
  auto l = Load(f.p, f.project.Path());
  ASSERT_FALSE(l);
  EXPECT_TRUE(l.error().Message().starts_with("reading " + f.projPath() + ": toml: line 1")) << l.error().Message();
}

// A folder at the file's path is a read fault for Load, not a missing file, yet Exists says false
// because it accepts regular files only.
TEST(AgentsFile, UnreadableFile) {
  fixture f;
  ASSERT_TRUE(base::MkdirAll(f.projPath(), 0755));  // a folder where the file should be
  auto l = Load(f.p, f.project.Path());
  ASSERT_FALSE(l);
  EXPECT_TRUE(l.error().Message().starts_with("reading " + f.projPath() + ": ")) << l.error().Message();
  EXPECT_FALSE(Exists(f.p, f.project.Path()));
}

TEST(AgentsFile, CreateFillsTheTemplateOnce) {
  fixture f;
  auto [path, st] = Create(f.p, f.project.Path());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(path, f.projPath());
  EXPECT_TRUE(Exists(f.p, f.project.Path()));
  EXPECT_EQ(*base::ReadFile(path), "# agents of .zavro-python; yours are in " + f.userPath() + " (100% yours)\n");
  // The mask leaves just the permission bits, since the mode may also carry the file type.
  EXPECT_EQ(base::Stat(path)->Mode & 0777, 0644u);

  // The second call still returns the path. Its error matches ErrExists through Is although the
  // message has the path added.
  auto [again, st2] = Create(f.p, f.project.Path());
  EXPECT_EQ(again, path);
  ASSERT_FALSE(st2);
  EXPECT_TRUE(st2.error().Is(ErrExists));
  EXPECT_EQ(st2.error().Message(), "acp: project agents already exist: " + path);
}

TEST(AgentsFile, NoUserDirectory) {
  fixture f(false);
  EXPECT_EQ(UserPath(f.p), "");
  f.proj("[[agent]]\nname = 'P'\ncommand = 'p'\n");
  auto l = Load(f.p, f.project.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(names(*l), "P=p");
  // Create refuses an existing file, so the one written above has to go first.
  std::remove(f.projPath().c_str());
  auto [path, st] = Create(f.p, f.project.Path());
  ASSERT_TRUE(st) << st.error().Message();
  // With no user path to name, the template receives a phrase in its place.
  EXPECT_EQ(*base::ReadFile(path),
            "# agents of .zavro-python; yours are in (no configuration directory on this system) (100% yours)\n");
}

}  // namespace
}  // namespace acp
