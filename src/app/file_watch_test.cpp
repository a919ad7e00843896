#include "app/file_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/final_path.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// A key is a final path, as a buffer resolves it.
std::string Final(const std::string& path) { return *base::FinalPath(path); }

// Points the link at target in one step, as a release switch would.
void Relink(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  ASSERT_EQ(::symlink(target.c_str(), fresh.c_str()), 0) << fresh;
  ASSERT_EQ(::rename(fresh.c_str(), link.c_str()), 0) << link;
}

// The keys of the changes taken.
Keys keysOf(const std::vector<fileChange>& changes) {
  Keys out;
  for (const fileChange& c : changes) out.push_back(c.key);
  return out;
}

// Watches key as a window that has just read it would.
void WatchRead(FileWatcher& w, const std::string& key, const std::string& path) {
  w.Watch(key, path, base::StampOf(path));
}

// Without its task, taking the changes looks at the files there and then.
TEST(FileWatcher, EachChangeIsNamedOnceAndClosedFilesAreForgotten) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  const std::string b = Final(d.Write("b", "1"));
  FileWatcher w(nullptr);
  WatchRead(w, a, a);
  WatchRead(w, b, b);
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
  d.Write("a", "22");
  const auto changes = w.TakeChanged();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (fileChange{a, base::StampOf(a), std::nullopt}));  // what was seen, of the same file
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});  // its new stamp is the one seen now
  d.Write("a", "333");
  d.Write("b", "22");
  EXPECT_EQ(keysOf(w.TakeChanged()), (Keys{a, b}));
  // A file removed counts as changed; one closed is no longer looked at.
  w.Forget(b);
  ASSERT_EQ(std::remove(a.c_str()), 0);
  d.Write("b", "1");
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{a});
  EXPECT_EQ(w.Stamps().size(), 1u);
  EXPECT_TRUE(w.Stamps().contains(a));
}

// The watcher starts from the version the window holds, not from a look of
// its own: a version the disk no longer has is a change at the first look;
// and a file renamed over the path is another file even with the same
// size and times.
TEST(FileWatcher, ItStartsFromTheVersionTheWindowHolds) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  FileWatcher w(nullptr);
  const base::FileStamp read = base::StampOf(a);
  d.Write("a", "22");  // another program, while the buffer read it
  w.Watch(a, a, read);
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{a});
  // A change found is superseded by the version a reload or a save gives.
  d.Write("a", "333");
  w.Watch(a, a, base::StampOf(a));
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});

  const std::string other = d.Write("other", "333");
  const timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  WatchRead(w, a, a);
  ASSERT_EQ(::rename(other.c_str(), a.c_str()), 0);
  const auto changes = w.TakeChanged();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].namedNow, a);  // followed again: the same name
  EXPECT_EQ(changes[0].stamp.Size, read.Size + 2);

  // Taken as seen (a window with unsaved changes left alone): not named,
  // and what was seen is handed back.
  d.Write("a", "4444");
  EXPECT_EQ(w.Seen(a), base::StampOf(a));
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
  EXPECT_EQ(w.Seen(d.Join("not watched")), std::nullopt);
  // A file that did not exist when it was opened is a change once it is
  // there.
  const std::string n = Final(d.Join("new"));
  w.Watch(n, n, base::FileStamp{});
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
  d.Write("new", "x");
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{n});
}

