#pragma once
// How much memory the process may still take before the system or its own
// limit refuses it: asked before a large allocation that cannot be undone
// cheaply once begun (reading a file whole).

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

struct MemoryRoom {
  // What the system can give without swapping or ending a process
  // (MemAvailable of /proc/meminfo); nullopt when it does not say.
  std::optional<std::uint64_t> Available;
  // What the process's address-space limit (RLIMIT_AS) leaves beside what
  // it maps now; nullopt when there is no such limit.
  std::optional<std::uint64_t> AddressSpace;

  // The lesser of the two; nullopt when neither is known.
  std::optional<std::uint64_t> Least() const;
};

// The room as it is now.
MemoryRoom MemoryLeft();

// The MemAvailable figure of a /proc/meminfo text, in bytes.
std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo);

}  // namespace base
