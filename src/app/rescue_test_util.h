#pragma once
// What the rescue's tests share: a modified buffer, and the list the
// rescue writes, read back.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "base/unique_fd.h"
#include "buffer/buffer.h"

namespace app::rescuetest {

// What begins each line of the list, as the program has it.
inline const std::string lineStart = "zavro-python: ";

inline buffer::Buffer Modified(const std::string& path, const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetPath(path);
  b.SetText(text);
  return b;
}

// The list as the rescue writes it: each line begun and ended.
inline std::string Listed(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += lineStart + line + "\n";
  return out;
}

// A file in memory for the rescue to write its list on.
class List {
 public:
  List() : fd_(::memfd_create("rescue list", MFD_CLOEXEC)) {}
  int Fd() const { return fd_.Get(); }
  // Everything written on it so far.
  std::string Text() const {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return "<fstat failed>";
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = ::pread(fd_.Get(), out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

 private:
  base::UniqueFd fd_;
};

// Standard error, written to a List while one lives.
class StandardError {
 public:
  StandardError() : saved_(::dup(STDERR_FILENO)) { ::dup2(list_.Fd(), STDERR_FILENO); }
  ~StandardError() { ::dup2(saved_.Get(), STDERR_FILENO); }
  StandardError(const StandardError&) = delete;
  StandardError& operator=(const StandardError&) = delete;
  std::string Text() const { return list_.Text(); }

 private:
  List list_;
  base::UniqueFd saved_;
};

}  // namespace app::rescuetest
