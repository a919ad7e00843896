#include "buffer/text_stream.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "base/file.h"
#include "base/utf8.h"
#include "buffer/file_digest.h"
#include "buffer/huge_mapping.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace buffer {

namespace {

// Tasks encoding and digesting at most: the writes, not the tasks, set a
// save's pace past a few.
constexpr unsigned maxTasks = 4;

// A piece is handed to the tasks in parts of this size: the ring's bytes
// go back a part at a time, so that encoding goes on while a piece is
// digested.
constexpr std::size_t digestPart = digestPiece / 2;

// Bytes that lie as they are go to the system this many at a time at
// least; bytes of the ring as soon as their part ends.
constexpr std::size_t writeBatch = 1 << 20;

// The ring holds a few pieces, so that pieces are digested side by side.
constexpr std::size_t ringBytes = 4 * digestPiece;
static_assert(ringBytes % hugePage == 0);

// A batch takes at most this many ring bytes, as many items, and as many
// bytes that lie as they are; a line too long for one goes out in several.
constexpr std::size_t batchBound = 256 << 10;
constexpr std::size_t maxBatchItems = 4096;
constexpr std::size_t maxBatchStill = 1 << 20;

// The disk is asked to take the bytes written each time this many more
// have gone.
constexpr std::uint64_t writebackStep = 8 << 20;

// The ring bytes a character of a line of this unit can take; its UTF-8
// takes at least one. The ring bytes a batch took go back with the parts
// its bytes went into, those it left unused with the part of its last
// byte. So the part being filled holds at most four times its bytes of the
// ring, and a batch's more (the one before it left unused, the end of the
// ring skipped): a ring with room for that and a batch more always holds
// bytes that digests or batches done will free.
constexpr std::size_t boundPerChar(std::size_t unit) { return unit == 1 ? 2 : unit == 2 ? 3 : 4; }
static_assert(4 * digestPart + 3 * batchBound < ringBytes);

// The UTF-8 form of c into out (room for four bytes); its length. A
// raw-byte character is its byte; any other surrogate or a value past
// U+10FFFF is U+FFFD, as base::AppendUTF8 has it.
std::size_t encodeChar(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (base::IsRawByte(c)) {
    out[0] = static_cast<char>(c - 0xDC00);
    return 1;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = base::replacementChar;
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

#if defined(__x86_64__)
// Encodes the eight two-byte characters of v into 24 bytes at o when they
// all take three bytes each (U+0800 and above, not a surrogate); whether
// they did.
__attribute__((target("ssse3"))) inline bool encodeEightThreeByte(__m128i v, char* o) {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i follow = _mm_set1_epi16(0x80);
  const __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                     _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
  if (_mm_movemask_epi8(other) != 0) return false;
  const __m128i first = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low6), follow);
  const __m128i last = _mm_or_si128(_mm_and_si128(v, low6), follow);
  // The lead and middle bytes, two a character in order, and the last
  // bytes, one a character, go to their places; -1 takes none.
  const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(middle, 8));
  const __m128i lasts = _mm_packus_epi16(last, last);
  const __m128i head =
      _mm_or_si128(_mm_shuffle_epi8(pairs, _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10)),
                   _mm_shuffle_epi8(lasts, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  const __m128i tail = _mm_or_si128(
      _mm_shuffle_epi8(pairs, _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(lasts, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), head);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), tail);
  return true;
}

// Encodes the two-byte characters at c (n of them) into out, eight at a
// time, for as long as they all take three bytes each and 24 bytes fit in
// room; the characters encoded. Most characters of Chinese, Japanese or
// Korean text are such characters.
__attribute__((target("ssse3"))) std::size_t encodeThreeByteRuns(const unsigned char* c, std::size_t n, char* out,
                                                                  std::size_t room) {
  std::size_t j = 0;
  for (; n - j >= 8 && room - 3 * j >= 24; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * j));
    if (!encodeEightThreeByte(v, out + 3 * j)) return j;
  }
  // The last few characters go with the eight that end the line, whose
  // first ones were just encoded and come out the same again: nothing past
  // the line is read or written.
  if (j < n && n - j < 8 && n >= 8 && room >= 3 * n) {
    const std::size_t from = n - 8;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * from));
    if (encodeEightThreeByte(v, out + 3 * from)) j = n;
  }
  return j;
}

