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
  EnvGuard dir("ZAVRO_PYTHON_DIR", std::nullopt);
  {
    EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", "/themes");
    EXPECT_EQ(p.ThemeDir(), "/themes");
  }
  EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", std::nullopt);
  {
    EnvGuard xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(p.ThemeDir(), "/cfg/zavro-python/themes");
  }
  EnvGuard xdg("XDG_CONFIG_HOME", std::nullopt);
  EnvGuard home("HOME", std::nullopt);
  EXPECT_EQ(p.UserDir(), "");
  EXPECT_EQ(p.ThemeDir(), "");
}

TEST(Profile, RescueDir) {
  const auto p = sample();
  EnvGuard home("HOME", "/home/u");
  struct Case {
    std::optional<std::string> state;  // XDG_STATE_HOME
    std::string want;
  };
  const Case cases[] = {
      {"/st", "/st/zavro-python/rescue"},
      {std::nullopt, "/home/u/.local/state/zavro-python/rescue"},
      {"", "/home/u/.local/state/zavro-python/rescue"},
      {"relative", "/home/u/.local/state/zavro-python/rescue"},  // not a folder the user named
  };
  for (const Case& c : cases) {
    EnvGuard state("XDG_STATE_HOME", c.state);
    EXPECT_EQ(p.RescueDir(), c.want) << c.state.value_or("(unset)");
  }
}

}  // namespace
