#include "syntax/cache.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "base/utf8.h"

namespace syntax {

namespace {

const SpanList& emptySpans() {
  static const SpanList none;
  return none;
}

}  // namespace

// A guess starts this many lines above the window, in the text's first
// state: enough for most constructs that span lines to have closed.
constexpr int guessLines = 200;

Cache::Cache(syntax::Language language, int stepLines) : stepLines_(std::max(stepLines, 1)) {
  SetLanguage(std::move(language));
}

void Cache::SetLanguage(syntax::Language language) {
  language_ = std::move(language);
  step_ = nullptr;
  whole_ = false;
  if (const Definition* d = Lookup(language_)) {
    if (d->ScanLine) {
      step_ = d->ScanLine;
    } else if (d->Highlight) {
      whole_ = true;
    }
  }
  synced_ = false;
  reset();
}

void Cache::reset() {
  states_.assign(1, 0);
  dirty_.clear();
  windowValid_ = false;
  guessed_ = false;
  window_.clear();
  wholeValid_ = false;
  wholeLines_.clear();
}

void Cache::sync(const LineSource& src) {
  const std::uint64_t revision = src.Revision();
  const int count = std::max(src.LineCount(), 0);
  if (synced_ && revision == revision_ && count == count_) return;
  std::optional<LineChange> change;
  if (synced_ && revision != revision_) change = src.ChangedSince(revision_);
  if (change) {
    applyChange(*change, count_, count);
  } else {
    reset();
  }
  windowValid_ = false;
  wholeValid_ = false;
  synced_ = true;
  revision_ = revision;
  count_ = count;
}

void Cache::applyChange(LineChange change, int oldCount, int newCount) {
  const int first = change.First, tail = change.Tail;
  if (first < 0 || tail < 0 || first > std::min(oldCount, newCount) - tail) {
    reset();  // a change the two line counts cannot hold
    return;
  }
  const int size = static_cast<int>(states_.size());
  const int delta = newCount - oldCount;
  const int oldTail = oldCount - tail;  // entry: start of the first unchanged tail line
  const int newTail = newCount - tail;
  // Entries up to the start of line `first` follow from unchanged lines.
  std::vector<std::pair<int, int>> dirty;
  for (auto [a, b] : dirty_) {
    if (a <= first) dirty.emplace_back(a, std::min(b, first + 1));
  }
  if (size <= oldTail) {
    states_.shrink(static_cast<std::size_t>(std::min(size, first + 1)));
  } else {
    // Entries first+1 .. newTail start lines whose line before changed
    // (newTail keeps its old value, which is what lets the scan stop there);
    // the ones after it start tail lines and keep their old values, moved.
    if (delta > 0) {
      states_.insert(static_cast<std::size_t>(first + 1), static_cast<std::size_t>(delta), LineState{0});
      // Lines only inserted (oldTail == first): the old entry stays for
      // `first` and its value also belongs at newTail.
      if (oldTail == first) states_.set(static_cast<std::size_t>(newTail), states_[static_cast<std::size_t>(first)]);
    } else if (delta < 0) {
      states_.erase(static_cast<std::size_t>(first + 1), static_cast<std::size_t>(first + 1 - delta));
    }
    // When lines were only deleted (newTail == first) the entry after
    // `first` was worked out from a line that is gone: check it too.
    const int newSize = size + delta;
    if (first + 1 < newSize) dirty.emplace_back(first + 1, std::min(std::max(newTail + 1, first + 2), newSize));
    for (auto [a, b] : dirty_) {
      a = std::max(a, oldTail + 1);
      if (a < b) dirty.emplace_back(a + delta, b + delta);
    }
  }
  // Sorted already; merge neighbours.
  dirty_.clear();
  for (auto r : dirty) {
    if (r.first >= r.second) continue;
    if (!dirty_.empty() && r.first <= dirty_.back().second) {
      dirty_.back().second = std::max(dirty_.back().second, r.second);
    } else {
      dirty_.push_back(r);
    }
  }
  moveWindow(first, oldTail, delta);
  if (states_.size() > static_cast<std::size_t>(std::max(newCount, 1)))
    states_.shrink(static_cast<std::size_t>(std::max(newCount, 1)));
  while (!dirty_.empty() && dirty_.back().first >= static_cast<int>(states_.size())) dirty_.pop_back();
  if (!dirty_.empty()) dirty_.back().second = std::min(dirty_.back().second, static_cast<int>(states_.size()));
}

void Cache::moveWindow(int first, int oldTail, int delta) {
  std::erase_if(window_, [&](const windowLine& w) { return !w.exact || (w.line >= first && w.line < oldTail); });
  for (windowLine& w : window_) {
    if (w.line >= oldTail) w.line += delta;
  }
}

LineState Cache::scan(const LineSource& src, int line, LineState state, SpanList& out) {
  out.clear();
  src.ReadLine(line, line_, colourColumns);
  ++scanned_;
  return step_(line_, state, out);
}

// Records the state found for the start of `line`, scanned from an exact
// entry for the line before.
void Cache::settle(int line, LineState state) {
  const int size = static_cast<int>(states_.size());
  if (line == size) {
    states_.push_back(state);
    return;
  }
  assert(line < size);
  if (dirty_.empty() || dirty_.front().first != line) {
    assert(states_[static_cast<std::size_t>(line)] == state);
    return;
  }
  if (++dirty_.front().first == dirty_.front().second) dirty_.erase(dirty_.begin());
  if (states_[static_cast<std::size_t>(line)] == state) return;
  states_.set(static_cast<std::size_t>(line), state);
  // The next entry was worked out from the old value: it must be checked.
  if (line + 1 < size && (dirty_.empty() || dirty_.front().first != line + 1)) {
    dirty_.insert(dirty_.begin(), {line + 1, line + 2});
  }
}

// Makes the entries up to `line` exact, scanning at most stepLines_ lines;
// whether they are.
bool Cache::ensure(const LineSource& src, int line) {
  for (int budget = stepLines_;; --budget) {
    const int size = static_cast<int>(states_.size());
    const int firstDirty = dirty_.empty() ? INT_MAX : dirty_.front().first;
    if (line < size && line < firstDirty) return true;
    if (budget == 0) return false;
    const int next = std::min(firstDirty, size);
    settle(next, scan(src, next - 1, states_[static_cast<std::size_t>(next - 1)], scratch_));
  }
}

// Colours lines [first, end) from the text's first state guessed a little
// above them, keeping no state: the exact scan has not come down this far.
void Cache::guessWindow(const LineSource& src, int first, int end) {
  LineState state = 0;
  for (int i = std::max(first - guessLines, 0); i < first; ++i) state = scan(src, i, state, scratch_);
  for (int i = first; i < end; ++i) {
    windowLine& w = window_[static_cast<std::size_t>(i - first)];
    state = scan(src, i, state, w.spans);
    w.exact = false;
  }
}

void Cache::updateWhole(const LineSource& src) {
  if (wholeValid_) return;
  std::string text;
  for (int i = 0; i < count_; ++i) {
    if (i > 0) text += '\n';
    src.ReadLine(i, line_, colourColumns);
    for (char32_t c : line_) base::AppendUTF8(text, c);
  }
  const Definition* d = Lookup(language_);
  wholeLines_ = d != nullptr && d->Highlight ? d->Highlight(text) : std::vector<SpanList>{};
  scanned_ += static_cast<std::uint64_t>(count_);
  wholeValid_ = true;
}

void Cache::Update(const LineSource& src, int first, int count) {
  if (!Enabled() || (!step_ && !whole_)) return;
  sync(src);
  if (whole_) {
    updateWhole(src);
    return;
  }
  first = std::clamp(first, 0, count_);
  const int end = count > 0 ? static_cast<int>(std::min<long>(static_cast<long>(first) + count, count_)) : first;
  const bool sameWindow = windowValid_ && windowFirst_ == first && static_cast<int>(window_.size()) == end - first;
  if (sameWindow && !guessed_) return;
  if (!sameWindow) {
    // The lines held from before, in order (a change took some away), to
    // be taken over where they still fit.
    std::swap(spare_, window_);
    window_.clear();
    window_.resize(static_cast<std::size_t>(end - first));
    for (int i = first; i < end; ++i) window_[static_cast<std::size_t>(i - first)].line = i;
  }
  windowFirst_ = first;
  windowValid_ = true;
  // A guessed window stays as it is until the exact scan reaches it.
  guessed_ = end > first && !ensure(src, first);
  if (guessed_) {
    if (!sameWindow) guessWindow(src, first, end);
    spare_.clear();
    return;
  }
  std::size_t held = 0;
  for (int i = first; i < end; ++i) {
    windowLine& w = window_[static_cast<std::size_t>(i - first)];
    const LineState start = states_[static_cast<std::size_t>(i)];
    while (held < spare_.size() && spare_[held].line < i) ++held;
    if (held < spare_.size() && spare_[held].line == i && spare_[held].exact && spare_[held].start == start) {
      std::swap(w, spare_[held]);
    } else {
      w.end = scan(src, i, start, w.spans);
    }
    w.line = i;
    w.exact = true;
    w.start = start;
    if (i + 1 < count_) settle(i + 1, w.end);
  }
  spare_.clear();
}

const SpanList& Cache::Line(int i) const {
  if (whole_) {
    return wholeValid_ && i >= 0 && i < static_cast<int>(wholeLines_.size()) ? wholeLines_[static_cast<std::size_t>(i)]
                                                                             : emptySpans();
  }
  if (!windowValid_ || i < windowFirst_ || i - windowFirst_ >= static_cast<int>(window_.size())) return emptySpans();
  return window_[static_cast<std::size_t>(i - windowFirst_)].spans;
}

}  // namespace syntax
