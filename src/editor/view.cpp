#include "editor/view.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/width.h"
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


}  // namespace

// The theme's styles, resolved once per frame rather than once per cell.
struct View::frameStyles {
  tty::Style text, current, selection, number, cursor, track, thumb;
  std::array<tty::Style, syntax::classCount> classes;
  std::array<tty::Style, markStyles.size()> marks;

  explicit frameStyles(const theme::Theme& th)
      : text(th.Style("editor.text")),
        current(th.Style("editor.currentline")),
        selection(th.Style("editor.selection")),
        number(th.Style("editor.linenumber")),
        cursor(th.Style("editor.cursor")),
        track(th.Style("scrollbar")),
        thumb(th.Style("scrollbar.thumb")) {
    for (int c = 0; c < syntax::classCount; ++c) {
      classes[static_cast<std::size_t>(c)] = th.Style(syntax::StyleKey(static_cast<syntax::Class>(c)));
    }
    for (std::size_t s = 1; s < markStyles.size(); ++s) marks[s] = th.Style(markStyles[s]);
  }
  friend bool operator==(const frameStyles&, const frameStyles&) = default;
  const tty::Style& classStyle(syntax::Class c) const {
    return c < syntax::classCount ? classes[c] : classes[syntax::ClassIdentifier];
  }
};

View::View(buffer::Buffer b, Clipboard& cb) : buf_(std::move(b)), highlight_(LanguageOf(buf_)), clipboard_(&cb) {
  focused = true;
}

View::~View() = default;

std::unique_ptr<View> NewView(buffer::Buffer buf, Clipboard& clipboard) {
  return std::make_unique<View>(std::move(buf), clipboard);
}

void View::RefreshSyntax() { highlight_.SetLanguage(LanguageOf(buf_)); }

// ---- Changes from outside the keys.

void View::ReplaceText(std::string_view text) {
  buf_.SetText(text);
  notifyChange();
}

void View::PasteText(std::string_view text) {
  if (text.empty()) return;
  std::optional<buffer::Range> sel = buf_.Selection();
  if (!sel) {
    buf_.SetCursor(buf_.Cursor());  // ends a typing run, so the paste undoes alone
    sel = buffer::Range{buf_.Cursor(), buf_.Cursor()};
  }
  buf_.ReplaceRange(*sel, text);  // the cursor after it
  EnsureCursorVisible();
  notifyChange();
}

base::Expected<bool> View::Reload(const std::string& file, base::FileStamp* version,
                                  const buffer::ReadOptions& options) {
  auto changed = buf_.Reload(file, version, options);
  if (changed && *changed) {
    RefreshSyntax();
    EnsureCursorVisible();
  }
  return changed;
}

// ---- Geometry.

int View::gutterWidth() const { return lineNumbers_ ? digits(buf_.LineCount()) + 1 : 0; }

int View::textWidth() const {
  const int g = gutterWidth();
  return bounds.W > g ? bounds.W - g - 1 : 0;
}

int View::VisibleLines() const { return std::max(bounds.H - 1, 0); }

std::pair<int, int> View::cursorCell() const {
  const buffer::Position c = buf_.Cursor();
  return {gutterWidth() + buf_.DisplayColumn(c.Line, c.Col) - left_, c.Line - top_};
}

void View::EnsureCursorVisible() {
  const int width = textWidth(), height = VisibleLines();
  if (width <= 0 || height <= 0) return;
  const buffer::Position c = buf_.Cursor();
  if (c.Line < top_) {
    top_ = c.Line;
  } else if (c.Line >= top_ + height) {
    top_ = c.Line - height + 1;
  }
  // The cluster under the cursor is shown whole: a wide character or a
  // consonant with a vowel sign needs all its cells (unless the text area
  // has fewer); a tab only the first.
  const int d = buf_.DisplayColumn(c.Line, c.Col);
  int under = 1;
  if (c.Col >= 0 && c.Col < buf_.LineLen(c.Line) && buf_.LineAt(c.Line).At(static_cast<std::size_t>(c.Col)) != U'\t') {
    under = std::max(buf_.DisplayColumn(c.Line, buf_.NextCluster(c.Line, c.Col)) - d, 1);
  }
  if (d < left_) {
    left_ = d;
  } else if (d + under > left_ + width) {
    left_ = std::min(d + under - width, d);
  }
  left_ = std::max(left_, 0);
}

