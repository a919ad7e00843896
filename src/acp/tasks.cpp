/*
 * Threads leave the shared list under the mutex but are joined outside it, so a running task can
 * call Go without deadlocking against the join.
 */
#include "acp/tasks.h"

namespace acp {

void taskGroup::Go(std::function<void()> fn) {
  std::list<worker> finished;
  {
    std::unique_lock lk(mu_);
    if (closed_) {
      lk.unlock();
      fn();
      return;
    }
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      // The splice moves this node out of workers_, so next has to be taken before it.
      if (it->done->load()) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(worker{std::thread([fn = std::move(fn), done] {
                                fn();
                                done->store(true);
                              }),
                              done});
  }
  for (worker& w : finished) w.thread.join();
}

void taskGroup::Wait() {
  // The second pass finds the list empty, since closed_ bars new threads.
  for (;;) {
    std::list<worker> all;
    {
      std::scoped_lock l(mu_);
      closed_ = true;
      all.swap(workers_);
    }
    if (all.empty()) return;
    for (worker& w : all) w.thread.join();
  }
}

}  // namespace acp
