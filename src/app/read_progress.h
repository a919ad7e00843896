#pragma once
// The progress of a long read of a file (an open, a reload). The read runs
// on the loop's own thread; once it has taken longer than readProgressAfter
// a box over the screen says how far it has got, drawn again as it goes,
// and Esc stops it. Reads that end sooner show nothing and look at no
// input.
//
// While the box shows it is modal, as every box is: the keys, clicks and
// pastes that come meanwhile are held back, and go on to the loop once the
// read has ended, as they would have after a read that showed nothing;
// after a read that Esc stopped they are dropped with it, so that nothing
// else changes. A resize, a wake-up and the signal to end always go on, and
// the signal to end stops the read too.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host.h"
#include "base/error.h"
#include "base/timer.h"
#include "buffer/buffer.h"
#include "tty/event.h"
#include "ui/dialog.h"

namespace app {

// How long a read goes on before its box shows.
inline constexpr std::chrono::milliseconds readProgressAfter{500};
// How often the box is drawn again at most.
inline constexpr std::chrono::milliseconds readProgressRedraw{100};

// What the progress needs of the application beyond every helper's share.
class ReadProgressHost : public virtual Host {
 public:
  // Draws the screen as it stands with box over it, and shows it.
  virtual void DrawOver(ui::Dialog& box) = 0;
  // The next event of the screen's input when one is there now; never
  // waits.
  virtual std::optional<tty::Event> PollNow() = 0;
  // Puts an event back in front of those the loop has not taken yet.
  virtual void Requeue(tty::Event e) = 0;
};

class ReadProgress;

// What the status line says of a read of the file at path that Esc
// stopped or that did not fit in the memory free, as an open (reload
// false) or a reload; empty for any other failure.
std::string readNotice(const std::string& path, const base::Error& err, bool reload);

// One read watched, from ReadProgress::Watch until it goes: the options
// to read with, and once it goes, the events it held handed back.
class ReadWatch {
 public:
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;
  ~ReadWatch();

  const buffer::ReadOptions& Options() const { return options_; }
  // Whether Esc (or the signal to end) stopped the read.
  bool Stopped() const { return stopped_; }

 private:
  friend class ReadProgress;
  ReadWatch(ReadProgressHost& host, const base::Clock& clock, std::string name);
  // The options' callback.
  bool progress(std::uint64_t read, std::uint64_t size);
  // Takes the input there is now; false when it stops the read.
  bool takeInput();
  void draw(std::uint64_t read, std::uint64_t size);

  ReadProgressHost& host_;
  const base::Clock& clock_;
  std::string name_;
  buffer::ReadOptions options_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> drawn_;  // when the box was last drawn
  std::unique_ptr<ui::Dialog> box_;
  ui::Label* amount_ = nullptr;
  std::vector<tty::Event> held_;
  bool woken_ = false;  // a wake-up came meanwhile
  bool stopped_ = false;
};

class ReadProgress {
 public:
  explicit ReadProgress(ReadProgressHost& host, base::Clock clock = base::SteadyNow)
      : host_(host), clock_(std::move(clock)) {}

  // Watches a read of the file at path, from now.
  ReadWatch Watch(const std::string& path) { return ReadWatch(host_, clock_, path); }
  // The clock the reads are timed by (tests substitute their own).
  void SetClock(base::Clock clock) { clock_ = std::move(clock); }

 private:
  ReadProgressHost& host_;
  base::Clock clock_;
};

}  // namespace app
