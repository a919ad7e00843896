#pragma once
// A TaskQueue is a task of its own that does the jobs put in its queue, one
// after the other, in order. The queue is under the TaskQueue's lock, and
// its owner may change what still waits in it (merge two jobs, replace one)
// until the task takes a job out. The task starts with the first job and
// ends in Stop, which drops the jobs that still wait.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/signal_stack.h"

namespace lsp {

template <class Job>
class TaskQueue {
 public:
  // run does one job on the task; it is called with no lock held.
  explicit TaskQueue(std::function<void(Job&)> run) : run_(std::move(run)) {}
  ~TaskQueue() { Stop(); }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Calls edit with the jobs that wait, under the lock, then wakes the
  // task; once stopped, edit is not called and the answer is false.
  template <class F>
  bool Edit(F&& edit) {
    {
      std::scoped_lock lock(mu_);
      if (stopped_) return false;
      edit(jobs_);
      if (!thread_.joinable() && !jobs_.empty()) thread_ = base::StartThread([this] { loop(); });
    }
    changed_.notify_all();
    return true;
  }
  bool Push(Job job) {
    return Edit([&job](std::deque<Job>& jobs) { jobs.push_back(std::move(job)); });
  }

  // The jobs that wait, and the one under way.
  std::size_t Size() const {
    std::scoped_lock lock(mu_);
    return jobs_.size() + (busy_ ? 1 : 0);
  }
  // Waits until no job waits nor is under way, the queue has stopped, or
  // ctx ends (its error).
  base::Status WaitIdle(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    return ctx.Wait(lock, changed_, [this] { return stopped_ || (jobs_.empty() && !busy_); });
  }

  // Drops the jobs that wait and ends the task once the job under way is
  // done: whatever that job waits for must be ended first. Not from run.
  void Stop() {
    std::thread task;
    {
      std::scoped_lock lock(mu_);
      stopped_ = true;
      jobs_.clear();
      task = std::move(thread_);
    }
    changed_.notify_all();
    if (task.joinable()) task.join();
  }

 private:
  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
      }
      run_(job);
      {
        std::scoped_lock lock(mu_);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  const std::function<void(Job&)> run_;
  mutable std::mutex mu_;  // over jobs_, busy_, stopped_ and thread_
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace lsp
