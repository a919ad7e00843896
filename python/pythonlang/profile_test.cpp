/*
 * Checks the profile's fixed values and the server folders derived from the environment. The
 * folder tests share a fixture that points HOME at an empty temporary folder, so that the
 * machine's own Python installs cannot change the results; each test then adds the variables or
 * folders it is about.
 */
#include "pythonlang/profile.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testutil::EnvGuard;

namespace fs = std::filesystem;



// A fresh home folder, removed afterwards, with VIRTUAL_ENV and PYENV_ROOT
// unset unless a test sets them.
class ServerDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pythonlang-home-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // HOME can be set only now, once the folder has a name, which is why this guard is optional
    // while the other two are set up with the fixture.
    homeEnv_.emplace("HOME", home_.c_str());
  }
  void TearDown() override {
    // With an error code passed in, a failed removal does not throw and so does not fail the test.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string home_;
  EnvGuard venv_{"VIRTUAL_ENV", std::nullopt};
  EnvGuard pyenv_{"PYENV_ROOT", std::nullopt};
  std::optional<EnvGuard> homeEnv_;
};

TEST(PythonProfile, Values) {
  const profile::Profile p = pythonlang::Profile();
  EXPECT_EQ(p.Name, "Zavro Python");
  EXPECT_EQ(p.Slug, "zavro-python");
  EXPECT_EQ(p.Language, "Python");
  EXPECT_EQ(p.ToolsMenu, "~P~ython");
  EXPECT_EQ(p.RootMarkers, (std::vector<std::string>{"pyproject.toml", "setup.py", "setup.cfg"}));
  EXPECT_EQ(p.Server.Command, "pylsp");
  EXPECT_TRUE(p.Server.Args.empty());
  EXPECT_EQ(p.Server.InstallHint, "pipx install \"python-lsp-server[all]\"");
  // Compared with a second call and not with fixed paths, since this test runs in the real
  // environment.
  EXPECT_EQ(p.Server.Dirs, pythonlang::ServerDirs());
  EXPECT_FALSE(p.Templates.Settings.empty());
  EXPECT_FALSE(p.Templates.Snippets.empty());
  EXPECT_FALSE(p.Templates.Tools.empty());
  EXPECT_FALSE(p.Templates.Agents.empty());
  EXPECT_EQ(p.ProjectDir(), ".zavro-python");
  EXPECT_EQ(p.DirEnvVar(), "ZAVRO_PYTHON_DIR");
}

// The unset VIRTUAL_ENV still takes up the first entry, as an empty string.
TEST_F(ServerDirsTest, PlainHomeGivesThreeEntries) {
  const auto dirs = pythonlang::ServerDirs();
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[0], "");
  EXPECT_EQ(dirs[1], home_ + "/.local/bin");
  EXPECT_EQ(dirs[2], home_ + "/.pyenv/shims");
}

TEST_F(ServerDirsTest, EnvironmentFolders) {
  {
    // The trailing slash here and the doubled one in /opt//pyenv below must both come out as
    // single slashes.
    EnvGuard venv("VIRTUAL_ENV", "/work/proj/.venv/");
    EXPECT_EQ(pythonlang::VirtualEnvBinDir(), "/work/proj/.venv/bin");
    EXPECT_EQ(pythonlang::ServerDirs()[0], "/work/proj/.venv/bin");
  }
  {
    EnvGuard venv("VIRTUAL_ENV", "");
    EXPECT_EQ(pythonlang::VirtualEnvBinDir(), "");
  }
  {
    EnvGuard pyenv("PYENV_ROOT", "/opt//pyenv");
    EXPECT_EQ(pythonlang::PyenvShimDir(), "/opt/pyenv/shims");
    EXPECT_EQ(pythonlang::ServerDirs()[2], "/opt/pyenv/shims");
  }
  {
    // A variable that is set but empty counts as unset, so the home folder is used.
    EnvGuard pyenv("PYENV_ROOT", "");
    EXPECT_EQ(pythonlang::PyenvShimDir(), home_ + "/.pyenv/shims");
  }
}

TEST_F(ServerDirsTest, FrameworkPythons) {
  const fs::path lib = fs::path(home_) / "Library" / "Python";
  // 3.12 is made before 3.11, so the order checked below cannot come from the order of creation.
  fs::create_directories(lib / "3.12");
  fs::create_directories(lib / "3.11");
  { FILE* f = std::fopen((lib / "README").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  // A link to a folder is not an installed Python.
  fs::create_directories(fs::path(home_) / "elsewhere");
  fs::create_directory_symlink(fs::path(home_) / "elsewhere", lib / "3.10");

  const auto dirs = pythonlang::ServerDirs();
  // Three fixed entries and two versions; README and the linked 3.10 must not add to them.
  ASSERT_EQ(dirs.size(), 5u);
  EXPECT_EQ(dirs[3], (lib / "3.11" / "bin").string());
  EXPECT_EQ(dirs[4], (lib / "3.12" / "bin").string());
  EXPECT_EQ(pythonlang::FrameworkScriptDirs(), (std::vector<std::string>{dirs[3], dirs[4]}));
}

// A plain file where the folder should be must give no entries and leave the three fixed ones
// alone.
TEST_F(ServerDirsTest, FrameworkFolderNotAFolder) {
  fs::create_directories(fs::path(home_) / "Library");
  { FILE* f = std::fopen((fs::path(home_) / "Library" / "Python").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  EXPECT_TRUE(pythonlang::FrameworkScriptDirs().empty());
  EXPECT_EQ(pythonlang::ServerDirs().size(), 3u);
}

}  // namespace
