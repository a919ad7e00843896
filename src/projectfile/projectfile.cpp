#include "projectfile/projectfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.h"
#include "base/path.h"

namespace projectfile {

namespace {

// Writes, flushes and closes fd, which names tmp. The descriptor is closed on
// every path, also after a failed write.
base::Status writeAndClose(int fd, const std::string& tmp, std::string_view bytes) {
  base::Status st = base::WriteAll(fd, bytes, tmp);
  if (st && ::fchmod(fd, fileMode) != 0) st = base::Fail(base::ErrnoError("chmod", tmp, errno));
  // Flushed before the rename, so that a crash cannot leave an empty file in
  // the target's place.
  if (st && ::fsync(fd) != 0) st = base::Fail(base::ErrnoError("sync", tmp, errno));
  if (::close(fd) != 0 && st) st = base::Fail(base::ErrnoError("close", tmp, errno));
  return st;
}

base::Status write(const std::string& path, std::string_view bytes) {
  const std::string dir = base::DirName(path);
  if (auto st = base::MkdirAll(dir, dirMode); !st) return st;

  std::string tmp = base::JoinPath({dir, ".projectfile-XXXXXX.toml"});
  constexpr int suffixLen = 5;  // ".toml"
  const int fd = ::mkostemps(tmp.data(), suffixLen, O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError("create temporary file in", dir, errno));

  if (auto st = writeAndClose(fd, tmp, bytes); !st) {
    ::unlink(tmp.c_str());
    return st;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return base::Fail(base::ErrnoError("rename", path, e));
  }
  // The rename itself is durable once the folder is on disk.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return base::Ok();
}

}  // namespace

base::Status Write(const std::string& path, std::string_view bytes) {
  if (auto st = write(path, bytes); !st) return base::Fail(base::Wrap(st.error(), "writing {}", path));
  return base::Ok();
}

}  // namespace projectfile
