#pragma once
// Closes that may take a while (a program given its grace to stop) run on
// tasks of their own, so the main loop never waits for them; the tasks are
// joined once done, and all of them before whatever they reach goes away.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace app {

class ClosingTasks {
 public:
  ClosingTasks() = default;
  ClosingTasks(const ClosingTasks&) = delete;
  ClosingTasks& operator=(const ClosingTasks&) = delete;
  ~ClosingTasks() { Reap(true); }

  // Runs close on a task of its own; when no task can start, here and now.
  void Run(const std::function<void()>& close) {
    tasks_.reserve(tasks_.size() + 1);  // nothing can fail once the task runs
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      tasks_.push_back({std::thread([close, done] {
                          close();
                          *done = true;
                        }),
                        done});
    } catch (const std::system_error&) {
      close();
    }
  }
  // Joins the tasks that are done; with wait, every one.
  void Reap(bool wait = false) {
    std::erase_if(tasks_, [wait](task& t) {
      if (!wait && !*t.done) return false;
      t.thread.join();
      return true;
    });
  }
  std::size_t Size() const { return tasks_.size(); }

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<task> tasks_;
};

}  // namespace app
