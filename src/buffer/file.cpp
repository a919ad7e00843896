// The buffer's files: opening, and reloading after an outside change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/tasks.h"
#include "base/unique_fd.h"
#include "buffer/buffer.h"
#include "buffer/file_digest.h"
#include "buffer/huge_mapping.h"
#include "buffer/read_room.h"
#include "buffer/sha256.h"

namespace buffer {

struct Buffer::loaded {
  bool withLines = false;  // else only digested
  LineStore lines;
  bool crlf = false;
  bool finalNewline = false;
  Stamp stamp;
  base::FileStamp version;
};

namespace {

// Tasks reading one file at most: past this the memory bus, not the
// processors, sets the pace.
constexpr unsigned maxReadTasks = 8;

// A file is read in pieces of this size, each a few digest pieces.
constexpr std::size_t readPiece = 4 << 20;
constexpr std::size_t digestsPerRead = readPiece / digestPiece;
static_assert(readPiece % digestPiece == 0);
// A read that reports its progress reads a piece in parts of this size, so
// that its count moves and a stop is heeded on a slow file system too.
constexpr std::size_t readPart = 1 << 20;

// What the tasks reading a file share with the thread taking its pieces:
// the bytes read so far, and the word to stop (which a task gives too, when
// the memory runs short).
struct readState {
  bool parts = false;  // read in parts of readPart
  std::atomic<std::uint64_t> read{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> noRoom{false};
};

// A read that only digests takes its piece this much at a time: a small
// part of the processor's own cache, where the digest then finds it.
constexpr std::size_t digestRead = 128 << 10;
static_assert(digestPiece % digestRead == 0);

}  // namespace

namespace {

using slab = LineStore::Storage;

slab newSlab(std::size_t size) {
  if (size < hugePage) {
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return slab(static_cast<char*>(p));
  }
  char* p = MapHuge(size);
  if (p == nullptr) throw std::bad_alloc();
  return slab(p, LineStore::storageFree{size});
}

}  // namespace

namespace {

// Bytes read from (or, past its end, after) offset at into p, up to n: as
// many as the file has there. at < 0 reads on from the descriptor's offset.
// The bytes are counted in state, and with its parts a stop is heeded
// between them.
ssize_t readFully(int fd, char* p, std::size_t n, off_t at, readState& state) {
  std::size_t got = 0;
  while (got < n) {
    if (state.parts && state.stop.load(std::memory_order_relaxed)) break;
    const std::size_t want = state.parts ? std::min(n - got, readPart) : n - got;
    const ssize_t r = at < 0 ? ::read(fd, p + got, want) : ::pread(fd, p + got, want, at + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    state.read.fetch_add(static_cast<std::uint64_t>(r), std::memory_order_relaxed);
  }
  return static_cast<ssize_t>(got);
}

// Whether [from, to) of a segment's bytes is ASCII, for queries that move
// forward: it remembers the first byte found that is not.
class asciiScan {
 public:
  asciiScan(const char* p, std::size_t n) : p_(p), n_(n), high_(NextNonASCII(p, 0, n)) {}
  bool operator()(std::size_t from, std::size_t to) {
    if (high_ < from) high_ = NextNonASCII(p_, from, n_);
    return high_ >= to;
  }

 private:
  const char* p_;
  std::size_t n_;
  std::size_t high_;
};

struct endingCounts {
  std::size_t crlf = 0, lf = 0;
  void add(const endingCounts& o) {
    crlf += o.crlf;
    lf += o.lf;
  }
};

// One readPiece of the file at its fixed offset: read, digested and split
// into lines by one task. Only lines that start and end inside it are its
// own; the bytes up to its first line feed end a line begun before it, and
// those after its last begin one that ends later.
struct segment {
  slab bytes;
  std::size_t want = 0;  // bytes the file was to hold here
  std::size_t size = 0;  // bytes read
  std::array<Sha256::Digest, digestsPerRead> digests{};  // of its digest pieces
  std::size_t pieces = 0;
  LineStore lines;
  std::size_t headEnd = std::string_view::npos;  // just past the first line feed
  std::size_t tailStart = 0;                     // just past the last line feed
  endingCounts endings;
  // A piece without a line feed lies inside one line: it is decoded where it
  // is read. before: the continuation bytes it starts with (they end a
  // character begun earlier); inner: the characters of the rest but for
  // after, the bytes at its end that may begin a character ending later.
  // inner reads them in bytes, one byte a character, or in wide when one is
  // wider (and bytes are then freed).
  std::string before, after;
  LineView inner;
  Line wide;
  int err = 0;
  std::exception_ptr fault;
};

// Appends the line at [from, to) of p (to at its line feed when terminated;
// a CR just before it is part of the ending) as read where it lies; whether
// it is ASCII.
bool appendInPlace(LineStore& lines, const char* p, std::size_t from, std::size_t to, bool terminated, asciiScan& ascii,
                   endingCounts& endings) {
  unsigned ending = terminated ? 1 : 0;
  if (terminated && to > from && p[to - 1] == '\r') {
    --to;
    ending = 2;
  }
  if (terminated) (ending == 2 ? endings.crlf : endings.lf)++;
  if (ascii(from, to)) {
    lines.AppendLoaded(p + from, to - from, ending, nullptr);
    return true;
  }
  Line l = Line::FromUTF8(std::string_view(p + from, to - from));
  lines.AppendLoaded(p + from, to - from, ending, &l);
  return false;
}

// Packs the line at [from, to) of p (to at its line feed; a CR just before
// it is part of the ending) at w, where the lines packed so far end: its
// characters in the narrowest unit of one or two bytes that holds them, as
// an edit's lines are packed, and w moves past them. w never passes the
// bytes not yet read: the characters are decoded straight to w when they
// end before the line's bytes begin, else by way of a scratch. A line that
// needs four bytes a character, or would pass its own bytes' end, is an
// owned line instead, and so is one too long for a block's bytes.
void packInPlace(LineStore& lines, char* p, std::size_t from, std::size_t to, asciiScan& ascii, endingCounts& endings,
                 std::size_t& w) {
  const std::size_t end = to + 1;  // past the line feed
  const bool crlf = to > from && p[to - 1] == '\r';
  if (crlf) --to;
  (crlf ? endings.crlf : endings.lf)++;
  const std::size_t n = to - from;
  const std::string_view bytes(p + from, n);
  auto* out = reinterpret_cast<unsigned char*>(p + w);
  const auto owned = [&](Line l) {
    l.SetEndsCRLF(crlf);
    lines.AppendOwned(std::move(l));
  };
  // Characters take at least a quarter of their bytes: such a line is not
  // packed whatever it holds.
  if (n > 4 * LineStore::maxPackedLine) return owned(Line::FromUTF8(bytes));
  if (ascii(from, to)) {
    if (n > LineStore::maxPackedLine) return owned(Line::FromUTF8(bytes));
    std::memmove(out, p + from, n);
    if (lines.AppendPacked(LineView(out, n, 1, crlf))) w += n;
    return;
  }
  thread_local std::vector<unsigned char> scratch;
  const bool direct = w + 2 * n <= from;
  if (!direct && scratch.size() < 2 * n) scratch.resize(2 * n);
  unsigned char* into = direct ? out : scratch.data();
  std::size_t chars = 0;
  const std::size_t unit = DecodeNarrowest(bytes, into, chars);
  if (unit == 0) return owned(Line::FromUTF8(bytes));
  const std::size_t size = chars * unit;
  if (!direct) {
    if (w + size > end) return owned(Line(LineView(into, chars, unit)));
    std::memcpy(out, into, size);
  }
  if (lines.AppendPacked(LineView(out, chars, unit, crlf))) w += size;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Decodes a piece that lies inside one line. Decoding restarts at every byte
// that is not a continuation byte, and a character has at most three of
// them: so the piece is cut after the continuation bytes it starts with (at
// most three) and before the last byte in its last four that is not one.
// What lies between decodes on its own as it does in the whole line, and
// before and after meet those of the pieces around it.
void decodeInner(segment& s) {
  const char* p = s.bytes.get();
  std::size_t from = 0;
  while (from < std::min<std::size_t>(s.size, 3) && continuation(p[from])) ++from;
  std::size_t to = s.size;
  for (std::size_t k = s.size; k > std::max(from, s.size - std::min<std::size_t>(s.size, 4)); --k) {
    if (!continuation(p[k - 1])) {
      to = k - 1;
      break;
    }
  }
  s.before.assign(p, from);
  s.after.assign(p + to, s.size - to);
  char* chars = s.bytes.get() + from;
  const Narrowed narrow = DecodeNarrowInPlace(chars, to - from);
  if (narrow.Read == to - from) {
    s.inner = LineView(reinterpret_cast<const unsigned char*>(chars), narrow.Chars, 1);
    return;
  }
  LineBuilder b(narrow.Chars + (to - from - narrow.Read));
  b.Append(LineView(reinterpret_cast<const unsigned char*>(chars), narrow.Chars, 1));
  b.AppendUTF8(std::string_view(chars + narrow.Read, to - from - narrow.Read));
  s.wide = b.Take();
  s.inner = s.wide;
  s.bytes.reset();
}

// Gives back the whole pages of a piece's mapped bytes in [from, to): the
// bytes that its lines, packed, no longer use.
void releaseUnused(segment& s, std::size_t from, std::size_t to) {
  if (s.bytes.get_deleter().mapped == 0) return;
  constexpr std::size_t page = 4096;
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (to > from) ReleaseHugePart(s.bytes.get() + from, to - from);
}

void splitSegment(segment& s) {
  char* p = s.bytes.get();
  const void* first = std::memchr(p, '\n', s.size);
  if (first == nullptr) {
    decodeInner(s);
    return;
  }
  s.headEnd = static_cast<std::size_t>(static_cast<const char*>(first) - p) + 1;
  s.lines.ReserveFor(s.size - s.headEnd);
  asciiScan ascii(p, s.size);
  // Lines that are not ASCII are owned lines, decoded: where they make up
  // much of the piece, its bytes would hold a second copy of them. Once
  // they come to a quarter of the bytes so far (judged past a few
  // kilobytes of them), the lines from there on are packed where they were
  // read instead, and the bytes they leave free go back.
  constexpr std::size_t judgedFrom = 16 << 10;
  std::size_t wide = 0;  // bytes of the lines read in place that are not ASCII
  std::optional<std::size_t> packedEnd;
  std::size_t start = s.headEnd;
  while (start < s.size) {
    const void* nl = std::memchr(p + start, '\n', s.size - start);
    if (nl == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
    if (packedEnd) {
      packInPlace(s.lines, p, start, at, ascii, s.endings, *packedEnd);
    } else {
      if (!appendInPlace(s.lines, p, start, at, true, ascii, s.endings)) wide += at + 1 - start;
      if (wide >= judgedFrom && 4 * wide >= at + 1 - s.headEnd) packedEnd = at + 1;
    }
    start = at + 1;
  }
  s.tailStart = start;
  s.lines.EndLoad();
  if (packedEnd) releaseUnused(s, *packedEnd, s.tailStart);
}

// Touches each page of fresh memory from this task itself before the read
// fills it. A page first touched by the kernel, copying a read into it, is
// faulted in holding the whole address space's lock, which every task's
// allocator then waits for; touched here, each fault locks only its own
// mapping, and the tasks fault side by side.
void faultIn(char* p, std::size_t n) {
  constexpr std::size_t page = 4096;
  for (std::size_t i = 0; i < n; i += page) static_cast<volatile char*>(p)[i] = 0;
}

// Reads segment s at offset at (at < 0: from the descriptor's offset) into
// scratch, a digestRead bytes at a time, digesting each as it comes: the
// bytes are read into the processor's cache and digested there, never
// passing through memory. A read that only digests (the read-back of a
// save) costs the digest and the copy out of the system's cache alone.
void digestSegment(int fd, segment& s, off_t at, char* scratch, readState& state) {
  Sha256 hash;
  std::size_t inPiece = 0;
  while (s.size < s.want) {
    const std::size_t want = std::min(digestRead, s.want - s.size);
    const ssize_t n = readFully(fd, scratch, want, at < 0 ? -1 : at + static_cast<off_t>(s.size), state);
    if (n < 0) {
      s.err = errno;
      return;
    }
    for (std::size_t from = 0; from < static_cast<std::size_t>(n);) {
      const std::size_t take = std::min(static_cast<std::size_t>(n) - from, digestPiece - inPiece);
      hash.Update(std::string_view(scratch + from, take));
      from += take;
      inPiece += take;
      if (inPiece == digestPiece) {
        s.digests[s.pieces++] = hash.Final();
        hash = Sha256();
        inPiece = 0;
      }
    }
    s.size += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < want) break;  // the file ends here
  }
  if (inPiece > 0) s.digests[s.pieces++] = hash.Final();
}

// Reads segment s at offset at (at < 0: from the descriptor's offset), then
// digests it and, with lines, splits it; scratch, when given, holds the
// bytes of a digest-only read. probe, when given, is told where the read
// of the piece begins and ends.
void fillSegment(int fd, const std::string& path, segment& s, off_t at, char* scratch, readState& state,
                 base::Probe* probe) {
  try {
    if (scratch != nullptr) {
      base::AtStep(probe, base::FileStep::PieceBegins, path);
      digestSegment(fd, s, at, scratch, state);
      base::AtStep(probe, base::FileStep::PieceEnded, path);
      return;
    }
    if (!s.bytes) s.bytes = newSlab(std::max<std::size_t>(s.want, 1));
    char* p = s.bytes.get();
    faultIn(p, s.want);
    base::AtStep(probe, base::FileStep::PieceBegins, path);
    const ssize_t n = readFully(fd, p, s.want, at, state);
    base::AtStep(probe, base::FileStep::PieceEnded, path);
    if (n < 0) {
      s.err = errno;
      return;
    }
    s.size = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at < s.size; at += digestPiece) {
      s.digests[s.pieces++] = Sha256::Of(std::string_view(p + at, std::min(digestPiece, s.size - at)));
    }
    splitSegment(s);
  } catch (...) {
    s.fault = std::current_exception();
  }
}

// Joins the segments' lines in order into one store: between them go the
// lines that cross from one segment into the next, made whole. Each
// segment's lines are taken over as it comes, so its leftovers are freed
// while later segments are still being read.
class joiner {
 public:
  // expected: the bytes the file is to hold, or 0 when not known.
  joiner(LineStore& lines, std::uint64_t expected) : lines_(lines), expected_(expected) {}

  // False when a line grows past what a line may hold.
  bool Add(segment& s) {
    if (s.size == 0) return true;
    const std::uint64_t at = seen_;
    seen_ += s.size;
    const char* p = s.bytes.get();
    bool used = !s.lines.empty();
    if (s.headEnd == std::string_view::npos) {
      addInner(s, at);
      return built_ + crossing_.size() <= static_cast<std::size_t>(INT_MAX);
    }
    sawNewline_ = true;
    if (open_) {
      crossing_.append(p, s.headEnd);
      if (!appendCrossing(true)) return false;
    } else {
      asciiScan ascii(p, s.headEnd);
      appendInPlace(lines_, p, 0, s.headEnd - 1, true, ascii, endings_);
      used = true;
    }
    lines_.Append(std::move(s.lines));
    endings_.add(s.endings);
    if (s.tailStart < s.size) {
      crossing_.assign(p + s.tailStart, s.size - s.tailStart);
      open_ = true;
    }
    if (used) kept_.push_back(std::move(s.bytes));
    return true;
  }

  // After the last segment; false as for Add.
  bool Finish(bool& finalNewline, endingCounts& endings) {
    if (open_) {
      if (!appendCrossing(false)) return false;
    } else if (sawNewline_) {
      finalNewline = true;
    } else {
      lines_.AppendOwned(buffer::Line());  // an empty file: one empty line
    }
    if (lines_.size() > static_cast<std::size_t>(INT_MAX)) return false;
    for (slab& k : kept_) lines_.Adopt(std::move(k));
    kept_.clear();
    lines_.EndLoad();
    endings = endings_;
    return true;
  }

 private:
  // A piece that lies inside the open line, decoded (s at offset at of the
  // file): the line is built from here on in storage sized once for the
  // rest of the file, the most it can hold, so that its characters are
  // copied once more and never moved as it grows.
  void addInner(segment& s, std::uint64_t at) {
    if (!long_) {
      const std::uint64_t rest = expected_ > at ? expected_ - at : s.size;
      long_.emplace(static_cast<std::size_t>(std::min<std::uint64_t>(crossing_.size() + rest, INT_MAX)));
    }
    crossing_ += s.before;
    long_->AppendUTF8(crossing_);
    long_->Append(s.inner);
    built_ += crossing_.size() + (s.size - s.before.size() - s.after.size());
    crossing_ = s.after;
    open_ = true;
  }

  bool appendCrossing(bool terminated) {
    std::string_view bytes = crossing_;
    if (terminated) bytes.remove_suffix(1);  // the line feed
    const bool crlf = terminated && !bytes.empty() && bytes.back() == '\r';
    if (crlf) bytes.remove_suffix(1);
    if (terminated) (crlf ? endings_.crlf : endings_.lf)++;
    if (built_ + bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    buffer::Line l;
    if (long_) {
      long_->AppendUTF8(bytes);
      l = long_->Take(crlf);
      long_.reset();
    } else {
      l = buffer::Line::FromUTF8(bytes);
      l.SetEndsCRLF(crlf);
    }
    lines_.AppendOwned(std::move(l));
    std::string().swap(crossing_);
    built_ = 0;
    open_ = false;
    return true;
  }

  LineStore& lines_;
  std::uint64_t expected_;
  std::uint64_t seen_ = 0;  // bytes of the segments added
  endingCounts endings_;
  // The line begun in an earlier segment: its bytes not yet decoded, and
  // when it spans whole segments, the line being built and the bytes that
  // went into it.
  std::string crossing_;
  std::optional<LineBuilder> long_;
  std::size_t built_ = 0;
  bool open_ = false;  // crossing_ holds one
  bool sawNewline_ = false;
  std::vector<slab> kept_;
};

// Reads a file's digest pieces from its start and hands them over in
// order. Pieces of a file of known size are read side by side on a few
// tasks, each read, digested and (with lines) split where it lies by one
// of them, while the caller takes in those already read and tells the
// options' callback how far the read has got.
class pieceReader {
 public:
  // take gets each piece read, in order, and returns false to stop there.
  using taker = std::function<bool(segment&)>;

  pieceReader(int fd, const std::string& path, bool withLines, const ReadOptions& options)
      : fd_(fd), path_(path), withLines_(withLines), options_(options) {
    state_.parts = static_cast<bool>(options.Progress);
  }

  // Why a read ended early other than through take: the options' callback
  // stopped it, or the memory left could not hold the rest.
  bool Stopped() const { return stopped_; }
  bool NoRoom() const { return state_.noRoom.load(); }

  // Reads the pieces of a file of `expected` bytes; false when it stopped.
  bool ReadPlanned(std::uint64_t expected, const taker& take) {
    const std::size_t planned = static_cast<std::size_t>((expected + readPiece - 1) / readPiece);
    std::deque<segment> segs(planned);  // a deque: tasks hold references to them
    for (std::size_t r = 0; r < planned; ++r) {
      segs[r].want = static_cast<std::size_t>(std::min<std::uint64_t>(readPiece, expected - r * readPiece));
    }
    if (withLines_ && planned > 1) mapAll(segs);
    std::atomic<std::size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<char> done(planned, 0);  // guarded by mu
    // reporting: on the caller's thread, which then tells the callback.
    const auto work = [&](bool reporting) {
      std::unique_ptr<char[]> scratch = digestScratch();
      for (std::size_t r; !state_.stop.load() && (r = next.fetch_add(1)) < planned;) {
        fillSegment(fd_, path_, segs[r], static_cast<off_t>(r * readPiece), scratch.get(), state_, options_.Probe);
        checkRoom(expected);
        {
          std::scoped_lock lock(mu);
          done[r] = 1;
        }
        cv.notify_all();
        if (reporting && !report(expected)) break;
      }
    };
    base::TaskGroup tasks;
    unsigned started = 0;
    if (planned > 1) {
      const unsigned wanted = std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, maxReadTasks), planned);
      // Fewer tasks than wanted: those there are read the rest.
      while (started < wanted && tasks.TryGo([&] { work(false); })) ++started;
    }
    if (started == 0) work(true);
    // However this ends, the tasks stop taking pieces before they are
    // joined, and nothing they hold is freed before.
    struct finish {
      std::atomic<std::size_t>& next;
      std::size_t planned;
      ~finish() { next = planned; }
    } stopTasks{next, planned};
    for (std::size_t r = 0; r < planned; ++r) {
      // A stop (a task short of memory gives it too) ends the wait.
      const auto ready = [&] { return done[r] != 0 || state_.stop.load(); };
      for (;;) {
        {
          std::unique_lock lock(mu);
          if (!options_.Progress) {
            cv.wait(lock, ready);
            break;
          }
          if (cv.wait_for(lock, progressInterval, ready)) break;
        }
        if (!report(expected)) return false;
      }
      if (state_.stop.load()) return false;
      const bool goOn = take(segs[r]);
      segs[r] = segment{};
      if (!goOn || !report(expected)) return false;
    }
    return true;
  }

  // Reads on from the descriptor's offset, one piece at a time, to the end:
  // for files whose size of 0 says nothing of what they hold. Stops early,
  // setting sized, when the file turns out to have a size after all (it was
  // being written). False when it stopped.
  bool ReadToEnd(const taker& take, bool& sized) {
    std::unique_ptr<char[]> scratch = digestScratch();
    for (;;) {
      segment s;
      s.want = readPiece;
      fillSegment(fd_, path_, s, -1, scratch.get(), state_, options_.Probe);
      if (s.size == s.want) checkRoom(0);  // more may come
      if (state_.stop.load() || !take(s) || !report(0)) return false;
      if (s.size < s.want) return true;
      struct stat now;
      if (::fstat(fd_, &now) == 0 && now.st_size > 0) {
        sized = true;
        return true;
      }
    }
  }

 private:
  // Every piece's bytes in one mapping, made before any is read: mapping
  // and advising while the tasks fault pages in would make them wait on
  // each other for the address space. Each piece still frees its own part.
  // Without the mapping each piece maps its own.
  static void mapAll(std::deque<segment>& segs) {
    std::size_t total = (segs.size() - 1) * readPiece + segs.back().want;
    char* p = MapHuge(total);
    if (p == nullptr) return;
    for (std::size_t r = 0; r < segs.size(); ++r) {
      const std::size_t mine = std::min(readPiece, total - r * readPiece);
      segs[r].bytes = slab(p + r * readPiece, LineStore::storageFree{mine});
    }
  }

  // Where a read that only digests puts its bytes.
  std::unique_ptr<char[]> digestScratch() const {
    if (withLines_) return nullptr;
    return std::make_unique_for_overwrite<char[]>(digestRead);
  }

  // Tells the callback how far the read has got; false, the read stopped,
  // when it says so.
  bool report(std::uint64_t size) {
    if (!options_.Progress || options_.Progress(state_.read.load(), size)) return true;
    stopped_ = true;
    state_.stop = true;
    return false;
  }

  // After a piece of a read with lines, on the task that read it: the read
  // stops once its lines took more than the memory left can bear. Once the
  // last piece is in there is nothing left to make room for.
  void checkRoom(std::uint64_t size) {
    if (!withLines_) return;
    const std::uint64_t read = state_.read.load();
    if (size > 0 && read >= size) return;
    if (RoomToGoOn(size > read ? size - read : 0)) return;
    state_.noRoom = true;
    state_.stop = true;
  }

  int fd_;
  const std::string& path_;
  bool withLines_;
  const ReadOptions& options_;
  readState state_;
  bool stopped_ = false;
};

// One read of a file from its start: the pieces' digests and, with lines,
// the lines joined; and whether the file was seen to change meanwhile.
struct fileRead {
  LineStore lines;
  bool finalNewline = false;
  endingCounts endings;
  std::uint64_t size = 0;
  std::vector<Sha256::Digest> pieces;
  bool changed = false;
};

// Reads the file once, its status st before the read. A change seen
// midway stops the read, unless `lastTry`: then what was read stands.
base::Expected<fileRead> readPieces(int fd, const std::string& path, std::uint64_t expected, bool withLines,
                                    bool lastTry, const ReadOptions& options, std::optional<std::uint64_t> free) {
  const auto tooLong = [&] { return base::Fail(base::ErrnoError("read", path, EFBIG)); };

  fileRead out;
  if (withLines) out.lines.ReserveFor(static_cast<std::size_t>(expected));
  joiner join(out.lines, expected);
  bool ended = false;  // a piece came short: the file ends there
  std::optional<base::Error> error;
  const auto take = [&](segment& s) {
    if (s.fault) std::rethrow_exception(s.fault);
    if (s.err != 0) {
      error = base::ErrnoError("read", path, s.err);
      return false;
    }
    if (ended && s.size > 0) out.changed = true;
    if (s.size < s.want) ended = true;
    if (out.changed && !lastTry) return false;
    out.size += s.size;
    out.pieces.insert(out.pieces.end(), s.digests.begin(), s.digests.begin() + static_cast<std::ptrdiff_t>(s.pieces));
    if (withLines && !join.Add(s)) {
      error = tooLong().error();
      return false;
    }
    return true;
  };
  pieceReader reader(fd, path, withLines, options);
  bool whole = true;
  if (expected > 0) {
    whole = reader.ReadPlanned(expected, take);
    if (whole && !ended) {
      // Bytes past the size the file had: it grew while it was read.
      char past = 0;
      const ssize_t n = ::pread(fd, &past, 1, static_cast<off_t>(expected));
      if (n < 0 && errno != EINTR) return base::Fail(base::ErrnoError("read", path, errno));
      if (n > 0) out.changed = true;
    }
  } else {
    whole = reader.ReadToEnd(take, out.changed);
  }
  if (reader.Stopped()) return base::Fail(ErrReadStopped);
  if (reader.NoRoom()) return base::Fail(RefusalDuringRead(path, expected, free));
  if (error) return base::Fail(*error);
  if (!withLines || !whole || (out.changed && !lastTry)) return out;
  if (!join.Finish(out.finalNewline, out.endings)) return tooLong();
  return out;
}

// readPieces, for a regular file; one whose lines cannot fit in the memory
// free is refused before a byte of it is read (see read_room.h).
base::Expected<fileRead> readOnce(int fd, const std::string& path, const struct stat& st, bool withLines,
                                  bool lastTry, const ReadOptions& options) {
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));
  const auto expected = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  std::optional<std::uint64_t> free;
  // A file of one piece takes a few times the piece at the most, which any
  // machine that runs the editor has: asking the system costs more than the
  // read itself, and a nearly full machine would refuse even a small file.
  if (withLines && expected > readPiece) {
    free = MemoryFreeForRead();
    if (auto refused = RefusalBeforeRead(path, expected, free)) return base::Fail(*refused);
  }
  try {
    return readPieces(fd, path, expected, withLines, lastTry, options, free);
  } catch (const std::bad_alloc&) {
    // What was read is freed by now.
    return base::Fail(RefusalDuringRead(path, expected, free));
  }
}

}  // namespace

