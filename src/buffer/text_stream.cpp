#include "buffer/text_stream.h"

#include <sys/mman.h>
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
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "buffer/file_digest.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace buffer {

namespace {

// Tasks digesting at most: the writes, not the digests, set a save's pace
// past a few.
constexpr unsigned maxDigestTasks = 4;

// A piece is handed to the tasks in parts of this size: the ring's bytes
// go back a part at a time, so that encoding goes on while a piece is
// digested.
constexpr std::size_t digestPart = digestPiece / 4;

// Bytes encoded into the ring are taken into the stream in batches of
// about this size, not line by line. With the part being filled it stays
// well below the ring's size, so that a full ring always holds parts that
// were handed on.
constexpr std::size_t ringBatch = 64 << 10;
static_assert(ringBatch + digestPart < digestPiece);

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

// Puts c's UTF-8 at out + k when it fits before room, moving k past it;
// false when it does not fit.
bool putChar(char32_t c, char* out, std::size_t room, std::size_t& k) {
  char bytes[4];
  const std::size_t len = encodeChar(c, bytes);
  if (room - k < len) return false;
  std::memcpy(out + k, bytes, len);
  k += len;
  return true;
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

// Encodes the characters of a two-byte line from i on into
// [out, out + room) while they fit; the bytes written.
std::size_t encodeTwoByteUnits(const unsigned char* c, std::size_t n, std::size_t& from, char* out,
                               std::size_t room) {
  std::size_t k = 0, i = from;
  while (i < n) {
    // Runs of three-byte characters go eight at a time; the characters
    // of a run that breaks off go one by one, up to its end.
    std::size_t stop = n;
#if defined(__x86_64__)
    if (hasSSSE3()) {
      const std::size_t done = encodeThreeByteRuns(c + 2 * i, n - i, out + k, room - k);
      i += done;
      k += 3 * done;
      stop = std::min(n, i + 8);
    }
#endif
    for (; i < stop; ++i) {
      std::uint16_t ch;
      std::memcpy(&ch, c + 2 * i, 2);
      if (ch >= 0x800 && (ch < 0xD800 || ch > 0xDFFF)) {
        if (room - k < 3) break;
        out[k] = static_cast<char>(0xE0 | (ch >> 12));
        out[k + 1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[k + 2] = static_cast<char>(0x80 | (ch & 0x3F));
        k += 3;
        continue;
      }
      if (!putChar(ch, out, room, k)) break;
    }
    if (i < stop) break;  // out of room
  }
  from = i;
  return k;
}

// Encodes characters of line from *from on into [out, out + room) while
// they fit; the bytes written.
std::size_t encodeInto(const LineView& line, std::size_t& from, char* out, std::size_t room) {
  const std::size_t n = line.Size();
  std::size_t k = 0, i = from;
  switch (line.Unit()) {
    case 1: {
      const unsigned char* c = line.NarrowChars();
      for (; i < n && k < room; ++i) {
        const unsigned char ch = c[i];
        if (ch < 0x80) {
          out[k++] = static_cast<char>(ch);
        } else {
          if (room - k < 2) break;
          out[k++] = static_cast<char>(0xC0 | (ch >> 6));
          out[k++] = static_cast<char>(0x80 | (ch & 0x3F));
        }
      }
      break;
    }
    case 2:
      k = encodeTwoByteUnits(line.Storage(), n, i, out, room);
      break;
    default:
      for (; i < n; ++i) {
        const char32_t c = line.At(i);
        if (c < 0x80) {
          if (k == room) break;
          out[k++] = static_cast<char>(c);
          continue;
        }
        if (!putChar(c, out, room, k)) break;
      }
  }
  from = i;
  return k;
}

}  // namespace

TextStream::TextStream(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}

TextStream::~TextStream() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  tasks_.clear();
}

std::size_t TextStream::RingBytes() { return digestPiece; }

void TextStream::unmapRing::operator()(char* p) const noexcept { ::munmap(p, RingBytes()); }

base::Status TextStream::Stable(const char* p, std::size_t n) {
  if (auto s = addRing(); !s) return s;
  return add(p, n, false);
}

base::Status TextStream::Encoded(const LineView& line, bool ending) {
  const std::size_t n = line.Size();
  const std::string_view end = !ending ? "" : line.EndsCRLF() ? "\r\n" : "\n";
  std::size_t i = 0;
  for (;;) {
    const std::size_t room = ringRoom();
    char* out = ring_.get() + at_;
    std::size_t k = encodeInto(line, i, out, room);
    if (i == n) {
      // The ending goes with the last characters where it fits.
      if (room - k >= end.size()) {
        std::memcpy(out + k, end.data(), end.size());
        return commitRing(k + end.size());
      }
      if (auto s = commitRing(k); !s) return s;
      return putSmall(end.data(), end.size());
    }
    if (k == 0) {
      // The next character does not fit before the ring's end: it goes in
      // a byte at a time, across it.
      char bytes[4];
      const std::size_t len = encodeChar(line.At(i++), bytes);
      if (auto s = putSmall(bytes, len); !s) return s;
      continue;
    }
    if (auto s = commitRing(k); !s) return s;
  }
}

base::Status TextStream::putSmall(const char* p, std::size_t n) {
  while (n > 0) {
    const std::size_t k = std::min(ringRoom(), n);
    std::memcpy(ring_.get() + at_, p, k);
    if (auto s = commitRing(k); !s) return s;
    p += k;
    n -= k;
  }
  return base::Ok();
}

std::size_t TextStream::ringRoom() {
  const std::size_t cap = RingBytes();
  if (!ring_) {
    void* m = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    ring_.reset(static_cast<char*>(m));
  }
  for (;;) {
    if (used_ == 0) head_ = at_ = 0;
    if (used_ < cap) {
      if (at_ == cap) at_ = 0;
      const std::size_t room = at_ >= head_ ? cap - at_ : head_ - at_;
      if (room > 0) return room;
    }
    // Full: the oldest part holding ring bytes gives them back once it is
    // digested (its bytes were written when it ended).
    assert(!holdingRing_.empty());
    const hold oldest = holdingRing_.front();
    if (tasks_.empty()) startTasks();
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return oldest.of->digested > oldest.part; });
    }
    used_ -= oldest.bytes;
    head_ = (head_ + oldest.bytes) % cap;
    holdingRing_.pop_front();
  }
}

