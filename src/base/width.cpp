#include "base/width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "base/utf8.h"

namespace base {

namespace {

struct widthRange {
  char32_t first;
  char32_t last;
  std::uint8_t cells;
};

// The characters that do not take one cell, as the C library's wcwidth
// counts them (see gen/width_table_gen.cpp, which writes the table).
constexpr widthRange widthRanges[] = {
#include "base/width_table.inc"
};

constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(widthRanges); ++i) {
    if (widthRanges[i].first > widthRanges[i].last) return false;
    if (i > 0 && widthRanges[i - 1].last >= widthRanges[i].first) return false;
  }
  return true;
}
static_assert(inOrder(), "the width table is a list of ranges in order");
// CellWidth answers below U+0300 without looking.
static_assert(widthRanges[0].first >= 0x300, "every character below U+0300 takes one cell");

}  // namespace

int cellWidthLookup(char32_t c) {
  // The characters around the last one looked up that take as many cells
  // as it does (its range, or the gap between two): a line's characters
  // mostly come from a few scripts, and a run of them is measured without
  // a search each.
  thread_local widthRange last{0, 0, 1};  // never asked for: below U+0300
  if (c - last.first <= last.last - last.first) return last.cells;
  // The last range that begins at or before c.
  const auto* it = std::upper_bound(std::begin(widthRanges), std::end(widthRanges), c,
                                    [](char32_t v, const widthRange& r) { return v < r.first; });
  if (it != std::begin(widthRanges) && c <= std::prev(it)->last) {
    last = *std::prev(it);
  } else {
    last.first = it == std::begin(widthRanges) ? 0x300 : std::prev(it)->last + 1;
    last.last = it == std::end(widthRanges) ? std::numeric_limits<char32_t>::max() : it->first - 1;
    last.cells = 1;
  }
  return last.cells;
}

std::size_t TextWidth(std::u32string_view text) {
  std::size_t n = 0;
  for (char32_t c : text) n += static_cast<std::size_t>(CellWidth(c));
  return n;
}

std::size_t TextWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    n += static_cast<std::size_t>(CellWidth(DecodeRune(utf8, pos)));
  }
  return n;
}

std::size_t FitPrefix(std::u32string_view text, std::size_t cells) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    used += static_cast<std::size_t>(CellWidth(text[i]));
    if (used > cells) return i;
  }
  return text.size();
}

std::size_t FitPrefix(std::string_view utf8, std::size_t cells) {
  std::size_t used = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    used += static_cast<std::size_t>(CellWidth(DecodeRune(utf8, pos)));
    if (used > cells) return start;
  }
  return utf8.size();
}

std::size_t FitSuffix(std::u32string_view text, std::size_t cells) {
  std::size_t used = 0;
  std::size_t start = text.size();
  // Walks back one character with its marks at a time.
  std::size_t i = text.size();
  while (i > 0) {
    std::size_t j = i - 1;
    while (j > 0 && CellWidth(text[j]) == 0) --j;
    used += TextWidth(text.substr(j, i - j));
    if (used > cells) break;
    start = j;
    i = j;
  }
  return start;
}

}  // namespace base