base::Expected<Buffer::loaded> Buffer::load(const std::string& path, std::uint64_t linesUpTo,
                                            const ReadOptions& options) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a
  // regular file is refused right after.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return base::Fail(base::ErrnoError("open", path, errno));

  base::AtStep(options.Probe, base::FileStep::ReadOpened, path);

  // The file is read in pieces, each into a slab of its own that the line
  // store keeps: ASCII lines are read where they lie, and other lines are
  // packed there, so the file is never held twice. The text read is one
  // version of the file when the file's status, taken from the descriptor
  // read, is the same before and after: that status is then the version's.
  // A file that changes while it is read is read again; after a few tries,
  // what was read stands, as no read of a file that keeps growing would
  // ever end, and its version is given the status before that read, which
  // the file no longer has, so that it counts as changed on disk from the
  // start.
  constexpr int tries = 3;
  for (int attempt = 1;; ++attempt) {
    struct stat before;
    if (::fstat(fd.Get(), &before) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
    const bool withLines = static_cast<std::uint64_t>(std::max<off_t>(before.st_size, 0)) <= linesUpTo;
    auto read = readOnce(fd.Get(), path, before, withLines, attempt == tries, options);
    if (!read) return base::Fail(read.error());
    base::AtStep(options.Probe, base::FileStep::ReadEnded, path);
    struct stat after;
    if (::fstat(fd.Get(), &after) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
    const bool settled = !read->changed && base::StampOf(before) == base::StampOf(after);
    if (!settled && attempt < tries) {
      if (::lseek(fd.Get(), 0, SEEK_SET) < 0) return base::Fail(base::ErrnoError("read", path, errno));
      continue;
    }
    loaded out;
    out.version = base::StampOf(before);
    out.stamp.Size = read->size;
    out.stamp.Digest = digestOfPieces(std::move(read->pieces), read->size);
    out.withLines = withLines;
    if (!withLines) return out;
    out.lines = std::move(read->lines);
    out.finalNewline = read->finalNewline;
    out.crlf = mostlyCRLF(read->endings.crlf, read->endings.lf);
    return out;
  }
}

base::Expected<Buffer::Stamp> Buffer::digestOf(int fd, const std::string& path, base::Probe* probe) {
  // A file whose size says nothing is read on from the descriptor's offset.
  if (::lseek(fd, 0, SEEK_SET) < 0) return base::Fail(base::ErrnoError("read", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::Fail(base::ErrnoError("stat", path, errno));
  ReadOptions options;
  options.Probe = probe;
  auto read = readOnce(fd, path, st, false, true, options);
  if (!read) return base::Fail(read.error());
  return Stamp{read->size, digestOfPieces(std::move(read->pieces), read->size)};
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

base::Expected<Buffer> Open(const std::string& path, base::FileStamp* version, const ReadOptions& options) {
  Buffer b;
  b.path_ = path;
  auto l = Buffer::load(path, UINT64_MAX, options);
  if (!l) {
    if (base::HasErrno(l.error(), ENOENT)) {
      b.diskStamp_ = stampOf("");
      if (version != nullptr) *version = base::FileStamp{};
      return b;
    }
    return base::Fail(base::Wrap(l.error(), "buffer: open {}", path));
  }
  if (version != nullptr) *version = l->version;
  b.takeLines(std::move(*l));
  b.cursor_ = Position{};
  return b;
}

base::Expected<bool> Buffer::Reload(const std::string& file, base::FileStamp* version, const ReadOptions& options) {
  if (path_.empty()) return base::Fail(ErrNoPath);
  if (modified_) return base::Fail(ErrModified);
  const Stamp known = diskStamp_ ? *diskStamp_ : currentStamp();
  const std::string& name = file.empty() ? path_ : file;
  // A file of one read piece is read once, lines and digest together: a
  // reload mostly follows a change seen on disk, and a second read costs
  // more than the lines of a small text that turns out the same, which are
  // let go. A larger one is digested first, through a small scratch, and
  // read with its lines only when it differs: a reload after a tool finds
  // most files as they were, and their lines would hold the file twice for
  // the while.
  auto l = load(name, readPiece, options);
  if (l && !l->withLines && l->stamp != known) l = load(name, UINT64_MAX, options);
  if (!l) return base::Fail(base::Wrap(l.error(), "buffer: reload {}", path_));
  if (version != nullptr) *version = l->version;
  if (l->stamp == known) return false;
  const Position cursor = cursor_;
  takeLines(std::move(*l));
  cursor_ = ClusterStart(cursor);
  return true;
}

}  // namespace buffer
