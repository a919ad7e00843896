#pragma once
// Where a cursor may stand in a line of characters: between the clusters
// the user sees as one character, never inside one. A cluster is an
// extended grapheme cluster as utf8proc tells it (a letter with its
// combining marks, a consonant with its vowel signs, a decomposed Hangul
// syllable, a flag, an emoji with its skin tone or a sequence joined by
// ZWJ), together with the clusters after it that the terminal draws in no
// cell (a zero-width space, a Hangul vowel or final that continues no
// syllable), which show with it. A line starting with such a character has
// it as a cluster of its own.
//
// Every cursor of the program (the editing view, the dialogs' input lines,
// the agent's input box) asks here, so that they all stop at the same
// places. Columns stay character columns: these only tell which of them are
// boundaries.
//
// The boundaries are those of a walk over the line from its start, found
// without that walk. Only three of the joining rules look further back
// than the character before: a pair of regional indicators (a flag), an
// emoji joined by ZWJ after marks, and an Indic consonant joined after a
// virama and marks. What a walk has learnt after a character depends on that
// character alone unless it is a mark or a joiner (which never begins a
// cluster, except after a control character) or a regional indicator
// inside a run of them: from any other character, a walk that starts there
// finds every later boundary that the walk from the start finds. So a
// search steps back over marks and joiners to such a character, walks
// forward to the column, and steps back again while it has not yet found
// where the column's cluster begins: the cost is about that of the
// clusters around the column, whatever the script, however long the line.
//
// The one thing no bounded look can tell is where, in a run of regional
// indicators, a flag begins: they pair from the run's start, which may lie
// anywhere before. The run is walked back to its start once; a Memo that
// its holder keeps for a long line (and tells of every edit, see
// Memo::Replaced) remembers the run, so that later keys in it cost nothing
// more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/width.h"

namespace base {

namespace grapheme {

// Whether the clusters break between prev and c, given what the walk has
// learnt since its start (0 at the start; utf8proc_grapheme_break_stateful).
bool Breaks(char32_t prev, char32_t c, std::int32_t& state);
// A mark or a joiner (Extend or ZWJ): nothing but a control character
// before it ends a cluster, and what a walk knows after it depends on what
// came before.
bool joinerLookup(char32_t c);  // for characters from U+0300 on
inline bool IsJoiner(char32_t c) { return c >= 0x300 && joinerLookup(c); }
constexpr bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// What a search learnt about a run of regional indicators on one line:
// characters [start, end) are all regional indicators and start begins the
// run (it is the line's start or follows another character), so that a flag
// begins at start + 2k. Its holder keeps it with the line it was learnt on
// and calls Replaced on every edit of that line (and drops it on any other
// change), so that it stays true.
class Memo {
 public:
  // Characters [from, from + removed) of the line gave way to `inserted`
  // characters; at reads the line after the change.
  template <class CharAt>
  void Replaced(const CharAt& at, std::size_t from, std::size_t removed, std::size_t inserted) {
    if (end_ <= start_) return;
    if (from + removed < start_) {
      // Before the run, and not the character that ends it: it moves.
      start_ = start_ - removed + inserted;
      end_ = end_ - removed + inserted;
      return;
    }
    if (from < start_) {
      end_ = start_ = 0;
      return;
    }
    if (from >= end_) return;
    std::size_t flags = 0;
    while (flags < inserted && IsRegionalIndicator(at(from + flags))) ++flags;
    if (flags == inserted && from + removed < end_) {
      end_ = end_ - removed + inserted;
    } else {
      end_ = from + flags;
    }
    if (end_ <= start_) end_ = start_ = 0;
  }
  void Forget() { end_ = start_ = 0; }

  bool Holds(std::size_t i) const { return start_ <= i && i < end_; }
  // The start of the flag holding i (Holds(i)).
  std::size_t FlagStart(std::size_t i) const { return i - (i - start_) % 2; }
  void Keep(std::size_t start, std::size_t end) {
    start_ = start;
    end_ = end;
  }
  // Characters up to end are known to continue the run.
  void Reach(std::size_t end) { end_ = std::max(end_, end); }

