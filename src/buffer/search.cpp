// Search within lines and the selection between the anchor and the cursor.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/tasks.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "buffer/buffer.h"

namespace buffer {

namespace {

void foldIfNeeded(std::u32string& s, bool matchCase) {
  if (matchCase) return;
  for (char32_t& c : s) c = base::FoldCase(c);
}

// base::FoldCase of every character below U+0100: the lower case of such a
// character is below U+0100 too, so a narrow line folds byte for byte.
struct foldTable {
  unsigned char to[256];
  foldTable() {
    for (char32_t c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(base::FoldCase(c));
  }
};

const unsigned char* narrowFold() {
  static const foldTable table;
  return table.to;
}

// The index of the first byte at or after from (below n) that is a or b, or
// n; scanned sixteen bytes at a time.
std::size_t scanFor(const unsigned char* p, std::size_t from, std::size_t n, unsigned char a, unsigned char b) {
  if (a == b) {
    const void* at = from < n ? std::memchr(p + from, a, n - from) : nullptr;
    return at == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p);
  }
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

// The index of the last byte before end that is a or b, or npos.
std::size_t scanBackFor(const unsigned char* p, std::size_t end, unsigned char a, unsigned char b) {
  if (a == b) {
    const void* at = end > 0 ? ::memrchr(p, a, end) : nullptr;
    return at == nullptr ? Line::npos : static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p);
  }
  std::size_t i = end;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
  for (; i >= 16; i -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 16));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask != 0) return i - 16 + static_cast<std::size_t>(31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
#endif
  while (i > 0) {
    --i;
    if (p[i] == a || p[i] == b) return i;
  }
  return Line::npos;
}

// A needle made ready for matching lines: its characters (folded unless the
// case must match) and, when every one of them is below U+0100, the same
// characters as bytes for matching narrow lines where they lie.
class matcher {
 public:
  matcher(std::string_view needle, bool matchCase) : matchCase_(matchCase), chars_(base::DecodeUTF8(needle)) {
    foldIfNeeded(chars_, matchCase);
    narrow_ = true;
    for (char32_t c : chars_) narrow_ = narrow_ && c < 0x100;
    if (!narrow_) return;
    for (char32_t c : chars_) bytes_.push_back(static_cast<unsigned char>(c));
    // The line bytes that can stand for the first character: at most two
    // below U+0100 (the lower and the upper case).
    first_[0] = first_[1] = bytes_[0];
    if (!matchCase_) {
      const unsigned char* fold = narrowFold();
      int found = 0;
      for (int b = 0; b < 256; ++b) {
        if (fold[b] != bytes_[0]) continue;
        if (found < 2) first_[found] = static_cast<unsigned char>(b);
        ++found;
      }
      if (found > 2) manyFirst_ = true;
      // No byte folds to it: no narrow line can match.
      if (found == 0) narrow_ = false;
    }
  }

  std::size_t Size() const { return chars_.size(); }

  // The leftmost match in line l at or after column from; npos when none.
  std::size_t IndexFrom(const LineView& l, std::size_t from) {
    const std::size_t n = l.Size(), m = chars_.size();
    if (!l.IsWide()) {
      if (!narrow_ || m > n || from > n - m) return Line::npos;
      if (l.Contiguous()) return narrowIndexFrom(l.RunsOf().First.Chars, n, from);
      // In two runs: matches in the first, then across the room between
      // them, then in the second.
      const Line::Runs r = l.RunsOf();
      const std::size_t a = r.First.Size;
      if (from < a) {
        if (const std::size_t i = narrowIndexFrom(r.First.Chars, a, from); i != Line::npos) return i;
      }
      const std::size_t w0 = std::max(from, a - std::min(a, m - 1)), w1 = std::min(n, a + m - 1);
      if (w0 < w1) {
        if (const std::size_t i = narrowIndexFrom(across(l, w0, w1), w1 - w0, 0); i != Line::npos) return w0 + i;
      }
      const std::size_t i = narrowIndexFrom(r.Second.Chars, n - a, std::max(from, a) - a);
      return i == Line::npos ? i : a + i;
    }
    scratch_.clear();
    l.AppendRunes(scratch_, from);
    foldIfNeeded(scratch_, matchCase_);
    const std::size_t at = scratch_.find(chars_);
    return at == std::u32string::npos ? Line::npos : at + from;
  }