void View::RevealCursor() {
  const int height = VisibleLines();
  const int line = buf_.Cursor().Line;
  if (height > 0 && (line < top_ || line >= top_ + height)) {
    top_ = std::clamp(line - (height - 1) / 2, 0, std::max(buf_.LineCount() - height, 0));
  }
  EnsureCursorVisible();
}

void View::ScrollTo(int line) { top_ = std::clamp(line, 0, std::max(buf_.LineCount() - 1, 0)); }

// ---- Drawing.

void View::drawGutter(const ui::Painter& p, int row, int n, const frameStyles& st, int g) const {
  // The number's last digit stands just left of the mark column.
  int x = g - 2;
  p.HLine(0, row, x + 1 - digits(n + 1), U' ', st.text);
  for (int v = n + 1; v > 0 && x >= 0; v /= 10) p.SetCell(x--, row, static_cast<char32_t>(U'0' + v % 10), st.number);
  if (auto it = marks_.find(n); it != marks_.end() && it->second > MarkNone && it->second <= MarkError) {
    const auto s = static_cast<std::size_t>(it->second);
    p.SetCell(g - 1, row, markGlyphs[s], st.marks[s]);
  } else {
    p.SetCell(g - 1, row, U' ', st.text);
  }
}

int View::drawLine(const ui::Painter& p, int row, const rowState& s, const frameStyles& st, int g, int textW) const {
  const int n = s.line;
  const buffer::LineView line = buf_.LineAt(n);
  const syntax::SpanList& spans = highlight_.Line(n);
  const tty::Style& base = s.current ? st.current : st.text;

  // Only the characters between left and left + textW are walked, from the
  // one covering `left`: the buffer finds it, and the line's width for the
  // scroll bar, without walking the line from its start.
  const int tab = std::max(buf_.TabWidth(), 1);
  const int right = left_ + textW;
  const int size = static_cast<int>(line.Size());
  const int from = left_ > 0 ? buf_.RuneColumn(n, left_) : 0;
  int d = from > 0 ? buf_.DisplayColumn(n, from) : 0;
  std::size_t si = 0;
  int shownAt = -1;  // where the last character was drawn whole, for its marks
  int c = from;
  for (; c < size; ++c) {
    const char32_t ch = line.At(static_cast<std::size_t>(c));
    const int next = base::NextDisplayColumn(d, ch, tab);
    if (next == d) {
      // A combining mark joins the character before it, when that is shown.
      if (shownAt >= 0) p.SetCell(shownAt, row, ch, base);
      continue;
    }
    if (d >= right) break;
    shownAt = -1;
    if (next > left_) {
      while (si < spans.size() && spans[si].End <= c) ++si;
      tty::Style style = base;
      if (c >= s.selFrom && c < s.selTo) {
        style = st.selection;
      } else if (si < spans.size() && spans[si].Start <= c) {
        style = st.classStyle(spans[si].Class).Background(base.Bg);
      }
      if (ch != U'\t' && d >= left_ && next <= right) {
        shownAt = g + d - left_;
        p.SetCell(shownAt, row, ch, style);
      } else {
        // A tab, or a wide character cut by an edge of the text area:
        // blanks over the cells of it that are visible.
        for (int k = std::max(d, left_); k < std::min(next, right); ++k) p.SetCell(g + k - left_, row, U' ', style);
      }
    }
    d = next;
  }
  // The characters took the cells from left_ on up to here.
  int blankFrom = std::clamp(d, left_, right);
  if (c < size) d = buf_.DisplayWidth(n);
  // A selection running on into the next line shows one selected cell past
  // the end of this one.
  if (s.selBreak && d >= left_ && d < right) {
    p.SetCell(g + d - left_, row, U' ', st.selection);
    ++blankFrom;
  }
  if (blankFrom < right) p.HLine(g + blankFrom - left_, row, right - blankFrom, U' ', base);
  return d;
}

