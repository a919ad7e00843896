#include "ui/wrap.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/width.h"

namespace ui {

std::size_t WrapFrom(std::string_view line, int width, std::size_t from, std::vector<std::string>& out) {
  constexpr std::size_t none = std::string_view::npos;
  const std::size_t n = line.size();
  const auto cells = static_cast<std::size_t>(std::max(width, 0));
  std::size_t start = from;
  // A piece after a break starts past the blanks.
  if (from > 0) {
    while (start < n && line[start] == ' ') ++start;
    if (start == n) return none;
  }
  for (;;) {
    const std::size_t fit = start + base::FitPrefix(line.substr(start), cells);
    if (fit == n) {
      out.emplace_back(line.substr(start));
      return start;
    }
    // At the last blank that fits or stands right after the fitting part;
    // without one, where the width ends.
    std::size_t brk = line.rfind(' ', fit);
    if (brk == none || brk <= start) brk = fit;
    if (brk == start) base::DecodeRune(line, brk);  // a character wider than the whole width
    std::size_t end = brk;
    while (end > start && line[end - 1] == ' ') --end;
    out.emplace_back(line.substr(start, end - start));
    start = brk;
    while (start < n && line[start] == ' ') ++start;
    if (start == n) return none;
  }
}

void WrapLine(std::string_view line, int width, std::vector<std::string>& out) { WrapFrom(line, width, 0, out); }

std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> out;
  if (width <= 0) return out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', pos);
    WrapLine(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos), width, out);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

}  // namespace ui