// Asked once, on first use, when the processor's features are known.
bool hasSSSE3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

// Encodes the characters [from, to) of a two-byte line into out, which has
// room for their UTF-8; the bytes written.
std::size_t encodeTwoByteUnits(const unsigned char* c, std::size_t from, std::size_t to, char* out) {
  std::size_t k = 0, i = from;
  while (i < to) {
    // Runs of three-byte characters go eight at a time; the characters
    // of a run that breaks off go one by one, up to its end.
    std::size_t stop = to;
#if defined(__x86_64__)
    if (hasSSSE3()) {
      const std::size_t done = encodeThreeByteRuns(c + 2 * i, to - i, out + k, 3 * (to - i));
      i += done;
      k += 3 * done;
      stop = std::min(to, i + 8);
    }
#endif
    for (; i < stop; ++i) {
      std::uint16_t ch;
      std::memcpy(&ch, c + 2 * i, 2);
      if (ch >= 0x800 && (ch < 0xD800 || ch > 0xDFFF)) {
        out[k] = static_cast<char>(0xE0 | (ch >> 12));
        out[k + 1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[k + 2] = static_cast<char>(0x80 | (ch & 0x3F));
        k += 3;
        continue;
      }
      k += encodeChar(ch, out + k);
    }
  }
  return k;
}

// Encodes the characters [from, to) of line into out, which has room for
// their UTF-8 (boundPerChar bytes each); the bytes written.
std::size_t encodeRange(const LineView& line, std::size_t from, std::size_t to, char* out) {
  std::size_t k = 0;
  switch (line.Unit()) {
    case 1: {
      // ASCII goes in runs; U+0080 to U+00FF take two bytes.
      const auto* c = reinterpret_cast<const char*>(line.NarrowChars());
      for (std::size_t i = from; i < to;) {
        const std::size_t run = NextNonASCII(c, i, to);
        std::memcpy(out + k, c + i, run - i);
        k += run - i;
        i = run;
        if (i == to) break;
        const auto ch = static_cast<unsigned char>(c[i++]);
        out[k++] = static_cast<char>(0xC0 | (ch >> 6));
        out[k++] = static_cast<char>(0x80 | (ch & 0x3F));
      }
      return k;
    }
    case 2:
      return encodeTwoByteUnits(line.Storage(), from, to, out);
    default:
      for (std::size_t i = from; i < to; ++i) k += encodeChar(line.At(i), out + k);
      return k;
  }
}

}  // namespace

TextStream::TextStream(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}

TextStream::~TextStream() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
    queue_.clear();
    toEncode_.clear();
  }
  work_.notify_all();
  // The tasks end before the ring and the batches they write go.
  tasks_.Wait();
}

std::size_t TextStream::RingBytes() { return ringBytes; }

void TextStream::unmapRing::operator()(char* p) const noexcept { UnmapHuge(p, ringBytes); }

TextStream::batch& TextStream::gathering() {
  if (gathering_) return *gathering_;
  // Batches are used again, with the room their lists grew to: a large
  // save goes through many.
  if (spare_.empty()) {
    gathering_ = std::make_unique<batch>();
    gathering_->items.reserve(maxBatchItems);
  } else {
    gathering_ = std::move(spare_.back());
    spare_.pop_back();
  }
  return *gathering_;
}

base::Status TextStream::Stable(const char* p, std::size_t n) {
  if (n == 0) return base::Ok();
  // With nothing before them still on its way, they go out at once.
  if (!gathering_ && handedOn_.empty()) return add(p, n, false);
  batch& b = gathering();
  b.items.push_back(item{LineView(reinterpret_cast<const unsigned char*>(p), n, 1), 0, 0, false, true});
  b.still += n;
  if (b.items.size() >= maxBatchItems || b.still >= maxBatchStill) return endBatch();
  return base::Ok();
}

