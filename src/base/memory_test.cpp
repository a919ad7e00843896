// The memory left, and sizes as a person reads them.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "base/text.h"

namespace {

TEST(Memory, MemAvailableIsReadInBytes) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"MemTotal:       24558144 kB\nMemFree:        19034096 kB\nMemAvailable:   21044096 kB\nBuffers: 1 kB\n",
       std::uint64_t{21044096} * 1024},
      {"MemAvailable: 0 kB", 0},
      {"MemTotal:       24558144 kB\n", std::nullopt},      // an old kernel: no such line
      {"MemAvailable:   many kB\n", std::nullopt},          // not a number
      {"XMemAvailable:  5 kB\nMemAvailable: 7 kB\n", 7 * 1024},  // only the line of that name
      {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},  // past what bytes can count
  };
  for (const Case& c : cases) EXPECT_EQ(base::MemAvailableOf(c.text), c.want) << base::Quote(c.text);
}

// The limit on the address space counts against what the process maps
// now: set in a child, it leaves about what it allows beyond that.
TEST(Memory, AnAddressSpaceLimitLeavesWhatItAllowsBeyondWhatIsMapped) {
  const auto child = [] {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "re")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const std::uint64_t mapped = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    struct rlimit lim;
    ::getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = mapped + (std::uint64_t{512} << 20);
    if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
    const base::MemoryRoom room = base::MemoryLeft();
    const bool ok = room.AddressSpace && *room.AddressSpace <= (std::uint64_t{512} << 20) &&
                    *room.AddressSpace > (std::uint64_t{400} << 20) && room.Least() <= room.AddressSpace;
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(Text, SizeText) {
  struct Case {
    std::uint64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1024 * 1024 - 1, "1.0 MB"},  // not "1024.0 KB"
      {100'000'000, "95.4 MB"},
      {std::uint64_t{10} << 30, "10.0 GB"},
      {std::uint64_t{7'600'000'000}, "7.1 GB"},
      {~std::uint64_t{0}, "16.0 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::SizeText(c.bytes), c.want) << c.bytes;
}

}  // namespace
