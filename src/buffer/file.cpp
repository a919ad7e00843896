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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/file.h"
#include "base/path.h"
#include "base/unique_fd.h"
#include "buffer/buffer.h"
#include "buffer/sha256.h"

namespace buffer {

struct Buffer::loaded {
  LineStore lines;
  bool crlf = false;
  bool finalNewline = false;
  Stamp stamp;
};

namespace {

// Large enough that a big file takes few reads, small beside the lines.
constexpr std::size_t chunkSize = 4 << 20;


// A file's digest: SHA-256 over the SHA-256 digests of its consecutive
// pieces of digestPiece bytes (the last one shorter, an empty file one empty
// piece), then its size. Pieces digest independently, so a large file is
// digested on several tasks while it is read.
constexpr std::size_t digestPiece = 4 << 20;
constexpr int digestTasks = 2;

Sha256::Digest rootOf(std::deque<Sha256>& pieces, std::uint64_t size) {
  Sha256 root;
  for (Sha256& p : pieces) {
    const Sha256::Digest d = p.Final();
    root.Update(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(size >> (8 * i));
  root.Update(std::string_view(bytes, 8));
  return root.Final();
}

// The digest of the bytes given to Update, on tasks of their own when
// wanted.
class digester {
 public:
  explicit digester(bool concurrent) {
    pieces_.emplace_back();
    if (!concurrent) return;
    try {
      for (int i = 0; i < digestTasks; ++i) {
        auto w = std::make_unique<worker>();
        worker* raw = w.get();
        w->task = std::thread([raw] { raw->run(); });
        workers_.push_back(std::move(w));
      }
    } catch (const std::system_error&) {
      // Fewer tasks than wanted, or none: the bytes go to those there are,
      // or are digested as they come.
    }
  }
  ~digester() { stop(); }
  digester(const digester&) = delete;
  digester& operator=(const digester&) = delete;

  // The bytes must stay unchanged until Final returns.
  void Update(std::string_view bytes) {
    while (!bytes.empty()) {
      if (fill_ == digestPiece) {
        pieces_.emplace_back();
        fill_ = 0;
      }
      const std::size_t n = std::min(bytes.size(), digestPiece - fill_);
      const std::string_view part = bytes.substr(0, n);
      Sha256* piece = &pieces_.back();
      if (workers_.empty()) {
        piece->Update(part);
      } else {
        workers_[(pieces_.size() - 1) % workers_.size()]->Add(piece, part);
      }
      fill_ += n;
      size_ += n;
      bytes.remove_prefix(n);
    }
  }

  Sha256::Digest Final() {
    stop();
    return rootOf(pieces_, size_);
  }

 private:
  // One task and its queue: the parts of a piece go to one task, in order.
  struct worker {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<Sha256*, std::string_view>> work;
    bool done = false;
    std::thread task;

    void Add(Sha256* piece, std::string_view part) {
      {
        std::scoped_lock lock(mu);
        work.emplace_back(piece, part);
      }
      cv.notify_one();
    }
    void run() {
      for (;;) {
        std::pair<Sha256*, std::string_view> item;
        {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return done || !work.empty(); });
          if (work.empty()) return;
          item = work.front();
          work.pop_front();
        }
        item.first->Update(item.second);
      }
    }
  };

  void stop() {
    for (auto& w : workers_) {
      {
        std::scoped_lock lock(w->mu);
        w->done = true;
      }
      w->cv.notify_one();
    }
    for (auto& w : workers_) {
      if (w->task.joinable()) w->task.join();
    }
    workers_.clear();
  }

  std::deque<Sha256> pieces_;  // a deque: the tasks hold pointers to them
  std::size_t fill_ = 0;       // bytes in the last piece
  std::uint64_t size_ = 0;
  std::vector<std::unique_ptr<worker>> workers_;
};

// The index of the first byte at or after from (below n) that is not ASCII,
// or n.
std::size_t nextNonASCII(const char* p, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

Buffer::Stamp stampOf(std::string_view bytes) {
  digester d(false);
  d.Update(bytes);
  return Buffer::Stamp{bytes.size(), d.Final()};
}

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

namespace {

using slab = LineStore::Storage;

slab newSlab(std::size_t size) {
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

}  // namespace

base::Expected<Buffer::loaded> Buffer::load(const std::string& path, bool withLines) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a
  // regular file is refused right after.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return base::Fail(base::ErrnoError("open", path, errno));
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));

  // The bytes are read into slabs, which the line store keeps, and ASCII
  // lines are read where they lie: the file is never held twice. A line that a slab ends inside of is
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
  bool sizedToEnd = false;

  // The first byte at or after the line start that is not ASCII, as far as
  // the slab was searched (up to highSearched): a line before it is ASCII.
  std::size_t high = 0, highSearched = 0;
  const auto isASCII = [&](std::size_t from, std::size_t to) {
    if (high < from || (high == highSearched && highSearched < to)) {
      high = nextNonASCII(current.get(), std::max(from, high == highSearched ? highSearched : from), used);
      highSearched = used;
    }
    return high >= to;
  };
  std::size_t crlfCount = 0, lfCount = 0;
  const auto emit = [&](std::size_t from, std::size_t to, bool terminated) -> bool {
    const bool ascii = isASCII(from, to);
    // Each line keeps its own ending, "\r\n" or "\n"; a lone CR is a
    // character.
    unsigned ending = terminated ? 1 : 0;
    if (terminated && to > from && current[to - 1] == '\r') {
      --to;
      ending = 2;
    }
    if (terminated) (ending == 2 ? crlfCount : lfCount)++;
    if (to - from > static_cast<std::size_t>(INT_MAX) || out.lines.size() >= static_cast<std::size_t>(INT_MAX)) {
      return false;
    }
    const std::string_view bytes(current.get() + from, to - from);
    if (ascii) {
      out.lines.AppendLoaded(bytes.data(), bytes.size(), ending, nullptr);
    } else {
      buffer::Line l = buffer::Line::FromUTF8(bytes);
      out.lines.AppendLoaded(bytes.data(), bytes.size(), ending, &l);
    }
    slabUsed = true;
    return true;
  };

  for (;;) {
    if (used == cap) {
      // Full: move the unfinished line to a new slab (a larger one when that
      // line alone fills it).
      const std::size_t tail = used - lineStart;
      std::size_t newCap = tail * 2 > chunkSize ? tail * 2 : chunkSize;
      // The last slab takes just what the file still holds (once, should
      // the file grow while it is read): the slabs are kept with the lines.
      const auto expected = static_cast<std::uint64_t>(st.st_size);
      if (!sizedToEnd && size < expected && expected - size + tail + 1 < newCap) {
        newCap = static_cast<std::size_t>(expected - size) + tail + 1;
        sizedToEnd = true;
      }
      slab next = newSlab(newCap);
      std::memcpy(next.get(), current.get() + lineStart, tail);
      if (withLines) full.emplace_back(std::move(current), slabUsed);
      current = std::move(next);
      slabUsed = false;
      cap = newCap;
      high = highSearched = 0;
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
  out.crlf = mostlyCRLF(crlfCount, lfCount);
  out.stamp.Size = size;
  out.stamp.Digest = digest.Final();
  if (withLines) {
    for (auto& [s, used] : full) {
      if (used) out.lines.Adopt(std::move(s));
    }
    if (slabUsed) out.lines.Adopt(std::move(current));
    out.lines.EndLoad();
  }
  return out;
}

void Buffer::takeLines(loaded&& l) {
  const int before = LineCount();
  undoStack_.clear();
  redoStack_.clear();
  lines_ = std::move(l.lines);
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
