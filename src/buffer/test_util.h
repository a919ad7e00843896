#pragma once
// What the buffer's tests share.

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/text_stream.h"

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

// While one lives, the writes of every text stream come out as a busy
// system or a signal may give them: a seeded choice makes each one fail
// at once with EINTR, write only part of what it was given (up to a byte
// inside a piece, or to the end of one), or write it whole. Only one lives
// at a time.
class UnsteadyWrites {
 public:
  explicit UnsteadyWrites(std::uint64_t seed) {
    shared& s = state();
    {
      std::scoped_lock lock(s.mu);
      s.rng.seed(seed);
      s.interrupted = s.cut = 0;
    }
    TextStream::SetWriteHook(write);
  }
  UnsteadyWrites(const UnsteadyWrites&) = delete;
  UnsteadyWrites& operator=(const UnsteadyWrites&) = delete;
  ~UnsteadyWrites() { TextStream::SetWriteHook(nullptr); }

  // How many writes were interrupted, and how many cut short.
  int Interrupted() const {
    std::scoped_lock lock(state().mu);
    return state().interrupted;
  }
  int Cut() const {
    std::scoped_lock lock(state().mu);
    return state().cut;
  }

 private:
  struct shared {
    std::mutex mu;
    std::mt19937_64 rng;
    int interrupted = 0, cut = 0;
  };
  static shared& state() {
    static shared s;
    return s;
  }

  static ssize_t write(int fd, const iovec* iov, int count) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += iov[i].iov_len;
    std::size_t take = total;
    {
      std::scoped_lock lock(state().mu);
      auto& rng = state().rng;
      const auto roll = rng() % 100;
      if (roll < 15) {
        ++state().interrupted;
        errno = EINTR;
        return -1;
      }
      if (roll < 55 && total > 1) {
        ++state().cut;
        if (count > 1 && rng() % 2 == 0) {
          // To the end of one of the pieces but the last.
          take = 0;
          const auto pieces = static_cast<int>(1 + rng() % static_cast<std::uint64_t>(count - 1));
          for (int i = 0; i < pieces; ++i) take += iov[i].iov_len;
          take = std::max<std::size_t>(take, 1);
        } else {
          take = 1 + rng() % (total - 1);
        }
      }
    }
    if (take == total) return ::writev(fd, iov, count);
    std::vector<iovec> part;
    for (int i = 0; i < count && take > 0; ++i) {
      const std::size_t n = std::min(take, iov[i].iov_len);
      part.push_back(iovec{iov[i].iov_base, n});
      take -= n;
    }
    return ::writev(fd, part.data(), static_cast<int>(part.size()));
  }
};

}  // namespace buffer::testing
