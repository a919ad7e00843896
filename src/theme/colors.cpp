// Colour words of theme files.

#include <algorithm>
#include <array>

#include "base/text.h"
#include "theme/theme.h"

namespace theme {
namespace {

// One row of the lookup table. The name is compared byte for byte with the trimmed input, so it
// has to be in lower case: "navy" matches and "Navy" does not.
struct NamedColor {
  std::string_view name;
  tty::Color color;
};

// Both helpers are constexpr so that the whole table below can be a compile-time constant.
constexpr tty::Color P(std::uint8_t i) { return tty::Color::Palette(i); }
constexpr tty::Color H(std::uint32_t rgb) { return tty::Color::Hex(rgb); }

// The named colours of CSS, sorted by name. The sixteen basic names (and
// "grey") stand for the terminal's own palette colours 0 to 15, so a theme
// written with them follows the user's terminal. "cyan" and "magenta" are not
// colour words here: aqua and fuchsia name those colours.
constexpr std::array namedColors = std::to_array<NamedColor>({
    {"aliceblue", H(0xf0f8ff)},
    {"antiquewhite", H(0xfaebd7)},
    {"aqua", P(14)},
    {"aquamarine", H(0x7fffd4)},
    {"azure", H(0xf0ffff)},
    {"beige", H(0xf5f5dc)},
    {"bisque", H(0xffe4c4)},
    {"black", P(0)},
    {"blanchedalmond", H(0xffebcd)},
    {"blue", P(12)},
    {"blueviolet", H(0x8a2be2)},
    {"brown", H(0xa52a2a)},
    {"burlywood", H(0xdeb887)},
    {"cadetblue", H(0x5f9ea0)},
    {"chartreuse", H(0x7fff00)},
    {"chocolate", H(0xd2691e)},
    {"coral", H(0xff7f50)},
    {"cornflowerblue", H(0x6495ed)},
    {"cornsilk", H(0xfff8dc)},
    {"crimson", H(0xdc143c)},
    {"darkblue", H(0x00008b)},
    {"darkcyan", H(0x008b8b)},
    {"darkgoldenrod", H(0xb8860b)},
    {"darkgray", H(0xa9a9a9)},
    {"darkgreen", H(0x006400)},
    {"darkgrey", H(0xa9a9a9)},
    {"darkkhaki", H(0xbdb76b)},
    {"darkmagenta", H(0x8b008b)},
    {"darkolivegreen", H(0x556b2f)},
    {"darkorange", H(0xff8c00)},
    {"darkorchid", H(0x9932cc)},
    {"darkred", H(0x8b0000)},
    {"darksalmon", H(0xe9967a)},
    {"darkseagreen", H(0x8fbc8f)},
    {"darkslateblue", H(0x483d8b)},
    {"darkslategray", H(0x2f4f4f)},
    {"darkslategrey", H(0x2f4f4f)},
    {"darkturquoise", H(0x00ced1)},
    {"darkviolet", H(0x9400d3)},
    {"deeppink", H(0xff1493)},
    {"deepskyblue", H(0x00bfff)},
    {"dimgray", H(0x696969)},
    {"dimgrey", H(0x696969)},
    {"dodgerblue", H(0x1e90ff)},
    {"firebrick", H(0xb22222)},
    {"floralwhite", H(0xfffaf0)},
    {"forestgreen", H(0x228b22)},
    {"fuchsia", P(13)},
    {"gainsboro", H(0xdcdcdc)},
    {"ghostwhite", H(0xf8f8ff)},
    {"gold", H(0xffd700)},
    {"goldenrod", H(0xdaa520)},
    {"gray", P(8)},
    {"green", P(2)},
    {"greenyellow", H(0xadff2f)},
    {"grey", P(8)},
    {"honeydew", H(0xf0fff0)},
    {"hotpink", H(0xff69b4)},
    {"indianred", H(0xcd5c5c)},
    {"indigo", H(0x4b0082)},
    {"ivory", H(0xfffff0)},
    {"khaki", H(0xf0e68c)},
    {"lavender", H(0xe6e6fa)},
    {"lavenderblush", H(0xfff0f5)},
    {"lawngreen", H(0x7cfc00)},
    {"lemonchiffon", H(0xfffacd)},
    {"lightblue", H(0xadd8e6)},
    {"lightcoral", H(0xf08080)},
    {"lightcyan", H(0xe0ffff)},
    {"lightgoldenrodyellow", H(0xfafad2)},
    {"lightgray", H(0xd3d3d3)},
    {"lightgreen", H(0x90ee90)},
    {"lightgrey", H(0xd3d3d3)},
    {"lightpink", H(0xffb6c1)},
    {"lightsalmon", H(0xffa07a)},
    {"lightseagreen", H(0x20b2aa)},
    {"lightskyblue", H(0x87cefa)},
    {"lightslategray", H(0x778899)},
    {"lightslategrey", H(0x778899)},
    {"lightsteelblue", H(0xb0c4de)},
    {"lightyellow", H(0xffffe0)},
    {"lime", P(10)},
    {"limegreen", H(0x32cd32)},
    {"linen", H(0xfaf0e6)},
    {"maroon", P(1)},
    {"mediumaquamarine", H(0x66cdaa)},
    {"mediumblue", H(0x0000cd)},
    {"mediumorchid", H(0xba55d3)},
    {"mediumpurple", H(0x9370db)},
    {"mediumseagreen", H(0x3cb371)},
    {"mediumslateblue", H(0x7b68ee)},
    {"mediumspringgreen", H(0x00fa9a)},
    {"mediumturquoise", H(0x48d1cc)},
    {"mediumvioletred", H(0xc71585)},
    {"midnightblue", H(0x191970)},
    {"mintcream", H(0xf5fffa)},
    {"mistyrose", H(0xffe4e1)},
    {"moccasin", H(0xffe4b5)},
    {"navajowhite", H(0xffdead)},
    {"navy", P(4)},
    {"oldlace", H(0xfdf5e6)},
    {"olive", P(3)},
    {"olivedrab", H(0x6b8e23)},
    {"orange", H(0xffa500)},
    {"orangered", H(0xff4500)},
    {"orchid", H(0xda70d6)},
    {"palegoldenrod", H(0xeee8aa)},
    {"palegreen", H(0x98fb98)},
    {"paleturquoise", H(0xafeeee)},
    {"palevioletred", H(0xdb7093)},
    {"papayawhip", H(0xffefd5)},
    {"peachpuff", H(0xffdab9)},
    {"peru", H(0xcd853f)},
    {"pink", H(0xffc0cb)},
    {"plum", H(0xdda0dd)},
    {"powderblue", H(0xb0e0e6)},
    {"purple", P(5)},
    {"rebeccapurple", H(0x663399)},
    {"red", P(9)},
    {"rosybrown", H(0xbc8f8f)},
    {"royalblue", H(0x4169e1)},
    {"saddlebrown", H(0x8b4513)},
    {"salmon", H(0xfa8072)},
    {"sandybrown", H(0xf4a460)},
    {"seagreen", H(0x2e8b57)},
    {"seashell", H(0xfff5ee)},
    {"sienna", H(0xa0522d)},
    {"silver", P(7)},
    {"skyblue", H(0x87ceeb)},
    {"slateblue", H(0x6a5acd)},
    {"slategray", H(0x708090)},
    {"slategrey", H(0x708090)},
    {"snow", H(0xfffafa)},
    {"springgreen", H(0x00ff7f)},
    {"steelblue", H(0x4682b4)},
    {"tan", H(0xd2b48c)},
    {"teal", P(6)},
    {"thistle", H(0xd8bfd8)},
    {"tomato", H(0xff6347)},
    {"turquoise", H(0x40e0d0)},
    {"violet", H(0xee82ee)},
    {"wheat", H(0xf5deb3)},
    {"white", P(15)},
    {"whitesmoke", H(0xf5f5f5)},
    {"yellow", P(11)},
    {"yellowgreen", H(0x9acd32)},
});

// Gives 0 to 15 for a hex digit of either case ('c' and 'C' both give 12). Anything else gives -1,
// which no digit can produce, so the caller needs just a sign test.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Counts rows, not distinct colours: "gray" and "grey" are two, and so are the other pairs of
// spellings.
std::size_t ColorNameCount() { return namedColors.size(); }

// Tries the trimmed word as a name first and as "#rrggbb" second. The order does not affect the
// result, since no name in the table starts with '#'. Words such as "default" or "-" are not
// colours here; entryStyle handles them before it calls this.
base::Expected<tty::Color> ParseColor(std::string_view text) {
  const std::string_view word = base::TrimSpace(text);
  // The binary search relies on the table being in byte order. A row added out of place can make
  // itself or its neighbours impossible to find, with no error at compile time.
  const auto it = std::lower_bound(namedColors.begin(), namedColors.end(), word,
                                   [](const NamedColor& c, std::string_view w) { return c.name < w; });
  // lower_bound gives the first row not less than the word, which need not be a match: "cyan"
  // lands on "darkblue" and has to be rejected by the comparison. A word that sorts after
  // "yellowgreen" gives end(), so that test must come before the row is read.
  if (it != namedColors.end() && it->name == word) return it->color;
  // Seven characters are '#' and six digits, so the short form "#abc" is refused. Testing the size
  // first also keeps word[0] from being read when the word is empty.
  if (word.size() == 7 && word[0] == '#') {
    std::uint32_t rgb = 0;
    bool ok = true;
    for (std::size_t i = 1; i < 7; ++i) {
      const int d = hexDigit(word[i]);
      // A bad digit ends the loop but does not return, so "#abcdeg" gets the same error text as an
      // unknown name.
      if (d < 0) {
        ok = false;
        break;
      }
      // Each digit moves the earlier ones up four bits: "#A0b1C2" goes 0xa, 0xa0, 0xa0b and so on
      // to 0xa0b1c2. Six digits fill 24 bits, so a 32-bit value cannot overflow.
      rgb = (rgb << 4) | static_cast<std::uint32_t>(d);
    }
    if (ok) return tty::Color::Hex(rgb);
  }
  // Quotes the text as it was passed in, not the trimmed word, so stray blanks show up in the
  // message.
  return base::Fail(base::Errorf("unknown colour {}", base::Quote(text)));
}

}  // namespace theme
