#include "app/file_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testutil/testutil.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(FileWatcher, APassSeesEachChangeOnceAndForgetsClosedFiles) {
  testutil::TempDir d;
  const std::string a = d.Write("a", "1");
  const std::string b = d.Write("b", "1");
  FileWatcher w(nullptr);
  w.Record(a);
  EXPECT_FALSE(w.See(a));
  EXPECT_FALSE(w.See(b));  // first seen: nothing to compare with
  w.EndPass();
  d.Write("a", "22");
  EXPECT_TRUE(w.Watch().changed());
  EXPECT_TRUE(w.See(a));
  EXPECT_FALSE(w.See(b));
  w.EndPass();
  EXPECT_FALSE(w.Watch().changed());
  EXPECT_FALSE(w.See(a));
  w.EndPass();  // b not seen: closed
  EXPECT_EQ(w.Stamps().size(), 1u);
  EXPECT_TRUE(w.Stamps().contains(a));
}

TEST(FileWatcher, TheStampAtReadingOutlivesThePassThatSawAChange) {
  testutil::TempDir d;
  const std::string a = d.Write("a", "1");
  FileWatcher w(nullptr);
  w.Record(a);
  EXPECT_FALSE(w.ChangedSinceRead(a));
  d.Write("a", "22");
  EXPECT_TRUE(w.See(a));
  w.EndPass();
  EXPECT_TRUE(w.ChangedSinceRead(a));  // still, after the pass took the new stamp
  w.Record(a);                         // saved or read again
  EXPECT_FALSE(w.ChangedSinceRead(a));
  // A file that did not exist when it was read counts as changed once it
  // appears.
  const std::string n = d.Join("new");
  w.Record(n);
  EXPECT_FALSE(w.ChangedSinceRead(n));
  d.Write("new", "x");
  EXPECT_TRUE(w.ChangedSinceRead(n));
}

TEST(FileWatcher, TheTaskWakesOnlyWhenAFileDiffers) {
  testutil::TempDir d;
  const std::string a = d.Write("a", "1");
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  FileWatcher w([&] {
    std::scoped_lock l(mu);
    ++wakes;
    cv.notify_all();
  });
  w.See(a);
  w.EndPass();
  w.Start(5ms);
  {
    // Several ticks with nothing changed wake nobody; a change is then seen
    // by a later tick.
    std::unique_lock l(mu);
    EXPECT_FALSE(cv.wait_for(l, 50ms, [&] { return wakes > 0; }));
  }
  d.Write("a", "22");
  {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return wakes > 0; }));
  }
  w.Stop();
}

}  // namespace
}  // namespace app
