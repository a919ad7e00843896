#pragma once
// LineColumns keeps the display columns of one long line, so that the cell
// of a character, the character at a cell and the line's width cost a walk
// over a short summary of the line and over one piece of it, never a walk
// from the line's start.
//
// The line is cut into pieces of about pieceChars characters, and each
// piece keeps how it moves a display column across it: a piece without a
// tab adds its width; one with a tab adds the width before its first tab,
// reaches the next tab stop, and then adds what follows the tab as measured
// from a tab stop (which does not depend on where the piece starts, since
// every tab stop is a multiple of the tab width). An edit inside the line
// measures again only the pieces it touches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer/line.h"

namespace buffer {

class LineColumns {
 public:
  // About the characters of one piece.
  static constexpr std::size_t pieceChars = 1024;

  // Measures the whole of l for tab width tabWidth (> 0).
  void Build(const LineView& l, int tabWidth);
  int TabWidth() const { return tab_; }
  // The characters the summary stands for.
  std::size_t Size() const { return size_; }

  // The characters [from, from + removed) of the line were replaced by
  // `inserted` characters; now is the line after the change.
  void Replace(const LineView& now, std::size_t from, std::size_t removed, std::size_t inserted);

  // The display column where character charCol of l begins (charCol held
  // to the line); l is the line the summary stands for.
  int DisplayColumn(const LineView& l, std::size_t charCol) const;
  // The character covering display column displayCol (either half of a wide
  // character gives it): past the end the line's length, before it 0.
  int CharColumn(const LineView& l, int displayCol) const;
  // The display column after the line's last character.
  int Width() const;

 private:
  struct piece {
    std::uint32_t size = 0;
    bool tab = false;
    int before = 0;  // the width before the first tab, or the whole width
    int after = 0;   // the width after the first tab, from a tab stop
  };
  piece measure(const LineView& l, std::size_t from, std::size_t n) const;
  int across(const piece& p, int displayCol) const;
  // The piece that moves a display column as a, then b, do.
  piece joined(const piece& a, const piece& b) const;
  // Pieces of about pieceChars characters for [from, from + n) of l.
  void measureRun(const LineView& l, std::size_t from, std::size_t n, std::vector<piece>& out) const;
  // The piece that holds character col (the last one for the line's end),
  // the character it begins at, and the display column there; the pieces
  // are not empty.
  struct place {
    std::size_t piece = 0, start = 0;
    int displayCol = 0;
  };
  place pieceAt(std::size_t col) const;
  // Sums up again the groups from the one holding piece `from` to the one
  // holding piece `to` (or the last), for as many groups as there are.
  void regroup(std::size_t from, std::size_t to);

  // The pieces, and each run of groupPieces of them summed up as one, so
  // that a column of a line of megabytes is found by walking the groups,
  // then one group's pieces, then one piece's characters.
  static constexpr std::size_t groupPieces = 128;
  std::vector<piece> pieces_;
  std::vector<piece> groups_;
  std::size_t size_ = 0;
  int tab_ = 1;
};

}  // namespace buffer
