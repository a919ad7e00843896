// The buffer's files: opening, reloading after an outside change, and the
// atomic save.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>

#include "base/file.h"
#include "base/path.h"
#include "base/unique_fd.h"
#include "buffer/buffer.h"
#include "buffer/sha256.h"

namespace buffer {

struct Buffer::loaded {
  LineStore lines;
  std::vector<slab> slabs;
  bool crlf = false;
  bool finalNewline = false;
  Stamp stamp;
};

namespace {

// Large enough that a big file takes few reads, small beside the lines.
constexpr std::size_t chunkSize = 4 << 20;


// SHA-256 of the bytes given to Update, on a task of its own when wanted.
class digester {
 public:
  explicit digester(bool concurrent) {
    if (!concurrent) return;
    try {
      task_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No task to be had: digest as the bytes come.
    }
  }
  ~digester() {
    if (!task_.joinable()) return;
    {
      std::scoped_lock lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    task_.join();
  }
  digester(const digester&) = delete;
  digester& operator=(const digester&) = delete;

  // The bytes must stay unchanged until Final returns.
  void Update(std::string_view bytes) {
    if (!task_.joinable()) {
      sha_.Update(bytes);
      return;
    }
    {
      std::scoped_lock lock(mu_);
      work_.push_back(bytes);
    }
    cv_.notify_one();
  }

  Sha256::Digest Final() {
    if (task_.joinable()) {
      {
        std::scoped_lock lock(mu_);
        done_ = true;
      }
      cv_.notify_one();
      task_.join();
    }
    return sha_.Final();
  }

 private:
  void run() {
    for (;;) {
      std::string_view bytes;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ || !work_.empty(); });
        if (work_.empty()) return;
        bytes = work_.front();
        work_.pop_front();
      }
      sha_.Update(bytes);
    }
  }

  Sha256 sha_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string_view> work_;
  bool done_ = false;
  std::thread task_;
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

void Buffer::slabFree::operator()(char* p) const noexcept { std::free(p); }

Buffer::slab Buffer::newSlab(std::size_t size) {
  // A large slab asks for huge pages: filling it then costs a few page
  // faults instead of one per 4 KiB.
  constexpr std::size_t huge = 2 << 20;
  void* p = nullptr;
  if (size >= huge) {
    size = (size + huge - 1) / huge * huge;
    p = std::aligned_alloc(huge, size);
    if (p != nullptr) ::madvise(p, size, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  if (p == nullptr) throw std::bad_alloc();
  return slab(static_cast<char*>(p));
}

base::Expected<Buffer::loaded> Buffer::load(const std::string& path, bool withLines) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a
  // regular file is refused right after.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return base::Fail(base::ErrnoError("open", path, errno));
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));

  // The bytes are read into slabs, and ASCII lines refer to them where they
  // lie: the file is never held twice. A line that a slab ends inside of is
  // carried to the start of the next. Another task digests the slabs while
  // this one splits them; they stay unchanged and alive until it is done.
  loaded out;
  std::uint64_t size = 0;
  std::size_t cap = std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096, chunkSize);
  slab current = newSlab(cap);
  std::vector<std::pair<slab, bool>> full;  // earlier slabs, and whether lines refer to them
  digester digest(withLines && st.st_size > static_cast<off_t>(chunkSize));
  bool slabUsed = false;  // some line refers to the current slab
  std::size_t used = 0;       // bytes of the slab filled
  std::size_t lineStart = 0;  // where the line being read starts in the slab
  std::size_t scanned = 0;    // bytes of the slab searched for line feeds
  bool sawNewline = false;

  const auto emit = [&](std::size_t from, std::size_t to, bool terminated) -> bool {
    // Every "\r\n" is a line ending of a CR LF file; a lone CR is a character.
    if (terminated && to > from && current[to - 1] == '\r') {
      out.crlf = true;
      --to;
    }
    if (to - from > static_cast<std::size_t>(INT_MAX) || out.lines.size() >= static_cast<std::size_t>(INT_MAX)) {
      return false;
    }
    buffer::Line l = buffer::Line::BorrowUTF8(current.get() + from, to - from);
    slabUsed = true;
    out.lines.push_back(std::move(l));
    return true;
  };

  for (;;) {
    if (used == cap) {
      // Full: move the unfinished line to a new slab (a larger one when that
      // line alone fills it).
      const std::size_t tail = used - lineStart;
      const std::size_t newCap = tail * 2 > chunkSize ? tail * 2 : chunkSize;
      slab next = newSlab(newCap);
      std::memcpy(next.get(), current.get() + lineStart, tail);
      if (withLines) full.emplace_back(std::move(current), slabUsed);
      current = std::move(next);
      slabUsed = false;
      cap = newCap;
      used = tail;
      scanned = tail;
      lineStart = 0;
    }
    const ssize_t n = ::read(fd.Get(), current.get() + used, cap - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("read", path, errno));
    }
    if (n == 0) break;
    digest.Update(std::string_view(current.get() + used, static_cast<std::size_t>(n)));
    size += static_cast<std::size_t>(n);
    used += static_cast<std::size_t>(n);
    if (!withLines) {
      used = lineStart = scanned = 0;
      continue;
    }
    while (scanned < used) {
      const void* nl = std::memchr(current.get() + scanned, '\n', used - scanned);
      if (nl == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - current.get());
      sawNewline = true;
      if (!emit(lineStart, at, true)) return base::Fail(base::ErrnoError("read", path, EFBIG));
      lineStart = scanned = at + 1;
    }
    scanned = used;
    if (used - lineStart > static_cast<std::size_t>(INT_MAX)) return base::Fail(base::ErrnoError("read", path, EFBIG));
  }
  if (withLines) {
    if (sawNewline && lineStart == used) {
      out.finalNewline = true;
    } else if (!emit(lineStart, used, false)) {
      return base::Fail(base::ErrnoError("read", path, EFBIG));
    }
  }
  out.stamp.Size = size;
  out.stamp.Digest = digest.Final();
  if (withLines) {
    for (auto& [s, used] : full) {
      if (used) out.slabs.push_back(std::move(s));
    }
    if (slabUsed) out.slabs.push_back(std::move(current));
  }
  return out;
}

void Buffer::takeLines(loaded&& l) {
  const int before = LineCount();
  undoStack_.clear();
  redoStack_.clear();
  lines_ = std::move(l.lines);
  // With the histories gone no line refers to the old slabs.
  slabs_ = std::move(l.slabs);
  crlf_ = l.crlf;
  finalNewline_ = l.finalNewline;
  diskStamp_ = l.stamp;
  noteChange(0, before, LineCount());
  modified_ = false;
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
