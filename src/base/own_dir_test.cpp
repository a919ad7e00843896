/*
 * Runs base::OpenOwnDir against the name f in a new temporary directory for each row of a table. A
 * row's setup puts something at f, or leaves it missing, and the call then has to give either the
 * row's exact error message or a usable descriptor. Rows whose outcome depends on running as root,
 * or on not being root, are skipped with a printed note.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/unique_fd.h"
#include "testutil/testutil.h"

namespace {

// A folder is used only when it is the user's alone: found or made, a
// folder itself, owned by the user, writable by nobody else. One made is
// given its mode whatever the umask, and what is opened is what was
// checked: a file made through its descriptor lands in it.
TEST(OpenOwnDir, UsesOnlyAFolderTheUserAloneMayReach) {
  struct Case {
    std::string name;
    std::function<void(const testutil::TempDir&)> setup;  // of d/f
    std::string error;                                    // "" when f is used; D is d's path
    bool needsRoot = false;
    // Aggregate initialization goes by position, so a row that sets this must also spell out
    // needsRoot.
    mode_t umask = 022;
  };
  const Case cases[] = {
      {"missing: made", [](const testutil::TempDir&) {}, ""},
      {"missing, under a umask that takes the owner's write: made all the same", [](const testutil::TempDir&) {}, "",
       false, 0277},
      {"a private folder", [](const testutil::TempDir& d) { ::mkdir(d.Join("f").c_str(), 0700); }, ""},
      {"a folder others may read", [](const testutil::TempDir& d) { ::mkdir(d.Join("f").c_str(), 0755); }, ""},
      {"a plain file", [](const testutil::TempDir& d) { d.Write("f", ""); }, "open D/f: not a directory"},
      {"a link to a private folder",
       [](const testutil::TempDir& d) {
         ::mkdir(d.Join("mine").c_str(), 0700);
         ::symlink("mine", d.Join("f").c_str());
       },
       "use D/f: a symbolic link, not a folder"},
      {"a link to nothing", [](const testutil::TempDir& d) { ::symlink("nothing", d.Join("f").c_str()); },
       "use D/f: a symbolic link, not a folder"},
      {"a folder others may write",
       [](const testutil::TempDir& d) {
         ::mkdir(d.Join("f").c_str(), 0700);
         ::chmod(d.Join("f").c_str(), 0777);
       },
       "use D/f: others may write to it"},
      {"a folder its group may write",
       [](const testutil::TempDir& d) {
         ::mkdir(d.Join("f").c_str(), 0700);
         ::chmod(d.Join("f").c_str(), 0770);
       },
       "use D/f: others may write to it"},
      {"a shared folder with the sticky bit",
       [](const testutil::TempDir& d) {
         ::mkdir(d.Join("f").c_str(), 0700);
         ::chmod(d.Join("f").c_str(), 01777);
       },
       "use D/f: others may write to it"},
      {"another user's private folder",
       [](const testutil::TempDir& d) {
         ::mkdir(d.Join("f").c_str(), 0700);
         if (::chown(d.Join("f").c_str(), testutil::unprivilegedUID, testutil::unprivilegedGID) != 0) {
           ADD_FAILURE() << "chown";
         }
       },
       "use D/f: owned by another user", true},
      {"in a folder that takes nothing", [](const testutil::TempDir& d) { ::chmod(d.Path().c_str(), 0500); },
       "mkdir D/f: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked before setup runs, since the chown in it would fail for an ordinary user and count
    // as a test failure.
    if (c.needsRoot && !testutil::RunningAsRoot()) {
      std::cout << "skip \"" << c.name << "\": only root can make a folder of another user\n";
      continue;
    }
    // Root passes over the mode bits, so mkdir would succeed in the 0500 parent and the expected
    // error would not come.
    if (c.error.starts_with("mkdir") && testutil::RunningAsRoot()) {
      std::cout << "skip \"" << c.name << "\": root may write anywhere\n";
      continue;
    }
    testutil::TempDir d;
    c.setup(d);
    // Opened after setup: mode 0500 still lets the owner read and search the parent, so this
    // succeeds and only the mkdir is refused.
    const base::UniqueFd parent(::open(d.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.Valid());
    // The umask belongs to the whole process, so it is changed for this one call only. With 0277 a
    // plain mkdir of 0700 would leave 0500, a folder its owner could not write to.
    const mode_t old = ::umask(c.umask);
    auto fd = base::OpenOwnDir(parent.Get(), "f", d.Join("f"), 0700);
    ::umask(old);
    ::chmod(d.Path().c_str(), 0700);
    std::string want = c.error;
    // Only the letter D is replaced, so "use D/f: ..." keeps its slash and names the real path.
    if (const auto at = want.find("D/"); at != std::string::npos) want.replace(at, 1, d.Path());
    if (!want.empty()) {
      ASSERT_FALSE(fd) << "used";
      EXPECT_EQ(fd.error().Message(), want);
      continue;
    }
    ASSERT_TRUE(fd) << fd.error().Message();
    // Written through the descriptor and read back by path: the text matches only if both lead to
    // the same folder.
    ASSERT_TRUE(base::WriteNewFileAt(fd->Get(), "copy", "copy", "text", 0600));
    EXPECT_EQ(base::ReadFile(d.Join("f/copy")).value_or("<none>"), "text");
    // Rows are picked by the start of their name, so a new row for a folder to be made needs that
    // prefix to have its mode checked.
    if (c.name.starts_with("missing")) {
      EXPECT_EQ(base::Stat(d.Join("f"))->Mode, 0700u);
    }
  }
}

}  // namespace
