#include "buffer/line.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/utf8.h"

namespace buffer {

namespace {

bool allASCII(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::uint64_t acc = 0;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    acc |= *p++;
    --n;
  }
  return (acc & 0x8080808080808080ULL) == 0;
}

bool fitsNarrow(const char32_t* p, std::size_t n) {
  char32_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= p[i];
  return acc < 0x100;
}

}  // namespace

void Line::reset() noexcept {
  if (!borrowed()) ::operator delete(data_);
  data_ = nullptr;
  meta_ = 0;
}

void Line::allocate(std::size_t n, bool wide) {
  reset();
  if (n == 0) return;
  data_ = static_cast<unsigned char*>(::operator new(wide ? 4 * n : n));
  meta_ = (static_cast<std::uint64_t>(n) << sizeShift) | (wide ? wideBit : 0);
}

Line::Line(std::u32string_view chars) {
  const bool w = !fitsNarrow(chars.data(), chars.size());
  allocate(chars.size(), w);
  if (w) {
    std::memcpy(data_, chars.data(), 4 * chars.size());
  } else {
    for (std::size_t i = 0; i < chars.size(); ++i) data_[i] = static_cast<unsigned char>(chars[i]);
  }
}

Line Line::FromUTF8(std::string_view bytes) {
  Line l;
  if (allASCII(bytes)) {
    l.allocate(bytes.size(), false);
    if (!bytes.empty()) std::memcpy(l.data_, bytes.data(), bytes.size());
    return l;
  }
  thread_local std::u32string scratch;
  scratch.clear();
  base::DecodeUTF8Into(scratch, bytes);
  l = Line(scratch);
  if (scratch.capacity() > (1u << 20)) std::u32string().swap(scratch);
  return l;
}

Line Line::BorrowUTF8(const char* bytes, std::size_t n) {
  const std::string_view s(bytes, n);
  if (n == 0 || !allASCII(s)) return FromUTF8(s);
  Line l;
  l.data_ = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
  l.meta_ = (static_cast<std::uint64_t>(n) << sizeShift) | borrowedBit;
  return l;
}

Line::Line(const Line& other) {
  if (other.Size() != 0) {
    allocate(other.Size(), other.wide());
    std::memcpy(data_, other.data_, other.StorageBytes());
  }
  SetEndsCRLF(other.EndsCRLF());
}

Line& Line::operator=(const Line& other) {
  if (this != &other) {
    Line copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Line& Line::operator=(Line&& other) noexcept {
  if (this != &other) {
    if (!borrowed()) ::operator delete(data_);
    data_ = other.data_;
    meta_ = other.meta_;
    other.data_ = nullptr;
    other.meta_ = 0;
  }
  return *this;
}


void Line::AppendRunes(std::u32string& out, std::size_t from, std::size_t n) const {
  const std::size_t size = Size();
  if (from >= size) return;
  const std::size_t end = (n == npos || n > size - from) ? size : from + n;
  if (wide()) {
    const auto* p = reinterpret_cast<const char32_t*>(data_);
    out.append(p + from, p + end);
  } else {
    const std::size_t base = out.size();
    out.resize(base + (end - from));
    for (std::size_t i = from; i < end; ++i) out[base + i - from] = data_[i];
  }
}

std::u32string Line::Substr(std::size_t from, std::size_t n) const {
  std::u32string out;
  AppendRunes(out, from, n);
  return out;
}

void Line::AppendUTF8(std::string& out) const {
  const std::size_t n = Size();
  if (wide()) {
    const auto* p = reinterpret_cast<const char32_t*>(data_);
    for (std::size_t i = 0; i < n; ++i) base::AppendUTF8(out, p[i]);
    return;
  }
  // Narrow: ASCII bytes copy straight; U+0080 to U+00FF take two bytes.
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && data_[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(data_ + i), j - i);
    if (j < n) base::AppendUTF8(out, data_[j++]);
    i = j;
  }
}

std::string Line::UTF8() const {
  std::string out;
  out.reserve(Size());
  AppendUTF8(out);
  return out;
}

Line Line::Concat(std::initializer_list<Piece> pieces) {
  std::size_t total = 0;
  bool w = false;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From->Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    total += e - s;
    if (p.From->wide() && !w) {
      w = !fitsNarrow(reinterpret_cast<const char32_t*>(p.From->data_) + s, e - s);
    }
  }
  Line out;
  out.allocate(total, w);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From->Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    const std::size_t n = e - s;
    if (w == p.From->wide()) {
      const std::size_t unit = w ? 4 : 1;
      std::memcpy(out.data_ + at * unit, p.From->data_ + s * unit, n * unit);
    } else if (w) {  // narrow piece into a wide line
      auto* dst = reinterpret_cast<char32_t*>(out.data_) + at;
      for (std::size_t i = 0; i < n; ++i) dst[i] = p.From->data_[s + i];
    } else {  // wide piece whose characters all fit a narrow line
      const auto* src = reinterpret_cast<const char32_t*>(p.From->data_) + s;
      for (std::size_t i = 0; i < n; ++i) out.data_[at + i] = static_cast<unsigned char>(src[i]);
    }
    at += n;
  }
  return out;
}

bool operator==(const Line& a, const Line& b) noexcept {
  const std::size_t n = a.Size();
  if (n != b.Size()) return false;
  if (a.wide() == b.wide()) return n == 0 || std::memcmp(a.data_, b.data_, a.StorageBytes()) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a.At(i) != b.At(i)) return false;
  }
  return true;
}

}  // namespace buffer
