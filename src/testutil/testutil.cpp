#include "testutil/testutil.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/path.h"

namespace testutil {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::string t = base::JoinPath({testing::TempDir(), std::string(prefix) + "-XXXXXX"});
  if (::mkdtemp(t.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << t;
  path_ = t;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // A test may have left folders without write or search permission.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(std::string_view rel) const { return base::JoinPath({path_, rel}); }

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  const std::string path = Join(rel);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "writing " << path;
  return path;
}

EnvGuard::EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace testutil
