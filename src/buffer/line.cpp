#include "buffer/line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/utf8.h"
#include "buffer/huge_mapping.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Stores c as character i of the storage at p, of unit bytes a character.
void store(unsigned char* p, std::size_t unit, std::size_t i, char32_t c) noexcept {
  switch (unit) {
    case 1:
      p[i] = static_cast<unsigned char>(c);
      return;
    case 2: {
      const auto h = static_cast<std::uint16_t>(c);
      std::memcpy(p + 2 * i, &h, 2);
      return;
    }
    default:
      std::memcpy(p + 4 * i, &c, 4);
  }
}

// Stores the characters of run, of runUnit bytes each, at p in unit bytes
// each (at least runUnit's).
void storeRun(unsigned char* p, std::size_t unit, const LineView::Run& run, std::size_t runUnit) noexcept {
  if (run.Size == 0) return;
  if (unit == runUnit) {
    std::memcpy(p, run.Chars, run.Size * unit);
    return;
  }
  for (std::size_t i = 0; i < run.Size; ++i) store(p, unit, i, LineView::CharIn(run.Chars, runUnit, i));
}

// The storage of a line of this many bytes or more is headed: it can keep
// room inside the line where it was last edited. Below it, moving the
// characters after an edit costs no more than the keystroke's other work.
constexpr std::size_t headedFrom = 64 << 10;
// The characters of a line of this many bytes or more lie in a mapping of
// their own in huge pages: a line of megabytes (a file without line
// breaks) is then written without a page fault every 4 KiB, and grows or
// shrinks a huge page at a time. Shorter lines' characters come from
// malloc.
constexpr std::size_t mappedFrom = 2 * hugePage;

// Room a long line of `chars` characters of unit bytes is given when it
// must grow, past what comes in: typing on then grows it now and then, and
// what lies after the room moves once a growth rather than once a key.
std::size_t spareFor(std::size_t chars, std::size_t unit) {
  return std::clamp<std::size_t>(chars / 16, headedFrom / unit / 16, hugePage / unit);
}

}  // namespace

unsigned char* Line::newChars(std::size_t bytes, std::uint64_t& kind) {
  if (bytes < headedFrom) {
    kind = 0;
    void* p = std::malloc(std::max<std::size_t>(bytes, 1));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<unsigned char*>(p);
  }
  kind = bytes >= mappedFrom ? headBit | mappedBit : headBit;
  std::size_t length = bytes + headBytes;
  char* m = (kind & mappedBit) != 0 ? MapHuge(length) : static_cast<char*>(std::malloc(length));
  if (m == nullptr) throw std::bad_alloc();
  const head h{length, 0, 0};
  std::memcpy(m, &h, sizeof h);
  return reinterpret_cast<unsigned char*>(m + headBytes);
}

void Line::freeChars(unsigned char* p, std::uint64_t kind) noexcept {
  if ((kind & headBit) == 0) {
    std::free(p);
    return;
  }
  if (p == nullptr) return;
  char* start = reinterpret_cast<char*>(p) - headBytes;
  if ((kind & mappedBit) == 0) {
    std::free(start);
    return;
  }
  head h;
  std::memcpy(&h, start, sizeof h);
  UnmapHuge(start, h.length);
}

unsigned char* Line::resizeChars(unsigned char* p, std::uint64_t kind, std::size_t had, std::size_t bytes) {
  if ((kind & headBit) == 0) {
    if (void* q = std::realloc(p, std::max<std::size_t>(bytes, 1))) return static_cast<unsigned char*>(q);
  } else {
    char* start = reinterpret_cast<char*>(p) - headBytes;
    head h;
    std::memcpy(&h, start, sizeof h);
    std::size_t length = bytes + headBytes;
    char* m = (kind & mappedBit) != 0 ? RemapHuge(start, h.length, length)
                                      : static_cast<char*>(std::realloc(start, length));
    if (m != nullptr) {
      h.length = length;
      std::memcpy(m, &h, sizeof h);
      return reinterpret_cast<unsigned char*>(m + headBytes);
    }
  }
  if (bytes <= had) return p;
  throw std::bad_alloc();
}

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

