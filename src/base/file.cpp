#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "base/end_request.h"
#include "base/file_access.h"
#include "base/path.h"
#include "base/unique_fd.h"

namespace base {

Status WriteAll(int fd, std::string_view data, std::string_view what, Probe* probe) {
  iovec piece{const_cast<char*>(data.data()), data.size()};
  return WriteAll(fd, std::span<iovec>(&piece, data.empty() ? 0 : 1), what, probe);
}

Status WriteAll(int fd, std::span<iovec> pieces, std::string_view what, Probe* probe) {
  // Empty pieces would make a write that takes nothing look like the end.
  const auto skipEmpty = [&] {
    while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
  };
  skipEmpty();
  std::vector<iovec> part;  // what a probe lets a write take, when less
  while (!pieces.empty()) {
    std::span<iovec> now = pieces.first(std::min<std::size_t>(pieces.size(), IOV_MAX));
    ssize_t n;
    if (probe == nullptr) {
      n = ::writev(fd, now.data(), static_cast<int>(now.size()));
    } else {
      std::size_t may = probe->Write(now);
      if (may == 0) {
        n = -1;
        errno = EINTR;
      } else {
        part.clear();
        for (std::size_t i = 0; i < now.size() && may > 0; ++i) {
          part.push_back(iovec{now[i].iov_base, std::min(may, now[i].iov_len)});
          may -= part.back().iov_len;
        }
        n = ::writev(fd, part.data(), static_cast<int>(part.size()));
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("write", what, errno));
    }
    if (n == 0) return Fail(ErrnoError("write", what, EIO));
    // A short write ends inside some piece: go on from there.
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      iovec& v = pieces.front();
      if (left >= v.iov_len) {
        left -= v.iov_len;
        pieces = pieces.subspan(1);
      } else {
        v.iov_base = static_cast<char*>(v.iov_base) + left;
        v.iov_len -= left;
        left = 0;
      }
    }
    skipEmpty();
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
  if (size != length) return Fail(ShortWrite(path, size, length));
  return Ok();
}

Error changedWhileWritten(const std::string& path) {
  return Error(fmt::format("write {}: {} was changed by another program while it was written", path, path));
}

// Reserves the room the file open as fd needs to hold length bytes,
// without changing its size or its bytes, so that writing over it cannot
// run out of room halfway. Where the file system cannot reserve room, its
// free space must hold what the file grows by; one that gives no figures
// is trusted.
Status reserveRoom(int fd, const std::string& path, std::uint64_t length) {
  if (length == 0) return Ok();
  int r;
  do {
    r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Ok();
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return Fail(ErrnoError("write", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(ErrnoError("stat", path, errno));
  struct statvfs vfs;
  if (::fstatvfs(fd, &vfs) != 0 || vfs.f_blocks == 0) return Ok();
  // st_blocks counts 512-byte units whatever the file system's block size.
  // The free blocks are those any user may take: a privileged one, who may
  // take the reserve too, is refused a little early rather than late.
  const auto held = static_cast<std::uint64_t>(st.st_blocks) * 512;
  const auto room = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (length > held && length - held > room) return Fail(ErrnoError("write", path, ENOSPC));
  return Ok();
}

// Reads the file open as fd from offset at to its end, a piece of at most
// `most` bytes at a time, and hands each piece to take, whose false ends
// the read there. Whether it came to the end; "read WHAT: ..." when a read
// fails.
Expected<bool> readOn(int fd, off_t at, std::size_t most, std::string_view what,
                      const std::function<Expected<bool>(std::string_view)>& take) {
  std::string piece(most, '\0');
  for (;;) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError("read", what, errno));
    if (n == 0) return true;
    auto more = take(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    if (!more || !*more) return more;
    at += n;
  }
}

// Writes over the file open as fd, whose room is reserved: put writes the
// new content from offset 0 over the old, then the file is cut to its
// length and synced. A failure leaves the file with part of the new
// content over the old. The file is as long as the old content or the new,
// whichever is longer, until it is cut: longer, another program wrote to it
// meanwhile, and the cut would take that write away unseen, so the save
// fails instead.
Status writeOver(int fd, const std::string& path, std::uint64_t length, const std::function<Status(int fd)>& put,
                 Probe* probe) {
  struct stat before;
  if (::fstat(fd, &before) != 0) return Fail(ErrnoError("stat", path, errno));
  if (::lseek(fd, 0, SEEK_SET) < 0) return Fail(ErrnoError("write", path, errno));
  if (auto s = put(fd); !s) return s;
  AtStep(probe, FileStep::CopyWritten, path);
  struct stat now;
  if (::fstat(fd, &now) != 0) return Fail(ErrnoError("stat", path, errno));
  const auto size = static_cast<std::uint64_t>(now.st_size);
  if (size > std::max(static_cast<std::uint64_t>(before.st_size), length)) return Fail(changedWhileWritten(path));
  if (size != length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    return Fail(ErrnoError("truncate", path, errno));
  }
  if (::fsync(fd) != 0) return Fail(ErrnoError("sync", path, errno));
  return Ok();
}

// After a write over the file open as fd: the stamp it has, once the file
// is read back and found to hold the content, as long as the content says
// and with a status that did not move while it was read. Anything else is
// another program's write meanwhile (a truncation in the middle leaves a
// hole of the right length; an append, more).
Expected<FileStamp> proveWritten(int fd, const std::string& path, const Content& content, std::uint64_t length,
                                 Probe* probe) {
  const FileStamp wrote = StampOfFd(fd);
  auto held = content.HeldBy(fd, path, probe);
  if (!held) return Fail(held.error());
  if (!*held || static_cast<std::uint64_t>(wrote.Size) != length || StampOfFd(fd) != wrote) {
    return Fail(changedWhileWritten(path));
  }
  return wrote;
}

// The way of last resort: the content written over the file at path
// itself, its room reserved first, then proved. Not atomic (a failure
// midway leaves a part written); taken only where a rename would lose
// something the file has and no whole copy of the new content can be put
// beside it first.
Expected<FileStamp> writeDirectly(const std::string& path, Content& content, Probe* probe) {
  // Once the file is being written over, it holds only part of the new
  // text: a request to end waits until the whole text is in.
  const FinishFirst finishing;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return Fail(ErrnoError("open", path, errno));
  const std::uint64_t length = content.Length();
  if (auto s = reserveRoom(fd.Get(), path, length); !s) return Fail(s.error());
  auto put = [&](int out) -> Status {
    auto wrote = content.WriteTo(out, path, probe);
    if (!wrote) return Fail(wrote.error());
    if (*wrote != length) return Fail(ShortWrite(path, *wrote, length));
    return Ok();
  };
  if (auto s = writeOver(fd.Get(), path, length, put, probe); !s) return Fail(s.error());
  AtStep(probe, FileStep::CopyEnded, path);
  auto stamp = proveWritten(fd.Get(), path, content, length, probe);
  if (!stamp) return stamp;
  if (auto s = fd.Close(path); !s) return Fail(s.error());
  return stamp;
}

// Copies the whole of from, a synced copy of the new content, over the file
// open as fd, whose room is reserved.
Status copyOver(int from, const std::string& fromName, int fd, const std::string& path, std::uint64_t length,
                Probe* probe) {
  return writeOver(fd, path, length, [&](int out) -> Status {
    // The copy goes on from the file's own offset; from is read at `at`.
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::copy_file_range(from, &at, out, nullptr, 1 << 30, 0);
      if (n == 0) return Ok();
      if (n > 0 || errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return Fail(ErrnoError("write", path, errno));
      }
      // Where the system cannot copy between these files, the rest goes
      // through memory.
      auto copied = readOn(from, at, 1 << 20, fromName, [&](std::string_view piece) -> Expected<bool> {
        if (auto s = WriteAll(out, piece, path, probe); !s) return Fail(s.error());
        return true;
      });
      if (!copied) return Fail(copied.error());
      return Ok();
    }
  }, probe);
}

// The new file a save writes its content to, in the folder of the file it
// saves. Where the file system allows it, the file has no name (O_TMPFILE)
// until Name gives it one, so that a save cut off leaves nothing behind;
// elsewhere it is made under a hidden name at once. Either way, until it
// is renamed, its name is removed when it goes.
class newFile {
 public:
  newFile(std::string dir, const std::string& target) : dir_(std::move(dir)) {
    // The temporary name carries at most the first 64 bytes of the
    // target's name, so that a target whose name is near the file system's
    // limit can still be written.
    std::string name = BaseName(target);
    if (name.size() > 64) name.resize(64);
    stem_ = JoinPath({dir_, "." + name + ".tmp-"});
  }
  newFile(const newFile&) = delete;
  newFile& operator=(const newFile&) = delete;
  ~newFile() { Discard(); }

  // Makes the file; the failure's errno when it cannot.
  Status Make() {
    // An unnamed file can be named only through /proc; without it, a named
    // one is made from the start.
    static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
    if (nameable) {
      fd_.Reset(::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
      if (fd_.Valid()) return Ok();
      // EOPNOTSUPP, EISDIR or EINVAL: the file system or the kernel has no
      // unnamed files; any other failure is the folder's and named files
      // fail alike.
    }
    std::string tmpl = stem_ + "XXXXXX";
    fd_.Reset(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd_.Valid()) return Fail(ErrnoError("create temporary file in", dir_, errno));
    path_ = std::move(tmpl);
    return Ok();
  }
  int Fd() const { return fd_.Get(); }
  // Its name, empty while it has none.
  const std::string& Path() const { return path_; }
  // Gives the file a hidden name in its folder, when it has none yet.
  Status Name() {
    if (!path_.empty()) return Ok();
    const std::string self = fmt::format("/proc/self/fd/{}", fd_.Get());
    for (int tries = 0; tries < 100; ++tries) {
      std::string name = stem_ + randomSuffix();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        path_ = std::move(name);
        return Ok();
      }
      if (errno != EEXIST) return Fail(ErrnoError("create temporary file in", dir_, errno));
    }
    return Fail(ErrnoError("create temporary file in", dir_, EEXIST));
  }
  // Closes it; its name, when it has one, now belongs to the file renamed
  // over the target, or stays as the copy a failure names.
  Status Close(const std::string& what) { return fd_.Close(what); }
  void Keep() { kept_ = true; }
  // Closes it and removes its name, unless kept.
  void Discard() {
    fd_.Reset();
    if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    path_.clear();
  }
  // After the rename: the name is the target's now.
  void Renamed() { path_.clear(); }

 private:
  static std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    std::string out(6, 'x');
    for (char& c : out) c = letters[rd() % (sizeof letters - 1)];
    return out;
  }

  std::string dir_, stem_, path_;
  UniqueFd fd_;
  bool kept_ = false;
};

// The content of a string.
class heldContent : public Content {
 public:
  explicit heldContent(std::string_view data) : data_(data) {}
  Expected<std::uint64_t> WriteTo(int fd, const std::string& what, Probe* probe) override {
    if (auto s = WriteAll(fd, data_, what, probe); !s) return Fail(s.error());
    return data_.size();
  }
  std::uint64_t Length() const override { return data_.size(); }
  Expected<bool> HeldBy(int fd, const std::string& what, Probe*) const override {
    std::uint64_t at = 0;
    auto whole = readOn(fd, 0, std::min<std::size_t>(data_.size() + 1, 1 << 20), what,
                        [&](std::string_view piece) -> Expected<bool> {
                          if (piece.size() > data_.size() - at || data_.compare(at, piece.size(), piece) != 0) {
                            return false;
                          }
                          at += piece.size();
                          return true;
                        });
    if (!whole) return whole;
    return *whole && at == data_.size();
  }

