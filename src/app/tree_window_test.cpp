// The project tree's window: F9 opens it on the working directory, keys and
// the mouse open files from it, closing it drops the model, and saves
// refresh it.

#include <unistd.h>

#include "app/project_test_util.h"
#include "filetree/view.h"

namespace app {
namespace {

using testing::K;

class TreeWindowTest : public testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/pkg'").c_str()), 0);
    Write("pkg/mod.py", "m\n");
    Write("a.py", "print(1)\n");
    Write("b.py", "b\n");
  }
  // Null both on an empty desktop and when the top window holds something else, so a non-null
  // result also says that the tree is on top.
  filetree::View* Tree() {
    ui::Window* w = a->Desktop().Active();
    return w == nullptr ? nullptr : dynamic_cast<filetree::View*>(w->Content());
  }
  // Names of the rows now visible, top to bottom. The tree has to be the active window, as Tree()
  // is used here without a null check.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const filetree::Row& r : Tree()->Model().Rows()) out.push_back(r.Node->Name());
    return out;
  }
};

TEST_F(TreeWindowTest, F9OpensTheTreeAndEnterOpensAFile) {
  Key(K(tty::Key::F9));
  Frame();
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(a->Desktop().Active()->Title(), "project");
  // The folder comes before the files, and its mod.py is not listed while pkg is collapsed.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"pkg", "a.py", "b.py"}));
  EXPECT_EQ(AppPeer::WindowsOpened(*a), 1);
  EXPECT_NE(screen->Row(2).find("▶ pkg"), std::string::npos) << screen->Row(2);
  // The selection starts on pkg, so one Down reaches a.py.
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Enter));
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->Buffer().Text(), "print(1)\n");
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  // F9 again raises the one tree, with its selection, rather than a second.
  Key(K(tty::Key::F9));
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(Tree()->Selected()->Name(), "a.py");
  // Choosing an open file raises its window.
  Key(K(tty::Key::Enter));
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(a->Desktop().Active()->Title(), "a.py");
}

TEST_F(TreeWindowTest, KeysReachTheTreeOnlyOnTop) {
  Key(K(tty::Key::F9));
  a->NewFile();
  Key(K(tty::Key::Down));  // the editing window's
  Key(K(tty::Key::F6));    // the tree comes back on top
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(Tree()->SelectedIndex(), 0);
}

TEST_F(TreeWindowTest, ClosingDropsTheModelAndTheNextTreeStartsAfresh) {
  Key(K(tty::Key::F9));
  Key(K(tty::Key::Enter));  // pkg expanded
  // The three rows of the root plus mod.py under pkg.
  EXPECT_EQ(Rows().size(), 4u);
  Key(K(tty::Key::CtrlW));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_TRUE(a->Desktop().Windows().empty());
  Key(K(tty::Key::F9));
  ASSERT_NE(Tree(), nullptr);
  // Three again: the expansion went with the closed model.
  EXPECT_EQ(Rows().size(), 3u);
  // The close box closes it too.
  Frame();
  const ui::Rect b = a->Desktop().Active()->Bounds();
  a->Handle(testing::Press(b.X + 3, b.Y));
  EXPECT_TRUE(a->Desktop().Windows().empty());
}

TEST_F(TreeWindowTest, ASaveRefreshesTheTree) {
  Key(K(tty::Key::F9));
  Key(K(tty::Key::End));
  // new.py is not on disk yet; the F2 below creates it.
  ASSERT_TRUE(a->Open(dir + "/new.py"));
  Type("x");
  Key(K(tty::Key::F2));
  // With the tree open, F9 only focuses its window and reads nothing, so new.py can be listed only
  // because the save refreshed the tree.
  Key(K(tty::Key::F9));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"pkg", "a.py", "b.py", "new.py"}));
  EXPECT_EQ(Tree()->Selected()->Name(), "b.py");
}

TEST_F(TreeWindowTest, AClickSelectsAndASecondOpens) {
  Key(K(tty::Key::F9));
  Frame();
  const ui::Rect in = a->Desktop().Active()->InteriorBounds();
  // The interior's first line is pkg and the next a.py, so in.Y + 2 is the third row.
  a->Handle(testing::Press(in.X + 2, in.Y + 2));  // b.py
  EXPECT_EQ(Tree()->Selected()->Name(), "b.py");
  a->Handle(tty::MouseEvent{in.X + 2, in.Y + 2, tty::ButtonNone, tty::ModNone, false});  // release
  // One click has only selected the row, so the tree is still on top; the second press opens the
  // file.
  EXPECT_NE(Tree(), nullptr);
  a->Handle(testing::Press(in.X + 2, in.Y + 2));
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(a->Desktop().Active()->Title(), "b.py");
}

TEST_F(TreeWindowTest, WithoutAWorkingDirectoryTheTreeSaysSo) {
  const std::string gone = dir + "/gone";
  ASSERT_EQ(std::system(("mkdir '" + gone + "'").c_str()), 0);
  // The process enters the directory and then removes it, so asking for the working directory
  // fails and ProjectTree shows its message before it places any window.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  Key(K(tty::Key::F9));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Project tree");
  EXPECT_TRUE(DialogText().starts_with("Cannot tell which directory this is:\n")) << DialogText();
  EXPECT_TRUE(a->Desktop().Windows().empty());
}

}  // namespace
}  // namespace app