 private:
  std::size_t start_ = 0, end_ = 0;
};

// A run walked back over at least this far is remembered.
inline constexpr std::size_t memoRun = 64;

// The start of the flag that regional indicator j belongs to, j being
// inside a run (the character before it is one too).
template <class CharAt>
std::size_t flagStart(const CharAt& at, std::size_t j, Memo* memo) {
  if (memo != nullptr && memo->Holds(j)) return memo->FlagStart(j);
  std::size_t i = j;
  while (i > 0 && IsRegionalIndicator(at(i - 1))) {
    --i;
    if (memo != nullptr && memo->Holds(i)) {
      memo->Reach(j + 1);
      return memo->FlagStart(j);
    }
  }
  if (memo != nullptr && j - i >= memoRun) memo->Keep(i, j + 1);
  return j - (j - i) % 2;
}

// The last place at or before j (< n) from which a walk finds every later
// boundary as the walk from the line's start does: the start, a character
// that is no joiner and no regional indicator, or the start of a flag.
template <class CharAt>
std::size_t resumeAt(const CharAt& at, std::size_t j, Memo* memo) {
  for (; j > 0; --j) {
    const char32_t c = at(j);
    if (IsRegionalIndicator(c)) return IsRegionalIndicator(at(j - 1)) ? flagStart(at, j, memo) : j;
    if (!IsJoiner(c)) return j;
  }
  return 0;
}

// A walk forward from a place resumeAt gives, one boundary at a time.
template <class CharAt>
class walk {
 public:
  walk(const CharAt& at, std::size_t n, std::size_t from) : at_(at), n_(n), i_(from) {}
  // The next boundary after the last one given (or the start), at most
  // limit; limit + 1 when there is none up to it (the walk then stands at
  // limit). n at the end of the line.
  std::size_t Next(std::size_t limit) {
    const std::size_t last = std::min(limit, n_ - 1);
    for (std::size_t j = i_ + 1; j <= last; ++j) {
      if (breaksBefore(j)) return i_ = j;
    }
    if (limit >= n_) return i_ = n_;
    i_ = limit;
    return limit + 1;
  }
  std::size_t Next() { return Next(n_); }

 private:
  bool breaksBefore(std::size_t j) {
    const char32_t a = at_(j - 1), c = at_(j);
    if (a < 0x80 && c < 0x80) {
      // All the walk knows after an ASCII character is that character.
      state_ = 0;
      return !(a == U'\r' && c == U'\n');
    }
    return Breaks(a, c, state_);
  }

