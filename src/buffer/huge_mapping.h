#pragma once
// Memory of its own mapping on huge-page boundaries, asking the kernel for
// huge pages: filling it costs a few page faults instead of one per 4 KiB,
// and freeing it gives the memory back at once, never leaving holes in the
// allocator's heaps. For storage of megabytes that is written at once.

#include <cstddef>

namespace buffer {

inline constexpr std::size_t hugePage = std::size_t{2} << 20;

// A mapping of at least size bytes; size becomes its length, rounded up to
// huge pages. nullptr when there is no memory.
char* MapHuge(std::size_t& size);
// The mapping at p of `length` bytes made at least size bytes long (size
// rounded up as by MapHuge), moved when it must be; nullptr, and the
// mapping as it was, when there is no memory.
char* RemapHuge(char* p, std::size_t length, std::size_t& size);
// Frees the mapping at p of `length` bytes.
void UnmapHuge(char* p, std::size_t length) noexcept;
// Gives back the memory of the whole pages [p, p + length) of such a
// mapping, which keeps their addresses until it is freed: they are never
// to be touched again.
void ReleaseHugePart(char* p, std::size_t length) noexcept;

}  // namespace buffer
