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

void ReleaseHugePart(char* p, std::size_t length) noexcept {
  // Mapped over with pages that cannot be touched, the part holds no
  // memory, and no other mapping can take its addresses before the whole is
  // freed. Nor can the kernel join its pages into huge ones again, which
  // would fill the part once more.
  if (::mmap(p, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) == MAP_FAILED) {
    ::madvise(p, length, MADV_DONTNEED);
  }
}

}  // namespace buffer
