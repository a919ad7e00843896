#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "base/end_request.h"
#include "base/path.h"
#include "base/unique_fd.h"

namespace base {

namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo fi;
  fi.Exists = true;
  fi.IsDir = S_ISDIR(st.st_mode);
  fi.IsRegular = S_ISREG(st.st_mode);
  fi.IsSymlink = S_ISLNK(st.st_mode);
  fi.Mode = st.st_mode & 07777;
  fi.Size = st.st_size;
  fi.ModTimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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

Status WriteAll(int fd, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("write", what, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Expected<std::string> ReadFile(const std::string& path) {
  // O_NONBLOCK so that opening a FIFO cannot hang; it is checked away below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return Fail(ErrnoError("open", path, errno));
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Annotate(ErrNotRegular, "{}", path));
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(data.size() + 65536);
    const ssize_t n = ::read(fd.Get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("read", path, errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

namespace {

// That the file open as fd is as long as its content, counted apart from
// the writes that made it; else "write PATH: wrote N of M bytes", PATH
// naming the file being saved.
Status checkLength(int fd, const std::string& path, std::uint64_t length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(ErrnoError("stat", path, errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != length) return Fail(Error(fmt::format("write {}: wrote {} of {} bytes", path, size, length)));
  return Ok();
}

// Writes data over the file at path itself: truncated, written, synced. Not
// atomic (a failure midway leaves a part written); used only where a
// rename would lose something the file has, and only where no whole copy
// of the new content can be put beside it first.
Status writeInPlace(const std::string& path, const ContentWriter& write) {
  // Once truncated, the file holds only what has been written: a request
  // to end waits until the whole text is in.
  const FinishFirst finishing;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return Fail(ErrnoError("open", path, errno));
  auto length = write(fd.Get(), path);
  if (!length) return Fail(length.error());
  // Here the check can only come after the file was written: the save
  // then at least does not pass for done.
  if (auto s = checkLength(fd.Get(), path, *length); !s) return s;
  if (::fsync(fd.Get()) != 0) return Fail(ErrnoError("sync", path, errno));
  return fd.Close(path);
}

// Opens the file at path to be written over with the content of copy, a
// synced copy of it beside the file, and leaves the file untouched unless
// its file system has room for that content. The copy has taken its room
// already, so what the write needs is as many blocks again, less those
// the file holds now, which its truncation gives back. A file system that
// gives no figures is written over all the same.
Expected<UniqueFd> openWithRoomFor(int copy, const std::string& copyName, const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return Fail(ErrnoError("open", path, errno));
  struct stat content, file;
  if (::fstat(copy, &content) != 0) return Fail(ErrnoError("stat", copyName, errno));
  if (::fstat(fd.Get(), &file) != 0) return Fail(ErrnoError("stat", path, errno));
  struct statvfs vfs;
  if (::fstatvfs(fd.Get(), &vfs) != 0 || vfs.f_blocks == 0) return fd;
  // st_blocks counts 512-byte units whatever the file system's block size.
  // The free blocks are those any user may take: a privileged one, who may
  // take the reserve too, is refused a little early rather than late.
  const auto needs = static_cast<std::uint64_t>(content.st_blocks) * 512;
  const auto room = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize +
                    static_cast<std::uint64_t>(file.st_blocks) * 512;
  if (needs > room) return Fail(ErrnoError("write", path, ENOSPC));
  return fd;
}

// Copies the whole of from, a synced copy of the new content, over the file
// open as fd: truncated, written, synced. A failure leaves the file with
// part of the new content at most.
Status copyInPlace(int from, const std::string& fromName, UniqueFd fd, const std::string& path, std::uint64_t length) {
  if (::ftruncate(fd.Get(), 0) != 0) return Fail(ErrnoError("truncate", path, errno));
  // The copy goes on from the file's own offset; from is read at `at`.
  off_t at = 0;
  bool ranges = true;  // copy_file_range, until it says it cannot here
  std::string piece;
  for (;;) {
    ssize_t n = 0;
    if (ranges) {
      n = ::copy_file_range(from, &at, fd.Get(), nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        ranges = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ErrnoError("write", path, errno));
    } else {
      piece.resize(1 << 20);
      n = ::pread(from, piece.data(), piece.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ErrnoError("read", fromName, errno));
      if (auto s = WriteAll(fd.Get(), std::string_view(piece.data(), static_cast<std::size_t>(n)), path); !s) return s;
      at += n;
    }
    if (n == 0) break;
  }
  if (auto s = checkLength(fd.Get(), path, length); !s) return s;
  if (::fsync(fd.Get()) != 0) return Fail(ErrnoError("sync", path, errno));
  return fd.Close(path);
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  return WriteFileAtomicWith(path, mode, [data](int fd, const std::string& what) -> Expected<std::uint64_t> {
    if (auto s = WriteAll(fd, data, what); !s) return Fail(s.error());
    return data.size();
  });
}

Status WriteFileAtomicWith(const std::string& path, mode_t mode, const ContentWriter& write) {
  struct stat old;
  const bool exists = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A rename would split a hard link: the other names would keep the old
  // text. Such a file is written over instead; the new content is first
  // put whole and synced beside it, so that a save cut off while the file
  // is written over still leaves the whole text on the disk, and a full
  // disk is found before the file is touched.
  bool inPlace = false;
  if (exists) {
    // A file the user may not write is not replaced through its folder.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(ErrnoError("open", path, errno));
    inPlace = old.st_nlink > 1;
  }
  const std::string dir = DirName(path);
  // The temporary name carries at most the first 64 bytes of the target's
  // name, so that a target whose name is near the file system's limit can
  // still be written.
  std::string name = BaseName(path);
  if (name.size() > 64) name.resize(64);
  std::string tmpl = JoinPath({dir, "." + name + ".tmp-XXXXXX"});
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    // A folder the user may not write still lets a file in it be written
    // over, without the copy beside it.
    if (inPlace) return writeInPlace(path, write);
    return Fail(ErrnoError("create temporary file in", dir, errno));
  }
  auto fail = [&](Error e) -> Status {
    fd.Reset();
    ::unlink(tmpl.c_str());
    return Fail(std::move(e));
  };
  // The new file keeps the old one's owner and group. A user who may not
  // give a file away writes it over instead, so that it stays theirs.
  if (!inPlace && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
    inPlace = true;
  }
  // Errors name the file being saved: the temporary file is an inner
  // detail, removed when they are reported.
  auto length = write(fd.Get(), path);
  if (!length) return fail(length.error());
  if (auto s = checkLength(fd.Get(), path, *length); !s) return fail(s.error());
  if (inPlace) {
    // The copy beside the file stays private to its owner, as made.
    if (::fsync(fd.Get()) != 0) return fail(ErrnoError("sync", path, errno));
    auto target = openWithRoomFor(fd.Get(), tmpl, path);
    if (!target) return fail(target.error());
    if (auto s = copyInPlace(fd.Get(), tmpl, std::move(*target), path, *length); !s) {
      // The file now holds part of the new text at most; the copy is the
      // only whole text left, so it stays, its name on the disk too.
      SyncDir(dir);
      return Fail(Error(fmt::format("{}; the new text is in {}", s.error().Message(), tmpl), s.error()));
    }
    // The copy goes only now that the file holds the new text on the disk.
    fd.Reset();
    ::unlink(tmpl.c_str());
    return Ok();
  }
  // After the chown, which clears set-user and set-group bits.
  if (::fchmod(fd.Get(), mode) != 0) return fail(ErrnoError("chmod", path, errno));
  if (::fsync(fd.Get()) != 0) return fail(ErrnoError("sync", path, errno));
  if (auto s = fd.Close(path); !s) return fail(s.error());
  // Asked to end, the program replaces nothing: its rescue keeps the text.
  if (EndRequested()) return fail(Wrap(ErrEndRequested, "rename {}", path));
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(ErrnoError("rename", path, errno));
  // The rename is durable only once the directory itself is on disk.
  SyncDir(dir);
  return Ok();
}

Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
  if (!fd.Valid()) return Fail(ErrnoError("create", path, errno));
  auto fail = [&](Error e) -> Status {
    fd.Reset();
    ::unlink(path.c_str());
    return Fail(std::move(e));
  };
  if (auto s = WriteAll(fd.Get(), data, path); !s) return fail(s.error());
  if (::fsync(fd.Get()) != 0) return fail(ErrnoError("sync", path, errno));
  if (auto s = fd.Close(path); !s) return fail(s.error());
  return Ok();
}

void SyncDir(const std::string& dir) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

void StartWriteback(int fd, std::uint64_t from, std::uint64_t n) {
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
}

Expected<std::vector<std::string>> ReadDirNames(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Fail(ErrnoError("open", path, errno));
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return Fail(ErrnoError("readdir", path, err));
  std::sort(names.begin(), names.end());
  return names;
}

Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(ErrnoError("mkdir", path, ENOTDIR));
  }
  const std::string parent = DirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto s = MkdirAll(parent, mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return Fail(ErrnoError("mkdir", path, errno));
  return Ok();
}

}  // namespace base
