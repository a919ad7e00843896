#include "base/file_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

namespace {

// The access list of a file, as the system keeps it among its attributes.
constexpr char accessList[] = "system.posix_acl_access";

bool noAttributesHere(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// The names of the extended attributes on the file open as fd; none where
// its file system has none; nullopt when they cannot be read.
std::optional<std::vector<std::string>> attributeNames(int fd) {
  std::string list;
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t want = ::flistxattr(fd, nullptr, 0);
    if (want < 0) {
      if (noAttributesHere(errno)) return std::vector<std::string>{};
      return std::nullopt;
    }
    list.resize(static_cast<std::size_t>(want));
    const ssize_t got = want == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew since it was measured
    if (got < 0) return std::nullopt;
    list.resize(static_cast<std::size_t>(got));
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = std::min(list.find('\0', at), list.size());
      if (end > at) names.emplace_back(list, at, end - at);
      at = end + 1;
    }
    return names;
  }
  return std::nullopt;
}

// The value of attribute name on the file open as fd; nullopt when it
// cannot be read, with errno saying why (ENODATA: it went meanwhile).
std::optional<std::string> attributeValue(int fd, const std::string& name) {
  std::string value;
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t want = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (want < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(want));
    const ssize_t got = want == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
  errno = ERANGE;
  return std::nullopt;
}

}  // namespace

bool GiveAccess(int from, const struct stat& old, int to) {
  struct stat now;
  if (::fstat(to, &now) != 0) return false;
  // First the owner and group: a change of owner takes attributes such as
  // file capabilities off a file, so those are given after it. A folder with
  // the set-group-ID bit gives the new file the folder's group, which would
  // let that group read a file it could not.
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    const uid_t uid = now.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
    const gid_t gid = now.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
    if (::fchown(to, uid, gid) != 0) return false;
  }
  const auto names = attributeNames(from);
  if (!names) return false;
  for (const std::string& name : *names) {
    const auto value = attributeValue(from, name);
    if (!value) {
      if (errno == ENODATA) continue;  // taken off the old file meanwhile
      return false;
    }
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  // A folder with a default access list gives it to every file made in it;
  // the old file had none of its own, and the new one must not either.
  if (std::find(names->begin(), names->end(), accessList) == names->end() && ::fremovexattr(to, accessList) != 0 &&
      errno != ENODATA && !noAttributesHere(errno)) {
    return false;
  }
  return true;
}

}  // namespace base