base::Status TextStream::Encoded(const LineView& line, bool ending) {
  const std::size_t n = line.Size();
  const std::size_t per = boundPerChar(line.Unit());
  const std::size_t endBytes = !ending ? 0 : line.EndsCRLF() ? 2 : 1;
  std::size_t i = 0;
  for (;;) {
    batch& b = gathering();
    const std::size_t room = batchBound - b.bound;
    if ((n - i) * per + endBytes <= room) {
      b.items.push_back(item{line, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n), ending, false});
      b.bound += (n - i) * per + endBytes;
      if (b.items.size() >= maxBatchItems) return endBatch();
      return base::Ok();
    }
    // The rest does not fit: as much of it as does, and on in the next.
    const std::size_t fit = std::min(room / per, n - i);
    if (fit > 0) {
      b.items.push_back(item{line, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + fit), false, false});
      b.bound += fit * per;
      i += fit;
    }
    if (auto s = endBatch(); !s) return s;
  }
}

base::Status TextStream::endBatch() {
  std::unique_ptr<batch> b = std::move(gathering_);
  if (b->bound == 0) {
    b->done = true;
  } else {
    std::size_t skipped = 0;
    auto out = takeRing(b->bound, skipped);
    if (!out) return base::Fail(out.error());
    b->out = *out;
    b->taken = skipped + b->bound;
    // The first batch is encoded here: a small text needs no task.
    if (!started_ && batchesEncoded_ > 0) startTasks();
    ++batchesEncoded_;
    if (running_ > 0) {
      {
        std::scoped_lock lock(mu_);
        toEncode_.push_back(b.get());
      }
      work_.notify_one();
    } else {
      encode(*b);
      b->done = true;
    }
  }
  handedOn_.push_back(std::move(b));
  return addDone();
}

void TextStream::encode(batch& b) {
  std::size_t k = 0, from = 0;  // bytes written; where the stretch of them not yet spanned begins
  for (const item& it : b.items) {
    if (!it.still) {
      k += encodeRange(it.line, it.from, it.to, b.out + k);
      if (it.ending) {
        if (it.line.EndsCRLF()) b.out[k++] = '\r';
        b.out[k++] = '\n';
      }
      continue;
    }
    if (k > from) b.spans.push_back(span{b.out + from, k - from});
    from = k;
    b.spans.push_back(span{reinterpret_cast<const char*>(it.line.Storage()), it.line.Size()});
  }
  if (k > from) b.spans.push_back(span{b.out + from, k - from});
  assert(k <= b.bound);
  b.used = k;
}

base::Status TextStream::addDone() {
  for (;;) {
    if (handedOn_.empty()) return base::Ok();
    {
      std::scoped_lock lock(mu_);
      if (!handedOn_.front()->done) return base::Ok();
    }
    if (auto s = addOldest(); !s) return s;
  }
}

base::Status TextStream::addOldest() {
  batch& b = *handedOn_.front();
  {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return b.done; });
  }
  const char* ring = ring_.get();
  for (const span& s : b.spans) {
    if (auto st = add(s.p, s.n, s.p >= ring && s.p < ring + ringBytes); !st) return st;
  }
  // The ring bytes the batch took and left unused are held with the part
  // its last bytes went into, or the next.
  partRing_ += b.taken - b.used;
  std::unique_ptr<batch> spent = std::move(handedOn_.front());
  handedOn_.pop_front();
  spent->items.clear();
  spent->spans.clear();
  spent->bound = spent->still = spent->taken = spent->used = 0;
  spent->out = nullptr;
  spent->done = false;
  spare_.push_back(std::move(spent));
  return base::Ok();
}

