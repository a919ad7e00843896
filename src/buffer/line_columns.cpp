#include "buffer/line_columns.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "base/width.h"

namespace buffer {

LineColumns::piece LineColumns::measure(const LineView& l, std::size_t from, std::size_t n) const {
  piece p;
  p.size = static_cast<std::uint32_t>(n);
  std::size_t i = from;
  const std::size_t end = from + n;
  int d = 0;
  if (!l.IsWide()) {
    // Every character below U+0100 but the tab takes one cell.
    const unsigned char* chars = l.NarrowChars();
    const void* tab = std::memchr(chars + from, '\t', n);
    if (tab == nullptr) {
      p.before = static_cast<int>(n);
      return p;
    }
    const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(tab) - chars);
    p.tab = true;
    p.before = static_cast<int>(at - from);
    // From tab to tab: the characters between take a cell each, and a tab
    // reaches the next tab stop. A line of megabytes is measured at the
    // speed memchr finds its tabs.
    for (i = at + 1; i < end;) {
      const void* next = std::memchr(chars + i, '\t', end - i);
      const std::size_t stop =
          next == nullptr ? end : static_cast<std::size_t>(static_cast<const unsigned char*>(next) - chars);
      d += static_cast<int>(stop - i);
      if (next == nullptr) break;
      d += tab_ - d % tab_;
      i = stop + 1;
    }
    p.after = d;
    return p;
  }
  for (; i < end; ++i) {
    const char32_t c = l.At(i);
    if (c == U'\t' && !p.tab) {
      p.tab = true;
      p.before = d;
      d = 0;  // from the tab stop the tab reaches
    } else {
      d = base::NextDisplayColumn(d, c, tab_);
    }
  }
  (p.tab ? p.after : p.before) = d;
  return p;
}

int LineColumns::across(const piece& p, int displayCol) const {
  const int reached = displayCol + p.before;
  if (!p.tab) return reached;
  return reached + tab_ - reached % tab_ + p.after;
}

void LineColumns::measureRun(const LineView& l, std::size_t from, std::size_t n, std::vector<piece>& out) const {
  while (n > 0) {
    // The last piece takes a short remainder rather than leave a sliver.
    const std::size_t take = n < 2 * pieceChars ? n : pieceChars;
    out.push_back(measure(l, from, take));
    from += take;
    n -= take;
  }
}

void LineColumns::Build(const LineView& l, int tabWidth) {
  tab_ = std::max(tabWidth, 1);
  size_ = l.Size();
  pieces_.clear();
  pieces_.reserve(size_ / pieceChars + 1);
  measureRun(l, 0, size_, pieces_);
}

void LineColumns::Replace(const LineView& now, std::size_t from, std::size_t removed, std::size_t inserted) {
  assert(from + removed <= size_);
  if (pieces_.empty()) {
    Build(now, tab_);
    return;
  }
  // The pieces from the one holding `from` to the one holding the last
  // removed character are measured again (at the end of the line, the last
  // piece takes what is appended).
  std::size_t i0 = 0, start = 0;
  while (i0 + 1 < pieces_.size() && start + pieces_[i0].size <= from) start += pieces_[i0++].size;
  const std::size_t lo = start;
  std::size_t i1 = i0;
  std::size_t hi = start + pieces_[i0].size;
  while (i1 + 1 < pieces_.size() && hi < from + removed) hi += pieces_[++i1].size;
  assert(hi >= from + removed);
  std::vector<piece> fresh;
  measureRun(now, lo, hi - removed + inserted - lo, fresh);
  const auto first = pieces_.begin() + static_cast<std::ptrdiff_t>(i0);
  const auto last = pieces_.begin() + static_cast<std::ptrdiff_t>(i1 + 1);
  const std::size_t common = std::min(fresh.size(), i1 + 1 - i0);
  std::copy(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common), first);
  if (fresh.size() > common) {
    pieces_.insert(last, fresh.begin() + static_cast<std::ptrdiff_t>(common), fresh.end());
  } else {
    pieces_.erase(first + static_cast<std::ptrdiff_t>(common), last);
  }
  size_ = size_ - removed + inserted;
  assert(size_ == now.Size());
}

int LineColumns::DisplayColumn(const LineView& l, std::size_t charCol) const {
  charCol = std::min(charCol, size_);
  std::size_t start = 0;
  int d = 0;
  for (const piece& p : pieces_) {
    if (start + p.size > charCol) break;
    d = across(p, d);
    start += p.size;
  }
  for (std::size_t i = start; i < charCol; ++i) d = base::NextDisplayColumn(d, l.At(i), tab_);
  return d;
}

int LineColumns::CharColumn(const LineView& l, int displayCol) const {
  if (displayCol < 0) return 0;
  std::size_t start = 0;
  int d = 0;
  for (const piece& p : pieces_) {
    const int next = across(p, d);
    if (next > displayCol) {
      for (std::size_t i = start; i < start + p.size; ++i) {
        d = base::NextDisplayColumn(d, l.At(i), tab_);
        if (d > displayCol) return static_cast<int>(i);
      }
      assert(false && "a piece's summary disagrees with its characters");
    }
    d = next;
    start += p.size;
  }
  return static_cast<int>(size_);
}

int LineColumns::Width() const {
  int d = 0;
  for (const piece& p : pieces_) d = across(p, d);
  return d;
}

}  // namespace buffer
