#include "base/end_request.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

std::atomic<bool> gEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The FinishFirst scopes open on this thread.
thread_local int tFinishing = 0;

// The end at once, in one word so that a signal handler and the threads
// that hold it back change it together: how many EndWaits live (the low
// bits), the signal of an end that waits for them, and whether the end is
// under way.
std::atomic<std::uint32_t> gEnd{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "changed from a signal handler");
constexpr std::uint32_t holdersMask = 0xFFFF;
constexpr int signalShift = 16;
constexpr std::uint32_t signalMask = 0xFFu << signalShift;
constexpr std::uint32_t endingBit = 1u << 31;
thread_local int tWaits = 0;  // the EndWaits alive on this thread

// The file the end at once removes: its folder's descriptor (-1 for none)
// and its name, written only while the end waits.
std::atomic<int> gUnfinishedDir{-1};
char gUnfinishedName[PATH_MAX];

// Where the end is under way on another thread, this one waits for it.
[[noreturn]] void awaitEnd() {
  for (;;) ::pause();
}

}  // namespace

EndWaits::EndWaits() noexcept {
  if (tWaits++ > 0) return;
  std::uint32_t s = gEnd.load();
  for (;;) {
    if ((s & endingBit) != 0) awaitEnd();
    if (gEnd.compare_exchange_weak(s, s + 1)) return;
  }
}

EndWaits::~EndWaits() {
  if (--tWaits > 0) return;
  std::uint32_t s = gEnd.load();
  for (;;) {
    std::uint32_t next = s - 1;
    int sig = 0;
    // The last one goes: an end that waited comes now.
    if ((next & holdersMask) == 0 && (next & signalMask) != 0) {
      sig = static_cast<int>((next & signalMask) >> signalShift);
      next &= ~signalMask;
    }
    if (gEnd.compare_exchange_weak(s, next)) {
      if (sig != 0) ::raise(sig);
      return;
    }
  }
}

bool EndAtOnce(int sig) noexcept {
  std::uint32_t s = gEnd.load();
  for (;;) {
    if ((s & endingBit) != 0) awaitEnd();
    if ((s & holdersMask) != 0) {
      if ((s & signalMask) != 0) return false;  // one waits already
      const auto waiting = static_cast<std::uint32_t>(sig & 0xFF) << signalShift;
      if (gEnd.compare_exchange_weak(s, s | waiting)) return false;
      continue;
    }
    if (gEnd.compare_exchange_weak(s, s | endingBit)) break;
  }
  const int saved = errno;
  if (const int dir = gUnfinishedDir.load(); dir != -1) ::unlinkat(dir, gUnfinishedName, 0);
  errno = saved;
  return true;
}

void RemovedAtEnd(int dirFd, const char* name) noexcept {
  const std::size_t n = std::strlen(name);
  if (n >= sizeof gUnfinishedName) return;  // no such file can be made
  gUnfinishedDir.store(-1);
  std::memcpy(gUnfinishedName, name, n + 1);
  gUnfinishedDir.store(dirFd);
}

void KeptAtEnd() noexcept { gUnfinishedDir.store(-1); }

void RequestEnd() noexcept { gEndRequested.store(true); }

void ClearEndRequest() noexcept { gEndRequested.store(false); }

bool EndRequested() noexcept { return tFinishing == 0 && gEndRequested.load(); }

FinishFirst::FinishFirst() noexcept { ++tFinishing; }

FinishFirst::~FinishFirst() { --tFinishing; }

}  // namespace base