  // The rightmost match in line l that ends at or before column end; npos
  // when none.
  std::size_t LastIndexBefore(const LineView& l, std::size_t end) {
    const std::size_t n = std::min(end, l.Size()), m = chars_.size();
    if (!l.IsWide()) {
      if (!narrow_ || m > n) return Line::npos;
      if (l.Contiguous()) return narrowLastIn(l.RunsOf().First.Chars, n);
      // In two runs: matches in the second, then across the room between
      // them, then in the first.
      const Line::Runs r = l.RunsOf();
      const std::size_t a = r.First.Size;
      if (n > a) {
        if (const std::size_t i = narrowLastIn(r.Second.Chars, n - a); i != Line::npos) return a + i;
      }
      const std::size_t w0 = a - std::min(a, m - 1), w1 = std::min(n, a + m - 1);
      if (w0 < w1) {
        if (const std::size_t i = narrowLastIn(across(l, w0, w1), w1 - w0); i != Line::npos) return w0 + i;
      }
      return narrowLastIn(r.First.Chars, std::min(a, n));
    }
    scratch_.clear();
    l.AppendRunes(scratch_, 0, end);
    foldIfNeeded(scratch_, matchCase_);
    const std::size_t at = scratch_.rfind(chars_);
    return at == std::u32string::npos ? Line::npos : at;
  }

 private:
  bool isFirst(unsigned char b) const { return narrowFold()[b] == bytes_[0]; }

  // The leftmost match at or after from in the n narrow characters at p.
  std::size_t narrowIndexFrom(const unsigned char* p, std::size_t n, std::size_t from) const {
    const std::size_t m = bytes_.size();
    if (m > n || from > n - m) return Line::npos;
    const std::size_t last = n - m;  // the last column a match can start at
    for (std::size_t i = from; i <= last; ++i) {
      i = nextFirst(p, i, last + 1);
      if (i > last) break;
      if (matchesAt(p + i)) return i;
    }
    return Line::npos;
  }

  // The rightmost match in the n narrow characters at p.
  std::size_t narrowLastIn(const unsigned char* p, std::size_t n) const {
    const std::size_t m = bytes_.size();
    if (m > n) return Line::npos;
    for (std::size_t stop = n - m + 1; stop > 0;) {
      const std::size_t i = prevFirst(p, stop);
      if (i == Line::npos) break;
      if (matchesAt(p + i)) return i;
      stop = i;
    }
    return Line::npos;
  }

  // The narrow characters [from, to) of l, in one run of their own: the
  // few on either side of the room inside a line.
  const unsigned char* across(const LineView& l, std::size_t from, std::size_t to) {
    acrossRoom_.resize(to - from);
    l.ForEachRun(from, to, [&](const LineView::Run& r, std::size_t col) {
      std::memcpy(acrossRoom_.data() + (col - from), r.Chars, r.Size);
    });
    return acrossRoom_.data();
  }

  std::size_t nextFirst(const unsigned char* p, std::size_t from, std::size_t n) const {
    if (!manyFirst_) return scanFor(p, from, n, first_[0], first_[1]);
    while (from < n && !isFirst(p[from])) ++from;
    return from;
  }

  std::size_t prevFirst(const unsigned char* p, std::size_t end) const {
    if (!manyFirst_) return scanBackFor(p, end, first_[0], first_[1]);
    while (end > 0) {
      if (isFirst(p[--end])) return end;
    }
    return Line::npos;
  }

  bool matchesAt(const unsigned char* p) const {
    const std::size_t m = bytes_.size();
    if (matchCase_) return std::memcmp(p, bytes_.data(), m) == 0;
    const unsigned char* fold = narrowFold();
    for (std::size_t k = 0; k < m; ++k) {
      if (fold[p[k]] != bytes_[k]) return false;
    }
    return true;
  }

