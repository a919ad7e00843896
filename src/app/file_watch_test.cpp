#include "app/file_watch.h"

#include <gtest/gtest.h>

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

// Without its task, taking the changes looks at the files there and then.
TEST(FileWatcher, EachChangeIsNamedOnceAndClosedFilesAreForgotten) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  const std::string b = Final(d.Write("b", "1"));
  FileWatcher w(nullptr);
  w.Record(a, a);
  w.Record(b, b);
  EXPECT_EQ(w.TakeChanged(), Keys{});
  d.Write("a", "22");
  EXPECT_EQ(w.TakeChanged(), Keys{a});
  EXPECT_EQ(w.TakeChanged(), Keys{});  // its new stamp is the one seen now
  d.Write("a", "333");
  d.Write("b", "22");
  EXPECT_EQ(w.TakeChanged(), (Keys{a, b}));
  // A file removed counts as changed; one closed is no longer looked at.
  w.Forget(b);
  ASSERT_EQ(std::remove(a.c_str()), 0);
  d.Write("b", "1");
  EXPECT_EQ(w.TakeChanged(), Keys{a});
  EXPECT_EQ(w.Stamps().size(), 1u);
  EXPECT_TRUE(w.Stamps().contains(a));
}

TEST(FileWatcher, TheStampAtReadingOutlivesTheChangeSeen) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  FileWatcher w(nullptr);
  w.Record(a, a);
  EXPECT_FALSE(w.ChangedSinceRead(a));
  d.Write("a", "22");
  EXPECT_EQ(w.TakeChanged(), Keys{a});
  EXPECT_TRUE(w.ChangedSinceRead(a));  // still, after the change was named
  w.Record(a, a);                      // saved or read again
  EXPECT_FALSE(w.ChangedSinceRead(a));
  // Taken as seen (a modified buffer left alone): not named, and its buffer
  // still has the text it read.
  d.Write("a", "333");
  w.Seen(a);
  EXPECT_EQ(w.TakeChanged(), Keys{});
  EXPECT_TRUE(w.ChangedSinceRead(a));
  // A file that did not exist when it was read counts as changed once it
  // appears.
  const std::string n = Final(d.Join("new"));
  w.Record(n, n);
  EXPECT_FALSE(w.ChangedSinceRead(n));
  d.Write("new", "x");
  EXPECT_TRUE(w.ChangedSinceRead(n));
}

// With its task, the watcher looks once per interval, wakes the loop only
// for a change and names it; what the loop records itself (its own save)
// before taking the changes is not named.
TEST(FileWatcher, TheTaskFindsTheChangesAndWakesOnlyForThem) {
  testutil::TempDir d;
  const std::string a = Final(d.Write("a", "1"));
  const std::string b = Final(d.Write("b", "1"));
  std::atomic<int> wakes{0};
  FileWatcher w([&] { ++wakes; });
  w.Record(a, a);
  w.Record(b, b);
  w.Start(5ms);
  // The task looks at least twice: nothing changed, nobody woken.
  std::atomic<int> ticks{0};
  w.WatchTools([&] {
    ++ticks;
    return std::string();
  });
  ASSERT_TRUE(testutil::Eventually([&] { return ticks >= 3; }));
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(w.TakeChanged(), Keys{});

  // Written whole at once, so that no tick sees half of it.
  ASSERT_TRUE(base::WriteFileAtomic(a, "22", 0644));
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > 0; }));
  EXPECT_EQ(w.TakeChanged(), Keys{a});

  // The loop's own write, recorded before it takes the changes.
  ASSERT_TRUE(base::WriteFileAtomic(b, "22", 0644));
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > 1; }));
  w.Record(b, b);
  EXPECT_EQ(w.TakeChanged(), Keys{});

  // A file opened through a link that is then pointed elsewhere.
  const std::string one = Final(d.Write("one/c", "1"));
  d.Write("two/c", "1");
  ASSERT_EQ(::symlink("one", d.Join("current").c_str()), 0);
  w.Record(one, d.Join("current/c"));
  const int woken = wakes;
  Relink(d.Join("current"), "two");
  ASSERT_TRUE(testutil::Eventually([&] { return wakes > woken; }));
  EXPECT_EQ(w.TakeChanged(), Keys{one});
  w.Stop();
}

// A file opened by a path through a link, whether a linked folder or a
// linked file: once the link is pointed elsewhere, the path names another
// file, which is a change (named once, even with the same bytes), and the
// file read counts as changed since for as long as the path names another.
// From then on the file the path names is the one looked at.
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
    w.Record(first, path);
    EXPECT_EQ(w.Target(first), first);
    EXPECT_FALSE(w.ChangedSinceRead(first));
    EXPECT_EQ(w.TakeChanged(), Keys{});

    Relink(link, c.second);
    EXPECT_EQ(w.Target(first), second);
    EXPECT_TRUE(w.ChangedSinceRead(first));
    EXPECT_EQ(w.TakeChanged(), Keys{first});
    EXPECT_EQ(w.TakeChanged(), Keys{});
    EXPECT_TRUE(w.ChangedSinceRead(first));  // still, after the change was named
    // The file first read is no longer looked at; the one named now is.
    d.Write("one/app.py", "first, changed\n");
    EXPECT_EQ(w.TakeChanged(), Keys{});
    d.Write("two/app.py", "second, changed\n");
    EXPECT_EQ(w.TakeChanged(), Keys{first});

    // The loop follows the path: the file named now is known by its own key.
    w.Forget(first);
    w.Record(second, path);
    EXPECT_EQ(w.Target(second), second);
    EXPECT_FALSE(w.ChangedSinceRead(second));
    EXPECT_EQ(w.TakeChanged(), Keys{});
    // Pointed back, and taken as seen (a buffer with unsaved changes left
    // alone): not named, and changed since read all the same. Pointed at
    // the file read once more: named, and no longer changed since read.
    Relink(link, c.first);
    w.Seen(second);
    EXPECT_EQ(w.TakeChanged(), Keys{});
    EXPECT_TRUE(w.ChangedSinceRead(second));
    Relink(link, c.second);
    EXPECT_EQ(w.TakeChanged(), Keys{second});
    EXPECT_FALSE(w.ChangedSinceRead(second));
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
