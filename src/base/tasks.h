#pragma once
// A group of tasks, each a thread of its own that the group joins: the
// finished ones whenever another starts or Reap asks, all of them in Wait.
// A task that cannot get a thread (the system has none to give) runs at
// once on the caller's thread, and so does every task once Wait has begun,
// so nothing started through the group outlives it. TryGo starts only
// tasks that can have a thread of their own.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace base {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs fn on a task of its own, from any thread.
  void Go(std::function<void()> fn);
  // Runs fn on a task of its own when one can be had; false, and fn not
  // run, when no thread can start or Wait has begun. For a task that waits
  // for work its caller hands it, which the caller's own thread could never
  // run in its place.
  [[nodiscard]] bool TryGo(std::function<void()> fn);
  // Joins the tasks that are done.
  void Reap();
  // Joins every task, those that tasks start meanwhile too; later tasks run
  // on their caller's thread.
  void Wait();
  // The tasks not yet joined.
  std::size_t Size() const;

 private:
  struct worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Moves the finished workers out of workers_; under mu_.
  std::list<worker> takeFinished();
  // Starts fn on a thread of its own unless the group is closed; false,
  // and fn left whole, when it did not.
  bool start(std::function<void()>& fn);

  mutable std::mutex mu_;  // over workers_ and closed_
  std::list<worker> workers_;
  bool closed_ = false;
};

}  // namespace base
