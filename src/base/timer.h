#pragma once
// Timers that call a function on a thread of their own. The function is called
// with no lock of the timer held; Stop() and the destructor wait for a call in
// progress to finish, so the function must not itself destroy its timer.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace base {

// The clock every component reads where it measures time, so tests can
// substitute their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
inline std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }

// A one-shot timer: Reset(d) (re)arms it to call fn once, d from now.
class Timer {
 public:
  explicit Timer(std::function<void()> fn);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void Reset(std::chrono::steady_clock::duration d);
  // Disarms the timer; returns true when it was armed.
  bool Stop();

 private:
  void loop();
  std::function<void()> fn_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;  // guarded by mu_
  bool quit_ = false;                                         // guarded by mu_
  bool running_ = false;                                      // guarded by mu_: fn_ in progress
  std::thread thread_;
};

// A periodic ticker: calls fn every period until stopped.
class Ticker {
 public:
  Ticker(std::chrono::steady_clock::duration period, std::function<void()> fn);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  void Stop();

 private:
  std::chrono::steady_clock::duration period_;
  std::function<void()> fn_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool quit_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace base
