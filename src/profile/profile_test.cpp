/*
 * Checks the names and folders a profile derives from its Slug under controlled environment
 * variables. Each test sets or unsets, through EnvGuard objects, the variables its answer depends
 * on, so that the settings of the person running it do not leak in. The guards' scopes matter: an
 * inner block changes one variable while the outer ones still hold.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include <cstdlib>

namespace {

using testutil::EnvGuard;

profile::Profile sample() {
  profile::Profile p;
  p.Name = "Zavro Python";
  p.Slug = "zavro-python";
  return p;
}



TEST(Profile, DerivedNames) {
  const auto p = sample();
  EXPECT_EQ(p.DirEnvVar(), "ZAVRO_PYTHON_DIR");
  EXPECT_EQ(p.ThemeDirEnvVar(), "ZAVRO_PYTHON_THEME_DIR");
  EXPECT_EQ(p.SnippetDirEnvVar(), "ZAVRO_PYTHON_SNIPPET_DIR");
  EXPECT_EQ(p.ProjectDir(), ".zavro-python");
}

TEST(Profile, UserDir) {
  const auto p = sample();
  EnvGuard xdg("XDG_CONFIG_HOME", "/cfg");
  {
    // An override is returned as written, so a relative one stays relative.
    EnvGuard dir("ZAVRO_PYTHON_DIR", "rel/dir");
    EXPECT_EQ(p.UserDir(), "rel/dir");
  }
  {
    EnvGuard dir("ZAVRO_PYTHON_DIR", "");
    EXPECT_EQ(p.UserDir(), "/cfg/zavro-python");
  }
}

TEST(Profile, ThemeDir) {
  const auto p = sample();
  // Unset for the whole test, since an override of the user folder would also change the theme
  // folder.
  EnvGuard dir("ZAVRO_PYTHON_DIR", std::nullopt);
  {
    EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", "/themes");
    EXPECT_EQ(p.ThemeDir(), "/themes");
  }
  // Declared after the block above has ended, so the theme override is out of the way for all the
  // checks that follow.
  EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", std::nullopt);
  {
    EnvGuard xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(p.ThemeDir(), "/cfg/zavro-python/themes");
  }
  EnvGuard xdg("XDG_CONFIG_HOME", std::nullopt);
  // With neither variable there is no configuration folder. Both answers must then be empty;
  // joining "themes" to an empty user folder would name a wrong place.
  EnvGuard home("HOME", std::nullopt);
  EXPECT_EQ(p.UserDir(), "");
  EXPECT_EQ(p.ThemeDir(), "");
}

TEST(Profile, RescuePlaces) {
  const auto p = sample();
  // One environment and the places expected from it; nullopt means the variable is unset, which is
  // kept apart from set but empty.
  struct Case {
    std::optional<std::string> state;  // XDG_STATE_HOME
    std::optional<std::string> home;
    std::optional<std::string> tmp;  // TMPDIR
    std::vector<std::string> want;
    std::string temp;
  };
  const Case cases[] = {
      {"/st",
       "/home/u",
       "/t",
       {"/st/zavro-python/rescue", "/home/u/.local/state/zavro-python/rescue"},
       "/t/zavro-python-rescue-XXXXXX"},
      {std::nullopt,
       "/home/u",
       std::nullopt,
       {"/home/u/.local/state/zavro-python/rescue"},
       "/tmp/zavro-python-rescue-XXXXXX"},
      {"", "/home/u", "", {"/home/u/.local/state/zavro-python/rescue"}, "/tmp/zavro-python-rescue-XXXXXX"},
      // Not a folder the user named.
      {"relative", "/home/u", "/t", {"/home/u/.local/state/zavro-python/rescue"}, "/t/zavro-python-rescue-XXXXXX"},
      {"/st", "relative", "/t", {"/st/zavro-python/rescue"}, "/t/zavro-python-rescue-XXXXXX"},
      // Each folder once, however it is spelled.
      {"/home/u/.local/state/",
       "/home/u",
       "/t",
       {"/home/u/.local/state/zavro-python/rescue"},
       "/t/zavro-python-rescue-XXXXXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    // The guards live for one pass of the loop, so no case sees the variables of the one before.
    EnvGuard state("XDG_STATE_HOME", c.state);
    EnvGuard home("HOME", c.home);
    EnvGuard tmp("TMPDIR", c.tmp);
    EXPECT_EQ(p.RescueDirs(), c.want);
    EXPECT_EQ(p.RescueTempTemplate(), c.temp);
  }
}

}  // namespace