base::Expected<char*> TextStream::takeRing(std::size_t n, std::size_t& skipped) {
  if (!ring_) {
    std::size_t size = ringBytes;
    char* m = MapHuge(size);
    if (m == nullptr) throw std::bad_alloc();
    ring_.reset(m);
  }
  for (;;) {
    if (used_ == 0) head_ = at_ = 0;
    // The bytes taken lie from head_ up to at_, around the ring's end when
    // at_ is not past head_.
    const bool around = used_ > 0 && at_ <= head_;
    if (!around && ringBytes - at_ >= n) {
      skipped = 0;
    } else if (!around && head_ >= n) {
      skipped = ringBytes - at_;
      at_ = 0;
    } else if (around && head_ - at_ >= n) {
      skipped = 0;
    } else {
      if (auto s = freeRing(); !s) return base::Fail(s.error());
      continue;
    }
    char* p = ring_.get() + at_;
    at_ += n;
    used_ += skipped + n;
    return p;
  }
}

base::Status TextStream::freeRing() {
  for (;;) {
    // A part digested gives its bytes back.
    if (!holdingRing_.empty()) {
      const hold oldest = holdingRing_.front();
      bool digested = false;
      {
        std::scoped_lock lock(mu_);
        digested = oldest.of->digested > oldest.part;
      }
      if (digested) {
        used_ -= oldest.bytes;
        head_ = (head_ + oldest.bytes) % ringBytes;
        holdingRing_.pop_front();
        return base::Ok();
      }
    }
    // A batch put out ends parts that will.
    if (!handedOn_.empty()) {
      bool done = false;
      {
        std::scoped_lock lock(mu_);
        done = handedOn_.front()->done;
      }
      if (done || holdingRing_.empty()) return addOldest();
    }
    // Only a digest can free bytes now.
    assert(!holdingRing_.empty());
    if (!started_) startTasks();
    if (running_ == 0) {
      digestWaiting();
      continue;
    }
    const hold oldest = holdingRing_.front();
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return oldest.of->digested > oldest.part; });
  }
}

base::Status TextStream::add(const char* p, std::size_t n, bool inRing) {
  while (n > 0) {
    if (current_ == nullptr) {
      pieces_.push_back(std::make_unique<piece>());
      current_ = pieces_.back().get();
    }
    const std::size_t take = std::min({n, digestPiece - currentFill_, digestPart - partFill_});
    auto& spans = currentPart_.spans;
    if (!spans.empty() && spans.back().p + spans.back().n == p) {
      spans.back().n += take;
    } else {
      spans.push_back(span{p, take});
    }
    if (inRing) partRing_ += take;
    if (!writes_.empty() && static_cast<const char*>(writes_.back().iov_base) + writes_.back().iov_len == p) {
      writes_.back().iov_len += take;
    } else {
      writes_.push_back(iovec{const_cast<char*>(p), take});
    }
    unwritten_ += take;
    currentFill_ += take;
    partFill_ += take;
    total_ += take;
    p += take;
    n -= take;
    if (writes_.size() >= IOV_MAX) {
      if (auto s = flush(); !s) return s;
    }
    if (currentFill_ == digestPiece || partFill_ == digestPart) {
      if (auto s = endPart(currentFill_ == digestPiece); !s) return s;
    }
  }
  return base::Ok();
}

base::Status TextStream::endPart(bool last) {
  // The part's bytes are written before a task may give its ring bytes
  // back.
  if (partRing_ > 0 || unwritten_ >= writeBatch) {
    if (auto s = flush(); !s) return s;
  }
  piece* p = current_;
  if (partRing_ > 0) holdingRing_.push_back(hold{p, partsEnded_, partRing_});
  currentPart_.last = last;
  bool queued = false;
  {
    std::scoped_lock lock(mu_);
    p->waiting.push_back(std::move(currentPart_));
    if (!p->claimed) {
      p->claimed = queued = true;
      queue_.push_back(p);
    }
  }
  currentPart_ = part{};
  partFill_ = partRing_ = 0;
  ++partsEnded_;
  if (last) {
    current_ = nullptr;
    currentFill_ = partsEnded_ = 0;
  }
  // The first piece waits for a second before tasks start: a small text
  // is digested at the end, where it is written.
  if (!started_ && pieces_.size() > 1) startTasks();
  if (queued) work_.notify_one();
  return base::Ok();
}

