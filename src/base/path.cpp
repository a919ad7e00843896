/*
 * Cleans, joins and splits slash-separated paths by their text alone, and finds a process's usual
 * directories from its environment. CleanPath gives the normal form that much of the rest builds
 * on: JoinPath and DirName end in it, AbsPath puts the working directory in front through
 * JoinPath, and RelPath compares two AbsPath results. Cleaning looks at no file, so a symbolic
 * link before a ".." is not followed. The directory lookups read the environment anew at each
 * call.
 */
#include "base/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace base {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  // The elements kept so far are views into path, used as a stack that a later ".." can pop.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    std::string_view part = path.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a kept name but never another "..". With nothing to cancel it is dropped at
      // the root and kept in a relative path: "/a/../../b" gives "/b", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool any = false;
  for (std::string_view p : parts) {
    // Without this skip, {"", "a"} would join to "/a" and turn a relative path into an absolute
    // one.
    if (p.empty()) continue;
    if (any) joined += '/';
    joined += p;
    any = true;
  }
  if (!any) return "";
  return CleanPath(joined);
}

std::string DirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the part that is cleaned, so that "/a" gives "/" and not "."; "a/b/" gives
  // "a/b".
  return CleanPath(path.substr(0, slash + 1));
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // A path of slashes alone is down to one here; removing the prefix below would leave it empty.
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string Extension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    // A dot in a directory's name does not count: "a.d/b" has no extension, while ".profile" is
    // all extension.
    if (c == '/') break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

bool IsAbsPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

Expected<std::string> WorkingDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return Fail(ErrnoError("getwd", "", errno));
  return std::string(buf);
}

Expected<std::string> AbsPath(std::string_view path) {
  if (IsAbsPath(path)) return CleanPath(path);
  auto wd = WorkingDir();
  if (!wd) return Fail(wd.error());
  return JoinPath({*wd, path});
}

Expected<std::string> RelPath(std::string_view basePath, std::string_view target) {
  auto b = AbsPath(basePath);
  if (!b) return Fail(b.error());
  auto t = AbsPath(target);
  if (!t) return Fail(t.error());
  auto split = [](const std::string& p) {
    std::vector<std::string> out;
    // Both paths are absolute and clean, so the first part starts after the leading slash, and "/"
    // has no parts.
    std::size_t i = 1;
    while (i < p.size()) {
      std::size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      out.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    return out;
  };
  const auto bp = split(*b), tp = split(*t);
  std::size_t common = 0;
  while (common < bp.size() && common < tp.size() && bp[common] == tp[common]) ++common;
  // From "/a/b/c" to "/a/d" one part is common: two ".." climb out of c and b, then "d" follows,
  // giving "../../d".
  std::string out;
  for (std::size_t k = common; k < bp.size(); ++k) out += out.empty() ? ".." : "/..";
  for (std::size_t k = common; k < tp.size(); ++k) {
    if (!out.empty()) out += '/';
    out += tp[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::optional<std::string> LookupEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string Getenv(const char* name) { return LookupEnv(name).value_or(""); }

std::string HomeDir() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[4096];
  // A user without an entry gives 0 with a null result, so both are checked. pw_dir points into
  // buf, which is why it is returned as a string copy.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "";
}

std::string UserConfigDir() {
  std::string xdg = Getenv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return IsAbsPath(xdg) ? xdg : "";
  std::string home = Getenv("HOME");
  if (home.empty()) return "";
  return home + "/.config";
}

std::vector<std::string> UserStateDirs() {
  std::vector<std::string> dirs;
  const std::string xdg = Getenv("XDG_STATE_HOME");
  if (IsAbsPath(xdg)) dirs.push_back(CleanPath(xdg));
  const std::string home = HomeDir();
  if (IsAbsPath(home)) {
    std::string dir = JoinPath({home, ".local", "state"});
    // Both paths are cleaned, so a plain comparison also finds the same folder spelled with extra
    // slashes.
    if (dirs.empty() || dirs.front() != dir) dirs.push_back(std::move(dir));
  }
  return dirs;
}

std::string TempDir() {
  const std::string t = Getenv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

}  // namespace base
