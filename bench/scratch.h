#pragma once
// What the benchmarks share: a scratch folder for the files they work on.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A scratch folder for the files benchmarked on, removed at the end.
class scratch {
 public:
  explicit scratch(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~scratch() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p.string();
  }

 private:
  std::string path_;
};
