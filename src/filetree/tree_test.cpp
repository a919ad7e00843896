/*
 * Builds real folders on disk, opens them with New, expands or refreshes nodes, and compares the
 * visible rows as indented text. Shown and Find both go through Tree::Rows, so a node is reachable
 * only while each folder above it is expanded. Nodes are looked up again after a refresh, because
 * it replaces the vectors that hold them.
 */
#include "filetree/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace filetree {
namespace {

// The rows as "name" lines, indented two blanks per level, folders marked
// with a trailing "/".
std::vector<std::string> Shown(Tree& t) {
  std::vector<std::string> out;
  for (const Row& r : t.Rows()) {
    out.push_back(std::string(static_cast<std::size_t>(2 * r.Depth), ' ') + r.Node->Name() +
                  (r.Node->IsDir() ? "/" : ""));
  }
  return out;
}

// Gives the first match in row order, or null when the name is absent or hidden in a closed
// folder. It compares names, not paths, so a name must be unique among the visible rows.
Node* Find(Tree& t, const std::string& name) {
  for (const Row& r : t.Rows()) {
    if (r.Node->Name() == name) return r.Node;
  }
  return nullptr;
}

using Lines = std::vector<std::string>;

TEST(Tree, FoldersFirstInByteOrderGitHidden) {
  testutil::TempDir d;
  d.Write(".git/HEAD", "ref");
  d.Touch({".gitignore", "src/main.py", "Makefile", "README.md", "a.py", "Zeta/x"});
  ASSERT_EQ(symlink(d.Join("src").c_str(), d.Join("link").c_str()), 0);
  auto t = New(d.Path());
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Root().Name(), d.Path().substr(d.Path().rfind('/') + 1));
  EXPECT_TRUE(t->Root().Expanded());
  // Upper case before lower case, no locale rules; the link to a folder is
  // a file and is not read.
  EXPECT_EQ(Shown(*t), (Lines{"Zeta/", "src/", ".gitignore", "Makefile", "README.md", "a.py", "link"}));
  EXPECT_EQ(Find(*t, "link")->Path(), d.Join("link"));
  // Expand returns at once for a node that is not a folder, so the flag stays false.
  Find(*t, "link")->Expand();
  EXPECT_FALSE(Find(*t, "link")->Expanded());
}

TEST(Tree, FoldersAreReadLazilyAndOnlyOnRefresh) {
  testutil::TempDir d;
  d.Write("pkg/one.py", "");
  auto t = New(d.Path());
  ASSERT_TRUE(t);
  Node* pkg = Find(*t, "pkg");
  ASSERT_NE(pkg, nullptr);
  // New expands only the root: pkg is listed, but its own entries are still unread.
  EXPECT_FALSE(pkg->Loaded());
  d.Write("pkg/two.py", "");  // before the first expansion: seen
  pkg->Expand();
  EXPECT_EQ(Shown(*t), (Lines{"pkg/", "  one.py", "  two.py"}));
  d.Write("pkg/three.py", "");
  Find(*t, "pkg")->Collapse();
  EXPECT_EQ(Shown(*t), (Lines{"pkg/"}));
  Find(*t, "pkg")->Toggle();  // expanded again without reading
  EXPECT_EQ(Shown(*t), (Lines{"pkg/", "  one.py", "  two.py"}));
  t->Refresh();
  EXPECT_EQ(Shown(*t), (Lines{"pkg/", "  one.py", "  three.py", "  two.py"}));
}

TEST(Tree, RefreshKeepsExpansionsDropsVanishedAndRestartsChangedKinds) {
  testutil::TempDir d;
  d.Touch({"a/b/deep.txt", "a/c/x.txt", "gone/f", "kind"});
  auto t = New(d.Path());
  ASSERT_TRUE(t);
  // Order matters: b and c become rows, and so can be found, only once a is expanded.
  Find(*t, "a")->Expand();
  Find(*t, "b")->Expand();
  Find(*t, "c")->Expand();
  Find(*t, "c")->Collapse();  // read, but closed: stays closed
  ASSERT_EQ(std::system(("rm -rf '" + d.Join("gone") + "' '" + d.Join("kind") + "'").c_str()), 0);
  // The name kind was a file and comes back as a folder. A refresh carries state over only between
  // folders, so this one starts closed and unread.
  d.Touch({"kind/inside", "a/b/new.txt", "fresh/f"});
  t->Refresh();
  EXPECT_EQ(Shown(*t), (Lines{"a/", "  b/", "    deep.txt", "    new.txt", "  c/", "fresh/", "kind/"}));
  EXPECT_FALSE(Find(*t, "kind")->Loaded());
  EXPECT_FALSE(Find(*t, "fresh")->Expanded());
}

TEST(Tree, UnlistableFolderShowsEmpty) {
  if (testutil::RunningAsRoot()) GTEST_SKIP() << "permission bits do not stop root";
  testutil::TempDir d;
  d.Write("locked/secret", "");
  ASSERT_EQ(chmod(d.Join("locked").c_str(), 0), 0);
  auto t = New(d.Path());
  ASSERT_TRUE(t);
  Find(*t, "locked")->Expand();
  // A failed listing gives no children, yet the folder still counts as expanded.
  EXPECT_TRUE(Find(*t, "locked")->Expanded());
  EXPECT_EQ(Shown(*t), (Lines{"locked/"}));
  // Gives the owner access again before d goes out of scope; with mode 0 an ordinary user could
  // not empty the folder.
  chmod(d.Join("locked").c_str(), 0755);
}

TEST(Tree, NewRefusesWhatIsNoFolder) {
  testutil::TempDir d;
  const std::string file = d.Write("f.txt", "");
  struct Case {
    std::string path;
    std::string want;
  };
  // The file passes Stat and fails the folder check; the missing path already fails in Stat, so
  // its message carries the "reading" prefix.
  for (const Case& c : {Case{file, file + " is not a directory"},
                        Case{d.Join("missing"), "reading " + d.Join("missing") + ": stat " + d.Join("missing") +
                                                    ": no such file or directory"}}) {
    auto t = New(c.path);
    ASSERT_FALSE(t) << c.path;
    EXPECT_EQ(t.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace filetree