  bool matchCase_;
  std::u32string chars_;
  bool narrow_ = false;
  std::vector<unsigned char> bytes_;
  unsigned char first_[2] = {0, 0};
  bool manyFirst_ = false;
  std::u32string scratch_;  // a wide line's characters, reused
  std::vector<unsigned char> acrossRoom_;
};

// The first match in lines [first, end) of lines, the first line searched
// from column firstCol: its line (end when none) and, in col, its column.
// A long stretch is searched in parts on several tasks at once, each with
// its own copy of the matcher; the parts are taken in order, and one that
// starts past a match already found is not searched.
std::size_t findFirst(const LineStore& lines, std::size_t first, std::size_t end, std::size_t firstCol,
                      const matcher& needle, std::size_t& col) {
  // Below this many lines a search takes a few milliseconds: tasks would
  // cost more than they save.
  constexpr std::size_t linesForTasks = 1 << 16;
  constexpr std::size_t partLines = 1 << 15;
  constexpr unsigned mostTasks = 8;
  const auto scan = [&lines, firstCol, first](LineStore::Place at, std::size_t from, std::size_t to, matcher& m,
                                              std::size_t& found) {
    return lines.findForwardAt(at, from, to, [&](std::size_t i, const LineView& l) {
      found = m.IndexFrom(l, i == first ? firstCol : 0);
      return found != Line::npos;
    });
  };
  const unsigned tasks = std::min(std::thread::hardware_concurrency(), mostTasks);
  if (first >= end) return end;
  if (end - first < linesForTasks || tasks < 2) {
    matcher m = needle;
    return scan(lines.PlaceOf(first), first, end, m, col);
  }
  struct part {
    std::size_t from = 0, to = 0;
    LineStore::Place at;
    std::size_t line = 0, col = 0;  // the match, line == to when none
  };
  std::vector<part> parts;
  for (std::size_t from = first; from < end; from += partLines) {
    parts.push_back({from, std::min(end, from + partLines), lines.PlaceOf(from), 0, 0});
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> best{end};  // the earliest match line found so far
  const auto work = [&] {
    matcher m = needle;
    for (std::size_t k; (k = next.fetch_add(1)) < parts.size();) {
      part& p = parts[k];
      p.line = p.to;
      if (p.from > best.load()) continue;
      p.line = scan(p.at, p.from, p.to, m, p.col);
      if (p.line == p.to) continue;
      for (std::size_t b = best.load(); p.line < b && !best.compare_exchange_weak(b, p.line);) {
      }
    }
  };
  {
    base::TaskGroup group;
    for (unsigned t = 1; t < tasks; ++t) group.Go(work);
    work();
  }
  for (const part& p : parts) {
    if (p.line < p.to) {
      col = p.col;
      return p.line;
    }
  }
  return end;
}

}  // namespace

std::optional<Range> Buffer::Find(std::string_view needle, Position from, bool matchCase) const {
  if (needle.empty()) return std::nullopt;
  matcher m(needle, matchCase);
  from = clamp(from);
  std::size_t col = 0;
  // The forward pass from `from`, then the wrap pass from the first line
  // through from's line.
  const auto search = [&](std::size_t first, std::size_t end, std::size_t firstCol) {
    return findFirst(lines_, first, end, firstCol, m, col);
  };
  const auto fromLine = static_cast<std::size_t>(from.Line);
  std::size_t at = search(fromLine, lines_.size(), static_cast<std::size_t>(from.Col));
  if (at == lines_.size()) {
    at = search(0, fromLine + 1, 0);
    if (at == fromLine + 1) return std::nullopt;
  }
  const int l = static_cast<int>(at), c = static_cast<int>(col);
  return Range{Position{l, c}, Position{l, c + static_cast<int>(m.Size())}};
}

std::optional<Range> Buffer::FindPrevious(std::string_view needle, Position from, bool matchCase) const {
  if (needle.empty()) return std::nullopt;
  matcher m(needle, matchCase);
  from = clamp(from);
  std::size_t col = 0;
  // Lines downTo through p's line, the nearest first.
  const auto backwardsFrom = [&](Position p, std::size_t downTo) {
    const auto last = static_cast<std::size_t>(p.Line);
    return lines_.findBackward(downTo, last + 1, [&](std::size_t i, const LineView& l) {
      col = m.LastIndexBefore(l, i == last ? static_cast<std::size_t>(p.Col) : Line::npos);
      return col != Line::npos;
    });
  };
  std::size_t at = backwardsFrom(from, 0);
  // Wrapping round from the end: the lines before from's line hold no match
  // (the first pass searched them), so the search ends with from's line.
  if (at == LineStore::npos) at = backwardsFrom(wholeRange().End, static_cast<std::size_t>(from.Line));
  if (at == LineStore::npos) return std::nullopt;
  const int l = static_cast<int>(at), c = static_cast<int>(col);
  return Range{Position{l, c}, Position{l, c + static_cast<int>(m.Size())}};
}

// ---- Selection.

void Buffer::StartSelection() { anchor_ = cursor_; }

void Buffer::Extend(const std::function<void()>& move) {
  if (!anchor_) anchor_ = cursor_;
  const Position anchor = *anchor_;
  move();
  anchor_ = anchor;
}

void Buffer::SetCursorKeepingSelection(Position p) {
  Extend([&] { SetCursor(p); });
}

void Buffer::ClearSelection() { anchor_.reset(); }

std::optional<Range> Buffer::Selection() const {
  if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
  return NewRange(*anchor_, cursor_);
}

void Buffer::SelectAll() {
  MoveBufferStart();
  Extend([this] { MoveBufferEnd(); });
}

void Buffer::SelectWord(Position p) {
  p = ClusterStart(p);
  const int len = LineLen(p.Line);
  int end = NextCluster(p.Line, p.Col);
  if (p.Col >= len || !wordCluster(p.Line, p.Col, end)) {
    SetCursor(p);
    return;
  }
  // The word's clusters, each with its marks.
  int start = p.Col;
  while (start > 0) {
    const int before = PreviousCluster(p.Line, start);
    if (!wordCluster(p.Line, before, start)) break;
    start = before;
  }
  while (end < len) {
    const int after = NextCluster(p.Line, end);
    if (!wordCluster(p.Line, end, after)) break;
    end = after;
  }
  SetCursor(Position{p.Line, start});
  StartSelection();
  SetCursorKeepingSelection(Position{p.Line, end});
}

std::string Buffer::SelectedText() const {
  const std::optional<Range> r = Selection();
  if (!r) return {};
  return textBetween(r->Start, r->End, false);
}

bool Buffer::DeleteSelection() {
  const std::optional<Range> r = Selection();
  anchor_.reset();
  if (!r) return false;
  ReplaceRange(*r, "");
  return true;
}

}  // namespace buffer
