#include "app/file_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// Without its task, taking the changes looks at the files there and then.
TEST(FileWatcher, EachChangeIsNamedOnceAndClosedFilesAreForgotten) {
  testutil::TempDir d;
  const std::string a = d.Write("a", "1");
  const std::string b = d.Write("b", "1");
  FileWatcher w(nullptr);
  w.Record(a);
  w.Record(b);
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
  const std::string a = d.Write("a", "1");
  FileWatcher w(nullptr);
  w.Record(a);
  EXPECT_FALSE(w.ChangedSinceRead(a));
  d.Write("a", "22");
  EXPECT_EQ(w.TakeChanged(), Keys{a});
  EXPECT_TRUE(w.ChangedSinceRead(a));  // still, after the change was named
  w.Record(a);                         // saved or read again
  EXPECT_FALSE(w.ChangedSinceRead(a));
  // Taken as seen (a modified buffer left alone): not named, and its buffer
  // still has the text it read.
  d.Write("a", "333");
  w.Seen(a);
  EXPECT_EQ(w.TakeChanged(), Keys{});
  EXPECT_TRUE(w.ChangedSinceRead(a));
  // A file that did not exist when it was read counts as changed once it
  // appears.
  const std::string n = d.Join("new");
  w.Record(n);
  EXPECT_FALSE(w.ChangedSinceRead(n));
  d.Write("new", "x");
  EXPECT_TRUE(w.ChangedSinceRead(n));
}

// With its task, the watcher looks once per interval, wakes the loop only
// for a change and names it; what the loop records itself (its own save)
// before taking the changes is not named.
TEST(FileWatcher, TheTaskFindsTheChangesAndWakesOnlyForThem) {
  testutil::TempDir d;
  const std::string a = d.Write("a", "1");
  const std::string b = d.Write("b", "1");
  std::atomic<int> wakes{0};
  FileWatcher w([&] { ++wakes; });
  w.Record(a);
  w.Record(b);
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
  w.Record(b);
  EXPECT_EQ(w.TakeChanged(), Keys{});
  w.Stop();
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
