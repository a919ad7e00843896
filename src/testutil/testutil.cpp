/*
 * Helpers that let tests wait for a condition, work in a temporary folder, override an environment
 * variable and run a function in a forked child. The folder and the variable are restored or
 * removed by destructors, so their scope decides how long they last. AsUnprivileged runs through
 * InChild, which keeps the loss of root inside the child and brings the function's text back over
 * a pipe.
 */
#include "testutil/testutil.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/path.h"
#include "base/unique_fd.h"

namespace testutil {

namespace fs = std::filesystem;

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    // One last check after the deadline counts a condition that came true during the sleep.
    if (std::chrono::steady_clock::now() > until) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TempDir::TempDir(std::string_view prefix, std::string_view parent) {
  std::string t =
      base::JoinPath({parent.empty() ? std::string_view(testing::TempDir()) : parent, std::string(prefix) + "-XXXXXX"});
  // mkdtemp replaces the X's inside the string itself, so path_ is taken from it afterwards.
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
    // Permissions are added before the iterator moves on, since that step is what opens the folder
    // to descend into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(std::string_view rel) const { return base::JoinPath({path_, rel}); }

std::string TempDir::Write(std::string_view rel, std::string_view content) const {
  const std::string path = Join(rel);
  std::error_code ec;
  // An error here is not looked at; the stream then fails to open and the check below reports it.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "writing " << path;
  return path;
}

void TempDir::Touch(std::initializer_list<std::string_view> rels) const {
  for (std::string_view rel : rels) Write(rel, "");
}

EnvGuard::EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied, because setenv may invalidate the pointer. A variable that was unset leaves old_
  // empty, which the destructor tells apart from one set to "".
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

std::string InChild(const std::function<std::string()>& fn) {
  auto pipe = base::NewPipe();
  if (!pipe) return "child failed: pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "child failed: fork";
  if (pid == 0) {
    pipe->Read.Reset();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (!base::WriteAll(pipe->Write.Get(), fn(), "the result pipe")) ::_exit(4);
    ::_exit(0);
  }
  // While the parent holds a write end, its read loop would never meet the end of the data.
  pipe->Write.Reset();
  std::string out;
  char buf[4096];
  // Read to the end before waitpid: a child with more text than the pipe holds would block writing
  // while the parent waited for it.
  for (;;) {
    const ssize_t n = ::read(pipe->Read.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  pipe->Read.Reset();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, so on Linux an exit code of 3 reads as 768.
    return "child failed: status " + std::to_string(status);
  }
  return out;
}

std::string AsUnprivileged(const std::function<std::string()>& fn) {
  return InChild([&] {
    if (::geteuid() == 0) {
      const gid_t g = unprivilegedGID;
      // The user changes last, as setting the groups needs the root rights that setuid gives up.
      if (::setgroups(1, &g) != 0 || ::setgid(g) != 0 || ::setuid(unprivilegedUID) != 0) ::_exit(3);
    }
    return fn();
  });
}

}  // namespace testutil
