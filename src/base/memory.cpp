#include "base/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/unique_fd.h"

namespace base {

namespace {

// The first bytes of a file under /proc, which is all these files hold
// that is asked for; empty when it cannot be read. One read into the
// caller's buffer: this is asked while a file is being read, and costs no
// allocation.
std::string_view readProc(const char* path, char* buf, std::size_t size) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return {};
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.Get(), buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {buf, got};
}

std::optional<std::uint64_t> number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::uint64_t> MemoryRoom::Least() const {
  if (Available && AddressSpace) return std::min(*Available, *AddressSpace);
  return Available ? Available : AddressSpace;
}

std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo) {
  constexpr std::string_view key = "MemAvailable:";
  for (std::size_t at = 0; at < meminfo.size();) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    const std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    // "MemAvailable:   7436284 kB": the kernel counts in kibibytes.
    const auto kb = number(line.substr(key.size()));
    if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
    return *kb * 1024;
  }
  return std::nullopt;
}

MemoryRoom MemoryLeft() {
  MemoryRoom room;
  char buf[4096];
  room.Available = MemAvailableOf(readProc("/proc/meminfo", buf, sizeof buf));
  struct rlimit lim;
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    // The first figure of statm is the pages mapped, as the limit counts
    // them.
    const auto pages = number(readProc("/proc/self/statm", buf, sizeof buf));
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t mapped = pages ? *pages * page : 0;
    room.AddressSpace = lim.rlim_cur > mapped ? lim.rlim_cur - mapped : 0;
  }
  return room;
}

}  // namespace base
