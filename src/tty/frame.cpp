#include "tty/frame.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"

namespace tty {

namespace {

// Writes v in decimal through put, without allocating.
template <class Put>
void putDecimal(unsigned v, Put put) {
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) put(buf[--n]);
}

void appendInt(std::string& out, unsigned v) {
  putDecimal(v, [&out](char c) { out += c; });
}

// The parameters of one SGR sequence, gathered without allocating.
class Params {
 public:
  void Num(unsigned v) {
    sep();
    putNum(v);
  }
  // A parameter with ":" sub-parameters or several ";" parts, written as is.
  void Lit(std::string_view s) {
    sep();
    for (char c : s) put(c);
  }
  // Continues the current parameter (after Lit) with a number.
  void More(char sepChar, unsigned v) {
    put(sepChar);
    putNum(v);
  }
  std::size_t Size() const { return empty_ ? 0 : n_ + 3; }  // with ESC [ and m
  bool Empty() const { return empty_; }
  void AppendTo(std::string& out) const {
    if (empty_) return;
    out += "\x1b[";
    out.append(buf_, n_);
    out += 'm';
  }

 private:
  void sep() {
    if (!empty_) put(';');
    empty_ = false;
  }
  void put(char c) {
    if (n_ < sizeof buf_) buf_[n_++] = c;
  }
  void putNum(unsigned v) {
    putDecimal(v, [this](char c) { put(c); });
  }
  char buf_[192];
  std::size_t n_ = 0;
  bool empty_ = true;
};

// base: 30 for the foreground, 40 for the background.
void colorParams(Params& p, Color c, unsigned base) {
  switch (c.GetKind()) {
    case Color::Kind::Default:
      p.Num(base + 9);
      return;
    case Color::Kind::Palette:
      if (c.Value() < 8) {
        p.Num(base + c.Value());  // 30-37 / 40-47
      } else if (c.Value() < 16) {
        p.Num(base + 60 + c.Value() - 8);  // bright: 90-97 / 100-107
      } else {
        p.Num(base + 8);  // 38;5;n / 48;5;n: the 256-colour palette
        p.More(';', 5);
        p.More(';', c.Value());
      }
      return;
    case Color::Kind::RGB:
      p.Num(base + 8);  // 38;2;r;g;b / 48;2;r;g;b: direct colour
      p.More(';', 2);
      p.More(';', c.R());
      p.More(';', c.G());
      p.More(';', c.B());
      return;
  }
}

// The underline colour in its colon form, which terminals that do not know
// it skip as one parameter.
void underlineColorParams(Params& p, Color c) {
  switch (c.GetKind()) {
    case Color::Kind::Default:
      p.Num(59);  // the underline takes the text colour again
      return;
    case Color::Kind::Palette:
      p.Lit("58:5");
      p.More(':', c.Value());
      return;
    case Color::Kind::RGB:
      p.Lit("58:2:");  // the empty part is the colour space
      p.More(':', c.R());
      p.More(':', c.G());
      p.More(':', c.B());
      return;
  }
}

void underlineParams(Params& p, Underline u) {
  switch (u) {
    case Underline::Single: p.Num(4); return;  // plain 4 is understood everywhere
    case Underline::Double: p.Lit("4:2"); return;
    case Underline::Curly: p.Lit("4:3"); return;
    case Underline::Dotted: p.Lit("4:4"); return;
    case Underline::Dashed: p.Lit("4:5"); return;
  }
}

// From a reset: every attribute of `to`.
Style fullParams(Params& p, const Style& to) {
  p.Num(0);
  const auto a = to.Attrs;
  if (a & AttrBold) p.Num(1);
  if (a & AttrDim) p.Num(2);
  if (a & AttrItalic) p.Num(3);
  if (a & AttrUnderline) underlineParams(p, to.UnderlineStyle);
  if (a & AttrBlink) p.Num(5);
  if (a & AttrReverse) p.Num(7);
  if (a & AttrStrike) p.Num(9);
  if (!to.Fg.IsDefault()) colorParams(p, to.Fg, 30);
  if (!to.Bg.IsDefault()) colorParams(p, to.Bg, 40);
  Style now = to;
  if ((a & AttrUnderline) && !to.UnderlineColor.IsDefault()) {
    underlineColorParams(p, to.UnderlineColor);
  } else if (!(a & AttrUnderline)) {
    now.UnderlineColor = Color();  // the reset cleared it
  }
  return now;
}

// From the known attributes `from`: only the differences.
Style deltaParams(Params& p, const Style& from, const Style& to) {
  const auto fa = from.Attrs;
  const auto ta = to.Attrs;
  auto on = [&](std::uint16_t bit) { return (ta & bit) && !(fa & bit); };
  auto off = [&](std::uint16_t bit) { return !(ta & bit) && (fa & bit); };
  // 22 ends bold and dim together, so the one that stays is set again.
  const bool normal = off(AttrBold) || off(AttrDim);
  if (normal) p.Num(22);
  if ((ta & AttrBold) && (normal || !(fa & AttrBold))) p.Num(1);
  if ((ta & AttrDim) && (normal || !(fa & AttrDim))) p.Num(2);
  if (on(AttrItalic)) p.Num(3);
  if (off(AttrItalic)) p.Num(23);
  if (ta & AttrUnderline) {
    if (!(fa & AttrUnderline) || from.UnderlineStyle != to.UnderlineStyle) underlineParams(p, to.UnderlineStyle);
  } else if (fa & AttrUnderline) {
    p.Num(24);
  }
  if (on(AttrBlink)) p.Num(5);
  if (off(AttrBlink)) p.Num(25);
  if (on(AttrReverse)) p.Num(7);
  if (off(AttrReverse)) p.Num(27);
  if (on(AttrStrike)) p.Num(9);
  if (off(AttrStrike)) p.Num(29);
  if (from.Fg != to.Fg) colorParams(p, to.Fg, 30);
  if (from.Bg != to.Bg) colorParams(p, to.Bg, 40);
  Style now = to;
  if (ta & AttrUnderline) {
    if (from.UnderlineColor != to.UnderlineColor) underlineColorParams(p, to.UnderlineColor);
  } else {
    now.UnderlineColor = from.UnderlineColor;  // untouched while not drawn
  }
  return now;
}

// The RGB value xterm gives a palette index, for the cursor colour, which
// can only be set as RGB.
std::uint32_t paletteRGB(std::uint32_t i) {
  static constexpr std::uint32_t base16[] = {
      0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
      0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff,
  };
  if (i < 16) return base16[i];
  if (i < 232) {
    static constexpr std::uint32_t level[] = {0, 95, 135, 175, 215, 255};
    const std::uint32_t n = i - 16;
    return (level[n / 36] << 16) | (level[(n / 6) % 6] << 8) | level[n % 6];
  }
  const std::uint32_t g = 8 + 10 * (i - 232);
  return (g << 16) | (g << 8) | g;
}

void appendHex2(std::string& out, unsigned v) {
  static constexpr char digits[] = "0123456789abcdef";
  out += digits[(v >> 4) & 0xF];
  out += digits[v & 0xF];
}

}  // namespace