void View::Draw(ui::Painter& p, const theme::Theme& th) {
  const int W = bounds.W, H = bounds.H;
  if (W <= 0 || H <= 0) return;
  // The wheel scrolls freely: the view follows the cursor again only once
  // the cursor has moved or the text has changed.
  if (!lastFrame_ || lastFrame_->first != buf_.Cursor() || lastFrame_->second != buf_.Revision()) EnsureCursorVisible();
  lastFrame_ = {buf_.Cursor(), buf_.Revision()};
  const int g = gutterWidth(), textW = textWidth(), textH = VisibleLines();
  highlight_.Update(BufferLines(buf_), top_, textH);

  const frameStyles st(th);
  // Every cell is written once, with what it shows: a frame that shows
  // what the one before it did then changes no cell, and a key typed
  // changes only the cells it moves. The rows of text and the space below
  // them take all but the last column, the scroll bars that and the last
  // row; a view too small for the bars is cleared first.
  const bool small = textH < 2 || W < 2;
  if (small) p.Fill({0, 0, W, H}, U' ', st.text);
  // Rows are drawn again only when what they show changed; anything drawn
  // differently from the frame before draws them all again.
  const drawnFrame frame{bounds, g, textW, left_, buf_.TabWidth(), lineNumbers_, p.CoverGeneration()};
  if (small || frame != drawnFrame_ || !drawnStyles_ || !(*drawnStyles_ == st)) {
    drawn_.assign(static_cast<std::size_t>(textH), drawnRow{});
    drawnFrame_ = frame;
    drawnStyles_ = std::make_unique<frameStyles>(st);
  }
  drawn_.resize(static_cast<std::size_t>(textH));
  const buffer::LineChange change = buf_.ChangesSince(drawnRevision_);
  drawnRevision_ = buf_.Revision();
  // Whether line n holds what it held at the frame before, at the same index.
  const auto sameText = [&](int n) {
    if (!change.Changed()) return true;
    if (change.Whole) return false;
    return n < change.First || (change.NewCount == change.OldCount && n >= change.First + change.NewCount);
  };
  const std::optional<buffer::Range> sel = buf_.Selection();
  const buffer::Position cursor = buf_.Cursor();
  const auto [cx, cy] = cursorCell();
  const bool cursorShown = focused && cx >= g && cx < g + textW && cy >= 0 && cy < textH;
  int longest = 1;
  const int count = buf_.LineCount();
  for (int r = 0; r < textH; ++r) {
    const int n = top_ + r;
    drawnRow& d = drawn_[static_cast<std::size_t>(r)];
    rowState s;
    if (n < count) {
      s.line = n;
      s.current = n == cursor.Line;
      s.shade = cursorShown && cy == r ? cx : -1;
      if (sel && sel->Start.Line <= n && n <= sel->End.Line) {
        s.selFrom = n == sel->Start.Line ? sel->Start.Col : 0;
        s.selTo = n == sel->End.Line ? sel->End.Col : std::numeric_limits<int>::max();
        s.selBreak = n < sel->End.Line && (n > sel->Start.Line || sel->Start.Col <= buf_.LineLen(n));
      }
      if (lineNumbers_) {
        if (auto it = marks_.find(n); it != marks_.end()) s.mark = it->second;
      }
    }
    static const syntax::SpanList none;
    const syntax::SpanList& spans = n < count ? highlight_.Line(n) : none;
    if (d.version != 0 && d.version == p.RowVersion(r) && (n >= count || sameText(n)) && d.state == s &&
        d.spans == spans) {
      longest = std::max(longest, d.width);
      continue;
    }
    if (n >= count) {
      p.HLine(0, r, W - 1, U' ', st.text);
      d.width = 0;
    } else {
      if (lineNumbers_) drawGutter(p, r, n, st, g);
      d.width = drawLine(p, r, s, st, g, textW);
      longest = std::max(longest, d.width);
    }
    d.state = s;
    d.spans.assign(spans.begin(), spans.end());  // keeps its room: no allocation a frame
  }

  ui::DrawVScrollBar(p, W - 1, 0, textH, top_, textH, count, st.track, st.thumb);
  ui::DrawHScrollBar(p, 0, H - 1, W, left_, textW, longest, st.track, st.thumb);

  // Only inside the text area: a view too narrow for text has no place for
  // the cursor and must not paint it over the gutter or a scroll bar.
  if (cursorShown) {
    // The character under the cursor keeps its cells and marks.
    p.Shade({cx, cy, p.CellAt(cx, cy).Part == tty::CellPart::Left ? 2 : 1, 1}, st.cursor);
    p.ShowCursor(cx, cy);
  }
  // What the rows hold now is what this frame drew.
  for (int r = 0; r < textH; ++r) drawn_[static_cast<std::size_t>(r)].version = small ? 0 : p.RowVersion(r);
}

}  // namespace editor
