#include "buffer/line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/utf8.h"

namespace buffer {

namespace {

// The unit that holds characters whose bits, or-ed together, are acc.
std::size_t unitFor(char32_t acc) { return acc < 0x100 ? 1 : acc < 0x10000 ? 2 : 4; }

// The bits of characters [s, e) of v, or-ed together.
char32_t bitsOf(const LineView& v, std::size_t s, std::size_t e) {
  char32_t acc = 0;
  for (std::size_t i = s; i < e; ++i) acc |= v.At(i);
  return acc;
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

void Line::allocate(std::size_t n, std::size_t unit) {
  std::free(data_);
  data_ = nullptr;
  meta_ = 0;
  if (n == 0) return;
  // From malloc, so that Splice can grow it with realloc.
  data_ = static_cast<unsigned char*>(std::malloc(unit * n));
  if (data_ == nullptr) throw std::bad_alloc();
  meta_ = metaFor(n, unit);
}

void Line::put(std::size_t i, char32_t c) noexcept {
  switch (Unit()) {
    case 1:
      data_[i] = static_cast<unsigned char>(c);
      return;
    case 2: {
      const auto h = static_cast<std::uint16_t>(c);
      std::memcpy(data_ + 2 * i, &h, 2);
      return;
    }
    default:
      std::memcpy(data_ + 4 * i, &c, 4);
  }
}

Line::Line(std::u32string_view chars) {
  char32_t acc = 0;
  for (char32_t c : chars) acc |= c;
  const std::size_t unit = unitFor(acc);
  allocate(chars.size(), unit);
  if (unit == 4) {
    if (!chars.empty()) std::memcpy(data_, chars.data(), 4 * chars.size());
  } else {
    for (std::size_t i = 0; i < chars.size(); ++i) put(i, chars[i]);
  }
}

Line::Line(const LineView& v) {
  if (v.Size() != 0) {
    allocate(v.Size(), v.Unit());
    std::memcpy(data_, v.Storage(), v.StorageBytes());
  }
  SetEndsCRLF(v.EndsCRLF());
}

Line Line::FromUTF8(std::string_view bytes) {
  Line l;
  if (AllASCII(bytes)) {
    l.allocate(bytes.size(), 1);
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
    std::free(data_);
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
  switch (Unit()) {
    case 1:
      for (std::size_t i = from; i < end; ++i) out[base + i - from] = data_[i];
      break;
    case 2:
      for (std::size_t i = from; i < end; ++i) out[base + i - from] = At(i);
      break;
    default:
      std::memcpy(out.data() + base, data_ + 4 * from, 4 * (end - from));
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
  char32_t acc = 0;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From.Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    total += e - s;
    if (p.From.IsWide()) acc |= bitsOf(p.From, s, e);
  }
  Line out;
  out.allocate(total, unitFor(acc));
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    const std::size_t size = p.From.Size();
    const std::size_t s = std::min(p.Start, size), e = std::min(p.End, size);
    if (e <= s) continue;
    out.putRange(at, p.From, s, e - s);
    at += e - s;
  }
  return out;
}

void Line::putRange(std::size_t at, const LineView& v, std::size_t s, std::size_t n) noexcept {
  const std::size_t unit = Unit();
  if (n == 0) return;
  if (v.Unit() == unit) {
    std::memcpy(data_ + at * unit, v.Storage() + s * unit, n * unit);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) put(at + i, v.At(s + i));
}

void Line::Splice(std::size_t from, std::size_t to, const LineView& ins) {
  const std::size_t n = Size();
  to = std::min(to, n);
  from = std::min(from, to);
  const std::size_t m = ins.Size();
  const std::size_t size = n - (to - from) + m;
  const bool crlf = EndsCRLF();
  std::size_t unit = Unit();
  if (m > 0 && ins.Unit() > unit) {
    const std::size_t need = unitFor(bitsOf(ins, 0, m));
    if (need > unit) {
      // The line widens: it is written out once in the wider unit, with
      // room for what comes in.
      Line wider;
      wider.allocate(size, need);
      wider.putRange(0, *this, 0, from);
      wider.putRange(from + m, *this, to, n - to);
      wider.putRange(from, ins, 0, m);
      wider.SetEndsCRLF(crlf);
      *this = std::move(wider);
      return;
    }
  }
  if (size > n) {
    void* grown = std::realloc(data_, size * unit);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(grown);
  }
  if (to < n) std::memmove(data_ + (from + m) * unit, data_ + to * unit, (n - to) * unit);
  meta_ = metaFor(size, unit) | (crlf ? crlfBit : 0);
  putRange(from, ins, 0, m);
  // A line cut to much less than it was gives the rest back.
  if (size < n / 2) {
    if (void* shrunk = std::realloc(data_, std::max<std::size_t>(size, 1) * unit)) {
      data_ = static_cast<unsigned char*>(shrunk);
    }
  }
}

bool operator==(const LineView& a, const LineView& b) noexcept {
  const std::size_t n = a.Size();
  if (n != b.Size()) return false;
  if (a.Unit() == b.Unit()) return n == 0 || std::memcmp(a.data_, b.data_, a.StorageBytes()) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a.At(i) != b.At(i)) return false;
  }
  return true;
}

}  // namespace buffer