// With its task, the watcher looks once per interval, wakes the loop only
// for a change and names it; what the loop watches anew itself (its own
// save) before taking the changes is not named.
TEST(FileWatcher, TheTaskFindsTheChangesAndWakesOnlyForThem) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  const std::string b = Final(d.Write("b", "1"));
  std::atomic<int> wakes{0};
  FileWatcher w([&] { ++wakes; });
  WatchRead(w, a, a);
  WatchRead(w, b, b);
  w.Start(5ms);
  // The task looks at least twice: nothing changed, nobody woken.
  std::atomic<int> ticks{0};
  w.WatchTools([&] {
    ++ticks;
    return std::string();
  });
  ASSERT_TRUE(testutil::Eventually([&] { return ticks >= 3; }));
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});

  // Written whole at once, so that no tick sees half of it.
  ASSERT_TRUE(base::WriteFileAtomic(a, "22", 0644));
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > 0; }));
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{a});

  // The loop's own write, watched anew before it takes the changes.
  ASSERT_TRUE(base::WriteFileAtomic(b, "22", 0644));
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > 1; }));
  WatchRead(w, b, b);
  EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});

  // A file opened through a link that is then pointed elsewhere.
  const std::string one = Final(d.Write("one/c", "1"));
  d.Write("two/c", "1");
  ASSERT_EQ(::symlink("one", d.Join("current").c_str()), 0);
  WatchRead(w, one, d.Join("current/c"));
  const int woken = wakes;
  Relink(d.Join("current"), "two");
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > woken; }));
  const auto changes = w.TakeChanged();
  ASSERT_EQ(keysOf(changes), Keys{one});
  EXPECT_EQ(changes[0].namedNow, Final(d.Join("two/c")));

  // Pointed back, and that file written in place before the loop takes the
  // change: one change, which still says where the path leads.
  const int relinked = wakes;
  Relink(d.Join("current"), "one");
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > relinked; }));
  d.Write("one/c", "22");
  ASSERT_TRUE(testutil::Eventually([&] { return w.Stamps().at(one) == base::StampOf(one); }));
  EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{one, base::StampOf(one), one}}));
  w.Stop();
}

// A file opened by a path through a link, whether a linked folder or a
// linked file: once the link is pointed elsewhere, the path names another
// file, which is a change (named once, even with the same bytes) that says
// which file the path names now, also when that file changes again before
// the change is taken. From then on the file the path names is the one
// looked at, and its changes in place need no walk along the path.
TEST(FileWatcher, ALinkPointedElsewhereIsAChangeOfTheFileThePathNames) {
  struct relinked {
    const char* name;
    const char* link;   // in the folder, first pointing at first
    const char* first;  // the link's targets
    const char* second;
    const char* open;  // the path opened
  };
  for (const relinked& c : {
           relinked{"linked folder", "current", "one", "two", "current/app.py"},
           relinked{"linked file", "app.py", "one/app.py", "two/app.py", "app.py"},
       }) {
    SCOPED_TRACE(c.name);
    testutil::TempDir d;
    const std::string first = Final(d.Write("one/app.py", "same\n"));
    const std::string second = Final(d.Write("two/app.py", "same\n"));
    const std::string link = d.Join(c.link);
    const std::string path = d.Join(c.open);
    ASSERT_EQ(::symlink(c.first, link.c_str()), 0);
    FileWatcher w(nullptr);
    WatchRead(w, first, path);
    EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});

    Relink(link, c.second);
    EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{first, base::StampOf(second), second}}));
    EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
    // The file first read is no longer looked at; the one named now is, and
    // its changes say so.
    d.Write("one/app.py", "first, changed\n");
    EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
    d.Write("two/app.py", "second, changed\n");
    EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{first, base::StampOf(second), std::nullopt}}));
    // Pointed back, and elsewhere again: each time followed again.
    Relink(link, c.first);
    EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{first, base::StampOf(first), first}}));
    Relink(link, c.second);
    EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{first, base::StampOf(second), second}}));

    // The loop follows the path: the file named now is known by its own key.
    w.Forget(first);
    WatchRead(w, second, path);
    EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
    // Pointed back, and taken as seen (a buffer with unsaved changes left
    // alone): not named. Pointed at the file read once more: named.
    Relink(link, c.first);
    w.Seen(second);
    EXPECT_EQ(keysOf(w.TakeChanged()), Keys{});
    Relink(link, c.second);
    EXPECT_EQ(w.TakeChanged(), (std::vector<fileChange>{{second, base::StampOf(second), second}}));
  }
}

TEST(FileWatcher, TheToolsFileIsWatchedWhereverItIs) {
  testutil::TempDir d;
  std::string where = d.Join("one/tools.toml");
  FileWatcher w(nullptr);
  w.WatchTools([&] { return where; });
  EXPECT_FALSE(w.TakeToolsChanged());
  d.Write("one/tools.toml", "x");  // created
  EXPECT_TRUE(w.TakeToolsChanged());
  EXPECT_FALSE(w.TakeToolsChanged());
  d.Write("one/tools.toml", "yy");  // changed
  EXPECT_TRUE(w.TakeToolsChanged());
  where = d.Join("two/tools.toml");  // another project folder, without one
  EXPECT_TRUE(w.TakeToolsChanged());
  where.clear();  // no folder at all: the same as no file
  EXPECT_FALSE(w.TakeToolsChanged());
}

}  // namespace
}  // namespace app
