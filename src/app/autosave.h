#pragma once
// Autosave's timing: the switch and the delay from the project settings, the
// time the pending save falls due, and the one-shot timer that wakes the
// loop then. The due time, read from the clock, decides; the timer only makes
// sure a pass happens at that time when no other event comes. Which windows
// are saved, and how, is the App's.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/timer.h"

namespace app {

class autosave {
 public:
  using Duration = std::chrono::steady_clock::duration;

  autosave(base::Clock clock, std::function<void()> wake);
  autosave(const autosave&) = delete;
  autosave& operator=(const autosave&) = delete;

  bool Enabled() const { return enabled_; }
  Duration Delay() const { return delay_; }
  // The settings' switch and delay; a delay of zero or less keeps the one
  // in use, and switching off drops the pending save.
  void Use(bool enabled, Duration delay);
  void SetClock(base::Clock clock) { clock_ = std::move(clock); }

  // After an edit: with autosave on, the save falls due one delay from now
  // and the timer is restarted.
  void NoteEdit();
  // Drops the pending save and stops the timer.
  void Cancel();
  bool Pending() const { return due_.has_value(); }
  // True, once, when the pending save has fallen due; it is no longer
  // pending afterwards.
  bool TakeDue();

 private:
  void arm();

  base::Clock clock_;
  std::function<void()> wake_;
  bool enabled_ = false;
  Duration delay_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  // Last, so that it ends before the rest goes: it calls wake_.
  std::unique_ptr<base::Timer> timer_;
};

}  // namespace app
