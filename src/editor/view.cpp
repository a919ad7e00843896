#include "editor/view.h"

#include <algorithm>
#include <array>

#include "editor/buffer_lines.h"
#include "syntax/registry.h"
#include "ui/painter.h"

namespace editor {

namespace {

// Glyph and theme key of each mark level, indexed by Severity.
constexpr std::array<char32_t, 5> markGlyphs = {0, U'·', U'i', U'!', U'×'};
constexpr std::array<std::string_view, 5> markStyles = {"", "diagnostic.info", "diagnostic.info", "diagnostic.warning",
                                                        "diagnostic.error"};

int digits(int n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

syntax::Language detect(const buffer::Buffer& b) { return syntax::LanguageOf(b.Path(), b.Line(0)); }

}  // namespace

// The theme's styles, resolved once per frame rather than once per cell.
struct View::frameStyles {
  tty::Style text, current, selection, number, cursor, track, thumb;
  std::array<tty::Style, syntax::kClassCount> classes;
  std::array<tty::Style, markStyles.size()> marks;

  explicit frameStyles(const theme::Theme& th)
      : text(th.Style("editor.text")),
        current(th.Style("editor.currentline")),
        selection(th.Style("editor.selection")),
        number(th.Style("editor.linenumber")),
        cursor(th.Style("editor.cursor")),
        track(th.Style("scrollbar")),
        thumb(th.Style("scrollbar.thumb")) {
    for (int c = 0; c < syntax::kClassCount; ++c) {
      classes[static_cast<std::size_t>(c)] = th.Style(syntax::StyleKey(static_cast<syntax::Class>(c)));
    }
    for (std::size_t s = 1; s < markStyles.size(); ++s) marks[s] = th.Style(markStyles[s]);
  }
  const tty::Style& classStyle(syntax::Class c) const {
    return c < syntax::kClassCount ? classes[c] : classes[syntax::ClassIdentifier];
  }
};

View::View(buffer::Buffer b, Clipboard& cb) : buf(std::move(b)), highlight(detect(buf)), clipboard(&cb) {
  focused = true;
}

std::unique_ptr<View> NewView(buffer::Buffer buf, Clipboard& clipboard) {
  return std::make_unique<View>(std::move(buf), clipboard);
}

void View::RefreshSyntax() { highlight.SetLanguage(detect(buf)); }

// ---- Geometry.

int View::gutterWidth() const { return lineNumbers ? digits(buf.LineCount()) + 1 : 0; }

int View::textWidth() const {
  const int g = gutterWidth();
  return bounds.W > g ? bounds.W - g - 1 : 0;
}

int View::VisibleLines() const { return std::max(bounds.H - 1, 0); }

std::pair<int, int> View::cursorCell() const {
  const buffer::Position c = buf.Cursor();
  return {gutterWidth() + buf.DisplayColumn(c.Line, c.Col) - left, c.Line - top};
}

void View::EnsureCursorVisible() {
  const int width = textWidth(), height = VisibleLines();
  if (width <= 0 || height <= 0) return;
  const buffer::Position c = buf.Cursor();
  if (c.Line < top) {
    top = c.Line;
  } else if (c.Line >= top + height) {
    top = c.Line - height + 1;
  }
  const int d = buf.DisplayColumn(c.Line, c.Col);
  if (d < left) {
    left = d;
  } else if (d >= left + width) {
    left = d - width + 1;
  }
  left = std::max(left, 0);
}

void View::ScrollTo(int line) { top = std::clamp(line, 0, std::max(buf.LineCount() - 1, 0)); }

// ---- Drawing.

void View::drawGutter(const ui::Painter& p, int row, int n, const frameStyles& st, int g) const {
  // The number's last digit stands just left of the mark column.
  int x = g - 2;
  for (int v = n + 1; v > 0 && x >= 0; v /= 10) p.SetCell(x--, row, static_cast<char32_t>(U'0' + v % 10), st.number);
  if (auto it = marks.find(n); it != marks.end() && it->second > MarkNone && it->second <= MarkError) {
    const auto s = static_cast<std::size_t>(it->second);
    p.SetCell(g - 1, row, markGlyphs[s], st.marks[s]);
  }
}

int View::drawLine(const ui::Painter& p, int row, int n, const frameStyles& st, int g, int textW) const {
  const buffer::Line& line = buf.LineAt(n);
  const syntax::SpanList& spans = highlight.Line(n);
  const auto [sel, hasSel] = buf.Selection();
  const bool current = n == buf.Cursor().Line;
  const tty::Style& base = current ? st.current : st.text;
  if (current && textW > 0) p.HLine(g, row, textW, U' ', base);

  // Only the part of the line between left and left + textW is drawn, but
  // the whole line is walked: its display width sizes the scroll bar.
  const int tab = std::max(buf.TabWidth(), 1);
  const int right = left + textW;
  const int size = static_cast<int>(line.Size());
  std::size_t si = 0;
  int d = 0;
  for (int c = 0; c < size; ++c) {
    const char32_t ch = line.At(static_cast<std::size_t>(c));
    const int w = ch == U'\t' ? tab - d % tab : 1;
    if (d + w > left && d < right) {
      while (si < spans.size() && spans[si].End <= c) ++si;
      tty::Style style = base;
      if (hasSel && sel.Contains(buffer::Position{n, c})) {
        style = st.selection;
      } else if (si < spans.size() && spans[si].Start <= c) {
        style = st.classStyle(spans[si].Class).Background(base.Bg);
      }
      if (ch == U'\t') {
        for (int k = std::max(d, left); k < std::min(d + w, right); ++k) p.SetCell(g + k - left, row, U' ', style);
      } else {
        p.SetCell(g + d - left, row, Shown(ch), style);
      }
    }
    d += w;
  }
  // A selection running on into the next line shows one selected cell past
  // the end of this one.
  if (hasSel && n < sel.End.Line && (n > sel.Start.Line || (n == sel.Start.Line && sel.Start.Col <= size)) &&
      d >= left && d < right) {
    p.SetCell(g + d - left, row, U' ', st.selection);
  }
  return d;
}

void View::Draw(ui::Painter& p, const theme::Theme& th) {
  const int W = bounds.W, H = bounds.H;
  if (W <= 0 || H <= 0) return;
  // The wheel scrolls freely: the view follows the cursor again only once
  // the cursor has moved or the text has changed.
  if (!shownAt || shownAt->first != buf.Cursor() || shownAt->second != buf.Revision()) EnsureCursorVisible();
  shownAt = {buf.Cursor(), buf.Revision()};
  const int g = gutterWidth(), textW = textWidth(), textH = VisibleLines();
  highlight.Update(BufferLines(buf), top, textH);

  const frameStyles st(th);
  p.Fill({0, 0, W, H}, U' ', st.text);
  int longest = 1;
  const int count = buf.LineCount();
  for (int r = 0; r < textH && top + r < count; ++r) {
    const int n = top + r;
    if (lineNumbers) drawGutter(p, r, n, st, g);
    longest = std::max(longest, drawLine(p, r, n, st, g, textW));
  }

  ui::DrawVScrollBar(p, W - 1, 0, textH, top, textH, count, st.track, st.thumb);
  ui::DrawHScrollBar(p, 0, H - 1, W, left, textW, longest, st.track, st.thumb);

  if (focused) {
    const auto [cx, cy] = cursorCell();
    // Only inside the text area: a view too narrow for text has no place
    // for it and must not paint it over the gutter or a scroll bar.
    if (cx >= g && cx < g + textW && cy >= 0 && cy < textH) {
      p.SetCell(cx, cy, p.CellAt(cx, cy).Ch, st.cursor);
      p.ShowCursor(cx, cy);
    }
  }
}

}  // namespace editor