  const CharAt& at_;
  std::size_t n_;
  std::size_t i_;
  std::int32_t state_ = 0;
};

// Whether a character of [from, to) takes a cell.
template <class CharAt>
bool drawn(const CharAt& at, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (CellWidth(at(i)) > 0) return true;
  }
  return false;
}

// The cluster that holds character col (< n): its first character and the
// one after its last.
template <class CharAt>
std::pair<std::size_t, std::size_t> around(const CharAt& at, std::size_t n, std::size_t col, Memo* memo) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // Forward from a resumable place q to col: the last boundary up to col
  // that begins a drawn cluster is where col's cluster begins.
  std::size_t q = resumeAt(at, col, memo);
  walk<CharAt> w(at, n, q);
  std::size_t start = none;
  std::size_t piece = q;  // the latest boundary found, or q
  bool isBoundary = false;
  std::size_t firstAfterQ = none;
  std::size_t b = w.Next();
  for (; b <= col; b = w.Next()) {
    if (firstAfterQ == none) firstAfterQ = b;
    if (isBoundary && drawn(at, piece, b)) start = piece;
    piece = b;
    isBoundary = true;
  }
  if (firstAfterQ == none) firstAfterQ = b;
  if (isBoundary && drawn(at, piece, b)) start = piece;
  // It ends at the first boundary after col that begins a drawn cluster.
  std::size_t end = b;
  while (end < n) {
    const std::size_t next = w.Next();
    if (drawn(at, end, next)) break;
    end = next;
  }
  // Else back from q, a resumable place at a time: the boundaries in
  // (p, q] are those of a walk from p, and the cluster of the last of them
  // runs on to the first boundary after q, already known.
  bool headDrawn = drawn(at, q, firstAfterQ);  // whether [q, firstAfterQ) takes a cell
  while (start == none) {
    if (q == 0) {
      start = 0;
      break;
    }
    const std::size_t p = resumeAt(at, q - 1, memo);
    walk<CharAt> back(at, n, p);
    std::size_t first = none;
    piece = p;
    isBoundary = false;
    for (std::size_t c = back.Next(q); c <= q; c = back.Next(q)) {
      if (first == none) first = c;
      if (isBoundary && drawn(at, piece, c)) start = piece;
      piece = c;
      isBoundary = true;
    }
    if (isBoundary && (headDrawn || drawn(at, piece, q))) start = piece;
    headDrawn = first == none ? headDrawn || drawn(at, p, q) : drawn(at, p, first);
    q = p;
  }
  return {start, end};
}

}  // namespace grapheme

// Columns of a line of n characters read through at(i) (a std::u32string,
// a buffer's line), charCol held to 0..n:
// - ClusterStart: the boundary at or before charCol (the start of the
//   cluster charCol stands inside);
// - ClusterEnd: the boundary at or after charCol;
// - NextCluster: the boundary after charCol (n at the end);
// - PreviousCluster: the boundary before charCol (0 at the start).
// memo, when given, is the line's (see grapheme::Memo).
template <class CharAt>
int ClusterStart(const CharAt& at, std::size_t n, int charCol, grapheme::Memo* memo = nullptr) {
  if (charCol <= 0) return 0;
  const auto col = static_cast<std::size_t>(charCol);
  if (col >= n) return static_cast<int>(n);
  return static_cast<int>(grapheme::around(at, n, col, memo).first);
}
template <class CharAt>
int ClusterEnd(const CharAt& at, std::size_t n, int charCol, grapheme::Memo* memo = nullptr) {
  if (charCol <= 0) return 0;
  const auto col = static_cast<std::size_t>(charCol);
  if (col >= n) return static_cast<int>(n);
  const auto [first, end] = grapheme::around(at, n, col, memo);
  return static_cast<int>(first == col ? col : end);
}
template <class CharAt>
int NextCluster(const CharAt& at, std::size_t n, int charCol, grapheme::Memo* memo = nullptr) {
  const auto col = static_cast<std::size_t>(std::max(charCol, 0));
  if (col >= n) return static_cast<int>(n);
  return static_cast<int>(grapheme::around(at, n, col, memo).second);
}
template <class CharAt>
int PreviousCluster(const CharAt& at, std::size_t n, int charCol, grapheme::Memo* memo = nullptr) {
  const auto col = std::min(static_cast<std::size_t>(std::max(charCol, 0)), n);
  if (col == 0) return 0;
  return static_cast<int>(grapheme::around(at, n, col - 1, memo).first);
}

inline int ClusterStart(std::u32string_view text, int charCol) {
  return ClusterStart([text](std::size_t i) { return text[i]; }, text.size(), charCol);
}
inline int ClusterEnd(std::u32string_view text, int charCol) {
  return ClusterEnd([text](std::size_t i) { return text[i]; }, text.size(), charCol);
}
inline int NextCluster(std::u32string_view text, int charCol) {
  return NextCluster([text](std::size_t i) { return text[i]; }, text.size(), charCol);
}
inline int PreviousCluster(std::u32string_view text, int charCol) {
  return PreviousCluster([text](std::size_t i) { return text[i]; }, text.size(), charCol);
}

}  // namespace base
