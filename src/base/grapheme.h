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
// boundaries. A boundary is found by looking back from the column to a
// break that nothing before it can take away (next to a control
// character, or between two characters that join nothing), then forward
// from there: the cost is about that of the clusters around the column,
// never a walk from the line's start.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/width.h"

namespace base {

// Whether the clusters break between prev and c whatever comes before prev.
bool sureClusterBreak(char32_t prev, char32_t c);
// Whether they break between prev and c, given the state of the pairs
// since the last break (0 at a break; utf8proc_grapheme_break_stateful).
bool clusterBreak(char32_t prev, char32_t c, std::int32_t& state);

namespace grapheme {

// The end of the extended grapheme cluster that begins at from (< n),
// from being a break.
template <class CharAt>
std::size_t clusterEnd(const CharAt& at, std::size_t n, std::size_t from) {
  std::int32_t state = 0;
  std::size_t i = from + 1;
  for (; i < n; ++i) {
    const char32_t prev = at(i - 1), c = at(i);
    if (sureClusterBreak(prev, c) || clusterBreak(prev, c, state)) break;
  }
  return i;
}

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
std::pair<std::size_t, std::size_t> around(const CharAt& at, std::size_t n, std::size_t col) {
  // Back to a sure break that begins a drawn cluster, or to the start.
  std::size_t from = col;
  for (;;) {
    while (from > 0 && !sureClusterBreak(at(from - 1), at(from))) --from;
    if (from == 0 || drawn(at, from, clusterEnd(at, n, from))) break;
    --from;
  }
  // Forward, one cluster and the undrawn ones after it at a time.
  for (;;) {
    std::size_t end = clusterEnd(at, n, from);
    while (end < n) {
      const std::size_t next = clusterEnd(at, n, end);
      if (drawn(at, end, next)) break;
      end = next;
    }
    if (col < end) return {from, end};
    from = end;
  }
}

}  // namespace grapheme

// Columns of a line of n characters read through at(i) (a std::u32string,
// a buffer's line), charCol held to 0..n:
// - ClusterStart: the boundary at or before charCol (the start of the
//   cluster charCol stands inside);
// - ClusterEnd: the boundary at or after charCol;
// - NextCluster: the boundary after charCol (n at the end);
// - PreviousCluster: the boundary before charCol (0 at the start).
template <class CharAt>
int ClusterStart(const CharAt& at, std::size_t n, int charCol) {
  if (charCol <= 0) return 0;
  const auto col = static_cast<std::size_t>(charCol);
  if (col >= n) return static_cast<int>(n);
  return static_cast<int>(grapheme::around(at, n, col).first);
}
template <class CharAt>
int ClusterEnd(const CharAt& at, std::size_t n, int charCol) {
  if (charCol <= 0) return 0;
  const auto col = static_cast<std::size_t>(charCol);
  if (col >= n) return static_cast<int>(n);
  const auto [first, end] = grapheme::around(at, n, col);
  return static_cast<int>(first == col ? col : end);
}
template <class CharAt>
int NextCluster(const CharAt& at, std::size_t n, int charCol) {
  const auto col = static_cast<std::size_t>(std::max(charCol, 0));
  if (col >= n) return static_cast<int>(n);
  return static_cast<int>(grapheme::around(at, n, col).second);
}
template <class CharAt>
int PreviousCluster(const CharAt& at, std::size_t n, int charCol) {
  const auto col = std::min(static_cast<std::size_t>(std::max(charCol, 0)), n);
  if (col == 0) return 0;
  return static_cast<int>(grapheme::around(at, n, col - 1).first);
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
