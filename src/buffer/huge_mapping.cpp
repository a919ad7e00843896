#include "buffer/huge_mapping.h"

#include <sys/mman.h>

#include <cstdint>

namespace buffer {

namespace {

std::size_t roundUp(std::size_t n) { return (n + hugePage - 1) / hugePage * hugePage; }

}  // namespace

char* MapHuge(std::size_t& size) {
  size = roundUp(size);
  // A huge page more than asked for, so that an aligned stretch lies in it;
  // the ends around that stretch go back.
  void* m = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
  if (aligned > start) ::munmap(m, aligned - start);
  if (const std::uintptr_t end = start + size + hugePage; end > aligned + size) {
    ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  }
  auto* p = reinterpret_cast<char*>(aligned);
  ::madvise(p, size, MADV_HUGEPAGE);
  return p;
}

char* RemapHuge(char* p, std::size_t length, std::size_t& size) {
  size = roundUp(size);
  if (size == length) return p;
  void* m = ::mremap(p, length, size, MREMAP_MAYMOVE);
  return m == MAP_FAILED ? nullptr : static_cast<char*>(m);
}

void UnmapHuge(char* p, std::size_t length) noexcept { ::munmap(p, length); }

}  // namespace buffer
