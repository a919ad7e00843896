#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

profile::Profile sample() {
  profile::Profile p;
  p.Name = "Zavro Python";
  p.Slug = "zavro-python";
  return p;
}

class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
  EnvGuard dir("ZAVRO_PYTHON_DIR", nullptr);
  {
    EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", "/themes");
    EXPECT_EQ(p.ThemeDir(), "/themes");
  }
  EnvGuard theme("ZAVRO_PYTHON_THEME_DIR", nullptr);
  {
    EnvGuard xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(p.ThemeDir(), "/cfg/zavro-python/themes");
  }
  EnvGuard xdg("XDG_CONFIG_HOME", nullptr);
  EnvGuard home("HOME", nullptr);
  EXPECT_EQ(p.UserDir(), "");
  EXPECT_EQ(p.ThemeDir(), "");
}

}  // namespace