void TextStream::startTasks() {
  started_ = true;
  const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, maxTasks);
  // Fewer tasks than wanted: those there are do the rest; none at all: this
  // thread does it all.
  while (running_ < wanted && tasks_.TryGo([this] { task(); })) ++running_;
  if (running_ == 0) digestWaiting();
}

void TextStream::digestParts(piece* p) {
  for (;;) {
    part next;
    {
      std::scoped_lock lock(mu_);
      if (p->waiting.empty()) {
        p->claimed = false;
        return;
      }
      next = std::move(p->waiting.front());
      p->waiting.pop_front();
    }
    for (const span& s : next.spans) p->hash.Update(std::string_view(s.p, s.n));
    {
      std::scoped_lock lock(mu_);
      ++p->digested;
      if (next.last) {
        p->digest = p->hash.Final();
        p->done = true;
      }
    }
    done_.notify_all();
  }
}

void TextStream::digestWaiting() {
  std::deque<piece*> waiting;
  {
    std::scoped_lock lock(mu_);
    waiting.swap(queue_);
  }
  for (piece* p : waiting) digestParts(p);
}

void TextStream::task() {
  for (;;) {
    piece* p = nullptr;
    batch* b = nullptr;
    {
      std::unique_lock lock(mu_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty() || !toEncode_.empty(); });
      // Digests first: they give ring bytes back.
      if (!queue_.empty()) {
        p = queue_.front();
        queue_.pop_front();
      } else if (!toEncode_.empty()) {
        b = toEncode_.front();
        toEncode_.pop_front();
      } else {
        return;
      }
    }
    if (p != nullptr) {
      digestParts(p);
      continue;
    }
    encode(*b);
    {
      std::scoped_lock lock(mu_);
      b->done = true;
    }
    done_.notify_all();
  }
}

base::Status TextStream::flush() {
  if (fd_ < 0) {
    writes_.clear();
    unwritten_ = 0;
    return base::Ok();
  }
  if (!originKnown_) {
    originKnown_ = true;
    origin_ = ::lseek(fd_, 0, SEEK_CUR);
  }
  std::size_t i = 0;
  while (i < writes_.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(writes_.size() - i, IOV_MAX));
    const ssize_t r = ::writev(fd_, &writes_[i], count);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError("write", what_, errno));
    }
    if (r == 0) return base::Fail(base::ErrnoError("write", what_, EIO));
    written_ += static_cast<std::uint64_t>(r);
    // A short write ends inside some piece: go on from there.
    auto left = static_cast<std::size_t>(r);
    while (left > 0) {
      iovec& v = writes_[i];
      if (left >= v.iov_len) {
        left -= v.iov_len;
        ++i;
      } else {
        v.iov_base = static_cast<char*>(v.iov_base) + left;
        v.iov_len -= left;
        left = 0;
      }
    }
  }
  writes_.clear();
  unwritten_ = 0;
  // The disk takes the text while the rest of it is made and written, so
  // that the sync at the end waits for less.
  if (origin_ >= 0 && written_ - startedOut_ >= writebackStep) {
    base::StartWriteback(fd_, static_cast<std::uint64_t>(origin_) + startedOut_, written_ - startedOut_);
    startedOut_ = written_;
  }
  return base::Ok();
}

base::Expected<Buffer::Stamp> TextStream::Finish() {
  if (gathering_) {
    if (auto s = endBatch(); !s) return base::Fail(s.error());
  }
  while (!handedOn_.empty()) {
    if (auto s = addOldest(); !s) return base::Fail(s.error());
  }
  if (current_ != nullptr) {
    if (auto s = endPart(true); !s) return base::Fail(s.error());
  }
  if (auto s = flush(); !s) return base::Fail(s.error());
  if (running_ == 0) digestWaiting();
  std::vector<Sha256::Digest> digests;
  digests.reserve(pieces_.size());
  std::unique_lock lock(mu_);
  for (const auto& p : pieces_) {
    done_.wait(lock, [&] { return p->done; });
    digests.push_back(p->digest);
  }
  lock.unlock();
  return Buffer::Stamp{total_, digestOfPieces(std::move(digests), total_)};
}

}  // namespace buffer