base::Status TextStream::commitRing(std::size_t n) {
  at_ += n;
  used_ += n;
  unadded_ += n;
  // Lines go on in the ring a batch at a time; the batch ends before the
  // ring turns.
  if (unadded_ >= ringBatch || at_ == RingBytes()) return addRing();
  return base::Ok();
}

base::Status TextStream::addRing() {
  const std::size_t n = std::exchange(unadded_, 0);
  if (n == 0) return base::Ok();
  return add(ring_.get() + at_ - n, n, true);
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
  if (auto s = flush(); !s) return s;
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
  if (tasks_.empty() && pieces_.size() > 1) startTasks();
  if (queued) changed_.notify_all();
  return base::Ok();
}

void TextStream::startTasks() {
  const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, maxDigestTasks);
  try {
    for (unsigned t = 0; t < wanted; ++t) tasks_.emplace_back([this] { digestTask(); });
  } catch (const std::system_error&) {
    // Fewer tasks than wanted: those there are digest the rest.
  }
  // No task at all: this one digests what waits.
  if (tasks_.empty()) digestWaiting();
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
    changed_.notify_all();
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

void TextStream::digestTask() {
  for (;;) {
    piece* p = nullptr;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      p = queue_.front();
      queue_.pop_front();
    }
    digestParts(p);
  }
}

base::Status TextStream::flush() {
  if (fd_ < 0) {
    writes_.clear();
    return base::Ok();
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
  return base::Ok();
}

base::Expected<Buffer::Stamp> TextStream::Finish() {
  if (auto s = addRing(); !s) return base::Fail(s.error());
  if (current_ != nullptr) {
    if (auto s = endPart(true); !s) return base::Fail(s.error());
  }
  if (auto s = flush(); !s) return base::Fail(s.error());
  if (tasks_.empty()) digestWaiting();
  std::vector<Sha256::Digest> digests;
  digests.reserve(pieces_.size());
  std::unique_lock lock(mu_);
  for (const auto& p : pieces_) {
    changed_.wait(lock, [&] { return p->done; });
    digests.push_back(p->digest);
  }
  lock.unlock();
  return Buffer::Stamp{total_, digestOfPieces(std::move(digests), total_)};
}

}  // namespace buffer
