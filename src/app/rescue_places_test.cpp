#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/rescue.h"
#include "app/rescue_test_util.h"
#include "base/file.h"
#include "base/path.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using rescuetest::List;
using rescuetest::Listed;

// Writes text to path, which need not be a file of a disk (a file of
// /proc).
bool put(const std::string& path, const std::string& text) {
  const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return fd.Valid() && ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A small file system at dir, seen only by this process, which must be a
// child of the test's: a mount namespace of its own (as root, or in a user
// namespace of its own where the system lets a user make one). False when
// none can be had here.
bool smallDisk(const std::string& dir) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The user stays the owner of what it owned.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
        !put("/proc/self/gid_map", fmt::format("0 {} 1", gid))) {
      return false;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// Fills the file system dir is on, so that no byte more goes in.
bool fill(const std::string& dir) {
  const base::UniqueFd fd(::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.Valid()) return false;
  const std::string block(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(fd.Get(), block.data(), block.size());
    if (n < 0) return errno == ENOSPC;
  }
}

// The files below dir, but the filler.
std::vector<std::string> filesBelow(const std::string& dir, const std::string& prefix = "") {
  std::vector<std::string> out;
  for (const std::string& n : base::ReadDirNames(dir).value_or(std::vector<std::string>{})) {
    if (n == "filler") continue;
    const std::string path = base::JoinPath({dir, n});
    if (base::Lstat(path)->IsDir) {
      for (std::string& f : filesBelow(path, prefix + n + "/")) out.push_back(std::move(f));
    } else {
      out.push_back(prefix + n);
    }
  }
  return out;
}

// Every place in turn: the file's folder, the working directory, the rescue
// folder in XDG_STATE_HOME, the one in ~/.local/state and a new private
// folder under TMPDIR. Each place made unusable in one way, after those
// before it in the usual way (the file's folder and the working directory
// gone, XDG_STATE_HOME a plain file, ~/.local/state a plain file): the copy
// is whole in the first place that is usable, and the list names each
// place passed over with its reason, then where the copy went.
TEST(RescuePlaces, EachPlaceInTurnUntilOneIsUsable) {
  const std::string text = std::string(std::size_t{80} << 10, 'w') + "\nlast line";  // more than a small disk takes
  using setup = std::function<void(const std::string& root)>;
  const auto dir = [](const std::string& path, mode_t mode = 0700) {
    ASSERT_TRUE(base::MkdirAll(path, 0700));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  const auto file = [](const std::string& path) { ASSERT_TRUE(put(path, "a plain file\n")) << path; };
  const auto link = [](const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  };
  const auto theirs = [](const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), testutil::unprivilegedUID, testutil::unprivilegedGID), 0) << path;
  };
  // The places before the state folders, gone.
  const std::string gone = "gone/w.py";
  const std::string noWork = "nowork";
  const std::vector<std::string> besideGone = {"create R/gone/w.py.save: no such file or directory",
                                               "create R/nowork/w.py.save: no such file or directory"};
  const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string xdgPlain = "open R/xdg: not a directory";
  struct Case {
    std::string name;
    std::string path;  // of the buffer, below the root R
    std::string work;  // the working directory, below R
    setup prepare;
    std::vector<std::string> passedOver;  // the reasons, R for the root
    std::string copy;                     // below R; <tmp> the new private folder
    std::string small{};                  // a folder below R on a full small disk, or ""
    setup onSmall{};                      // what is made on it before it is filled
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"the file's folder", "proj/w.py", "work", nullptr, {}, "proj/w.py.save"},
      {"the file's folder missing", gone, "work", nullptr, {besideGone[0]}, "work/w.py.save"},
      {"the file's folder a plain file",
       "plain/w.py",
       "work",
       [&](auto r) { file(r + "/plain"); },
       {"create R/plain/w.py.save: not a directory"},
       "work/w.py.save"},
      {"a link where the copy would go",
       "proj/w.py",
       "work",
       [&](auto r) { link(r + "/elsewhere", r + "/proj/w.py.save"); },
       {},
       "proj/w.py.1.save"},
      {"the file's folder with no room",
       "small/w.py",
       "work",
       nullptr,
       {"write R/small/w.py.save: no space left on device"},
       "work/w.py.save",
       "small"},
      {"the working directory missing: the rescue folder made", gone, noWork, nullptr, besideGone,
       "xdg/zavro-python/rescue/w.py.save"},
      {"the working directory a plain file",
       gone,
       "workfile",
       [&](auto r) { file(r + "/workfile"); },
       {besideGone[0], "create R/workfile/w.py.save: not a directory"},
       "xdg/zavro-python/rescue/w.py.save"},
      {"the state folder through a link, as the user set it", gone, noWork,
       [&](auto r) {
         dir(r + "/real");
         link(r + "/real", r + "/xdg");
       },
       besideGone, "xdg/zavro-python/rescue/w.py.save"},
      {"the state folder shared, with the sticky bit", gone, noWork, [&](auto r) { dir(r + "/xdg", 01777); },
       besideGone, "xdg/zavro-python/rescue/w.py.save"},
      {"the state folder a plain file", gone, noWork, [&](auto r) { file(r + "/xdg"); }, plus(besideGone, {xdgPlain}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the rescue folder a plain file", gone, noWork,
       [&](auto r) {
         dir(r + "/xdg/zavro-python");
         file(r + "/xdg/zavro-python/rescue");
       },
       plus(besideGone, {"open R/xdg/zavro-python/rescue: not a directory"}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the rescue folder a link to a private folder", gone, noWork,
       [&](auto r) {
         dir(r + "/xdg/zavro-python");
         dir(r + "/mine");
         link(r + "/mine", r + "/xdg/zavro-python/rescue");
       },
       plus(besideGone, {"use R/xdg/zavro-python/rescue: a symbolic link, not a folder"}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the program's folder a link to a private folder", gone, noWork,
       [&](auto r) {
         dir(r + "/xdg");
         dir(r + "/mine/rescue");
         link(r + "/mine", r + "/xdg/zavro-python");
       },
       plus(besideGone, {"use R/xdg/zavro-python: a symbolic link, not a folder"}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the rescue folder another user's", gone, noWork,
       [&](auto r) {
         dir(r + "/xdg/zavro-python/rescue");
         theirs(r + "/xdg/zavro-python/rescue");
       },
       plus(besideGone, {"use R/xdg/zavro-python/rescue: owned by another user"}),
       "home/.local/state/zavro-python/rescue/w.py.save", "", nullptr, true},
      {"the program's folder another user's, open to all", gone, noWork,
       [&](auto r) {
         dir(r + "/xdg/zavro-python", 0777);
         theirs(r + "/xdg/zavro-python");
       },
       plus(besideGone, {"use R/xdg/zavro-python: owned by another user"}),
       "home/.local/state/zavro-python/rescue/w.py.save", "", nullptr, true},
      {"the rescue folder others may write", gone, noWork, [&](auto r) { dir(r + "/xdg/zavro-python/rescue", 0777); },
       plus(besideGone, {"use R/xdg/zavro-python/rescue: others may write to it"}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the program's folder its group may write", gone, noWork, [&](auto r) { dir(r + "/xdg/zavro-python", 0770); },
       plus(besideGone, {"use R/xdg/zavro-python: others may write to it"}),
       "home/.local/state/zavro-python/rescue/w.py.save"},
      {"the rescue folder with no room", gone, noWork, nullptr,
       plus(besideGone, {"write R/xdg/zavro-python/rescue/w.py.save: no space left on device"}),
       "home/.local/state/zavro-python/rescue/w.py.save", "xdg", [&](auto r) { dir(r + "/xdg/zavro-python/rescue"); }},
      {"the home's state folder a plain file", gone, noWork,
       [&](auto r) {
         file(r + "/xdg");
         dir(r + "/home/.local");
         file(r + "/home/.local/state");
       },
       plus(besideGone, {xdgPlain, "open R/home/.local/state: not a directory"}), "<tmp>/w.py.save"},
      {"the home's rescue folder a link", gone, noWork,
       [&](auto r) {
         file(r + "/xdg");
         dir(r + "/home/.local/state/zavro-python");
         dir(r + "/mine");
         link(r + "/mine", r + "/home/.local/state/zavro-python/rescue");
       },
       plus(besideGone, {xdgPlain, "use R/home/.local/state/zavro-python/rescue: a symbolic link, not a folder"}),
       "<tmp>/w.py.save"},
      {"the home's rescue folder others may write", gone, noWork,
       [&](auto r) {
         file(r + "/xdg");
         dir(r + "/home/.local/state/zavro-python/rescue", 0777);
       },
       plus(besideGone, {xdgPlain, "use R/home/.local/state/zavro-python/rescue: others may write to it"}),
       "<tmp>/w.py.save"},
      {"the temporary folder missing: no place at all", gone, noWork,
       [&](auto r) {
         file(r + "/xdg");
         dir(r + "/home/.local");
         file(r + "/home/.local/state");
         ASSERT_EQ(::rmdir((r + "/tmp").c_str()), 0);
       },
       plus(besideGone, {xdgPlain, "open R/home/.local/state: not a directory",
                         "mkdir R/tmp/zavro-python-rescue-XXXXXX: no such file or directory"}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !testutil::RunningAsRoot()) {
      std::cout << "skip \"" << c.name << "\": only root can make a folder of another user\n";
      continue;
    }
    testutil::TempDir d;
    const std::string& root = d.Path();
    ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    for (const char* f : {"proj", "work", "home", "tmp"}) dir(d.Join(f));
    if (!c.small.empty()) dir(d.Join(c.small));
    if (c.prepare) c.prepare(root);
    buffer::Buffer b = rescuetest::Modified(d.Join(c.path), text);
    const RescuePlaces places{{d.Join("xdg/zavro-python/rescue"), d.Join("home/.local/state/zavro-python/rescue")},
                              d.Join("tmp/zavro-python-rescue-XXXXXX")};

    // Each case in a child, which may have a small disk of its own.
    const std::string got = testutil::InChild([&] {
      if (!c.small.empty()) {
        if (!smallDisk(d.Join(c.small))) return std::string("skip");
        if (c.onSmall) c.onSmall(root);
        if (!fill(d.Join(c.small))) return std::string("the small disk could not be filled");
      }
      List list;
      Rescue r(places, rescuetest::lineStart, list.Fd());
      r.SaveAll({&b}, d.Join(c.work));
      std::string out = list.Text();
      if (!c.small.empty()) {
        for (const std::string& f : filesBelow(d.Join(c.small))) out += "left on the small disk: " + f + "\n";
      }
      return out;
    });
    if (got == "skip") {
      std::cout << "skip \"" << c.name << "\": no file system of its own can be mounted here\n";
      continue;
    }

    // A case that fails says so and the next goes on.
    [&] {
      const auto modeOf = [](const std::string& path) {
        const auto info = base::Stat(path);
        return info ? info->Mode : mode_t{07777};
      };
      // The new private folder, where one was made.
      const std::vector<std::string> made = base::ReadDirNames(d.Join("tmp")).value_or(std::vector<std::string>{});
      std::string copy = c.copy;
      if (copy.starts_with("<tmp>")) {
        ASSERT_EQ(made.size(), 1u) << got;
        ASSERT_TRUE(made[0].starts_with("zavro-python-rescue-")) << made[0];
        copy.replace(0, 5, "tmp/" + made[0]);
        EXPECT_EQ(modeOf(d.Join("tmp/" + made[0])), rescueDirMode);
      } else {
        EXPECT_TRUE(made.empty()) << "a private folder made although another place took the copy";
      }
      const auto rooted = [&](std::string s) {
        for (std::size_t at = 0; (at = s.find("R/", at)) != std::string::npos; at += root.size()) {
          s.replace(at, 1, root);
        }
        return s;
      };
      std::string want;
      if (copy.empty()) {
        std::string all;
        for (const std::string& r : c.passedOver) all += (all.empty() ? "" : "; ") + rooted(r);
        want = Listed({"unsaved changes of " + b.Path() + " could not be written: " + all});
      } else {
        for (const std::string& r : c.passedOver) want += Listed({"passed over: " + rooted(r)});
        want += Listed({"unsaved changes of " + b.Path() + " written to " + d.Join(copy)});
      }
      EXPECT_EQ(got, want);
      if (copy.empty()) return;
      const auto whole = base::ReadFile(d.Join(copy));
      ASSERT_TRUE(whole) << whole.error().Message();
      EXPECT_EQ(*whole, text);
      EXPECT_EQ(modeOf(d.Join(copy)), rescueFileMode);
      // Each folder the rescue made on the way is private to the user.
      if (copy.find("/rescue/") != std::string::npos) {
        for (const std::string& f : {base::DirName(d.Join(copy)), base::DirName(base::DirName(d.Join(copy)))}) {
          EXPECT_EQ(modeOf(f), rescueDirMode) << f;
        }
      }
      // Nothing went where the list does not say.
      for (const char* other : {"mine", "elsewhere"}) EXPECT_TRUE(filesBelow(d.Join(other)).empty()) << other;
    }();
  }
}

}  // namespace
}  // namespace app
