#include "lsp/server_copy.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "base/utf8.h"
#include "lsp/convert.h"

namespace lsp {

namespace {

// A character column past any line's end: the protocol takes it as the
// line's end.
constexpr int lineEnd = 1 << 30;

// A change, and where the text it puts in lies in the buffer now: from
// `from` to `to`, the lines between them whole.
struct placedChange {
  ContentChange change;
  buffer::Position from;
  buffer::Position to;
};

std::optional<placedChange> placedChangeSince(const buffer::Buffer& b, std::uint64_t since) {
  // One edit since, on lines whose columns count UTF-16 units too: the
  // edit itself, however long its lines are.
  if (const auto e = b.EditSince(since); e && e->Narrow) {
    const buffer::Range& r = e->Replaced;
    return placedChange{ContentChange{Range{{r.Start.Line, r.Start.Col}, {r.End.Line, r.End.Col}},
                                      b.TextBetween(r.Start, e->NewEnd)},
                        r.Start, e->NewEnd};
  }
  const buffer::LineChange c = b.ChangesSince(since);
  if (!c.Changed()) return std::nullopt;
  const buffer::Position textEnd{b.LineCount(), 0};
  if (c.Whole || (c.First == 0 && c.Tail == 0)) return placedChange{ContentChange{std::nullopt, b.Text()}, {0, 0}, textEnd};
  const buffer::Position first{c.First, 0};
  const buffer::Position afterNew{c.First + c.NewCount, 0};
  // Each line keeps its own ending: a file may mix LF and CR LF.
  const auto ending = [&b](int line) { return b.LineAt(line).EndsCRLF() ? "\r\n" : "\n"; };
  ContentChange out;
  if (c.Tail > 0) {
    // Whole lines, each with its line end, before an unchanged line.
    out.Range = Range{{c.First, 0}, {c.First + c.OldCount, 0}};
    for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += b.Line(i) + ending(i);
    return placedChange{std::move(out), first, afterNew};
  }
  // The change reaches the last line: it starts at the end of the unchanged
  // line before it, so that no line end is left over or missing.
  const std::string prev = b.Line(c.First - 1);
  const Position start{c.First - 1, RuneToUTF16(prev, lineEnd)};
  Position end = start;
  if (b.FinalNewline()) {
    end = {c.First + c.OldCount, 0};
  } else if (c.OldCount > 0) {
    end = {c.First + c.OldCount - 1, lineEnd};
  }
  out.Range = Range{start, end};
  for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += ending(i - 1) + b.Line(i);
  if (b.FinalNewline()) out.Text += ending(b.LineCount() - 1);
  return placedChange{std::move(out), first, afterNew};
}

// Whether the characters of b from `from` to `to` hold a foreign line end;
// line endings are not characters and are not looked at.
bool foreignBetween(const buffer::Buffer& b, buffer::Position from, buffer::Position to) {
  const int last = std::min(to.Line, b.LineCount() - 1);
  for (int line = std::max(from.Line, 0); line <= last; ++line) {
    const buffer::LineView v = b.LineAt(line);
    const std::size_t start = line == from.Line ? static_cast<std::size_t>(std::max(from.Col, 0)) : 0;
    const std::size_t stop =
        line == to.Line ? std::min(static_cast<std::size_t>(std::max(to.Col, 0)), v.Size()) : v.Size();
    if (!v.IsWide()) {
      bool found = false;
      v.ForEachRun(start, stop, [&](const buffer::LineView::Run& r, std::size_t) {
        found = found || std::any_of(r.Chars, r.Chars + r.Size, [](unsigned char c) { return ForeignLineEnd(c); });
      });
      if (found) return true;
      continue;
    }
    for (std::size_t col = start; col < stop; ++col) {
      if (ForeignLineEnd(v.At(col))) return true;
    }
  }
  return false;
}

int utf16Units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The byte offset in text (UTF-8) of the character `chars` characters on
// from byte offset pos.
std::size_t byteOf(std::string_view text, std::size_t pos, int chars) {
  for (int i = 0; i < chars && pos < text.size(); ++i) (void)base::DecodeRune(text, pos);
  return pos;
}

}  // namespace

bool ForeignLineEnd(char32_t c) {
  switch (c) {
    case U'\r':
    case U'\v':
    case U'\f':
    case U'\x1C':
    case U'\x1D':
    case U'\x1E':
    case U'\x85':
    case U'\u2028':
    case U'\u2029': return true;
    default: return false;
  }
}

bool ForeignPositionLineEnd(char32_t c) { return c == U'\r'; }

std::shared_ptr<const ServerLines> ServerLines::Of(const buffer::Buffer& b) {
  auto out = std::make_shared<ServerLines>();
  for (int line = 0; line < b.LineCount(); ++line) {
    const buffer::LineView v = b.LineAt(line);
    if (!v.IsWide()) {
      // Every character below U+0100: one UTF-16 unit each.
      const auto ends = [](unsigned char c) { return ForeignPositionLineEnd(c); };
      v.ForEachRun(0, v.Size(), [&](const buffer::LineView::Run& r, std::size_t first) {
        const unsigned char* end = r.Chars + r.Size;
        for (const unsigned char* p = std::find_if(r.Chars, end, ends); p != end; p = std::find_if(p + 1, end, ends)) {
          const int col = static_cast<int>(first + static_cast<std::size_t>(p - r.Chars)) + 1;
          out->starts_.push_back({line, col, col});
        }
      });
      continue;
    }
    int units = 0;
    for (std::size_t col = 0; col < v.Size(); ++col) {
      const char32_t c = v.At(col);
      units += utf16Units(c);
      if (ForeignPositionLineEnd(c)) out->starts_.push_back({line, static_cast<int>(col) + 1, units});
    }
  }
  if (out->starts_.empty()) return nullptr;
  return out;
}

Position ServerLines::ToBuffer(Position p) const {
  // The n-th start (counting from 1) begins the server's line Line + n;
  // n is the number of them before or at p's line.
  std::size_t lo = 0, hi = starts_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (static_cast<std::int64_t>(starts_[mid].Line) + static_cast<std::int64_t>(mid) + 1 <= p.Line) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const std::size_t n = lo;
  int line = p.Line - static_cast<int>(n);
  int from = 0;
  if (n > 0 && static_cast<std::int64_t>(starts_[n - 1].Line) + static_cast<std::int64_t>(n) == p.Line) {
    line = starts_[n - 1].Line;
    from = starts_[n - 1].Units;
  }
  std::int64_t col = std::max(p.Character, 0);
  // A column past the end of a server line that another follows on the
  // same buffer line stays at its end, before the character that ends it.
  if (n < starts_.size() && starts_[n].Line == line) col = std::min<std::int64_t>(col, starts_[n].Units - 1 - from);
  return {line, static_cast<int>(std::min<std::int64_t>(from + col, INT_MAX))};
}

Range ServerLines::ToBuffer(const Range& r) const { return {ToBuffer(r.Start), ToBuffer(r.End)}; }

ServerPlace ServerLines::ToServer(int line, int col, std::string_view lineText) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), buffer::Position{line, col},
                                      [](buffer::Position at, const lineStart& s) {
                                        return at.Before({s.Line, s.Col});
                                      });
  const auto n = static_cast<std::size_t>(after - starts_.begin());
  const int from = n > 0 && starts_[n - 1].Line == line ? starts_[n - 1].Col : 0;
  const bool more = n < starts_.size() && starts_[n].Line == line;
  // The server's line runs from `from` up to the character that ends it.
  const std::size_t start = byteOf(lineText, 0, from);
  const std::size_t end = more ? byteOf(lineText, start, starts_[n].Col - 1 - from) : lineText.size();
  return {line + static_cast<int>(n), col - from, lineText.substr(start, end - start)};
}

std::optional<ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since) {
  auto placed = placedChangeSince(b, since);
  if (!placed) return std::nullopt;
  return std::move(placed->change);
}

ServerCopy::ServerCopy(const buffer::Buffer& b)
    : revision_(b.Revision()), foreign_(foreignBetween(b, {0, 0}, {b.LineCount(), 0})) {
  // Only a text holding a foreign line end can hold one its positions count.
  if (foreign_) lines_ = ServerLines::Of(b);
}

ContentChange ServerCopy::Whole(const buffer::Buffer& b) {
  *this = ServerCopy(b);
  return ContentChange{std::nullopt, b.Text()};
}

std::optional<ContentChange> ServerCopy::Follow(const buffer::Buffer& b) {
  if (foreign_) {
    if (b.Revision() == revision_) return std::nullopt;
    return Whole(b);
  }
  auto placed = placedChangeSince(b, revision_);
  revision_ = b.Revision();
  if (!placed) return std::nullopt;
  // The copy had none: only what the change put in can bring one, and from
  // the next change on the server's lines may not be the buffer's.
  foreign_ = foreignBetween(b, placed->from, placed->to);
  if (foreign_) lines_ = ServerLines::Of(b);
  return std::move(placed->change);
}

}  // namespace lsp
