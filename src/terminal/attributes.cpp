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

constexpr std::array<directColor, 4> directColors{{
    {30, 37, 0, foreground},
    {40, 47, 0, background},
    {90, 97, 8, foreground},
    {100, 107, 8, background},
}};

Style paint(Style style, side which, Color c) {
  switch (which) {
    case foreground: style.Fg = c; break;
    case background: style.Bg = c; break;
    case underline: style.UnderlineColor = c; break;
  }
  return style;
}

Color palette(std::int64_t v) { return Color::Palette(static_cast<std::uint8_t>(v % 256)); }

Color rgb(std::int64_t r, std::int64_t g, std::int64_t b) {
  return Color::RGB(static_cast<std::uint8_t>(r % 256), static_cast<std::uint8_t>(g % 256),
                    static_cast<std::uint8_t>(b % 256));
}

Style noUnderline(Style style) {
  style.UnderlineStyle = tty::Underline::Single;
  return style.Without(tty::AttrUnderline);
}

Style applyAttribute(Style style, std::int64_t code) {
  switch (code) {
    case 0: return Style{};
    case 1: return style.With(tty::AttrBold);
    case 2: return style.With(tty::AttrDim);
    case 3: return style.With(tty::AttrItalic);
    case 4:
      style.UnderlineStyle = tty::Underline::Single;
      return style.With(tty::AttrUnderline);
    case 5:
    case 6: return style.With(tty::AttrBlink);
    case 7: return style.With(tty::AttrReverse);
    case 9: return style.With(tty::AttrStrike);
    case 22: return style.Without(tty::AttrBold | tty::AttrDim);
    case 23: return style.Without(tty::AttrItalic);
    case 24: return noUnderline(style);
    case 25: return style.Without(tty::AttrBlink);
    case 27: return style.Without(tty::AttrReverse);
    case 29: return style.Without(tty::AttrStrike);
    case 39: return style.Foreground(Color::Default());
    case 49: return style.Background(Color::Default());
    case 59: return paint(style, underline, Color::Default());
    default: return style;
  }
}

// The colour sequences of the ";" form (38;5;n and 38;2;r;g;b): their
// values are parameters of their own. Returns the index of the last one used.
int rgbColor(Style& style, const Params& params, int i, side which) {
  if (i + 4 < params.Count()) {
    style = paint(style, which, rgb(params.At(i + 2), params.At(i + 3), params.At(i + 4)));
    return i + 4;
  }
  return params.Count() - 1;  // an incomplete colour uses up the sequence
}

int extendedColor(Style& style, const Params& params, int i, side which) {
  if (i + 1 >= params.Count()) return i;
  switch (params.At(i + 1)) {
    case 5:
      if (i + 2 < params.Count()) {
        style = paint(style, which, palette(params.At(i + 2)));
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
Style subColor(Style style, const Params& params, int i, side which) {
  const int subs = params.SubCount(i);
  switch (params.Sub(i, 0)) {
    case 5:
      if (subs >= 2) style = paint(style, which, palette(params.Sub(i, 1)));
      break;
    case 2:
      if (subs >= 5) {  // with the colour-space slot
        style = paint(style, which, rgb(params.Sub(i, 2), params.Sub(i, 3), params.Sub(i, 4)));
      } else if (subs == 4) {
        style = paint(style, which, rgb(params.Sub(i, 1), params.Sub(i, 2), params.Sub(i, 3)));
      }
      break;
    default:
      break;
  }
  return style;
}

Style underlineShape(Style style, std::int64_t shape) {
  using tty::Underline;
  switch (shape) {
    case 0: return noUnderline(style);
    case 1: style.UnderlineStyle = Underline::Single; break;
    case 2: style.UnderlineStyle = Underline::Double; break;
    case 3: style.UnderlineStyle = Underline::Curly; break;
    case 4: style.UnderlineStyle = Underline::Dotted; break;
    case 5: style.UnderlineStyle = Underline::Dashed; break;
    default: return style;
  }
  return style.With(tty::AttrUnderline);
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
      style = subColor(style, params, i, *which);
    } else if (code == 4) {
      style = underlineShape(style, params.Sub(i, 0));
    } else {
      style = applyAttribute(style, code);
    }
    return i;
  }
  if (which) return extendedColor(style, params, i, *which);
  for (const directColor& d : directColors) {
    if (code >= d.low && code <= d.high) {
      style = paint(style, d.which, Color::Palette(static_cast<std::uint8_t>(d.offset + code - d.low)));
      return i;
    }
  }
  style = applyAttribute(style, code);
  return i;
}

}  // namespace

Style RunSGR(const Style& style, const Params& params) {
  if (params.Count() == 0) return Style{};
  Style out = style;
  for (int i = 0; i < params.Count(); i = applySGR(out, params, i) + 1) {
  }
  return out;
}

}  // namespace terminal
