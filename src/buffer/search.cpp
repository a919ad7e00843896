// Search within lines and the selection between the anchor and the cursor.
#include <utf8proc.h>

#include "base/utf8.h"
#include "buffer/buffer.h"

namespace buffer {

namespace {

// Unicode simple lower-case mapping, one character for one, so that columns
// of the folded text are columns of the line.
char32_t foldRune(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  if (c > 0x10FFFF || base::IsRawByte(c)) return c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

void foldIfNeeded(std::u32string& s, bool matchCase) {
  if (matchCase) return;
  for (char32_t& c : s) c = foldRune(c);
}

}  // namespace

std::optional<Range> Buffer::Find(std::string_view needle, Position from, bool matchCase) const {
  if (needle.empty()) return std::nullopt;
  std::u32string n = base::DecodeUTF8(needle);
  foldIfNeeded(n, matchCase);
  from = clamp(from);
  const auto matchRange = [&](int line, std::size_t col) {
    const int c = static_cast<int>(col);
    return Range{Position{line, c}, Position{line, c + static_cast<int>(n.size())}};
  };
  std::u32string scratch;
  // indexFrom: the leftmost match at or after col.
  const auto indexFrom = [&](int line, int col) {
    scratch.clear();
    lines_[static_cast<std::size_t>(line)].AppendRunes(scratch, static_cast<std::size_t>(col));
    foldIfNeeded(scratch, matchCase);
    const std::size_t at = scratch.find(n);
    return at == std::u32string::npos ? at : at + static_cast<std::size_t>(col);
  };
  for (int l = from.Line; l < LineCount(); ++l) {
    const std::size_t at = indexFrom(l, l == from.Line ? from.Col : 0);
    if (at != std::u32string::npos) return matchRange(l, at);
  }
  for (int l = 0; l <= from.Line; ++l) {
    const std::size_t at = indexFrom(l, 0);
    if (at != std::u32string::npos) return matchRange(l, at);
  }
  return std::nullopt;
}

std::optional<Range> Buffer::FindPrevious(std::string_view needle, Position from, bool matchCase) const {
  if (needle.empty()) return std::nullopt;
  std::u32string n = base::DecodeUTF8(needle);
  foldIfNeeded(n, matchCase);
  from = clamp(from);
  std::u32string scratch;
  // lastIndexBefore: the rightmost match that ends at or before col.
  const auto lastIndexBefore = [&](int line, std::size_t col) {
    scratch.clear();
    lines_[static_cast<std::size_t>(line)].AppendRunes(scratch, 0, col);
    foldIfNeeded(scratch, matchCase);
    return scratch.rfind(n);
  };
  const auto backwardsFrom = [&](Position p) -> std::optional<Range> {
    for (int l = p.Line; l >= 0; --l) {
      const std::size_t col = l == p.Line ? static_cast<std::size_t>(p.Col) : Line::npos;
      const std::size_t at = lastIndexBefore(l, col);
      if (at != std::u32string::npos) {
        const int c = static_cast<int>(at);
        return Range{Position{l, c}, Position{l, c + static_cast<int>(n.size())}};
      }
    }
    return std::nullopt;
  };
  if (auto found = backwardsFrom(from)) return found;
  return backwardsFrom(wholeRange().End);
}

// ---- Selection.

void Buffer::StartSelection() { anchor_ = cursor_; }

void Buffer::Extend(const std::function<void()>& move) {
  if (!anchor_) anchor_ = cursor_;
  const Position anchor = *anchor_;
  move();
  anchor_ = anchor;
}

void Buffer::SetCursorKeepingSelection(Position p) {
  Extend([&] { SetCursor(p); });
}

void Buffer::ClearSelection() { anchor_.reset(); }

std::optional<Range> Buffer::Selection() const {
  if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
  return NewRange(*anchor_, cursor_);
}

void Buffer::SelectAll() {
  MoveBufferStart();
  Extend([this] { MoveBufferEnd(); });
}

void Buffer::SelectWord(Position p) {
  p = clamp(p);
  const int len = LineLen(p.Line);
  if (p.Col >= len || !wordAt(p.Line, p.Col)) {
    SetCursor(p);
    return;
  }
  int start = p.Col, end = p.Col;
  while (start > 0 && wordAt(p.Line, start - 1)) --start;
  while (end < len && wordAt(p.Line, end)) ++end;
  SetCursor(Position{p.Line, start});
  StartSelection();
  SetCursorKeepingSelection(Position{p.Line, end});
}

std::string Buffer::SelectedText() const {
  const std::optional<Range> r = Selection();
  if (!r) return {};
  std::string out;
  bool first = true;
  for (const auto& l : textIn(*r)) {
    if (!first) out += '\n';
    first = false;
    l.AppendUTF8(out);
  }
  return out;
}

bool Buffer::DeleteSelection() {
  const std::optional<Range> r = Selection();
  anchor_.reset();
  if (!r) return false;
  ReplaceRange(*r, "");
  return true;
}

}  // namespace buffer
