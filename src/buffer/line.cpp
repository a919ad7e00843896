#include "buffer/line.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/utf8.h"

namespace buffer {

namespace {

bool fitsNarrow(const unsigned char* wide, std::size_t n) {
  char32_t acc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c;
    std::memcpy(&c, wide + 4 * i, 4);
    acc |= c;
  }
  return acc < 0x100;
}

}  // namespace

bool AllASCII(std::string_view s) noexcept {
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

void Line::allocate(std::size_t n, bool wide) {
  ::operator delete(data_);
  data_ = nullptr;
  meta_ = 0;
  if (n == 0) return;
  data_ = static_cast<unsigned char*>(::operator new(wide ? 4 * n : n));
  meta_ = (static_cast<std::uint64_t>(n) << sizeShift) | (wide ? wideBit : 0);
}

Line::Line(std::u32string_view chars) {
  char32_t acc = 0;
  for (char32_t c : chars) acc |= c;
  const bool w = acc >= 0x100;
  allocate(chars.size(), w);
  if (w) {
    if (!chars.empty()) std::memcpy(data_, chars.data(), 4 * chars.size());
  } else {
    for (std::size_t i = 0; i < chars.size(); ++i) data_[i] = static_cast<unsigned char>(chars[i]);
  }
}

Line::Line(const LineView& v) {
  if (v.Size() != 0) {
    allocate(v.Size(), v.IsWide());
    std::memcpy(data_, v.Storage(), v.StorageBytes());
  }
  SetEndsCRLF(v.EndsCRLF());
}

Line Line::FromUTF8(std::string_view bytes) {
  Line l;
  if (AllASCII(bytes)) {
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

Line& Line::operator=(const Line& other) {
  if (this != &other) {
    Line copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Line& Line::operator=(Line&& other) noexcept {
  if (this != &other) {
    ::operator delete(data_);
    data_ = other.data_;
    meta_ = other.meta_;
    other.data_ = nullptr;
    other.meta_ = 0;
  }
  return *this;
}

void LineView::AppendRunes(std::u32string& out, std::size_t from, std::size_t n) const {
  const std::size_t size = Size();
  if (from >= size) return;
  const std::size_t end = (n == npos || n > size - from) ? size : from + n;
  const std::size_t base = out.size();
  out.resize(base + (end - from));
  if (IsWide()) {
    std::memcpy(out.data() + base, data_ + 4 * from, 4 * (end - from));
  } else {
    for (std::size_t i = from; i < end; ++i) out[base + i - from] = data_[i];
  }
}

std::u32string LineView::Substr(std::size_t from, std::size_t n) const {
  std::u32string out;
  AppendRunes(out, from, n);
  return out;
}

void LineView::AppendUTF8(std::string& out) const {
  const std::size_t n = Size();
  if (IsWide()) {
    for (std::size_t i = 0; i < n; ++i) base::AppendUTF8(out, At(i));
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

std::string LineView::UTF8() const {
  std::string out;
  out.reserve(Size());
  AppendUTF8(out);
  return out;
}

Line Line::Concat(std::initializer_list<Piece> pieces) {
  std::size_t total = 0;
  bool w = false;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From.Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    total += e - s;
    if (p.From.IsWide() && !w) w = !fitsNarrow(p.From.Storage() + 4 * s, e - s);
  }
  Line out;
  out.allocate(total, w);
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From.Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    const std::size_t n = e - s;
    const unsigned char* src = p.From.Storage();
    if (w == p.From.IsWide()) {
      const std::size_t unit = w ? 4 : 1;
      std::memcpy(out.data_ + at * unit, src + s * unit, n * unit);
    } else if (w) {  // narrow piece into a wide line
      for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = src[s + i];
        std::memcpy(out.data_ + 4 * (at + i), &c, 4);
      }
    } else {  // wide piece whose characters all fit a narrow line
      for (std::size_t i = 0; i < n; ++i) out.data_[at + i] = static_cast<unsigned char>(p.From.At(s + i));
    }
    at += n;
  }
  return out;
}

bool operator==(const LineView& a, const LineView& b) noexcept {
  const std::size_t n = a.Size();
  if (n != b.Size()) return false;
  if (a.IsWide() == b.IsWide()) return n == 0 || std::memcmp(a.data_, b.data_, a.StorageBytes()) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a.At(i) != b.At(i)) return false;
  }
  return true;
}

}  // namespace buffer
