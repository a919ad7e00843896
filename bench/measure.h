#pragma once
// What the benchmarks that measure memory share: the resident size of the
// process, and work run in a fresh process whose figures come back by pipe.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <type_traits>

// The resident set of this process in bytes, from /proc.
inline long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// Runs work, which returns std::optional<Figures>, in a forked child and
// returns its figures; nothing if the child failed or gave none.
template <class Figures, class Work>
std::optional<Figures> inChild(Work work) {
  static_assert(std::is_trivially_copyable_v<Figures>);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(fds[0]);
    const std::optional<Figures> f = work();
    const bool ok = f && write(fds[1], &*f, sizeof *f) == static_cast<ssize_t>(sizeof *f);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  Figures f{};
  const bool ok = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return f;
}
