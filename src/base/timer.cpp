/*
 * Runs a callback on a thread of its own, once after a delay (Timer) or repeatedly at a period
 * (Ticker). Other threads change the shared state under mu_ and notify cv_, and the thread reads
 * it again after waking. Callbacks run with mu_ released.
 */
#include "base/timer.h"

#include "base/signal_stack.h"

namespace base {

Timer::Timer(std::function<void()> fn) : fn_(std::move(fn)), thread_(StartThread([this] { loop(); })) {}

Timer::~Timer() {
  {
    std::scoped_lock l(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Timer::Reset(std::chrono::steady_clock::duration d) {
  {
    std::scoped_lock l(mu_);
    due_ = std::chrono::steady_clock::now() + d;
  }
  cv_.notify_all();
}

bool Timer::Stop() {
  std::unique_lock l(mu_);
  // A callback that has started has already cleared due_: Stop then returns false, yet still waits
  // for it to end.
  const bool armed = due_.has_value();
  due_.reset();
  cv_.notify_all();
  // From inside fn_ itself there is nothing to wait for.
  if (std::this_thread::get_id() != thread_.get_id()) cv_.wait(l, [this] { return !running_; });
  return armed;
}

void Timer::loop() {
  std::unique_lock l(mu_);
  while (!quit_) {
    if (!due_) {
      cv_.wait(l);
      continue;
    }
    if (std::chrono::steady_clock::now() < *due_) {
      cv_.wait_until(l, *due_);
      continue;
    }
    // Cleared before the call, so that a Reset made inside fn_ stays in force.
    due_.reset();
    running_ = true;
    l.unlock();
    fn_();
    l.lock();
    running_ = false;
    cv_.notify_all();
  }
}

Ticker::Ticker(std::chrono::steady_clock::duration period, std::function<void()> fn)
    : period_(period), fn_(std::move(fn)) {
  thread_ = StartThread([this] {
    std::unique_lock l(mu_);
    auto next = std::chrono::steady_clock::now() + period_;
    while (!quit_) {
      if (cv_.wait_until(l, next, [this] { return quit_; })) break;
      l.unlock();
      fn_();
      l.lock();
      next += period_;
      const auto now = std::chrono::steady_clock::now();
      // Missed ticks are skipped, not made up: with a period of 10 ms, a callback running from 10
      // to 35 is followed by a tick at 45.
      if (next < now) next = now + period_;
    }
  });
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  {
    std::scoped_lock l(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace base
