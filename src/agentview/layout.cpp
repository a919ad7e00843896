/*
 * Keeps each entry's rendered lines and finds a conversation line among them. Update renders the
 * entries and rebuilds the running line and block counts, which At and RegionOf then search
 * through locate. It must therefore run after any change of entries or width and before either is
 * called.
 */
#include "agentview/layout.h"

#include <algorithm>

#include "agentview/entry_lines.h"

namespace agentview {

namespace {
const Line blankLine{};
}  // namespace

// These are defined here because unique_ptr needs the complete entryLines to destroy one.
Layout::Layout() = default;
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

void Layout::Update(const std::vector<acp::Entry>& entries, std::string_view agentName, int width) {
  if (width != width_) {
    entries_.clear();
    width_ = width;
  }
  entries_.resize(entries.size());
  firstLine_.resize(entries.size());
  firstBlock_.resize(entries.size());
  int line = 0;
  int counter = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!entries_[k]) entries_[k] = std::make_unique<entryLines>();
    entries_[k]->Update(entries[k], agentName, width);
    firstLine_[k] = line;
    if (k > 0) {
      ++line;
      ++counter;
    }
    firstBlock_[k] = counter;
    line += entries_[k]->Count();
    counter += entries_[k]->Blocks();
  }
  total_ = line;
}

Layout::place Layout::locate(int i) const {
  // The last entry whose first line is at or before i.
  const auto it = std::upper_bound(firstLine_.begin(), firstLine_.end(), i);
  const std::size_t k = static_cast<std::size_t>(it - firstLine_.begin()) - 1;
  const int offset = i - firstLine_[k] - (k > 0 ? 1 : 0);
  return {k, offset};
}

const Line& Layout::At(int i) const {
  const place p = locate(i);
  if (p.offset < 0) return blankLine;
  return entries_[p.entry]->At(p.offset);
}

int Layout::RegionOf(int i) const {
  const place p = locate(i);
  if (p.offset < 0) return firstBlock_[p.entry];
  return firstBlock_[p.entry] + entries_[p.entry]->LocalRegion(p.offset);
}

}  // namespace agentview
