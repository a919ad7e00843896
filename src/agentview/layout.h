#pragma once
// The Layout keeps a conversation's display lines between frames, rendered
// by entry for one width: a frame re-renders only the entries that changed,
// and an entry whose text only grew (a streamed reply) only from its last
// complete line on. It gives exactly the lines Lines() gives.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acp/transcript.h"
#include "agentview/render.h"

namespace agentview {

class entryLines;

class Layout {
 public:
  Layout();
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;

  // Brings the lines up to date with the entries at a width.
  void Update(const std::vector<acp::Entry>& entries, std::string_view agentName, int width);
  int Count() const { return total_; }
  // Line i (0 <= i < Count()); its Region is the entry's own numbering, use
  // RegionOf for the conversation's.
  const Line& At(int i) const;
  int RegionOf(int i) const;

 private:
  struct place {
    std::size_t entry;
    int offset;  // -1: the blank line before the entry
  };
  place locate(int i) const;

  std::vector<std::unique_ptr<entryLines>> entries_;
  std::vector<int> firstLine_;   // the conversation line of each entry's blank line (or first line)
  std::vector<int> firstBlock_;  // the block count before each entry's own lines
  int total_ = 0;
  int width_ = 0;
};

}  // namespace agentview
