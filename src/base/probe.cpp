/*
 * Default probe callbacks, which do nothing and let a write take all its bytes.
 */
#include "base/probe.h"

namespace base {

void Probe::Step(FileStep, const std::string&) {}

std::size_t Probe::Write(std::span<const iovec> pieces) {
  std::size_t n = 0;
  for (const iovec& v : pieces) n += v.iov_len;
  return n;
}

void Probe::HandOff() {}

}  // namespace base
