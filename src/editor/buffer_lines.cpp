#include "editor/buffer_lines.h"

namespace editor {

void BufferLines::ReadLine(int i, std::u32string& out) const {
  out.clear();
  if (i < 0 || i >= buf_->LineCount()) return;
  buf_->LineAt(i).AppendRunes(out);
}

std::optional<syntax::LineChange> BufferLines::ChangedSince(std::uint64_t since) const {
  const buffer::LineChange c = buf_->ChangesSince(since);
  const int count = buf_->LineCount();
  if (c.Whole) return std::nullopt;
  if (!c.Changed()) return syntax::LineChange{count, 0};
  // The buffer names the replaced block [First, First+NewCount) of the text
  // now; every line after it is unchanged, so they are the tail. The old
  // text held First + OldCount + Tail lines, so First + Tail fits both.
  const int tail = count - c.First - c.NewCount;
  if (c.First < 0 || c.NewCount < 0 || c.OldCount < 0 || tail < 0) return std::nullopt;
  return syntax::LineChange{c.First, tail};
}

}  // namespace editor
