/*
 * Turns one stat, lstat or fstat result into a FileInfo or a FileStamp through shared converters;
 * the FileInfo readers report a failed call as an error, the stamp readers as the empty stamp.
 */
#include "base/file_stamp.h"

#include <cerrno>

namespace base {

namespace {

std::int64_t nanosSinceEpoch(const struct timespec& t) {
  // The seconds are widened to 64 bits before multiplying, so 2 s and 5 ns give 2000000005 even
  // where time_t is narrower.
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileInfo infoOf(const struct stat& st) {
  FileInfo fi;
  fi.Exists = true;
  fi.IsDir = S_ISDIR(st.st_mode);
  fi.IsRegular = S_ISREG(st.st_mode);
  fi.IsSymlink = S_ISLNK(st.st_mode);
  // The mask keeps the set-ID and sticky bits with the permissions and drops the file type:
  // 0100644 becomes 0644.
  fi.Mode = st.st_mode & 07777;
  fi.Size = st.st_size;
  fi.ModTimeNs = nanosSinceEpoch(st.st_mtim);
  return fi;
}

}  // namespace

Expected<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  return infoOf(st);
}

Expected<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(ErrnoError("lstat", path, errno));
  return infoOf(st);
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.Exists = true;
  s.Device = static_cast<std::uint64_t>(st.st_dev);
  s.Inode = static_cast<std::uint64_t>(st.st_ino);
  s.Size = st.st_size;
  s.ModTimeNs = nanosSinceEpoch(st.st_mtim);
  s.ChangeTimeNs = nanosSinceEpoch(st.st_ctim);
  return s;
}

FileStamp StampOf(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}

FileStamp StampOfFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return StampOf(st);
}

}  // namespace base
