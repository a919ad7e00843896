#pragma once
// A UniqueFd owns one file descriptor and closes it when it goes, so that no
// error path has to remember to. Moving hands the descriptor on; Release
// gives it up without closing it.

#include <utility>

#include "base/error.h"

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // The descriptor, no longer owned; -1 afterwards.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1);
  // Closes the descriptor now and reports a failed close ("close WHAT:
  // ..."), which after writing can be the first sign of lost data. Nothing
  // is held afterwards, whatever the outcome.
  Status Close(std::string_view what);

 private:
  int fd_ = -1;
};

// The two ends of a pipe.
struct Pipe {
  UniqueFd Read;
  UniqueFd Write;
};

// A new pipe with both ends close-on-exec and flags (such as O_NONBLOCK) on
// both; fails with "pipe: ...".
Expected<Pipe> NewPipe(int flags = 0);

}  // namespace base
