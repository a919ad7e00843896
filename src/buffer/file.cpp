// The buffer's files: opening, reloading after an outside change, and the
// atomic save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "base/file.h"
#include "base/path.h"
#include "buffer/buffer.h"
#include "buffer/sha256.h"

namespace buffer {

struct Buffer::loaded {
  std::deque<buffer::Line> lines;
  bool crlf = false;
  bool finalNewline = false;
  Stamp stamp;
};

namespace {

// Large enough that a big file takes few reads, small beside the lines.
constexpr std::size_t chunkSize = 4 << 20;

class fdCloser {
 public:
  explicit fdCloser(int fd) : fd_(fd) {}
  ~fdCloser() { ::close(fd_); }
  fdCloser(const fdCloser&) = delete;
  fdCloser& operator=(const fdCloser&) = delete;

 private:
  int fd_;
};

Buffer::Stamp stampOf(std::string_view bytes) { return Buffer::Stamp{bytes.size(), Sha256::Of(bytes)}; }

// The file that writing to path really replaces: a symbolic link named by
// path is followed to its final target (which need not exist yet), and the
// target's directory is resolved so that the temporary file and the rename
// meet in the same directory.
base::Expected<std::string> saveTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) return base::Fail(base::ErrnoError("readlink", path, ELOOP));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return base::Fail(base::ErrnoError("readlink", p, errno));
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') {
      p = target;
    } else {
      const std::size_t slash = p.rfind('/');
      p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
  }
  const std::size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  auto real = base::RealPath(dir);
  if (!real) return base::Fail(real.error());
  return base::JoinPath({*real, name});
}

}  // namespace

base::Expected<Buffer::loaded> Buffer::load(const std::string& path, bool withLines) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a
  // regular file is refused right after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::Fail(base::ErrnoError("open", path, errno));
  fdCloser closer(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));

  loaded out;
  Sha256 digest;
  std::uint64_t size = 0;
  const std::size_t bufSize =
      std::max<std::size_t>(65536, std::min<std::size_t>(chunkSize, static_cast<std::size_t>(st.st_size) + 1));
  const std::unique_ptr<char[]> chunk(new char[bufSize]);
  // The bytes of a line that a chunk ended inside of.
  std::string pending;
  bool sawNewline = false;
  bool tooLong = false;

  const auto emit = [&](std::string_view bytes, bool terminated) {
    // Every "\r\n" is a line ending of a CR LF file; a lone CR is a character.
    if (terminated && !bytes.empty() && bytes.back() == '\r') {
      out.crlf = true;
      bytes.remove_suffix(1);
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) || out.lines.size() >= static_cast<std::size_t>(INT_MAX)) {
      tooLong = true;
      return;
    }
    out.lines.push_back(Line::FromUTF8(bytes));
  };

  for (;;) {
    const ssize_t n = ::read(fd, chunk.get(), bufSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("read", path, errno));
    }
    if (n == 0) break;
    const std::string_view data(chunk.get(), static_cast<std::size_t>(n));
    digest.Update(data);
    size += data.size();
    if (!withLines) continue;
    std::size_t pos = 0;
    while (pos < data.size()) {
      const void* nl = std::memchr(data.data() + pos, '\n', data.size() - pos);
      if (nl == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - data.data());
      sawNewline = true;
      if (pending.empty()) {
        emit(data.substr(pos, at - pos), true);
      } else {
        pending.append(data.substr(pos, at - pos));
        emit(pending, true);
        pending.clear();
      }
      pos = at + 1;
    }
    pending.append(data.substr(pos));
    if (tooLong || pending.size() > static_cast<std::size_t>(INT_MAX)) {
      return base::Fail(base::ErrnoError("read", path, EFBIG));
    }
  }
  if (withLines) {
    if (sawNewline && pending.empty()) {
      out.finalNewline = true;
    } else {
      emit(pending, false);
    }
    if (tooLong) return base::Fail(base::ErrnoError("read", path, EFBIG));
  }
  out.stamp.Size = size;
  out.stamp.Digest = digest.Final();
  return out;
}

void Buffer::takeLines(loaded&& l) {
  const int before = LineCount();
  lines_ = std::move(l.lines);
  crlf_ = l.crlf;
  finalNewline_ = l.finalNewline;
  diskStamp_ = l.stamp;
  noteChange(0, before, LineCount());
  modified_ = false;
  undoStack_.clear();
  redoStack_.clear();
  coalesce_ = false;
  anchor_.reset();
}

base::Expected<Buffer> Open(const std::string& path) {
  Buffer b;
  b.path_ = path;
  auto l = Buffer::load(path, true);
  if (!l) {
    if (base::HasErrno(l.error(), ENOENT)) {
      b.diskStamp_ = stampOf("");
      return b;
    }
    return base::Fail(base::Wrap(l.error(), "buffer: open {}", path));
  }
  b.takeLines(std::move(*l));
  b.cursor_ = Position{};
  return b;
}

base::Expected<bool> Buffer::Reload() {
  if (path_.empty()) return base::Fail(ErrNoPath);
  if (modified_) return base::Fail(ErrModified);
  const Stamp known = diskStamp_ ? *diskStamp_ : stampOf(Text());
  // A cheap first pass that only digests the bytes: most reloads find the
  // file as it was.
  auto seen = load(path_, false);
  if (!seen) return base::Fail(base::Wrap(seen.error(), "buffer: reload {}", path_));
  if (seen->stamp == known) return false;
  auto l = load(path_, true);
  if (!l) return base::Fail(base::Wrap(l.error(), "buffer: reload {}", path_));
  if (l->stamp == known) return false;
  const Position cursor = cursor_;
  takeLines(std::move(*l));
  cursor_ = clamp(cursor);
  return true;
}

base::Status Buffer::SaveAs(const std::string& path) {
  auto target = saveTarget(path);
  if (!target) return base::Fail(base::Wrap(target.error(), "buffer: save {}", path));
  mode_t mode = defaultFileMode;
  if (auto info = base::Stat(*target)) mode = info->Mode & 0777;
  const std::string bytes = Text();
  if (auto s = base::WriteFileAtomic(*target, bytes, mode); !s) {
    return base::Fail(base::Wrap(s.error(), "buffer: save {}", path));
  }
  if (path != path_) path_ = path;
  modified_ = false;
  diskStamp_ = stampOf(bytes);
  return base::Ok();
}

base::Status Buffer::Save() {
  if (path_.empty()) return base::Fail(ErrNoPath);
  return SaveAs(path_);
}

}  // namespace buffer
