#include "app/autosave.h"

#include "settings/settings.h"

namespace app {

autosave::autosave(base::Clock clock, std::function<void()> wake)
    : clock_(std::move(clock)), wake_(std::move(wake)), delay_(settings::DefaultAutosaveDelay) {}

void autosave::Use(bool enabled, Duration delay) {
  enabled_ = enabled;
  if (delay > Duration::zero()) delay_ = delay;
  if (!enabled_) Cancel();
}

void autosave::NoteEdit() {
  if (!enabled_) return;
  due_ = clock_() + delay_;
  arm();
}

void autosave::arm() {
  // The timer's thread is made at the first edit with autosave on, not for
  // every App.
  if (!timer_) {
    timer_ = std::make_unique<base::Timer>([this] {
      if (wake_) wake_();
    });
  }
  timer_->Reset(delay_);
}

void autosave::Cancel() {
  due_.reset();
  if (timer_) timer_->Stop();
}

bool autosave::TakeDue() {
  if (!due_ || clock_() < *due_) return false;
  Cancel();
  return true;
}

}  // namespace app
