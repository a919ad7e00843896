#include "app/closing_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace app {
namespace {

// Closes run beside the caller; only those done are joined until the
// caller waits for all of them.
TEST(ClosingTasksTest, ClosesRunApartAndAreJoinedWhenDone) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> closed{0};
  ClosingTasks tasks;
  tasks.Run([&] {
    go.wait();
    ++closed;
  });
  tasks.Run([&] { ++closed; });
  EXPECT_EQ(tasks.Size(), 2u);  // Run returned while the first close waits
  while (closed.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The quick one may still be finishing; the waiting one stays. The bound
  // only stops a Reap that never joins.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tasks.Size() > 1 && std::chrono::steady_clock::now() < until) {
    tasks.Reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(tasks.Size(), 1u);
  release.set_value();
  tasks.Reap(true);
  EXPECT_EQ(tasks.Size(), 0u);
  EXPECT_EQ(closed.load(), 2);
}

}  // namespace
}  // namespace app
