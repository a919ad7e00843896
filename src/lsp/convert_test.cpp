/*
 * Checks the conversions with tables of inputs and expected results, and the path resolution they
 * rest on against real files. The column tests need only strings, while the path tests share a
 * fixture that builds a temporary directory with a link in it and removes it afterwards.
 */
#include "lsp/convert.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"

namespace lsp {
namespace {

TEST(ColumnsTest, UTF16AgainstCharacters) {
  // The literal is split before b because a hex escape takes every hex digit that follows, and b
  // is one.
  const std::string emoji = "a\xF0\x9F\x98\x80" "b";  // a😀b
  const std::string mixed = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ex";  // é€𝄞x
  const std::string raw = "a\xFF" "b";                          // an invalid byte counts as one
  // Columns outside the line are clamped: 99 gives the line's full length of 4 units and -1 gives
  // 0.
  struct {
    std::string line;
    int charCol;
    int utf16;
  } toUTF16[] = {
      {emoji, 0, 0}, {emoji, 1, 1}, {emoji, 2, 3}, {emoji, 3, 4}, {emoji, 99, 4}, {emoji, -1, 0},
      {mixed, 2, 2}, {mixed, 3, 4}, {mixed, 4, 5}, {raw, 2, 2},   {raw, 3, 3},    {"", 5, 0},
  };
  for (const auto& c : toUTF16) {
    EXPECT_EQ(RuneToUTF16(c.line, c.charCol), c.utf16) << c.line << " col " << c.charCol;
  }
  // In the mixed line é and € take one unit each and 𝄞 two, so unit 3 lies inside 𝄞 and gives
  // character 3, the same as unit 4.
  struct {
    std::string line;
    int utf16;
    int charCol;
  } toRune[] = {
      {emoji, 0, 0}, {emoji, 1, 1}, {emoji, 2, 2}, {emoji, 3, 2}, {emoji, 4, 3}, {emoji, 99, 3},
      {emoji, -5, 0}, {mixed, 3, 3}, {mixed, 4, 3}, {mixed, 5, 4}, {raw, 2, 2},  {"", 3, 0},
  };
  for (const auto& c : toRune) {
    EXPECT_EQ(UTF16ToRune(c.line, c.utf16), c.charCol) << c.line << " utf16 " << c.utf16;
  }
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lsp-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The wanted paths are built from dir, so it must be final itself; otherwise a link above the
    // temporary directory would make each comparison fail.
    dir = *base::FinalPath(tmpl);
    ASSERT_TRUE(base::MkdirAll(dir + "/real dir/sub", 0755).has_value());
    ASSERT_EQ(symlink((dir + "/real dir").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_TRUE(base::WriteFileAtomic(dir + "/real dir/a.py", "x = 1\n", 0644).has_value());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir;
};

TEST_F(PathsTest, KeysResolveWhatExists) {
  // A link to a file not created yet keys that file, before and after the
  // first save creates it.
  ASSERT_EQ(symlink("real dir/later.py", (dir + "/later.py").c_str()), 0);
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {dir + "/link/a.py", dir + "/real dir/a.py"},
      {dir + "/link/new.py", dir + "/real dir/new.py"},
      {dir + "/link/missing/deeper/new.py", dir + "/real dir/missing/deeper/new.py"},
      {dir + "//link/./sub/../a.py", dir + "/real dir/a.py"},
      {dir + "/later.py", dir + "/real dir/later.py"},
      {"/no-such-root-zavro/x/y.py", "/no-such-root-zavro/x/y.py"},
      {"/no-such-root-zavro/x/../y.py", "/no-such-root-zavro/y.py"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ResolvePath(c.in), c.want) << c.in;
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/real dir/later.py", "", 0644).has_value());
  EXPECT_EQ(base::ResolvePath(dir + "/later.py"), dir + "/real dir/later.py");

  // The working directory belongs to the whole process, so it is put back before TearDown removes
  // the directory the test moved into.
  const std::string wd = *base::WorkingDir();
  ASSERT_EQ(chdir((dir + "/link").c_str()), 0);
  EXPECT_EQ(base::ResolvePath("a.py"), dir + "/real dir/a.py");
  EXPECT_EQ(base::ResolvePath(""), dir + "/real dir");
  ASSERT_EQ(chdir(wd.c_str()), 0);
}

TEST_F(PathsTest, URIsEscapeAndComeBack) {
  struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/home/ann/my proj/a.py", "file:///home/ann/my%20proj/a.py"},
      {"/srv/100%/x#y?.py", "file:///srv/100%25/x%23y%3F.py"},
      {"/srv/user@host:8080/a+b,c;d=e&f$g~h.py", "file:///srv/user@host:8080/a+b,c;d=e&f$g~h.py"},
      {"/srv/caf\xC3\xA9/[x].py", "file:///srv/caf%C3%A9/%5Bx%5D.py"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathToURI(c.path), c.uri) << c.path;
    EXPECT_EQ(URIToPath(c.uri), c.path) << c.uri;
  }
  // This holds in one direction only: the link is followed before escaping, so the URI names the
  // real file and cannot lead back to the link.
  EXPECT_EQ(PathToURI(dir + "/link/a.py"), "file://" + dir + "/real%20dir/a.py");
}

}  // namespace
}  // namespace lsp