std::size_t NextNonASCII(const char* p, std::size_t from, std::size_t n) noexcept {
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

void Line::allocate(std::size_t n, std::size_t unit) {
  release();
  if (n == 0) return;
  std::uint64_t kind = 0;
  data_ = newChars(unit * n, kind);
  meta_ = metaFor(n, unit) | kind;
}

void Line::release() noexcept {
  freeChars(data_, kind());
  data_ = nullptr;
  meta_ = 0;
}

void Line::put(std::size_t i, char32_t c) noexcept { store(data_, Unit(), i, c); }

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
    v.CopyStorage(data_);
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
  // Decoded through one reused scratch, a line is stored at once in the
  // unit it needs: the quickest way for the many short lines of a file. A
  // line read in parts goes through LineBuilder instead.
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
    release();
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
  const std::size_t unit = Unit();
  std::size_t at = out.size();
  out.resize(at + (end - from));
  ForEachRun(from, end, [&](const Run& r, std::size_t) {
    if (unit == 4) {
      std::memcpy(out.data() + at, r.Chars, 4 * r.Size);
    } else {
      for (std::size_t i = 0; i < r.Size; ++i) out[at + i] = CharIn(r.Chars, unit, i);
    }
    at += r.Size;
  });
}

LineView::Runs LineView::RunsOf(std::size_t from, std::size_t to) const noexcept {
  to = std::min(to, Size());
  from = std::min(from, to);
  const std::size_t unit = Unit();
  if ((meta_ & gapBit) == 0) return {{data_ + from * unit, to - from}, {}};
  const head h = headOf();
  if (to <= h.gapAt) return {{data_ + from * unit, to - from}, {}};
  if (from >= h.gapAt) return {{data_ + (from + h.gapChars) * unit, to - from}, {}};
  return {{data_ + from * unit, h.gapAt - from}, {data_ + (h.gapAt + h.gapChars) * unit, to - h.gapAt}};
}

void LineView::CopyStorage(unsigned char* out) const noexcept {
  const std::size_t unit = Unit();
  ForEachRun(0, npos, [&](const Run& r, std::size_t col) { std::memcpy(out + col * unit, r.Chars, r.Size * unit); });
}

std::u32string LineView::Substr(std::size_t from, std::size_t n) const {
  std::u32string out;
  AppendRunes(out, from, n);
  return out;
}

void LineView::AppendUTF8(std::string& out, std::size_t from, std::size_t to) const {
  const std::size_t unit = Unit();
  ForEachRun(from, to, [&](const Run& r, std::size_t) {
    const unsigned char* c = r.Chars;
    const std::size_t n = r.Size;
    if (unit != 1) {
      for (std::size_t i = 0; i < n; ++i) base::AppendUTF8(out, CharIn(c, unit, i));
      return;
    }
    // Narrow: ASCII bytes copy straight; U+0080 to U+00FF take two bytes.
    std::size_t i = 0;
    while (i < n) {
      const std::size_t j = NextNonASCII(reinterpret_cast<const char*>(c), i, n);
      out.append(reinterpret_cast<const char*>(c + i), j - i);
      if (j < n) base::AppendUTF8(out, c[j]);
      i = j + 1;
    }
  });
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
  v.ForEachRun(s, s + n, [&](const Run& r, std::size_t col) { storeRun(data_ + (at + col - s) * unit, unit, r, v.Unit()); });
}

void Line::Splice(std::size_t from, std::size_t to, const LineView& ins) {
  const std::size_t n = Size();
  to = std::min(to, n);
  from = std::min(from, to);
  const std::size_t m = ins.Size();
  const std::size_t size = n - (to - from) + m;
  const bool crlf = EndsCRLF();
  const std::size_t unit = Unit();
  std::size_t need = unit;
  if (m > 0 && ins.Unit() > unit) need = std::max(unit, unitFor(bitsOf(ins, 0, m)));
  if (need > unit || ((meta_ & headBit) == 0 && size * unit >= headedFrom)) {
    // The line is written out once: in the wider unit its new characters
    // need, or, grown long, into storage that can keep room inside it.
    Line out;
    out.allocate(size, need);
    out.putRange(0, *this, 0, from);
    out.putRange(from, ins, 0, m);
    out.putRange(from + m, *this, to, n - to);
    out.SetEndsCRLF(crlf);
    *this = std::move(out);
    return;
  }
  if ((meta_ & headBit) != 0) {
    spliceHeaded(from, to, ins);
    return;
  }
  // A short line: the characters after the edit move.
  if (size > n) data_ = resizeChars(data_, kind(), n * unit, size * unit);
  if (to < n) std::memmove(data_ + (from + m) * unit, data_ + to * unit, (n - to) * unit);
  meta_ = metaFor(size, unit) | (crlf ? crlfBit : 0) | kind();
  putRange(from, ins, 0, m);
  // A line cut to much less than it was gives the rest back.
  if (size < n / 2) data_ = resizeChars(data_, kind(), n * unit, size * unit);
}

