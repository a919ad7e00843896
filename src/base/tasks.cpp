/*
 * Keeps a list of threads, each with a done flag, and joins them outside mu_. start, which serves
 * Go and TryGo, first sweeps out the finished ones, so the list does not keep growing with tasks
 * long over.
 */
#include "base/tasks.h"

#include <system_error>

#include "base/signal_stack.h"

namespace base {

std::list<TaskGroup::worker> TaskGroup::takeFinished() {
  std::list<worker> finished;
  for (auto it = workers_.begin(); it != workers_.end();) {
    // Taken before the splice, which moves the node into the other list, where stepping on would
    // follow that list.
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), workers_, it);
    it = next;
  }
  return finished;
}

bool TaskGroup::start(std::function<void()>& fn) {
  std::list<worker> finished;
  bool started = false;
  {
    std::scoped_lock l(mu_);
    if (!closed_) {
      finished = takeFinished();
      auto done = std::make_shared<std::atomic<bool>>(false);
      try {
        // The task keeps its own copy: when no thread starts, fn is still
        // whole for the caller.
        workers_.push_back(worker{StartThread([fn, done] {
                                    fn();
                                    // Set last, so that joining a worker marked done waits only
                                    // for its thread to wind down.
                                    done->store(true);
                                  }),
                                  done});
        started = true;
      } catch (const std::system_error&) {
      }
    }
  }
  for (worker& w : finished) w.thread.join();
  return started;
}

void TaskGroup::Go(std::function<void()> fn) {
  if (!start(fn)) fn();
}

bool TaskGroup::TryGo(std::function<void()> fn) { return start(fn); }

void TaskGroup::Reap() {
  std::list<worker> finished;
  {
    std::scoped_lock l(mu_);
    finished = takeFinished();
  }
  for (worker& w : finished) w.thread.join();
}

void TaskGroup::Wait() {
  for (;;) {
    std::list<worker> all;
    {
      std::scoped_lock l(mu_);
      // Closed under the same lock as the swap, so no worker slips in later. The joins run
      // unlocked because a running task may call Go, which takes mu_.
      closed_ = true;
      all.swap(workers_);
    }
    if (all.empty()) return;
    for (worker& w : all) w.thread.join();
  }
}

std::size_t TaskGroup::Size() const {
  std::scoped_lock l(mu_);
  return workers_.size();
}

}  // namespace base