char32_t FrameEncoder::Printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || !base::IsScalar(c)) return base::replacementChar;
  return c;
}

bool FrameEncoder::ShownMark(char32_t m) { return base::IsMark(m) || base::IsHangulVowelOrFinal(m); }

Style FrameEncoder::AppendSGR(const std::optional<Style>& from, const Style& to, std::string& out) {
  if (from && SameLook(*from, to)) return *from;
  Params full;
  const Style fullState = fullParams(full, to);
  if (!from) {
    full.AppendTo(out);
    return fullState;
  }
  Params delta;
  const Style deltaState = deltaParams(delta, *from, to);
  if (full.Size() < delta.Size()) {
    full.AppendTo(out);
    return fullState;
  }
  delta.AppendTo(out);
  return deltaState;
}

void FrameEncoder::Invalidate() {
  valid_ = false;
  sgr_.reset();
  posKnown_ = false;
  cursorVisible_.reset();
}

void FrameEncoder::moveTo(int x, int y, std::string& out) {
  if (posKnown_ && cy_ == y && cx_ == x) return;
  if (posKnown_ && y == cy_ + 1 && x == 0) {
    out += "\r\n";  // carriage return, line feed: the next row's start (no scrolling above the last row)
  } else if (posKnown_ && y == cy_ + 1 && x == cx_) {
    out += '\n';  // line feed: one row down, same column
  } else if (posKnown_ && y == cy_ && x > cx_ && x - cx_ <= 999) {
    out += "\x1b[";  // CUF: cursor forward n columns on the same row
    if (x - cx_ > 1) appendInt(out, static_cast<unsigned>(x - cx_));
    out += 'C';
  } else if (x == 0 && y == 0) {
    out += "\x1b[H";  // CUP: cursor to the top left
  } else {
    out += "\x1b[";  // CUP: cursor to row;column, from 1
    appendInt(out, static_cast<unsigned>(y + 1));
    out += ';';
    appendInt(out, static_cast<unsigned>(x + 1));
    out += 'H';
  }
  posKnown_ = true;
  cx_ = x;
  cy_ = y;
}

