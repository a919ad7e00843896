/*
 * Feed walks the bytes once and splits them into escape sequences, line controls and text. Escape
 * sequences go to csi or osc, and csi passes style changes on to sgr, which updates cur. Text is
 * written into grid at x, y with whatever cur holds at that moment, so the order of the bytes
 * decides the result. Position, style and modes persist between calls to Feed, which lets a test
 * send several frames to one terminal and look at the public fields after each.
 */
#pragma once
// For tests only: a small model of the receiving terminal that understands
// exactly what the screen writes (cursor moves, erase, SGR, cursor modes,
// OSC 12/112/52). Frames are checked by feeding the bytes through it and
// comparing its cells with the grid that was meant. Anything it does not
// understand, and any control byte inside text, is recorded as an error.
// Characters take the cells base::CellWidth gives them, as in a terminal
// that measures with wcwidth: a wide one two, a combining mark none (it
// joins the character written just before it).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"
#include "tty/screen.h"
#include "tty/style.h"

namespace tty::testing {

class TestTerminal {
 public:
  TestTerminal(int w, int h) { grid.Resize(w, h); }

  CellGrid grid;
  Style cur;
  int x = 0;
  int y = 0;
  bool cursorVisible = true;
  int cursorShape = 0;
  std::string cursorColor;  // empty: the terminal's own
  std::string clipboard;    // base64, as sent
  std::vector<std::string> modes;  // private modes set/reset, e.g. "?1049h"
  std::vector<std::string> errors;
  int last = -1;  // the column of the character just written, -1 after a move

