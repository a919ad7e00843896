/*
 * Holds text as lines together with a log of edits. Replace changes the lines, logs how much of
 * the start and end stayed as it was, and raises the revision; ChangedSince merges the entries
 * after a given revision into one answer. The log must grow by exactly one entry per revision,
 * because entries are found by revision number.
 */
#include "syntax/text_lines.h"

#include <algorithm>

#include "base/utf8.h"
#include "syntax/scanner.h"

namespace syntax {

TextLines::TextLines(std::string_view text) : lines_(splitLines(text)) {}

TextLines::TextLines(std::vector<std::u32string> lines) : lines_(std::move(lines)) {
  if (lines_.empty()) lines_.emplace_back();
}

void TextLines::Replace(int first, int count, std::vector<std::u32string> lines) {
  const int old = LineCount();
  // first is clamped before count, whose upper bound depends on it.
  first = std::clamp(first, 0, old);
  count = std::clamp(count, 0, old - first);
  const int tail = old - first - count;
  if (static_cast<std::size_t>(count) == lines.size()) {
    std::move(lines.begin(), lines.end(), lines_.begin() + first);
  } else {
    lines_.erase(lines_.begin() + first, lines_.begin() + first + count);
    lines_.insert(lines_.begin() + first, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  int changedFirst = first;
  if (lines_.empty()) {
    lines_.emplace_back();
    changedFirst = 0;
  }
  const int now = LineCount();
  LineChange c{changedFirst, std::min(tail, std::min(old, now) - changedFirst)};
  edits_.push_back(edit{c});
  ++revision_;
}

std::string TextLines::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    for (char32_t c : lines_[i]) base::AppendUTF8(out, c);
  }
  return out;
}

void TextLines::ReadLine(int i, std::u32string& out, std::size_t maxChars) const {
  if (i < 0 || i >= LineCount()) {
    out.clear();
    return;
  }
  out.assign(lines_[static_cast<std::size_t>(i)], 0, maxChars);
}

std::optional<LineChange> TextLines::ChangedSince(std::uint64_t since) const {
  if (since < 1 || since > revision_) return std::nullopt;
  // With since at the current revision the loop runs zero times, and this reports all lines as
  // unchanged.
  LineChange merged{LineCount(), 0};
  bool any = false;
  for (std::uint64_t r = since + 1; r <= revision_; ++r) {
    // Revision 1 is the initial text, so revision 2 came from entry 0.
    const LineChange& c = edits_[static_cast<std::size_t>(r - 2)].change;
    // Lines before the smallest First and the shortest tail were never touched.
    merged.First = any ? std::min(merged.First, c.First) : c.First;
    merged.Tail = any ? std::min(merged.Tail, c.Tail) : c.Tail;
    any = true;
  }
  return merged;
}

}  // namespace syntax
