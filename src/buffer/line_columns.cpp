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
    // Every character below U+0100 but the tab takes one cell: from tab to
    // tab, the characters between take a cell each, and a tab reaches the
    // next tab stop. A line of megabytes is measured at the speed memchr
    // finds its tabs.
    l.ForEachRun(from, end, [&](const LineView::Run& r, std::size_t) {
      const unsigned char* c = r.Chars;
      for (std::size_t at = 0; at < r.Size;) {
        const void* next = std::memchr(c + at, '\t', r.Size - at);
        const std::size_t stop =
            next == nullptr ? r.Size : static_cast<std::size_t>(static_cast<const unsigned char*>(next) - c);
        d += static_cast<int>(stop - at);
        if (next == nullptr) break;
        if (!p.tab) {
          p.tab = true;
          p.before = d;
          d = 0;  // from the tab stop the tab reaches
        } else {
          d += tab_ - d % tab_;
        }
        at = stop + 1;
      }
    });
    (p.tab ? p.after : p.before) = d;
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

LineColumns::piece LineColumns::joined(const piece& a, const piece& b) const {
  // A tab stop is a multiple of the tab width, and the columns a piece with
  // a tab reaches from one are the same as from the first: after a piece
  // with a tab, b's tab reaches as far past a's tab stop as it would past
  // the first one.
  piece p;
  p.size = a.size + b.size;
  if (!a.tab) {
    p.tab = b.tab;
    p.before = a.before + b.before;
    p.after = b.after;
  } else if (!b.tab) {
    p.tab = true;
    p.before = a.before;
    p.after = a.after + b.before;
  } else {
    const int reached = a.after + b.before;
    p.tab = true;
    p.before = a.before;
    p.after = reached + tab_ - reached % tab_ + b.after;
  }
  return p;
}

void LineColumns::regroup(std::size_t from, std::size_t to) {
  const std::size_t groups = (pieces_.size() + groupPieces - 1) / groupPieces;
  groups_.resize(groups);
  const std::size_t last = std::min(groups, to / groupPieces + 1);
  for (std::size_t g = from / groupPieces; g < last; ++g) {
    const std::size_t end = std::min(pieces_.size(), (g + 1) * groupPieces);
    piece sum = pieces_[g * groupPieces];
    for (std::size_t i = g * groupPieces + 1; i < end; ++i) sum = joined(sum, pieces_[i]);
    groups_[g] = sum;
  }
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
  regroup(0, pieces_.size());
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
  const place at = pieceAt(from);
  const std::size_t i0 = at.piece, start = at.start;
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
  const bool same = fresh.size() == i1 + 1 - i0;
  if (fresh.size() > common) {
    pieces_.insert(last, fresh.begin() + static_cast<std::ptrdiff_t>(common), fresh.end());
  } else {
    pieces_.erase(first + static_cast<std::ptrdiff_t>(common), last);
  }
  // As many pieces: only their groups change; otherwise every group after
  // them holds other pieces.
  regroup(i0, same ? i1 : pieces_.size());
  size_ = size_ - removed + inserted;
  assert(size_ == now.Size());
}

LineColumns::place LineColumns::pieceAt(std::size_t col) const {
  place at;
  for (std::size_t g = 0; g + 1 < groups_.size() && at.start + groups_[g].size <= col; ++g) {
    at.start += groups_[g].size;
    at.displayCol = across(groups_[g], at.displayCol);
    at.piece += groupPieces;
  }
  for (; at.piece + 1 < pieces_.size() && at.start + pieces_[at.piece].size <= col; ++at.piece) {
    at.start += pieces_[at.piece].size;
    at.displayCol = across(pieces_[at.piece], at.displayCol);
  }
  return at;
}

int LineColumns::DisplayColumn(const LineView& l, std::size_t charCol) const {
  charCol = std::min(charCol, size_);
  if (pieces_.empty()) return 0;
  const auto [i, start, d] = pieceAt(charCol);
  if (start == charCol) return d;
  // Inside the piece: measured from its start, or, when it holds no tab
  // (each character then takes its cells wherever it lies) and the column
  // is nearer its end, back from there.
  const piece& p = pieces_[i];
  if (!p.tab && charCol - start > p.size / 2) {
    int e = across(p, d);
    for (std::size_t k = charCol; k < start + p.size; ++k) e -= base::CellWidth(l.At(k));
    return e;
  }
  return across(measure(l, start, charCol - start), d);
}

int LineColumns::CharColumn(const LineView& l, int displayCol) const {
  if (displayCol < 0) return 0;
  std::size_t start = 0, i = 0;
  int d = 0;
  for (const piece& g : groups_) {
    const int next = across(g, d);
    if (next > displayCol) break;
    d = next;
    start += g.size;
    i += groupPieces;
  }
  for (; i < pieces_.size(); ++i) {
    const piece& p = pieces_[i];
    const int next = across(p, d);
    if (next <= displayCol) {
      d = next;
      start += p.size;
      continue;
    }
    // The character is in this piece: found from its start, or, when it
    // holds no tab and the column is nearer its end, back from there.
    if (!p.tab && displayCol - d > (next - d) / 2) {
      int after = next;  // the column after character k
      for (std::size_t k = start + p.size; k-- > start;) {
        const int begins = after - base::CellWidth(l.At(k));
        if (begins <= displayCol) return static_cast<int>(k);
        after = begins;
      }
    }
    for (std::size_t k = start; k < start + p.size; ++k) {
      d = base::NextDisplayColumn(d, l.At(k), tab_);
      if (d > displayCol) return static_cast<int>(k);
    }
    assert(false && "a piece's summary disagrees with its characters");
  }
  return static_cast<int>(size_);
}

int LineColumns::Width() const {
  int d = 0;
  for (const piece& g : groups_) d = across(g, d);
  return d;
}

}  // namespace buffer
