#pragma once
// TextLines is a plain list of lines that serves as a Cache's LineSource and
// records what each edit changed: the text of tests, benchmarks and of any
// caller that has its lines at hand rather than in a buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/cache.h"

namespace syntax {

class TextLines : public LineSource {
 public:
  explicit TextLines(std::string_view text);
  explicit TextLines(std::vector<std::u32string> lines);

  // Replaces `count` lines from `first` with `lines`: one new revision.
  // Out-of-range arguments are clamped; the text keeps at least one line.
  void Replace(int first, int count, std::vector<std::u32string> lines);

  const std::vector<std::u32string>& Lines() const { return lines_; }
  // The lines joined with LF.
  std::string Text() const;

  std::uint64_t Revision() const override { return revision_; }
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void ReadLine(int i, std::u32string& out, std::size_t maxChars) const override;
  std::optional<LineChange> ChangedSince(std::uint64_t since) const override;

 private:
  struct edit {
    LineChange change;  // from the revision before to this one
  };
  std::vector<std::u32string> lines_;
  std::uint64_t revision_ = 1;
  std::vector<edit> edits_;  // edits_[k] made revision k+2
};

}  // namespace syntax
