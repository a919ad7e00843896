#include "lsp/server_copy.h"

#include <algorithm>
#include <cstddef>
#include <string>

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
      const unsigned char* chars = v.NarrowChars();
      if (std::any_of(chars + std::min(start, stop), chars + stop, [](unsigned char c) { return ForeignLineEnd(c); })) {
        return true;
      }
      continue;
    }
    for (std::size_t col = start; col < stop; ++col) {
      if (ForeignLineEnd(v.At(col))) return true;
    }
  }
  return false;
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

std::optional<ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since) {
  auto placed = placedChangeSince(b, since);
  if (!placed) return std::nullopt;
  return std::move(placed->change);
}

ServerCopy::ServerCopy(const buffer::Buffer& b)
    : revision_(b.Revision()), foreign_(foreignBetween(b, {0, 0}, {b.LineCount(), 0})) {}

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
  return std::move(placed->change);
}

}  // namespace lsp