  // Each escape sequence must lie whole within one call. A sequence cut off at the end is recorded
  // as an error and dropped, not joined to the next call's bytes.
  void Feed(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
        // The scan stops at the first byte in 0x40 to 0x7E, which ends a CSI sequence. For ESC [ 2
        // J with i at 0, j stops at 3, the parameters are "2" and the final byte is 'J'.
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        if (j >= s.size()) {
          errors.push_back("cut-off CSI " + base::Quote(s.substr(i)));
          return;
        }
        csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
      } else if (c == 0x1B && i + 1 < s.size() && s[i + 1] == ']') {
        // Only ESC backslash is looked for as the end of an OSC.
        const std::size_t end = s.find("\x1b\\", i);
        if (end == std::string_view::npos) {
          errors.push_back("cut-off OSC");
          return;
        }
        osc(s.substr(i + 2, end - i - 2));
        i = end + 2;
      } else if (c == '\r') {
        x = 0;
        last = -1;
        ++i;
      } else if (c == '\n') {
        // A line feed keeps the column, and on the last row it does nothing to y, since this model
        // does not scroll.
        if (y + 1 < grid.Height()) ++y;
        last = -1;
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        errors.push_back(fmt::format("control byte {:#04x} in text", c));
        ++i;
      } else {
        // DecodeRune moves i past the character, which is why this branch has no step of its own.
        const char32_t ch = base::DecodeRune(s, i);
        if (base::IsRawByte(ch)) errors.push_back(fmt::format("invalid UTF-8 byte {:#04x}", ch - 0xDC00));
        if ((ch >= 0x80 && ch <= 0x9F)) errors.push_back("C1 control in text");
        const int width = base::CellWidth(ch);
        if (width == 0) {
          if (last < 0) errors.push_back("a mark with no character before it");
          grid.AddMark(last, y, ch);
        } else {
          if (width == 2 && x + 1 >= grid.Width()) errors.push_back("a wide character in the last column");
          grid.Set(x, y, ch, cur);
          last = x;
          // In an 80-column grid a character written at column 79 leaves x at 79, so the next one
          // replaces it.
          x = std::min(x + width, grid.Width() - 1);  // autowrap off: the last column stays
        }
      }
    }
  }

 private:
  // Empty fields are kept and the result has at least one element, even for empty input, so
  // callers may read element 0 unchecked.
  static std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t k = s.find(sep, start);
      out.emplace_back(s.substr(start, k == std::string_view::npos ? std::string_view::npos : k - start));
      if (k == std::string_view::npos) return out;
      start = k + 1;
    }
  }
  // An omitted parameter takes def. Text that does not start with a number makes std::stoi throw.
  static int num(const std::string& s, int def) { return s.empty() ? def : std::stoi(s); }

  void csi(std::string_view params, char final) {
    // A style change does not move the cursor, so a mark sent after it still joins the previous
    // character. Every other CSI breaks that link.
    if (final != 'm') last = -1;
    if (!params.empty() && params[0] == '?') {
      // Private modes are logged in the order they arrive, but only ?25 has an effect on the
      // model.
      modes.push_back(std::string(params) + final);
      if (params == "?25") cursorVisible = final == 'h';
      return;
    }
    // The cursor shape sequence has a space before its final q, so "2 " is cut to "2" before it is
    // read.
    if (final == 'q' && params.ends_with(" ")) {
      cursorShape = num(std::string(params.substr(0, params.size() - 1)), 0);
      return;
    }
    const auto ps = split(params, ';');
    switch (final) {
      case 'H':
        // Positions on the wire count from one: "5;10" gives y 4 and x 9, and no parameters give
        // the top left corner.
        y = num(ps[0], 1) - 1;
        x = ps.size() > 1 ? num(ps[1], 1) - 1 : 0;
        return;
      case 'C':
        x = std::min(x + num(ps[0], 1), grid.Width() - 1);
        return;
      case 'J':
        if (ps[0] == "2") {
          // Erased cells keep the current background but no other part of the style, and the
          // cursor stays where it is.
          grid.Fill(Cell{U' ', Style{}.Background(cur.Bg)});
        } else {
          errors.push_back("erase " + std::string(params));
        }
        return;
      case 'm':
        sgr(ps);
        return;
      default:
        errors.push_back(fmt::format("CSI {} {}", params, final));
    }
  }

  // Reads the colour that follows 38, 48 or 58. In the semicolon form i is left on the last
  // parameter used, and the loop in sgr then steps past it. In the colon form the whole colour is
  // one parameter, so i stays.
  static Color color(const std::vector<std::string>& ps, std::size_t& i, const std::vector<std::string>& subs) {
    if (subs.size() > 1) {  // colon form: 58:5:n, 58:2::r:g:b
      if (subs[1] == "5") return Color::Palette(static_cast<std::uint8_t>(std::stoi(subs[2])));
      // "58:2::10:20:30" splits into 58, 2, an empty field, 10, 20 and 30, so red starts at index
      // 3.
      return Color::RGB(static_cast<std::uint8_t>(std::stoi(subs[3])), static_cast<std::uint8_t>(std::stoi(subs[4])),
                        static_cast<std::uint8_t>(std::stoi(subs[5])));
    }
    if (ps[i + 1] == "5") {
      const int n = std::stoi(ps[i + 2]);
      // For "38;5;196" i goes from the 38 to the 196. Without this the 5 would be read next as
      // blink.
      i += 2;
      return Color::Palette(static_cast<std::uint8_t>(n));
    }
    const Color c = Color::RGB(static_cast<std::uint8_t>(std::stoi(ps[i + 2])), static_cast<std::uint8_t>(std::stoi(ps[i + 3])),
                               static_cast<std::uint8_t>(std::stoi(ps[i + 4])));
    i += 4;
    return c;
  }

  // Parameters apply from left to right, so "0;1" ends bold while "1;0" ends plain. An empty list
  // arrives as one empty field, which reads as 0 and resets the style.
  void sgr(const std::vector<std::string>& ps) {
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const auto subs = split(ps[i], ':');
      const int p = num(subs[0], 0);
      auto set = [&](std::uint16_t a) { cur.Attrs |= a; };
      auto clear = [&](std::uint16_t a) { cur.Attrs = static_cast<std::uint16_t>(cur.Attrs & ~a); };
      if (p == 0) {
        cur = Style{};
      } else if (p == 1) {
        set(AttrBold);
      } else if (p == 2) {
        set(AttrDim);
      } else if (p == 3) {
        set(AttrItalic);
      } else if (p == 4) {
        const int st = subs.size() > 1 ? std::stoi(subs[1]) : 1;
        if (st == 0) {
          clear(AttrUnderline);
        } else {
          set(AttrUnderline);
          // The enum has to follow the SGR numbering less one: 4:1 and a bare 4 give value 0, and
          // 4:3 gives value 2.
          cur.UnderlineStyle = static_cast<Underline>(st - 1);
        }
      } else if (p == 5) {
        set(AttrBlink);
      } else if (p == 7) {
        set(AttrReverse);
      } else if (p == 9) {
        set(AttrStrike);
      } else if (p == 22) {
        // One code ends both bold and dim, so a frame that keeps one of them must set it again
        // afterwards.
        clear(AttrBold | AttrDim);
      } else if (p == 23) {
        clear(AttrItalic);
      } else if (p == 24) {
        // Only the attribute goes; UnderlineStyle and UnderlineColor keep their values.
        clear(AttrUnderline);
      } else if (p == 25) {
        clear(AttrBlink);
      } else if (p == 27) {
        clear(AttrReverse);
      } else if (p == 29) {
        clear(AttrStrike);
      } else if (p >= 30 && p <= 37) {
        cur.Fg = Color::Palette(static_cast<std::uint8_t>(p - 30));
      } else if (p == 38) {
        cur.Fg = color(ps, i, subs);
      } else if (p == 39) {
        cur.Fg = Color();
      } else if (p >= 40 && p <= 47) {
        cur.Bg = Color::Palette(static_cast<std::uint8_t>(p - 40));
      } else if (p == 48) {
        cur.Bg = color(ps, i, subs);
      } else if (p == 49) {
        cur.Bg = Color();
      } else if (p == 58) {
        cur.UnderlineColor = color(ps, i, subs);
      } else if (p == 59) {
        cur.UnderlineColor = Color();
      } else if (p >= 90 && p <= 97) {
        // The bright colours are palette entries 8 to 15, so 91 becomes entry 9.
        cur.Fg = Color::Palette(static_cast<std::uint8_t>(p - 90 + 8));
      } else if (p >= 100 && p <= 107) {
        cur.Bg = Color::Palette(static_cast<std::uint8_t>(p - 100 + 8));
      } else {
        errors.push_back("SGR " + ps[i]);
      }
    }
  }

  void osc(std::string_view body) {
    if (body == "112") {
      cursorColor.clear();
    } else if (body.starts_with("12;")) {
      cursorColor = std::string(body.substr(3));
    } else if (body.starts_with("52;c;")) {
      clipboard = std::string(body.substr(5));
    } else {
      errors.push_back("OSC " + std::string(body));
    }
  }
};

}  // namespace tty::testing
