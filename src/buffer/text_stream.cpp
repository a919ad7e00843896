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
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "buffer/file_digest.h"

namespace buffer {

namespace {

// Tasks digesting at most: the writes, not the digests, set a save's pace
// past a few.
constexpr unsigned maxDigestTasks = 4;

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
    case 2: {
      // Most characters of a two-byte line (Chinese, Japanese, Korean) take
      // three bytes and no test beyond their range.
      const unsigned char* c = line.Storage();
      for (; i < n; ++i) {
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
        char bytes[4];
        const std::size_t len = encodeChar(ch, bytes);
        if (room - k < len) break;
        std::memcpy(out + k, bytes, len);
        k += len;
      }
      break;
    }
    default:
      for (; i < n; ++i) {
        const char32_t c = line.At(i);
        if (c < 0x80) {
          if (k == room) break;
          out[k++] = static_cast<char>(c);
          continue;
        }
        char bytes[4];
        const std::size_t len = encodeChar(c, bytes);
        if (room - k < len) break;
        std::memcpy(out + k, bytes, len);
        k += len;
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

base::Status TextStream::Stable(const char* p, std::size_t n) { return add(p, n, false); }

base::Status TextStream::Encoded(const LineView& line, bool ending) {
  const std::size_t n = line.Size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t room = ringRoom();
    const std::size_t k = encodeInto(line, i, ring_.get() + at_, room);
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
  if (!ending) return base::Ok();
  return line.EndsCRLF() ? putSmall("\r\n", 2) : putSmall("\n", 1);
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
    // Full: the oldest finished piece holding ring bytes gives them back
    // once it is digested (its bytes were written when it ended).
    assert(!holdingRing_.empty());
    piece* oldest = holdingRing_.front();
    if (tasks_.empty()) startTasks();
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return oldest->done; });
    }
    used_ -= oldest->ringBytes;
    head_ = (head_ + oldest->ringBytes) % cap;
    holdingRing_.pop_front();
  }
}

base::Status TextStream::commitRing(std::size_t n) {
  const char* p = ring_.get() + at_;
  at_ += n;
  used_ += n;
  return add(p, n, true);
}

base::Status TextStream::add(const char* p, std::size_t n, bool inRing) {
  while (n > 0) {
    const std::size_t take = std::min(n, digestPiece - currentFill_);
    if (!current_.spans.empty() && current_.spans.back().p + current_.spans.back().n == p) {
      current_.spans.back().n += take;
    } else {
      current_.spans.push_back(span{p, take});
    }
    if (inRing) current_.ringBytes += take;
    if (!writes_.empty() && static_cast<const char*>(writes_.back().iov_base) + writes_.back().iov_len == p) {
      writes_.back().iov_len += take;
    } else {
      writes_.push_back(iovec{const_cast<char*>(p), take});
    }
    currentFill_ += take;
    total_ += take;
    p += take;
    n -= take;
    if (writes_.size() >= IOV_MAX) {
      if (auto s = flush(); !s) return s;
    }
    if (currentFill_ == digestPiece) {
      if (auto s = endPiece(); !s) return s;
    }
  }
  return base::Ok();
}

base::Status TextStream::endPiece() {
  auto done = std::make_unique<piece>(std::move(current_));
  current_ = piece{};
  currentFill_ = 0;
  piece* p = done.get();
  pieces_.push_back(std::move(done));
  if (p->ringBytes > 0) holdingRing_.push_back(p);
  // The first piece waits for a second before tasks start: a small text
  // is digested at the end, where it is written.
  if (tasks_.empty() && pieces_.size() > 1) startTasks();
  {
    std::scoped_lock lock(mu_);
    queue_.push_back(p);
  }
  changed_.notify_all();
  return flush();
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

Sha256::Digest TextStream::digestOf(const piece& p) {
  Sha256 h;
  for (const span& s : p.spans) h.Update(std::string_view(s.p, s.n));
  return h.Final();
}

void TextStream::digestWaiting() {
  std::deque<piece*> waiting;
  {
    std::scoped_lock lock(mu_);
    waiting.swap(queue_);
  }
  for (piece* p : waiting) {
    const Sha256::Digest d = digestOf(*p);
    std::scoped_lock lock(mu_);
    p->digest = d;
    p->done = true;
  }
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
    const Sha256::Digest d = digestOf(*p);
    {
      std::scoped_lock lock(mu_);
      p->digest = d;
      p->done = true;
    }
    changed_.notify_all();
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
  if (currentFill_ > 0) {
    if (auto s = endPiece(); !s) return base::Fail(s.error());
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
