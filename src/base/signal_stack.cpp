#include "base/signal_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace base {

SignalStack::SignalStack() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const long least = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = std::max(Size, least > 0 ? static_cast<std::size_t>(least) : std::size_t{0});
  const std::size_t total = (size + page - 1) / page * page + page;
  void* m =
      ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) return;
  // A handler that overflows this stack too faults on the guard page rather
  // than writing over whatever lies below.
  if (::mprotect(m, page, PROT_NONE) != 0) {
    ::munmap(m, total);
    return;
  }
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(m) + page;
  ss.ss_size = total - page;
  ss.ss_flags = 0;
  if (::sigaltstack(&ss, &old_) != 0) {
    ::munmap(m, total);
    return;
  }
  map_ = m;
  mapSize_ = total;
  guard_ = page;
}

SignalStack::~SignalStack() {
  if (map_ == nullptr) return;
  stack_t now{};
  // Whoever put another stack in place since may put this one back later:
  // then it stays mapped.
  if (::sigaltstack(nullptr, &now) != 0 || now.ss_sp != static_cast<char*>(map_) + guard_) return;
  if (old_.ss_flags & SS_DISABLE) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  } else {
    ::sigaltstack(&old_, nullptr);
  }
  ::munmap(map_, mapSize_);
}

}  // namespace base
