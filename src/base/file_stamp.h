#pragma once
// What a status read tells of a file: its status (what kind of file, its
// permission bits and size) for those who act on it, and its stamp, enough
// to notice that it changed. Both come from one status read, and its times
// are converted in one place.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/error.h"

namespace base {

struct FileInfo {
  bool Exists = false;
  bool IsDir = false;
  bool IsRegular = false;
  bool IsSymlink = false;  // only from Lstat
  mode_t Mode = 0;         // permission bits
  std::int64_t Size = 0;
  std::int64_t ModTimeNs = 0;  // modification time, nanoseconds since the epoch
};

// Status of path, following links. A missing file is an error with ENOENT.
Expected<FileInfo> Stat(const std::string& path);
// Status of path itself (a link is not followed).
Expected<FileInfo> Lstat(const std::string& path);

// What a status read tells of one version of a file, enough to notice that
// the file changed: which file it is (device and inode), its size, and its
// modification and change times. A write changes the times, a truncation
// the size, and a file renamed over the path another inode, so two equal
// stamps are one version as far as the system can tell. The empty stamp
// (Exists false, all else 0) stands for a file that is not there or cannot
// be examined.
struct FileStamp {
  bool Exists = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModTimeNs = 0;
  std::int64_t ChangeTimeNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp StampOf(const struct stat& st);
// The stamp of the file path names (links followed), or the empty stamp.
FileStamp StampOf(const std::string& path);
// The stamp of the file open as fd, or the empty stamp.
FileStamp StampOfFd(int fd);
// Whether two stamps are of one file (its versions may differ).
inline bool SameFile(const FileStamp& a, const FileStamp& b) { return a.Device == b.Device && a.Inode == b.Inode; }

}  // namespace base
