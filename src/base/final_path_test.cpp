#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "base/uri.h"

namespace {

// A project laid out with every kind of link a path can meet:
//   real/a.py          a file
//   real/sub/          a folder
//   dirlink -> real    a folder reached through a link (absolute target)
//   rel.py -> real/a.py, chain.py -> rel.py (relative targets)
//   sub/up.py -> ../real/a.py (a relative target climbing out of its folder)
//   new.py -> real/fresh.py (a file not created yet)
//   deep.py -> nodir/x.py (a file under a folder not created yet)
//   loop1 <-> loop2, self -> self
//   dirlink2 -> real/sub, so that dirlink2/.. is real, not the project
class FinalPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = *base::FinalPath(tmp.Path());
    tmp.Write("real/a.py", "x = 1\n");
    ASSERT_TRUE(base::MkdirAll(root + "/real/sub", 0755));
    ASSERT_TRUE(base::MkdirAll(root + "/sub", 0755));
    link(root + "/real", "dirlink");
    link("real/a.py", "rel.py");
    link("rel.py", "chain.py");
    link("../real/a.py", "sub/up.py");
    link("real/fresh.py", "new.py");
    link("nodir/x.py", "deep.py");
    link("loop2", "loop1");
    link("loop1", "loop2");
    link("self", "self");
    link("real/sub", "dirlink2");
  }
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
  }

  testutil::TempDir tmp{"final-path"};
  std::string root;
};

TEST_F(FinalPathTest, FollowsEveryLinkToTheFinalTarget) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"/real/a.py", "/real/a.py"},
      {"/dirlink/a.py", "/real/a.py"},
      {"/rel.py", "/real/a.py"},
      {"/chain.py", "/real/a.py"},
      {"/sub/up.py", "/real/a.py"},
      // Dangling links: the target the first save will create.
      {"/new.py", "/real/fresh.py"},
      {"/deep.py", "/nodir/x.py"},
      // Not there yet at all: the rest is kept as written.
      {"/dirlink/missing/deeper/new.py", "/real/missing/deeper/new.py"},
      {"/dirlink//./sub/../a.py", "/real/a.py"},
      // ".." is taken from the folder a link reached, not from the text.
      {"/dirlink2/../a.py", "/real/a.py"},
      {"/sub/../real/a.py", "/real/a.py"},
      {"/nodir/../rel.py", "/real/a.py"},
      {"/real/a.py/x", "/real/a.py/x"},
  };
  for (const Case& c : cases) {
    auto got = base::FinalPath(root + c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, root + c.want) << c.in;
  }
  EXPECT_EQ(*base::FinalPath("/"), "/");
  EXPECT_EQ(*base::FinalPath("/no-such-root-zavro/x/../y.py"), "/no-such-root-zavro/y.py");
}

TEST_F(FinalPathTest, LoopsFailAndKeysStillExist) {
  for (const char* name : {"/loop1", "/self", "/loop2/x.py"}) {
    auto got = base::FinalPath(root + name);
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(base::HasErrno(got.error(), ELOOP)) << name;
    EXPECT_EQ(got.error().Message(), "readlink " + root + name + ": too many levels of symbolic links");
    // A key is had all the same: the absolute path.
    EXPECT_EQ(base::ResolvePath(root + name), root + name);
  }
}

TEST_F(FinalPathTest, RelativePathsStartAtTheWorkingDirectoryAsReached) {
  const std::string wd = *base::WorkingDir();
  // The working directory is entered through a link; what it names is the
  // real folder.
  ASSERT_EQ(::chdir((root + "/dirlink").c_str()), 0);
  const std::string a = *base::FinalPath("a.py");
  const std::string here = *base::FinalPath("");
  const std::string up = *base::FinalPath("../new.py");
  const std::string uri = base::PathToURI("a.py");
  ASSERT_EQ(::chdir(wd.c_str()), 0);
  EXPECT_EQ(a, root + "/real/a.py");
  EXPECT_EQ(here, root + "/real");
  EXPECT_EQ(up, root + "/real/fresh.py");
  // One file has one URI whichever way it is named.
  EXPECT_EQ(uri, base::PathToURI(root + "/chain.py"));
  EXPECT_EQ(base::PathToURI(root + "/dirlink/a.py"), "file://" + root + "/real/a.py");
}

}  // namespace