void FrameEncoder::Encode(const CellGrid& next, const CursorState& cursor, std::string& out, bool changedRowsOnly) {
  const int w = next.Width();
  const int h = next.Height();
  cellsWritten_ = 0;
  const std::size_t start = out.size();
  if (!valid_ || front_.Width() != w || front_.Height() != h) {
    changedRowsOnly = false;
    front_.Resize(w, h);
    front_.Fill(Cell{});
    out += "\x1b[0m";  // SGR 0: default attributes, so the erase leaves default blanks
    out += "\x1b[2J";  // ED 2: erase the whole screen
    sgr_ = Style{};
    valid_ = true;
  }
  // Without marks on either side, a row whose bytes are the same shows the
  // same; most rows of a frame are such rows. (Bytes that differ only in
  // padding are compared cell by cell.)
  static_assert(std::is_trivially_copyable_v<Cell>, "cells whose bytes match are equal");
  const bool marks = !next.marks_.empty() || !front_.marks_.empty();
  for (int y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    const Cell* nextRow = next.cells_.data() + row;
    Cell* frontRow = front_.cells_.data() + row;
    if (changedRowsOnly && !next.RowChanged(y)) continue;
    if (!marks && std::memcmp(nextRow, frontRow, static_cast<std::size_t>(w) * sizeof(Cell)) == 0) continue;
    for (int x = 0; x < w; ++x) {
      const Cell& c = nextRow[x];
      // A right half is written with its left, never by itself.
      if (c.Part == CellPart::Right) continue;
      Cell& f = frontRow[x];
      if (c == f && (!c.Marked || next.MarksAt(x, y) == front_.MarksAt(x, y))) continue;
      moveTo(x, y, out);
      sgr_ = AppendSGR(sgr_, c.St, out);
      base::AppendUTF8(out, Printable(c.Ch));
      const int width = c.Part == CellPart::Left ? 2 : 1;
      if (!c.Marked && !f.Marked) {
        f = c;
      } else {
        for (char32_t m : next.MarksAt(x, y)) {
          if (ShownMark(m)) base::AppendUTF8(out, m);
        }
        front_.copyMarked(row + static_cast<std::size_t>(x), next);
      }
      if (width == 2) front_.CopyCell(x + 1, y, next);
      ++cellsWritten_;
      if (x + width < w) {
        cx_ = x + width;
      } else if (width == 2) {
        posKnown_ = false;  // terminals differ on where a wide character at the edge leaves the cursor
      }
      // At the last column the cursor stays there (autowrap is off; with it
      // on, a wrap is pending), and only a return or a CUP leaves it; cx_
      // stays at the last column, which moveTo never mistakes for a target
      // further right.
    }
  }
  cellBytes_ = out.size() - start;
  placeCursor(cursor, w, h, out);
}

void FrameEncoder::placeCursor(const CursorState& cursor, int w, int h, std::string& out) {
  if (cursor.Shape != shape_) {
    out += "\x1b[";  // DECSCUSR: cursor shape, 0 the terminal's own
    appendInt(out, static_cast<unsigned>(cursor.Shape));
    out += " q";
    shape_ = cursor.Shape;
  }
  if (cursor.Col != cursorColor_) {
    if (cursor.Col.IsDefault()) {
      out += "\x1b]112\x1b\\";  // OSC 112: the terminal's own cursor colour again
    } else {
      const std::uint32_t rgb =
          cursor.Col.GetKind() == Color::Kind::Palette ? paletteRGB(cursor.Col.Value()) : cursor.Col.Value();
      out += "\x1b]12;#";  // OSC 12: cursor colour
      appendHex2(out, rgb >> 16);
      appendHex2(out, rgb >> 8);
      appendHex2(out, rgb);
      out += "\x1b\\";
    }
    cursorColor_ = cursor.Col;
  }
  const bool visible = cursor.Visible && cursor.X >= 0 && cursor.Y >= 0 && cursor.X < w && cursor.Y < h;
  if (visible) {
    moveTo(cursor.X, cursor.Y, out);
    if (cursorVisible_ != true) out += "\x1b[?25h";  // DECTCEM: show the cursor
  } else if (cursorVisible_ != false) {
    out += "\x1b[?25l";  // DECTCEM: hide the cursor
  }
  cursorVisible_ = visible;
}

void FrameEncoder::Restore(std::string& out) {
  if (!sgr_ || !SameLook(*sgr_, Style{})) out += "\x1b[0m";  // SGR 0: default attributes
  if (shape_ != CursorShape::Default) out += "\x1b[0 q";  // DECSCUSR 0: the terminal's own cursor shape
  if (!cursorColor_.IsDefault()) out += "\x1b]112\x1b\\";  // OSC 112: the terminal's own cursor colour
  out += "\x1b[?25h";  // DECTCEM: show the cursor
  sgr_ = Style{};
  shape_ = CursorShape::Default;
  cursorColor_ = Color();
  cursorVisible_ = true;
}

}  // namespace tty
