#pragma once
// BufferLines lets a highlight cache read a buffer line by line and learn
// which lines changed since the revision it last saw, so that colouring a
// frame after a keystroke costs what the keystroke touched, never the
// file's size.

#include <cstdint>
#include <optional>
#include <string>

#include "buffer/buffer.h"
#include "syntax/cache.h"
#include "syntax/registry.h"

namespace editor {

class BufferLines final : public syntax::LineSource {
 public:
  explicit BufferLines(const buffer::Buffer& buf) : buf_(&buf) {}

  std::uint64_t Revision() const override { return buf_->Revision(); }
  int LineCount() const override { return buf_->LineCount(); }
  void ReadLine(int i, std::u32string& out, std::size_t maxChars) const override;
  std::optional<syntax::LineChange> ChangedSince(std::uint64_t since) const override;

 private:
  const buffer::Buffer* buf_;
};

// The language of a buffer's file, from its path and the start of its first
// line (the "#!" line that names an interpreter): a first line of megabytes
// costs no more than a short one.
syntax::Language LanguageOf(const buffer::Buffer& b);

}  // namespace editor
