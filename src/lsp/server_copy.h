#pragma once
// How a document's edits reach the server's copy of its text: as the one
// edit made, as the lines replaced, or as the whole text. A range is only
// right while the server cuts the text into the lines the buffer has; a
// document holding a character that the server takes as a line end and the
// buffer does not goes whole on every change.

#include <cstdint>
#include <optional>

#include "buffer/buffer.h"
#include "lsp/protocol.h"

namespace lsp {

// Whether the server takes c as a line end where the buffer does not: the
// protocol counts a lone CR as one, and servers written in Python cut
// lines as its splitlines does, also at VT, FF, FS, GS, RS, NEL and the
// Unicode line and paragraph separators. The buffer ends lines at LF only
// (a CR before it belongs to the ending), so any CR that is a character
// of a line is one.
bool ForeignLineEnd(char32_t c);

// The change that takes the text b had at revision `since` to its text now:
// the one edit made since, as its range and its text, when the buffer knows
// it exactly; else the replaced lines as a range and their new text, each
// line with its own ending, or the whole text (no range) when the buffer
// cannot tell; nullopt when nothing changed.
std::optional<ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since);

// What the server holds of one document, as far as its changes go: the
// buffer's revision its text stands for, and whether that text holds a
// foreign line end (see ForeignLineEnd). Knowing that costs one look at the
// whole text when it is sent whole, and otherwise a look at what a change
// put in: a text without one can gain one only there.
class ServerCopy {
 public:
  ServerCopy() = default;
  // The copy of b's text as it stands, sent whole.
  explicit ServerCopy(const buffer::Buffer& b);

  // The change that brings the copy to b's text now (nullopt when nothing
  // changed): as ChangeSince, or the whole text while the copy holds a
  // foreign line end. The copy then stands for b's text now.
  std::optional<ContentChange> Follow(const buffer::Buffer& b);
  // b's whole text, which the copy then stands for.
  ContentChange Whole(const buffer::Buffer& b);

  std::uint64_t Revision() const { return revision_; }
  bool ForeignLineEnds() const { return foreign_; }

 private:
  std::uint64_t revision_ = 0;
  bool foreign_ = false;
};

}  // namespace lsp
