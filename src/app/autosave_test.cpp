/*
 * The fixture's tests step a clock by hand and ask TakeDue, so their results don't depend on the
 * timer; the last test runs on the steady clock and waits for a real wake.
 */
#include "app/autosave.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace app {
namespace {

using namespace std::chrono_literals;

struct AutosaveTest : ::testing::Test {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int wakes = 0;
  autosave as{[this] { return now; }, [this] { ++wakes; }};
};

TEST_F(AutosaveTest, EachEditMovesTheDueTime) {
  as.Use(true, 2s);
  as.NoteEdit();
  now += 1500ms;
  EXPECT_FALSE(as.TakeDue());
  as.NoteEdit();  // due at +3.5s now
  // 1.5s + 1.999s = 3.499s, still short; the next 1ms lands exactly on 3.5s, which counts as due
  // because TakeDue refuses only earlier times.
  now += 1999ms;
  EXPECT_FALSE(as.TakeDue());
  EXPECT_TRUE(as.Pending());
  now += 1ms;
  EXPECT_TRUE(as.TakeDue());
  EXPECT_FALSE(as.Pending());
  EXPECT_FALSE(as.TakeDue());  // once
}

TEST_F(AutosaveTest, OffNothingIsPendingAndSwitchingOffDropsIt) {
  as.NoteEdit();
  EXPECT_FALSE(as.Pending());
  as.Use(true, 0s);  // no positive delay: the default stays
  EXPECT_EQ(as.Delay(), std::chrono::steady_clock::duration(2s));
  as.NoteEdit();
  // Use stores a positive delay even when switching off, then cancels the pending save.
  as.Use(false, 5s);
  EXPECT_EQ(as.Delay(), std::chrono::steady_clock::duration(5s));
  now += 1h;
  EXPECT_FALSE(as.TakeDue());
  as.Use(true, 1s);
  as.NoteEdit();
  as.Cancel();
  now += 1h;
  EXPECT_FALSE(as.TakeDue());
}

TEST(Autosave, TheTimerWakesTheLoopOnceTheDelayHasPassed) {
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  autosave as{base::SteadyNow, [&] {
                std::scoped_lock l(mu);
                ++wakes;
                cv.notify_all();
              }};
  as.Use(true, 20ms);
  as.NoteEdit();
  // The wake may come before this lock; wait_for checks the count first, so an early notify isn't
  // lost.
  std::unique_lock l(mu);
  ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return wakes > 0; }));
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace app