void Line::spliceHeaded(std::size_t from, std::size_t to, const LineView& ins) {
  const std::size_t n = Size(), m = ins.Size(), unit = Unit();
  const bool crlf = EndsCRLF();
  // The storage holds the characters and the room, cap in all: the room
  // lies before character gapAt, or after the last when none is inside.
  const head h = headOf();
  std::size_t cap = (h.length - headBytes) / unit;
  const bool hadRoom = (meta_ & gapBit) != 0;
  std::size_t gapAt = hadRoom ? h.gapAt : n, gap = hadRoom ? h.gapChars : cap - n;
  // Too little room for what comes in: the storage grows first (which may
  // fail, the line still whole), and what lies after the room moves to its
  // end.
  if (gap + (to - from) < m) {
    const std::size_t kept = n - (to - from);
    data_ = resizeChars(data_, kind(), cap * unit, (kept + m + spareFor(kept + m, unit)) * unit);
    const std::size_t grown = (headOf().length - headBytes) / unit;
    const std::size_t after = n - gapAt;
    if (after > 0) std::memmove(data_ + (grown - after) * unit, data_ + (gapAt + gap) * unit, after * unit);
    gap = grown - n;
    cap = grown;
  }
  // The room moves to the edit: the characters between them cross it.
  if (from < gapAt) {
    std::memmove(data_ + (from + gap) * unit, data_ + from * unit, (gapAt - from) * unit);
  } else if (from > gapAt) {
    std::memmove(data_ + gapAt * unit, data_ + (gapAt + gap) * unit, (from - gapAt) * unit);
  }
  // The characters removed become room, and those put in take some.
  gap += to - from;
  ins.ForEachRun(0, m, [&](const Run& r, std::size_t col) { storeRun(data_ + (from + col) * unit, unit, r, ins.Unit()); });
  gapAt = from + m;
  gap -= m;
  const std::size_t size = n - (to - from) + m;
  // A line cut to much less than it was closes up and gives the rest back.
  if (gap > size + spareFor(size, unit)) {
    const std::size_t after = size - gapAt;
    if (after > 0) std::memmove(data_ + gapAt * unit, data_ + (gapAt + gap) * unit, after * unit);
    data_ = resizeChars(data_, kind(), cap * unit, (size + spareFor(size, unit)) * unit);
    gapAt = size;
    gap = 0;
  }
  const bool inside = gapAt < size && gap > 0;
  if (inside) {
    const head now{headOf().length, gapAt, gap};
    std::memcpy(data_ - headBytes, &now, sizeof now);
  }
  meta_ = metaFor(size, unit) | (crlf ? crlfBit : 0) | kind() | (inside ? gapBit : 0);
}

Narrowed DecodeNarrowInPlace(char* p, std::size_t n) {
  const std::string_view bytes(p, n);
  std::size_t r = 0, w = 0;
  while (r < n) {
    const std::size_t run = NextNonASCII(p, r, n);
    if (w != r) std::memmove(p + w, p + r, run - r);
    w += run - r;
    r = run;
    if (r == n) break;
    std::size_t next = r;
    const char32_t c = base::DecodeRune(bytes, next);
    if (c >= 0x100) break;
    p[w++] = static_cast<char>(c);
    r = next;
  }
  return {r, w};
}

