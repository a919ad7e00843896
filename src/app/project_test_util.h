#pragma once
// An App whose working directory is a project folder of the test's own, for
// the commands that find the project there.

#include <unistd.h>

#include <climits>

#include "app/test_util.h"

namespace app::testing {

class ProjectTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    profile::Profile p = TestProfile();
    p.Templates.Settings = "[editor]\ntheme = %q\nautosave = false\nautosave_delay = %q\n";
    a = New(*screen, "zavro-classic", p);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    before = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(before.c_str()), 0);
    EditorTest::TearDown();
  }
  // The menu of the bar whose label is label, opened as the user would.
  const ui::Menu& OpenMenu(const std::string& label) {
    const auto& menus = a->MenuBar().Menus();
    for (std::size_t i = 0; i < menus.size(); ++i) {
      if (menus[i].Label == label) {
        a->MenuBar().OpenMenu(static_cast<int>(i));
        return a->MenuBar().Menus()[i];
      }
    }
    ADD_FAILURE() << "no menu " << label;
    return menus.front();
  }
  // The labels of items, "-" for a separator, a disabled one in brackets.
  static std::vector<std::string> Labels(const std::vector<ui::MenuItem>& items) {
    std::vector<std::string> out;
    for (const ui::MenuItem& it : items) {
      if (it.Separator) {
        out.push_back("-");
      } else if (it.Enabled && !it.Enabled()) {
        out.push_back("[" + it.Label + "]");
      } else {
        out.push_back(it.Label);
      }
    }
    return out;
  }
  std::string Msg() { return a->StatusBar().Message(); }
  std::string before;
};

}  // namespace app::testing