 private:
  std::string_view data_;
};

// The file a save is to replace, as it was found: whether a regular file
// stands at the path (a link there is replaced, not followed), its status,
// and, where it may be read, a descriptor of it for what it carries beyond
// its bytes.
struct oldFile {
  bool exists = false;
  struct stat st {};
  UniqueFd fd;
};

// linkFails: a symbolic link at path fails with ErrLinkFound.
Expected<oldFile> examine(const std::string& path, bool linkFails) {
  oldFile old;
  // O_NONBLOCK: a FIFO at the path must not hold the save up; it is no
  // regular file and is replaced like a link.
  old.fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (old.fd.Valid()) {
    if (::fstat(old.fd.Get(), &old.st) != 0) return Fail(ErrnoError("stat", path, errno));
  } else if (::lstat(path.c_str(), &old.st) != 0) {
    if (errno == ENOENT) return old;
    return Fail(ErrnoError("stat", path, errno));
  }
  if (linkFails && S_ISLNK(old.st.st_mode)) return Fail(Annotate(ErrLinkFound, "{}", path));
  old.exists = S_ISREG(old.st.st_mode);
  if (!old.exists) old.fd.Reset();
  return old;
}

// Writes the content to the new file and holds it to its length.
Expected<std::uint64_t> writeNew(int fd, const std::string& path, Content& content, Probe* probe) {
  // Errors name the file being saved: the temporary file is an inner
  // detail, removed when they are reported.
  auto length = content.WriteTo(fd, path, probe);
  if (!length) return Fail(length.error());
  if (auto s = checkLength(fd, path, *length); !s) return Fail(s.error());
  AtStep(probe, FileStep::Written, path);
  return length;
}

// The atomic way: the new file, whole, synced and given what the old one
// carried, is renamed over the path. The stamp of the file renamed.
Expected<FileStamp> replaceByRename(const std::string& path, const std::string& dir, newFile& tmp, mode_t mode,
                                    Probe* probe) {
  // After the owner is given, which clears set-user and set-group bits.
  if (::fchmod(tmp.Fd(), mode) != 0) return Fail(ErrnoError("chmod", path, errno));
  if (::fsync(tmp.Fd()) != 0) return Fail(ErrnoError("sync", path, errno));
  // Asked to end, the program replaces nothing, and names nothing: its
  // rescue keeps the text.
  if (EndRequested()) return Fail(Wrap(ErrEndRequested, "rename {}", path));
  if (auto s = tmp.Name(); !s) return Fail(s.error());
  AtStep(probe, FileStep::RenameBegins, path);
  // What the new file is before the rename, which changes only its change
  // time: a size or modification time moved after it is another program's
  // write through path, and the stamp given is then the one before, which
  // path no longer has, so that the change is seen.
  const FileStamp before = StampOfFd(tmp.Fd());
  if (::rename(tmp.Path().c_str(), path.c_str()) != 0) return Fail(ErrnoError("rename", path, errno));
  tmp.Renamed();
  AtStep(probe, FileStep::RenameEnded, path);
  FileStamp stamp = StampOfFd(tmp.Fd());
  if (stamp.Size != before.Size || stamp.ModTimeNs != before.ModTimeNs) stamp = before;
  // The rename is durable only once the directory itself is on disk.
  SyncDir(dir);
  if (auto s = tmp.Close(path); !s) return Fail(s.error());
  return stamp;
}

// The way in place: the new file, whole and synced, is named beside the
// file as the copy a failure leaves, and copied over the file from there;
// the file is then read back. The stamp of the file written over.
Expected<FileStamp> copyInPlace(const std::string& path, const std::string& dir, newFile& tmp, const Content& content,
                                std::uint64_t length, Probe* probe) {
  // The copy beside the file stays private to its owner, as made. It is
  // named before the file is touched: from then on it may be the only
  // whole text on the disk.
  if (::fsync(tmp.Fd()) != 0) return Fail(ErrnoError("sync", path, errno));
  // Asked to end before the file is touched, the save gives way as a
  // rename would; once the copy over it begins, it finishes.
  if (EndRequested()) return Fail(Wrap(ErrEndRequested, "write {}", path));
  if (auto s = tmp.Name(); !s) return Fail(s.error());
  SyncDir(dir);
  UniqueFd target(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!target.Valid()) return Fail(ErrnoError("open", path, errno));
  if (auto s = reserveRoom(target.Get(), path, length); !s) return Fail(s.error());
  AtStep(probe, FileStep::CopyBegins, path);
  auto copied = copyOver(tmp.Fd(), tmp.Path(), target.Get(), path, length, probe);
  Expected<FileStamp> stamp = FileStamp{};
  if (copied) {
    AtStep(probe, FileStep::CopyEnded, path);
    stamp = proveWritten(target.Get(), path, content, length, probe);
  }
  if (copied && stamp) copied = target.Close(path);
  if (!copied || !stamp) {
    // The file now holds part of the new text at most; the copy is the
    // only whole text left, so it stays, its name on the disk too.
    const Error e = !copied ? copied.error() : stamp.error();
    tmp.Keep();
    return Fail(Error(fmt::format("{}; the new text is in {}", e.Message(), tmp.Path()), e));
  }
  // The copy goes only now that the file holds the new text on the disk.
  tmp.Discard();
  return stamp;
}

}  // namespace

