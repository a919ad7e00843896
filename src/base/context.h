#pragma once
// A Context carries cancellation and an optional deadline to blocking calls.
// Copies share one state; a child ends when its parent does.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.h"

namespace base {

inline const Error ErrCanceled{"context canceled"};
inline const Error ErrDeadlineExceeded{"context deadline exceeded"};

using TimePoint = std::chrono::steady_clock::time_point;
using CancelFunc = std::function<void()>;

class Context {
 public:
  // True once the context was cancelled or its deadline has passed.
  bool Done() const;
  // ErrCanceled or ErrDeadlineExceeded once done; no error before.
  Status Err() const;
  std::optional<TimePoint> Deadline() const;

  // Runs fn once when the context is cancelled (at once when it already is).
  // A deadline passing does not call it: waiters use their own timed waits.
  // Returns an id for RemoveOnDone.
  std::uint64_t OnDone(std::function<void()> fn) const;
  void RemoveOnDone(std::uint64_t id) const;

  // Waits on cv (lk held, as with condition_variable::wait) until pred() is
  // true or the context ends. Returns no error when pred() became true. The
  // context must not be cancelled by a thread that holds lk's mutex, and lk
  // is released for a moment on the way in and out.
  template <class Pred>
  Status Wait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, Pred pred) const {
    if (pred()) return Ok();
    // The hook may run on the cancelling thread after this call has
    // returned, so it reaches the waiter's mutex and condition variable only
    // through a guard the waiter switches off before leaving.
    auto waker = std::make_shared<waitWaker>(lk.mutex(), &cv);
    lk.unlock();  // the hook runs at once when the context has ended already
    const std::uint64_t id = OnDone([waker] { waker->wake(); });
    lk.lock();
    const std::optional<TimePoint> deadline = Deadline();
    bool ok = true;
    while (!pred()) {
      if (Done()) {
        ok = false;
        break;
      }
      if (deadline) {
        cv.wait_until(lk, *deadline);
      } else {
        cv.wait(lk);
      }
    }
    lk.unlock();
    waker->disarm();
    RemoveOnDone(id);
    lk.lock();
    if (ok || pred()) return Ok();
    return Err();
  }

  struct State;

 private:
  // What a waiting call's cancellation hook holds on to.
  struct waitWaker {
    waitWaker(std::mutex* m, std::condition_variable* cv) : m_(m), cv_(cv) {}
    void wake() {
      std::scoped_lock g(guard_);
      if (!armed_) return;
      { std::scoped_lock w(*m_); }
      cv_->notify_all();
    }
    void disarm() {
      std::scoped_lock g(guard_);
      armed_ = false;
    }
    std::mutex guard_;
    bool armed_ = true;
    std::mutex* m_;
    std::condition_variable* cv_;
  };
  friend Context Background();
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, TimePoint);
  friend std::pair<Context, CancelFunc> WithCancel(const Context&);
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The root context: never cancelled, no deadline.
Context Background();
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::steady_clock::duration d);

}  // namespace base
