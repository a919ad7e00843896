#pragma once
// Test fixtures several components' tests share: a temporary directory that
// removes itself, an environment variable set for one scope, and a bounded
// wait for a condition.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace testutil {

// A fresh directory under the test's temporary folder, removed with
// everything in it (read-only folders included) when the object goes.
class TempDir {
 public:
  // In parent, or where the tests keep their temporary files when it is
  // empty.
  explicit TempDir(std::string_view prefix = "zavro", std::string_view parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path joined with a relative path.
  std::string Join(std::string_view rel) const;
  // Writes a file below the directory (parents created) and returns its path.
  std::string Write(std::string_view rel, std::string_view content) const;
  // Writes an empty file at each relative path (parents created): a project
  // laid out for a test in one line.
  void Touch(std::initializer_list<std::string_view> rels) const;

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of
// the scope, then puts back what was there.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Polls cond until it holds, and says whether it did. The bound only stops a
// test whose condition never comes; it is generous for a busy machine and
// measures nothing.
inline constexpr std::chrono::seconds patience{60};
bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = patience);

// True when the tests run as root, where permission bits do not stop writes.
bool RunningAsRoot();

// The user an unprivileged run becomes when the tests run as root.
inline constexpr unsigned unprivilegedUID = 65534;  // nobody
inline constexpr unsigned unprivilegedGID = 65534;  // nogroup

// Runs fn in a child process and returns the text fn returned; a child
// that crashed gives "child failed:" and why. For what a test must not do
// to its own process (limits, signal dispositions).
std::string InChild(const std::function<std::string()>& fn);

// Runs fn in a child process as an unprivileged user (nobody when the tests
// run as root, else the current user) and returns the text fn returned; a
// child that crashed or could not drop its privileges gives "child failed:"
// and why. The files fn uses must be reachable by that user.
std::string AsUnprivileged(const std::function<std::string()>& fn);

}  // namespace testutil