Error ShortWrite(std::string_view path, std::uint64_t wrote, std::uint64_t length) {
  return Error(fmt::format("write {}: wrote {} of {} bytes", path, wrote, length));
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  heldContent content(data);
  auto s = WriteFileAtomicWith(path, mode, content);
  if (!s) return Fail(s.error());
  return Ok();
}

Expected<FileStamp> WriteFileAtomicWith(const std::string& path, mode_t mode, Content& content,
                                        const WriteOptions& options) {
  auto found = examine(path, options.LinkFails);
  if (!found) return Fail(found.error());
  oldFile old = std::move(*found);
  if (options.Unchanged && (old.exists ? StampOf(old.st) : FileStamp{}) != *options.Unchanged) {
    return Fail(Annotate(ErrChangedOnDisk, "{}", path));
  }
  if (old.exists && options.KeepMode) mode = old.st.st_mode & 0777;
  // A rename would split a hard link: the other names would keep the old
  // text. Such a file is written over instead; the new content is first
  // put whole and synced beside it, so that a save cut off while the file
  // is written over still leaves the whole text on the disk, and a full
  // disk is found before the file is touched.
  bool inPlace = false;
  if (old.exists) {
    // A file the user may not write is not replaced through its folder.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(ErrnoError("open", path, errno));
    inPlace = old.st.st_nlink > 1;
  }
  const std::string dir = DirName(path);
  newFile tmp(dir, path);
  if (auto made = tmp.Make(); !made) {
    // A folder the user may not write still lets a file in it be written
    // over, without the copy beside it.
    if (inPlace) return writeDirectly(path, content, options.Probe);
    return Fail(made.error());
  }
  // The new file gets what the old one has of who may read and change it.
  // Where the user may not give it all (another owner, a group the user is
  // not in, an attribute the user may not set), the file is written over
  // instead, so that it keeps what it has; the copy beside it is then a
  // fresh one, private to its owner.
  if (old.exists && !inPlace && (!old.fd.Valid() || !GiveAccess(old.fd.Get(), old.st, tmp.Fd()))) {
    inPlace = true;
    tmp.Discard();
    if (auto made = tmp.Make(); !made) return Fail(made.error());
  }
  old.fd.Reset();
  auto length = writeNew(tmp.Fd(), path, content, options.Probe);
  if (!length) return Fail(length.error());
  if (inPlace) return copyInPlace(path, dir, tmp, content, *length, options.Probe);
  return replaceByRename(path, dir, tmp, mode, options.Probe);
}

