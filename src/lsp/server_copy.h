#pragma once
// How a document's edits reach the server's copy of its text: as the one
// edit made, as the lines replaced, or as the whole text. A range is only
// right while the server cuts the text into the lines the buffer has; a
// document holding a character that the server takes as a line end and the
// buffer does not goes whole on every change. The positions the server
// speaks of are mapped between its lines and the buffer's by ServerLines.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "buffer/buffer.h"
#include "lsp/protocol.h"

namespace lsp {

// Whether the server takes c as a line end where the buffer does not, as it
// cuts its copy of the text: the protocol counts a lone CR as one, and
// servers written in Python cut lines as its splitlines does, also at VT,
// FF, FS, GS, RS, NEL and the Unicode line and paragraph separators. The
// buffer ends lines at LF only (a CR before it belongs to the ending), so
// any CR that is a character of a line is one.
bool ForeignLineEnd(char32_t c);

// Whether the server counts a line as ending at c, where the buffer does
// not, in the positions it speaks of (diagnostics, locations, symbols, and
// the places it is asked about): the lone CR only, as the protocol has it.
// A Python server's analysers read the text as Python does, which ends
// lines at LF, CR LF and CR; pylsp answers so although it keeps its copy
// cut by splitlines. Every such character is a ForeignLineEnd too, and
// counts one UTF-16 unit.
bool ForeignPositionLineEnd(char32_t c);

// A place on one of the server's lines: the line, the character column,
// and the line's text.
struct ServerPlace {
  int Line = 0;
  int Col = 0;
  std::string_view Text;
};

// Where the server's lines, as its positions count them, begin inside the
// buffer's: after each ForeignPositionLineEnd of a line. A position of the
// server's maps to the buffer's line and its UTF-16 column counted from that
// line's start, so that the buffer's line text turns it into characters;
// a place in the buffer maps to the server's line, the column counted from
// where that line begins, and that line's text.
class ServerLines {
 public:
  // The server's lines of b's text, or null when they are the buffer's.
  static std::shared_ptr<const ServerLines> Of(const buffer::Buffer& b);

  Position ToBuffer(Position p) const;
  Range ToBuffer(const Range& r) const;
  // Character column col of line `line` of the buffer, whose text is
  // lineText (UTF-8); the text given is a part of lineText.
  ServerPlace ToServer(int line, int col, std::string_view lineText) const;

 private:
  // A server line beginning inside buffer line Line, at character column
  // Col, after Units UTF-16 units of it; in the order of the text.
  struct lineStart {
    int Line = 0;
    int Col = 0;
    int Units = 0;
  };
  std::vector<lineStart> starts_;
};

// The change that takes the text b had at revision `since` to its text now:
// the one edit made since, as its range and its text, when the buffer knows
// it exactly; else the replaced lines as a range and their new text, each
// line with its own ending, or the whole text (no range) when the buffer
// cannot tell; nullopt when nothing changed.
std::optional<ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since);

// What the server holds of one document, as far as its changes go: the
// buffer's revision its text stands for, whether that text holds a foreign
// line end (see ForeignLineEnd), and where its lines begin when its
// positions count lines the buffer does not have. Knowing that costs one
// look at the whole text when it is sent whole, and otherwise a look at
// what a change put in: a text without one can gain one only there.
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
  // The server's lines of the text, or null when they are the buffer's.
  const std::shared_ptr<const ServerLines>& Lines() const { return lines_; }

 private:
  std::uint64_t revision_ = 0;
  bool foreign_ = false;
  std::shared_ptr<const ServerLines> lines_;
};

}  // namespace lsp
