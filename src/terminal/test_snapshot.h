#pragma once
// For tests only: the visible state of a parser and its screen as text, so
// that tables can state expected screens briefly and two runs can be
// compared whole.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "terminal/parser.h"

namespace terminal::testing {

// A row as a terminal shows it (its first cells, by default all of them),
// trailing blanks dropped.
inline std::string RowText(const Line& line, int cells = -1) {
  std::string out = base::EncodeUTF8(line.Text(cells));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The visible rows, trailing blanks dropped, rows joined by "|", empty rows
// at the bottom left out.
inline std::string ScreenText(const Screen& s) {
  std::vector<std::string> rows;
  for (int r = 0; r < s.Height(); ++r) rows.push_back(RowText(s.Line(r), s.Width()));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "|" : "") + rows[i];
  return out;
}

inline std::string HistoryText(const Screen& s) {
  std::string out;
  for (int i = 0; i < s.ScrollbackLen(); ++i) out += (i ? "|" : "") + RowText(s.ScrollbackLine(i));
  return out;
}

inline std::string ColorText(tty::Color c) {
  switch (c.GetKind()) {
    case tty::Color::Kind::Default: return "d";
    case tty::Color::Kind::Palette: return fmt::format("p{}", c.Value());
    case tty::Color::Kind::RGB: return fmt::format("#{:06x}", c.Value());
  }
  return "?";
}

inline std::string StyleText(const tty::Style& st) {
  return fmt::format("{}/{}/{:x}/{}/{}", ColorText(st.Fg), ColorText(st.Bg), st.Attrs,
                     static_cast<int>(st.UnderlineStyle), ColorText(st.UnderlineColor));
}

// Everything observable, cell by cell: for comparing two runs whole.
inline std::string Everything(const Parser& p) {
  const Screen& s = p.Screen();
  std::string out = fmt::format("cursor {},{} pending {} style {} title {} modes {}{}{}{}{}{}{}\n", s.Cursor().Row,
                                s.Cursor().Col, s.WrapPending(), StyleText(s.Style()), p.Title(), s.CursorVisible(),
                                s.AutoWrap(), s.ApplicationCursor(), s.BracketedPaste(), s.InsertMode(),
                                s.Alternate(), s.LineDrawing());
  auto line = [&](const Line& l) {
    for (int c = 0; c < l.Width(); ++c) {
      const Cell& cell = l.At(c);
      out += fmt::format("{:x}:{}:{}", static_cast<std::uint32_t>(cell.Rune), cell.Width, StyleText(cell.Style()));
      for (char32_t m : l.Marks(c)) out += fmt::format("+{:x}", static_cast<std::uint32_t>(m));
      out += ' ';
    }
    out += '\n';
  };
  for (int i = 0; i < s.ScrollbackLen(); ++i) line(s.ScrollbackLine(i));
  out += "--\n";
  for (int r = 0; r < s.Height(); ++r) line(s.Line(r));
  return out;
}

// s, n times over.
inline std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline Parser Feed(std::string_view bytes, int width = 20, int height = 5) {
  Parser p(Screen(width, height));
  p.Write(bytes);
  return p;
}

}  // namespace terminal::testing
