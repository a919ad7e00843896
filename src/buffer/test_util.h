#pragma once
// What the buffer's tests share.

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/probe.h"
#include "buffer/buffer.h"

namespace buffer::testing {

// A new buffer holding text, with the cursor at `cursor`.
inline Buffer WithText(std::string_view text, Position cursor = {}) {
  Buffer b = New();
  b.SetText(text);
  b.SetCursor(cursor);
  return b;
}

// A folder in memory where there is one, else "" (the tests' own
// temporary folder): for tests that save many large files and look at
// their bytes, not at the disk.
inline std::string MemoryFolder() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "";
}

// A probe whose writes come out as a busy system or a signal may give
// them: a seeded choice makes each one fail at once with EINTR, take only
// part of what it was given (up to a byte inside a piece, or to the end of
// one), or take it whole.
class UnsteadyWrites : public base::Probe {
 public:
  explicit UnsteadyWrites(std::uint64_t seed) : rng_(seed) {}

  std::size_t Write(std::span<const iovec> pieces) override {
    const std::size_t total = base::Probe::Write(pieces);
    std::scoped_lock lock(mu_);
    const auto roll = rng_() % 100;
    if (roll < 15) {
      ++interrupted_;
      return 0;
    }
    if (roll >= 55 || total <= 1) return total;
    ++cut_;
    if (pieces.size() > 1 && rng_() % 2 == 0) {
      // To the end of one of the pieces but the last.
      const auto ends = static_cast<std::size_t>(1 + rng_() % (pieces.size() - 1));
      std::size_t take = 0;
      for (std::size_t i = 0; i < ends; ++i) take += pieces[i].iov_len;
      return take;
    }
    return static_cast<std::size_t>(1 + rng_() % (total - 1));
  }

  // How many writes were interrupted, and how many cut short.
  int Interrupted() const {
    std::scoped_lock lock(mu_);
    return interrupted_;
  }
  int Cut() const {
    std::scoped_lock lock(mu_);
    return cut_;
  }

 private:
  mutable std::mutex mu_;
  std::mt19937_64 rng_;          // guarded by mu_
  int interrupted_ = 0, cut_ = 0;  // guarded by mu_
};

}  // namespace buffer::testing
