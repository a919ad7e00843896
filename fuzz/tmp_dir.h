#pragma once
// A scratch directory of the fuzz process, made once under $TMPDIR (or /tmp)
// and reused by every input: the targets that read files write them there.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "check.h"

inline const std::string& FuzzTmpDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zavro-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return dir;
}

// Writes bytes to the file at path (its folder exists).
inline void WriteTo(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good());
}

// Writes bytes to the file name in the scratch directory; gives its path.
inline std::string WriteScratch(const std::string& name, std::string_view bytes) {
  const std::string path = FuzzTmpDir() + "/" + name;
  WriteTo(path, bytes);
  return path;
}
