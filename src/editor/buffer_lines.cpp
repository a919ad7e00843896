#include "editor/buffer_lines.h"

#include "base/utf8.h"

namespace editor {

namespace {

// The characters of a "#!" line that can name its interpreter: the kernel
// reads no more of it than this either.
constexpr std::size_t shebangChars = 256;

}  // namespace

syntax::Language LanguageOf(const buffer::Buffer& b) {
  const std::u32string start = b.LineAt(0).Substr(0, shebangChars);
  return syntax::LanguageOf(b.Path(), base::EncodeUTF8(start));
}

void BufferLines::ReadLine(int i, std::u32string& out, std::size_t maxChars) const {
  out.clear();
  if (i < 0 || i >= buf_->LineCount()) return;
  buf_->LineAt(i).AppendRunes(out, 0, maxChars);
}

std::optional<syntax::LineChange> BufferLines::ChangedSince(std::uint64_t since) const {
  const buffer::LineChange c = buf_->ChangesSince(since);
  const int count = buf_->LineCount();
  if (c.Whole) return std::nullopt;
  if (!c.Changed()) return syntax::LineChange{count, 0};
  // The replaced block [First, First+NewCount) of the text now is followed
  // by Tail unchanged lines; anything the line count cannot hold means the
  // report is not to be trusted, and the cache starts over.
  const int tail = c.Tail;
  if (c.First < 0 || tail < 0 || c.First + tail > count) return std::nullopt;
  return syntax::LineChange{c.First, tail};
}

}  // namespace editor
