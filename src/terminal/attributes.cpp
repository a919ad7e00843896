/*
 * Applies the parameters of one SGR sequence to a copy of a style, from left to right. Each step
 * looks at one parameter: a form with ":" carries its whole value in itself, while a ";" colour
 * also takes the parameters after it. So each step returns the index of the last parameter it
 * used, and RunSGR goes on just past that one. The helpers share no state but the style they
 * change in place.
 */
#include "terminal/attributes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace terminal {

namespace {

using tty::Color;
using tty::Style;

enum side { foreground, background, underline };

struct directColor {
  int low;
  int high;
  int offset;
  side which;
};

// Inclusive ranges of codes that name a palette colour by themselves; the offset of 8 moves the
// second pair of ranges to entries 8 to 15.
constexpr std::array<directColor, 4> directColors{{
    {30, 37, 0, foreground},
    {40, 47, 0, background},
    {90, 97, 8, foreground},
    {100, 107, 8, background},
}};

void paint(Style& style, side which, Color c) {
  switch (which) {
    case foreground: style.Fg = c; break;
    case background: style.Bg = c; break;
    case underline: style.UnderlineColor = c; break;
  }
}

// Values past 255 wrap around rather than being clamped: 300 becomes entry 300 - 256 = 44.
Color palette(std::int64_t v) { return Color::Palette(static_cast<std::uint8_t>(v % 256)); }

Color rgb(std::int64_t r, std::int64_t g, std::int64_t b) {
  return Color::RGB(static_cast<std::uint8_t>(r % 256), static_cast<std::uint8_t>(g % 256),
                    static_cast<std::uint8_t>(b % 256));
}

// Resets the shape along with the flag, so that a curly underline ended by 24 or 4:0 leaves no
// shape behind. UnderlineColor stays as it is.
void noUnderline(Style& style) {
  style.UnderlineStyle = tty::Underline::Single;
  style.Attrs &= static_cast<std::uint16_t>(~tty::AttrUnderline);
}

// Styles change in place: they are passed along a whole sequence.
void applyAttribute(Style& style, std::int64_t code) {
  auto on = [&](std::uint16_t a) { style.Attrs |= a; };
  auto off = [&](std::uint16_t a) { style.Attrs &= static_cast<std::uint16_t>(~a); };
  switch (code) {
    case 0: style = Style{}; break;
    case 1: on(tty::AttrBold); break;
    case 2: on(tty::AttrDim); break;
    case 3: on(tty::AttrItalic); break;
    // A plain 4 also sets the shape, or a 4 after 4:3 would stay curly.
    case 4:
      style.UnderlineStyle = tty::Underline::Single;
      on(tty::AttrUnderline);
      break;
    case 5:
    case 6: on(tty::AttrBlink); break;
    case 7: on(tty::AttrReverse); break;
    case 9: on(tty::AttrStrike); break;
    // One code ends both bold and dim, so 1;2 followed by 22 leaves neither.
    case 22: off(tty::AttrBold | tty::AttrDim); break;
    case 23: off(tty::AttrItalic); break;
    case 24: noUnderline(style); break;
    case 25: off(tty::AttrBlink); break;
    case 27: off(tty::AttrReverse); break;
    case 29: off(tty::AttrStrike); break;
    case 39: style.Fg = Color::Default(); break;
    case 49: style.Bg = Color::Default(); break;
    case 59: style.UnderlineColor = Color::Default(); break;
    default: break;  // 8, 21, 53 and the rest: no effect
  }
}

// The colour sequences of the ";" form (38;5;n and 38;2;r;g;b): their
// values are parameters of their own. Returns the index of the last one used.
int rgbColor(Style& style, const Params& params, int i, side which) {
  // The three values sit at i + 2 to i + 4, after the selector. For 38;2;255;128;0 with i = 0, the
  // count is 5 and index 4 is the last one used.
  if (i + 4 < params.Count()) {
    paint(style, which, rgb(params.At(i + 2), params.At(i + 3), params.At(i + 4)));
    return i + 4;
  }
  return params.Count() - 1;  // an incomplete colour uses up the sequence
}

// Reads the selector at i + 1 and returns the last index used, never less than i. In 38;3;1 the
// selector 3 is unknown, so index 1 is returned and the final 1 is then applied as bold.
int extendedColor(Style& style, const Params& params, int i, side which) {
  if (i + 1 >= params.Count()) return i;
  switch (params.At(i + 1)) {
    case 5:
      if (i + 2 < params.Count()) {
        paint(style, which, palette(params.At(i + 2)));
        return i + 2;
      }
      return params.Count() - 1;
    case 2:
      return rgbColor(style, params, i, which);
    default:
      return i + 1;  // an unknown selector is skipped, what follows is a code
  }
}

// The ":" form (38:5:n, 38:2::r:g:b, 38:2:r:g:b): one parameter carries the
// whole colour.
void subColor(Style& style, const Params& params, int i, side which) {
  const int subs = params.SubCount(i);
  switch (params.Sub(i, 0)) {
    case 5:
      if (subs >= 2) paint(style, which, palette(params.Sub(i, 1)));
      break;
    case 2:
      // Sub-parameter 0 is the selector 2. In 38:2::255:0:0 the empty slot is number 1, so red is
      // number 2; in 38:2:255:0:0 there is no slot and red is number 1. With fewer than four the
      // style stays unchanged.
      if (subs >= 5) {  // with the colour-space slot
        paint(style, which, rgb(params.Sub(i, 2), params.Sub(i, 3), params.Sub(i, 4)));
      } else if (subs == 4) {
        paint(style, which, rgb(params.Sub(i, 1), params.Sub(i, 2), params.Sub(i, 3)));
      }
      break;
    default:
      break;
  }
}

void underlineShape(Style& style, std::int64_t shape) {
  using tty::Underline;
  switch (shape) {
    case 0: noUnderline(style); return;
    case 1: style.UnderlineStyle = Underline::Single; break;
    case 2: style.UnderlineStyle = Underline::Double; break;
    case 3: style.UnderlineStyle = Underline::Curly; break;
    case 4: style.UnderlineStyle = Underline::Dotted; break;
    case 5: style.UnderlineStyle = Underline::Dashed; break;
    // An unknown shape returns before the flag is set, so it neither starts nor ends an underline.
    default: return;
  }
  style.Attrs |= tty::AttrUnderline;
}

std::optional<side> colorSide(std::int64_t code) {
  switch (code) {
    case 38: return foreground;
    case 48: return background;
    case 58: return underline;
    default: return std::nullopt;
  }
}

int applySGR(Style& style, const Params& params, int i) {
  const std::int64_t code = params.At(i);
  const auto which = colorSide(code);
  if (params.SubCount(i) > 0) {
    if (which) {
      subColor(style, params, i, *which);
    } else if (code == 4) {
      underlineShape(style, params.Sub(i, 0));
    } else {
      // Sub-parameters of other codes are ignored: 1:5 is plain bold.
      applyAttribute(style, code);
    }
    return i;
  }
  if (which) return extendedColor(style, params, i, *which);
  for (const directColor& d : directColors) {
    if (code >= d.low && code <= d.high) {
      // For 97 this gives 8 + 97 - 90 = 15.
      paint(style, d.which, Color::Palette(static_cast<std::uint8_t>(d.offset + code - d.low)));
      return i;
    }
  }
  applyAttribute(style, code);
  return i;
}

}  // namespace

Style RunSGR(const Style& style, const Params& params) {
  if (params.Count() == 0) return Style{};
  Style out = style;
  // applySGR never returns less than the index it was given, so the loop moves forward by at least
  // one parameter each time and ends.
  for (int i = 0; i < params.Count(); i = applySGR(out, params, i) + 1) {
  }
  return out;
}

}  // namespace terminal
