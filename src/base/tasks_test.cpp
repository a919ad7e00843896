#include "base/tasks.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace base {
namespace {

// Tasks run beside the caller; only those done are joined until Wait.
TEST(TaskGroupTest, TasksRunApartAndAreJoinedWhenDone) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> ran{0};
  TaskGroup tasks;
  tasks.Go([&] {
    go.wait();
    ++ran;
  });
  EXPECT_TRUE(tasks.TryGo([&] { ++ran; }));
  EXPECT_EQ(tasks.Size(), 2u);  // Go returned while the first task waits
  EXPECT_TRUE(testutil::Eventually([&] {
    tasks.Reap();
    return tasks.Size() == 1;
  }));
  EXPECT_EQ(ran.load(), 1);
  release.set_value();
  tasks.Wait();
  EXPECT_EQ(tasks.Size(), 0u);
  EXPECT_EQ(ran.load(), 2);
}

// Wait also joins what the tasks start meanwhile; once it has begun, a task
// runs on its caller's thread, and one that must have a thread of its own
// does not run.
TEST(TaskGroupTest, WaitJoinsTasksStartedByTasksAndThenRunsInline) {
  std::atomic<int> ran{0};
  TaskGroup tasks;
  tasks.Go([&] {
    ++ran;
    tasks.Go([&] { ++ran; });
  });
  tasks.Wait();
  EXPECT_EQ(ran.load(), 2);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  tasks.Go([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, caller);
  EXPECT_FALSE(tasks.TryGo([&] { ++ran; }));
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(tasks.Size(), 0u);
}

// With no thread to be had (the user may run no further process), the task
// still runs, on the caller's thread, and nothing throws; one that must
// have a thread of its own is refused and does not run.
TEST(TaskGroupTest, ATaskWithoutAThreadRunsOnTheCaller) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A user of its own, which this process is the only one of, limited to
    // that one process: no thread can start. Only root can become one.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(5);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
    TaskGroup tasks;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = false;
    int ran = 0;
    tasks.Go([&] {
      ++ran;
      onCaller = std::this_thread::get_id() == caller;
    });
    const bool refused = !tasks.TryGo([&] { ++ran; });
    ::_exit(ran == 1 && onCaller && refused && tasks.Size() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 5) GTEST_SKIP() << "needs root to take a user of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace base