namespace {

// The character of three bytes at p[i] (there are n), as most characters
// of Chinese, Japanese or Korean text are, when they make one as DecodeRune
// has it.
bool threeBytes(const unsigned char* p, std::size_t i, std::size_t n, char32_t& c) {
  if ((p[i] & 0xF0) != 0xE0 || i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
  c = (char32_t{p[i] & 0x0Fu} << 12) | (char32_t{p[i + 1] & 0x3Fu} << 6) | (p[i + 2] & 0x3Fu);
  // Not overlong, and not a surrogate.
  return c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

std::size_t DecodeNarrowest(std::string_view bytes, unsigned char* out, std::size_t& chars) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0, k = 0;
  char32_t acc = 0;
  while (i < n) {
    char32_t c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (threeBytes(p, i, n, c)) {
      i += 3;
    } else {
      c = base::DecodeRune(bytes, i);
      if (c >= 0x10000) return 0;
    }
    acc |= c;
    store(out, 2, k++, c);
  }
  chars = k;
  if (acc >= 0x100) return 2;
  // Narrow enough for one byte a character: each goes to its place, which
  // lies at or before where it is.
  for (std::size_t j = 0; j < k; ++j) {
    std::uint16_t c;
    std::memcpy(&c, out + 2 * j, 2);
    out[j] = static_cast<unsigned char>(c);
  }
  return 1;
}

LineBuilder::LineBuilder(std::size_t room) : cap_(room) {}

LineBuilder::~LineBuilder() { Line::freeChars(data_, kind_); }

void LineBuilder::reserve(std::size_t more, std::size_t unit) {
  const std::size_t need = size_ + more;
  if (unit <= unit_ && need <= cap_ && data_ != nullptr) return;
  if (unit <= unit_ && data_ != nullptr) {
    // Past the room given: grow by half again at least, so that a line of
    // unknown length moves a bounded number of times.
    const std::size_t cap = std::max(need, cap_ + cap_ / 2);
    data_ = Line::resizeChars(data_, kind_, cap_ * unit_, cap * unit_);
    cap_ = cap;
    return;
  }
  // New or wider: the characters so far are written out once in the unit,
  // in storage for as many characters as before.
  unit = std::max(unit, unit_);
  const std::size_t cap = std::max(need, cap_);
  std::uint64_t kind = 0;
  unsigned char* wider = Line::newChars(cap * unit, kind);
  storeRun(wider, unit, {data_, size_}, unit_);
  Line::freeChars(data_, kind_);
  data_ = wider;
  kind_ = kind;
  cap_ = cap;
  unit_ = unit;
}

void LineBuilder::put(char32_t c) noexcept { store(data_, unit_, size_++, c); }

void LineBuilder::AppendUTF8(std::string_view bytes) {
  // Each byte gives at most one character. Storage not made yet is made in
  // the unit of the first character that needs it, so a line of Chinese
  // text is written in two bytes a character from its start.
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // One byte a character: ASCII is copied in runs.
  while (i < n && unit_ == 1) {
    const std::size_t run = NextNonASCII(p, i, n);
    if (run > i) {
      reserve(n - i, 1);
      std::memcpy(data_ + size_, p + i, run - i);
      size_ += run - i;
    }
    i = run;
    if (i == n) return;
    const std::size_t at = i;
    const char32_t c = base::DecodeRune(bytes, i);
    reserve(n - at, unitFor(c));
    put(c);
  }
  // Wider: a character at a time, widening again at most once.
  if (i < n) reserve(n - i, unit_);
  while (i < n) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
      put(b);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = base::DecodeRune(bytes, i);
    if (unitFor(c) > unit_) reserve(n - at, unitFor(c));
    put(c);
  }
}

void LineBuilder::Append(const LineView& part) {
  const std::size_t n = part.Size();
  if (n == 0) return;
  const std::size_t unit = part.Unit() > unit_ ? unitFor(bitsOf(part, 0, n)) : unit_;
  reserve(n, std::max(unit, unit_));
  if (part.Unit() == unit_) {
    part.CopyStorage(data_ + size_ * unit_);
    size_ += n;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) put(part.At(i));
}

Line LineBuilder::Take(bool crlf) {
  Line l;
  if (size_ > 0) {
    if (size_ < cap_) data_ = Line::resizeChars(data_, kind_, cap_ * unit_, size_ * unit_);
    l.data_ = data_;
    l.meta_ = Line::metaFor(size_, unit_) | kind_;
  } else {
    Line::freeChars(data_, kind_);
  }
  l.SetEndsCRLF(crlf);
  data_ = nullptr;
  kind_ = 0;
  cap_ = size_ = 0;
  unit_ = 1;
  return l;
}

bool operator==(const LineView& a, const LineView& b) noexcept {
  const std::size_t n = a.Size();
  if (n != b.Size()) return false;
  if (a.Unit() != b.Unit()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a.At(i) != b.At(i)) return false;
    }
    return true;
  }
  // Each run of a against the runs of b that hold the same characters.
  const std::size_t unit = a.Unit();
  bool same = true;
  a.ForEachRun(0, n, [&](const LineView::Run& ra, std::size_t col) {
    b.ForEachRun(col, col + ra.Size, [&](const LineView::Run& rb, std::size_t at) {
      same = same && std::memcmp(ra.Chars + (at - col) * unit, rb.Chars, rb.Size * unit) == 0;
    });
  });
  return same;
}

}  // namespace buffer