Status WriteNewFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteNewFileAt(AT_FDCWD, path, path, data, mode);
}

Status WriteNewFileAt(int dirFd, const std::string& name, const std::string& what, std::string_view data, mode_t mode,
                      const std::function<void()>& whole) {
  UniqueFd fd;
  {
    // Made and named for removal in one step, as far as the end at once is
    // concerned.
    const EndWaits made;
    fd.Reset(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.Valid()) return Fail(ErrnoError("create", what, errno));
    RemovedAtEnd(dirFd, name.c_str());
  }
  auto fail = [&](Error e) -> Status {
    fd.Reset();
    const EndWaits removed;
    ::unlinkat(dirFd, name.c_str(), 0);
    KeptAtEnd();
    return Fail(std::move(e));
  };
  if (auto s = WriteAll(fd.Get(), data, what); !s) return fail(s.error());
  if (::fsync(fd.Get()) != 0) return fail(ErrnoError("sync", what, errno));
  if (auto s = fd.Close(what); !s) return fail(s.error());
  const EndWaits named;
  KeptAtEnd();
  if (whole) whole();
  return Ok();
}

Expected<UniqueFd> OpenOwnDir(int dirFd, const std::string& name, const std::string& what, mode_t mode) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(dirFd, name.c_str(), flags));
  if (!fd.Valid() && errno == ENOENT) {
    const bool made = ::mkdirat(dirFd, name.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return Fail(ErrnoError("mkdir", what, errno));
    // Whatever stands there now is checked as any folder found would be;
    // only the one made here is given its mode (the umask took from it).
    fd.Reset(::openat(dirFd, name.c_str(), flags));
    if (made && fd.Valid()) ::fchmod(fd.Get(), mode);
  }
  if (!fd.Valid()) {
    const int err = errno;
    struct stat st;
    if (err == ENOTDIR && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return Fail(Errorf("use {}: a symbolic link, not a folder", what));
    }
    return Fail(ErrnoError("open", what, err));
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Fail(ErrnoError("stat", what, errno));
  if (st.st_uid != ::geteuid()) return Fail(Errorf("use {}: owned by another user", what));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail(Errorf("use {}: others may write to it", what));
  return fd;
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
