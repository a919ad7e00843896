#include "base/final_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "base/path.h"

namespace base {

namespace {

// Pushes the parts of a path onto the stack of parts still to walk, so that
// its first part is taken next.
void pushParts(std::vector<std::string>& todo, std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > begin) todo.emplace_back(path.substr(begin, end - begin));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

Expected<std::string> readLink(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n < 0) return Fail(ErrnoError("readlink", path, errno));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

Expected<std::string> FinalPath(std::string_view path) {
  std::vector<std::string> todo;
  pushParts(todo, path);
  if (!IsAbsPath(path)) {
    auto wd = WorkingDir();
    if (!wd) return Fail(wd.error());
    pushParts(todo, *wd);
  }
  // done is the folder reached so far ("" for the root); once a part is
  // missing, nothing below it exists either and the rest is only joined.
  std::string done;
  bool missing = false;
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      // Back in a folder that was reached, or still below a missing one,
      // where the walk finds out again.
      const std::size_t slash = done.rfind('/');
      done.resize(slash == std::string::npos ? 0 : slash);
      missing = false;
      continue;
    }
    std::string next = done + "/" + part;
    if (!missing) {
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        if (++links > maxLinkSteps) return Fail(ErrnoError("readlink", path, ELOOP));
        auto target = readLink(next);
        if (!target) return Fail(target.error());
        if (IsAbsPath(*target)) done.clear();
        pushParts(todo, *target);
        continue;
      }
    }
    done = std::move(next);
  }
  return done.empty() ? std::string("/") : done;
}

std::string ResolvePath(std::string_view path) {
  if (auto final = FinalPath(path)) return *final;
  if (auto abs = AbsPath(path)) return *abs;
  return std::string(path);
}

bool IsWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace base
