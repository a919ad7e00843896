#pragma once
// Cell styles of the terminal screen: colours and attributes.

#include <cstdint>

namespace tty {

// A cell colour: the terminal's default, a palette index 0..255 or 24-bit.
class Color {
 public:
  enum class Kind : std::uint8_t { Default, Palette, RGB };

  constexpr Color() = default;
  static constexpr Color Default() { return Color(); }
  static constexpr Color Palette(std::uint8_t index) { return Color(Kind::Palette, index); }
  static constexpr Color RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(Kind::RGB, (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
  }
  // From a packed 0xRRGGBB value.
  static constexpr Color Hex(std::uint32_t rgb) { return Color(Kind::RGB, rgb & 0xFFFFFF); }

  constexpr Kind GetKind() const { return static_cast<Kind>(bits_ >> 24); }
  constexpr bool IsDefault() const { return bits_ == 0; }
  // The palette index, or the packed 0xRRGGBB value.
  constexpr std::uint32_t Value() const { return bits_ & 0xFFFFFF; }
  constexpr std::uint8_t R() const { return (bits_ >> 16) & 0xFF; }
  constexpr std::uint8_t G() const { return (bits_ >> 8) & 0xFF; }
  constexpr std::uint8_t B() const { return bits_ & 0xFF; }

  friend constexpr bool operator==(Color, Color) = default;

 private:
  constexpr Color(Kind k, std::uint32_t v) : bits_((std::uint32_t(k) << 24) | (v & 0xFFFFFF)) {}
  // The kind in the top byte, the index or 0xRRGGBB below it: four bytes,
  // so that a cell of the screen stays small.
  std::uint32_t bits_ = 0;
};

// Attribute bits of a style.
enum Attr : std::uint16_t {
  AttrNone = 0,
  AttrBold = 1 << 0,
  AttrDim = 1 << 1,
  AttrItalic = 1 << 2,
  AttrUnderline = 1 << 3,
  AttrBlink = 1 << 4,
  AttrReverse = 1 << 5,
  AttrStrike = 1 << 6,
};

// The shape of an underline (drawn only with AttrUnderline).
enum class Underline : std::uint8_t { Single, Double, Curly, Dotted, Dashed };

struct Style {
  Color Fg;
  Color Bg;
  std::uint16_t Attrs = AttrNone;
  Underline UnderlineStyle = Underline::Single;
  Color UnderlineColor;  // the terminal's choice when default

  constexpr Style Foreground(Color c) const { Style s = *this; s.Fg = c; return s; }
  constexpr Style Background(Color c) const { Style s = *this; s.Bg = c; return s; }
  constexpr Style With(std::uint16_t attrs) const { Style s = *this; s.Attrs |= attrs; return s; }
  constexpr Style Without(std::uint16_t attrs) const {
    Style s = *this;
    s.Attrs = static_cast<std::uint16_t>(s.Attrs & ~attrs);
    return s;
  }
  constexpr bool Has(std::uint16_t attrs) const { return (Attrs & attrs) == attrs; }

  friend constexpr bool operator==(const Style&, const Style&) = default;
};

// Whether two styles look the same on screen: the underline's shape and
// colour count only while it is drawn.
constexpr bool SameLook(const Style& a, const Style& b) {
  if (a.Fg != b.Fg || a.Bg != b.Bg || a.Attrs != b.Attrs) return false;
  if (!(a.Attrs & AttrUnderline)) return true;
  return a.UnderlineStyle == b.UnderlineStyle && a.UnderlineColor == b.UnderlineColor;
}

// Which part of its character a cell holds: all of a one-cell character, or
// the left or right half of a two-cell (wide) one. The right half shows
// nothing of its own; it is drawn with the left.
enum class CellPart : std::uint8_t { Whole, Left, Right };

struct Cell {
  char32_t Ch = U' ';
  Style St;
  CellPart Part = CellPart::Whole;
  // The character carries combining marks, which its grid keeps aside (see
  // CellGrid::MarksAt): only the rare cell that has them costs more.
  bool Marked = false;
  // Cells compare without their marks.
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) <= 24, "a frame copies and compares every cell");

// The shape of the text cursor.
enum class CursorShape : std::uint8_t {
  Default,
  BlinkingBlock,
  SteadyBlock,
  BlinkingUnderline,
  SteadyUnderline,
  BlinkingBar,
  SteadyBar,
};

}  // namespace tty
