#pragma once
// A group of short tasks (a prompt turn, a cancel notification, a
// permission's reply), each a thread of its own that the group joins: the
// finished ones whenever another starts, all of them in Wait. Once Wait has
// begun, a new task runs at once on the caller's thread; the session's
// connection is closed by then, so such a task only fails quickly.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace acp {

class taskGroup {
 public:
  taskGroup() = default;
  ~taskGroup() { Wait(); }
  taskGroup(const taskGroup&) = delete;
  taskGroup& operator=(const taskGroup&) = delete;

  void Go(std::function<void()> fn);
  // Joins every task; later tasks run inline.
  void Wait();

 private:
  struct worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;  // over workers_ and closed_
  std::list<worker> workers_;
  bool closed_ = false;
};

}  // namespace acp
