/*
 * Turns drawing calls in a widget's own coordinates into writes on the shared screen, dropping or
 * altering cells by the clip and by the layers above. SetCell and the text calls end in put, which
 * decides cell by cell, while Fill hands whole runs to the screen where it can. Frames, labels and
 * scroll bars are built from those public calls, and shadows from Shade. A Painter is a small
 * value holding pointers to the screen and the cover, so both must outlive it and its copies.
 */
#include "ui/painter.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "base/width.h"

namespace ui {
namespace {

// The two tables below fill this by position, so the order of the fields matters.
struct FrameRunes {
  char32_t topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight;
};

constexpr FrameRunes singleFrame{U'┌', U'─', U'┐', U'│', U'│', U'└', U'─', U'┘'};
constexpr FrameRunes doubleFrame{U'╔', U'═', U'╗', U'║', U'║', U'╚', U'═', U'╝'};

const FrameRunes& runesFor(FrameKind k) { return k == FrameDouble ? doubleFrame : singleFrame; }

constexpr char32_t scrollTrackRune = U'░';
constexpr char32_t scrollThumbRune = U'▓';
constexpr char32_t arrowUpRune = U'▲';
constexpr char32_t arrowDownRune = U'▼';
constexpr char32_t arrowLeftRune = U'◄';
constexpr char32_t arrowRightRune = U'►';
constexpr char32_t ellipsis = U'…';

// Scales position from 0..total-span to 0..trackLength-1, rounding down. With position 45, span
// 10, total 100 and a track of 20, 45 * 19 / 90 gives 9. The last cell is reached only at position
// 90, the end of the scroll range.
int thumbOffset(int position, int span, int total, int trackLength) {
  // When everything fits there is no range to scale, and the division below would be by zero or a
  // negative number.
  if (total - span < 1 || trackLength < 2) return 0;
  // Widened before the multiplication, which could overflow an int for long lists.
  const long long off = static_cast<long long>(position) * (trackLength - 1) / (total - span);
  return static_cast<int>(std::clamp<long long>(off, 0, trackLength - 1));
}

}  // namespace

Painter::Painter(tty::Screen& screen) : screen_(&screen) {
  const auto [w, h] = screen.Size();
  clip_ = {0, 0, w, h};
  size_ = {0, 0, w, h};
}

// The copy keeps the cover, layer and shadow style. The clip can only shrink, but size_ keeps the
// full extent of r: under a clip of 80 by 25, r = {70, 20, 20, 10} gives the clip {70, 20, 10, 5}
// and the size {0, 0, 20, 10}.
Painter Painter::Sub(const Rect& r) const {
  Painter p = *this;
  p.originX_ = r.X;
  p.originY_ = r.Y;
  p.clip_ = clip_.Intersect(r);
  p.size_ = {0, 0, r.W, r.H};
  return p;
}

// Only the address of cover is kept, while the shadow style is copied.
Painter Painter::OnLayer(const Cover& cover, int layer, const tty::Style& shadow) const {
  Painter p = *this;
  p.cover_ = &cover;
  p.layer_ = layer;
  p.shadow_ = shadow;
  return p;
}

bool Painter::splitByCover(int ax, int ay, const tty::Style& style) const {
  const bool h0 = hidden(ax, ay), h1 = hidden(ax + 1, ay);
  const bool s0 = shaded(ax, ay), s1 = shaded(ax + 1, ay);
  // Both halves show in one style, so the caller goes on to write the character whole. With both
  // halves hidden nothing is written below, yet the result is still true and the caller stops.
  if (!h0 && !h1 && s0 == s1) return false;
  if (!h0) screen_->SetContent(ax, ay, U' ', s0 ? shadow_ : style);
  if (!h1) screen_->SetContent(ax + 1, ay, U' ', s1 ? shadow_ : style);
  return true;
}

bool Painter::put(int x, int y, char32_t ch, const tty::Style& style) const {
  const int ax = originX_ + x, ay = originY_ + y;
  // Substituted first, so the widths below are those of the character really written.
  const char32_t shown = Displayable(ch);
  if (!clip_.Contains(ax, ay)) {
    // A wide character whose left half lies outside: a blank stands in
    // for the right half, which is inside.
    if (shown >= 0x300 && clip_.Contains(ax + 1, ay) && base::CellWidth(shown) == 2 && !hidden(ax + 1, ay)) {
      screen_->SetContent(ax + 1, ay, U' ', shaded(ax + 1, ay) ? shadow_ : style);
    }
    // False even if a blank was written: textRune then drops the marks that follow, so none lands
    // on that blank.
    return false;
  }
  // Characters below U+0300 are taken as one cell wide, which spares ordinary text the width
  // lookup.
  if (shown >= 0x300) {
    const int w = base::CellWidth(shown);
    if (w == 2 && !clip_.Contains(ax + 1, ay)) {
      // Half of it would lie outside: a blank stands in for it.
      if (!hidden(ax, ay)) screen_->SetContent(ax, ay, U' ', shaded(ax, ay) ? shadow_ : style);
      return false;
    }
    // A mark joins the character it is written on, unless that is a wide
    // character whose other half lies outside the clip, or under a layer
    // above.
    if (w == 0) {
      if (hidden(ax, ay)) return false;
      if (screen_->GetContent(ax, ay).Part == tty::CellPart::Right &&
          (!clip_.Contains(ax - 1, ay) || hidden(ax - 1, ay))) {
        return false;
      }
    }
    if (w == 2 && cover_ != nullptr && splitByCover(ax, ay, style)) return false;
  }
  // A wide character that gets here has both halves alike under the cover, so testing its left
  // cell is enough.
  if (hidden(ax, ay)) return false;
  screen_->SetContent(ax, ay, shown, shaded(ax, ay) ? shadow_ : style);
  return true;
}

void Painter::SetCell(int x, int y, char32_t ch, const tty::Style& style) const { put(x, y, ch, style); }

// The cover is not consulted, so a cell taken by a higher layer is read back as the screen holds
// it.
tty::Cell Painter::CellAt(int x, int y) const {
  const int ax = originX_ + x, ay = originY_ + y;
  if (!clip_.Contains(ax, ay)) return tty::Cell{};
  return screen_->GetContent(ax, ay);
}

int Painter::textRune(int x, int y, char32_t c, const tty::Style& style, int& last) const {
  const int w = base::CellWidth(Displayable(c));
  if (w == 0) {
    // Joins the character written just before it, when that one is shown.
    if (last != noCell) put(last, y, c, style);
    return x;
  }
  // The column moves on even when nothing was shown, so a text starting left of the clip still
  // puts its later characters in their right places.
  last = put(x, y, c, style) ? x : noCell;
  return x + w;
}

int Painter::Text(int x, int y, std::string_view text, const tty::Style& style) const {
  int last = noCell;
  std::size_t pos = 0;
  while (pos < text.size()) x = textRune(x, y, base::DecodeRune(text, pos), style, last);
  return x;
}

int Painter::Text(int x, int y, std::u32string_view text, const tty::Style& style) const {
  int last = noCell;
  for (char32_t c : text) x = textRune(x, y, c, style, last);
  return x;
}

int Painter::TextLimited(int x, int y, int width, std::string_view text, const tty::Style& style) const {
  // Also keeps the conversions to size_t below from wrapping round on a negative width.
  if (width <= 0) return x;
  if (base::TextWidth(text) <= static_cast<std::size_t>(width)) return Text(x, y, text, style);
  // One cell is held back for the ellipsis: "abcdefg" in width 5 becomes "abcd…", and in width 1
  // just "…".
  x = Text(x, y, text.substr(0, base::FitPrefix(text, static_cast<std::size_t>(width - 1))), style);
  SetCell(x++, y, ellipsis, style);
  return x;
}

int Painter::TextLimited(int x, int y, int width, std::u32string_view text, const tty::Style& style) const {
  if (width <= 0) return x;
  if (base::TextWidth(text) <= static_cast<std::size_t>(width)) return Text(x, y, text, style);
  x = Text(x, y, text.substr(0, base::FitPrefix(text, static_cast<std::size_t>(width - 1))), style);
  SetCell(x++, y, ellipsis, style);
  return x;
}

void Painter::Fill(const Rect& r, char32_t ch, const tty::Style& style) const {
  // Only the part inside the clip is visited.
  const Rect a = r.Move(originX_, originY_).Intersect(clip_);
  if (a.IsEmpty()) return;
  const char32_t shown = Displayable(ch);
  if (cover_ == nullptr) {
    screen_->FillContent(a.X, a.Y, a.W, a.H, shown, style);
    return;
  }
  // Under a cover: a column (a frame's side, a scroll bar), a wide
  // character and cells beyond the cover's area go cell by cell, the rest
  // in the runs of cells the cover leaves alike.
  if (a.W <= 2 || base::CellWidth(shown) != 1 || cover_->Area().Intersect(a) != a) {
    for (int y = a.Y; y < a.Bottom(); ++y) {
      // put adds the origin again and substitutes the character itself, so it gets relative
      // coordinates and the raw ch.
      for (int x = a.X; x < a.Right(); ++x) put(x - originX_, y - originY_, ch, style);
    }
    return;
  }
  for (int y = a.Y; y < a.Bottom(); ++y) {
    // from is the first column not yet dealt with. For columns 5 to 19 and runs ending at 3, 12
    // and 30, the first run is skipped, then 5..11 and 12..19 are handled. This relies on the runs
    // coming in rising order of End.
    int from = a.X;
    for (const Cover::Run& run : cover_->Runs(y)) {
      if (run.End <= from) continue;
      const int to = std::min(run.End, a.Right());
      // The same tests as hidden and shaded, made once for a whole run.
      if (run.Over <= layer_) screen_->FillContent(from, y, to - from, 1, shown, run.Shade > layer_ ? shadow_ : style);
      // Moves on past hidden runs too, or the next run would be drawn over them.
      from = to;
      if (from == a.Right()) break;
    }
  }
}

// A width of zero draws nothing, which DrawFrame relies on for a box two columns wide, and the
// scroll bar when its thumb is at an end.
void Painter::HLine(int x, int y, int width, char32_t ch, const tty::Style& style) const {
  if (width > 0) Fill({x, y, width, 1}, ch, style);
}

void Painter::VLine(int x, int y, int height, char32_t ch, const tty::Style& style) const {
  if (height > 0) Fill({x, y, 1, height}, ch, style);
}

void Painter::Shade(const Rect& r, const tty::Style& style) const {
  const Rect a = r.Move(originX_, originY_).Intersect(clip_);
  for (int y = a.Y; y < a.Bottom(); ++y) {
    for (int x = a.X; x < a.Right(); ++x) {
      if (hidden(x, y)) continue;
      const tty::Style& st = shaded(x, y) ? shadow_ : style;
      // A wide character cut by the edge cannot show two styles: the half
      // inside becomes a blank in the new style, the other a plain blank.
      const tty::CellPart part = screen_->GetContent(x, y).Part;
      // The edges are those left after clipping. In an area one column wide both tests apply to
      // the same cell, so either half is blanked.
      if ((x == a.X && part == tty::CellPart::Right) || (x == a.Right() - 1 && part == tty::CellPart::Left)) {
        screen_->SetContent(x, y, U' ', st);
      } else {
        screen_->SetStyle(x, y, st);
      }
    }
  }
}

// Only the clip is checked, not the cover.
void Painter::ShowCursor(int x, int y) const {
  const int ax = originX_ + x, ay = originY_ + y;
  if (clip_.Contains(ax, ay)) {
    screen_->ShowCursor(ax, ay);
  } else {
    screen_->HideCursor();
  }
}

void DrawFrame(const Painter& p, const Rect& r, FrameKind kind, const tty::Style& style) {
  // The corners need two separate columns and rows; a 2 by 2 box is corners alone.
  if (r.W < 2 || r.H < 2) return;
  const FrameRunes& g = runesFor(kind);
  p.HLine(r.X + 1, r.Y, r.W - 2, g.top, style);
  p.HLine(r.X + 1, r.Y + r.H - 1, r.W - 2, g.bottom, style);
  p.VLine(r.X, r.Y + 1, r.H - 2, g.left, style);
  p.VLine(r.X + r.W - 1, r.Y + 1, r.H - 2, g.right, style);
  p.SetCell(r.X, r.Y, g.topLeft, style);
  p.SetCell(r.X + r.W - 1, r.Y, g.topRight, style);
  p.SetCell(r.X, r.Y + r.H - 1, g.bottomLeft, style);
  p.SetCell(r.X + r.W - 1, r.Y + r.H - 1, g.bottomRight, style);
}

// For r = {10, 5, 20, 8} the strips are {30, 6, 2, 8} and {12, 13, 18, 1}. They meet at the lower
// right corner without overlapping.
std::array<Rect, 2> ShadowOf(const Rect& r) {
  return {Rect{r.X + r.W, r.Y + ShadowHeight, ShadowWidth, r.H},
          Rect{r.X + ShadowWidth, r.Y + r.H, r.W - ShadowWidth, ShadowHeight}};
}

// The strips lie outside r, so p needs a clip wider than r; a painter made by Sub for r itself
// would show none of the shadow.
void DrawShadow(const Painter& p, const Rect& r, const tty::Style& style) {
  for (const Rect& s : ShadowOf(r)) p.Shade(s, style);
}

std::string HotKeyLabel(std::string_view label, std::set<char32_t>& taken) {
  const SplitLabel s = SplitHotKey(label);
  // insert both tests the key and claims it, so labels handled earlier get first choice.
  if (s.Index >= 0 && taken.insert(s.Key).second) return std::string(label);
  const std::u32string text = base::DecodeUTF8(s.Text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The letter test comes first so that digits and signs never enter taken. With "f" taken,
    // "~F~ile" becomes "F~i~le" and "i" is claimed.
    if (!base::IsLetter(text[i]) || !taken.insert(base::FoldCase(text[i])).second) continue;
    std::string out = base::EncodeUTF8(std::u32string_view(text).substr(0, i));
    out += "~";
    base::AppendUTF8(out, text[i]);
    out += "~";
    out += base::EncodeUTF8(std::u32string_view(text).substr(i + 1));
    return out;
  }
  return s.Text;
}

// Drops every marker and takes the key from the first one that has something after it. "E~x~it"
// gives the text "Exit", key 'x' and index 1, while a lone "~" at the end marks nothing.
SplitLabel SplitHotKey(std::string_view label) {
  SplitLabel out;
  int n = 0;
  bool marked = false;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const char32_t c = base::DecodeRune(label, pos);
    if (c == HotKeyMarker) {
      if (!marked && pos < label.size()) {
        // Decoding ahead on a copy leaves pos alone, so the main loop still meets the character
        // and adds it to the text.
        std::size_t next = pos;
        out.Key = base::FoldCase(base::DecodeRune(label, next));
        // Counts characters, not bytes, to suit callers that index the decoded text.
        out.Index = n;
        marked = true;
      }
      continue;
    }
    base::AppendUTF8(out.Text, c);
    ++n;
  }
  return out;
}

int DrawLabel(const Painter& p, int x, int y, std::string_view label, const tty::Style& normal, const tty::Style& hot) {
  const SplitLabel s = SplitHotKey(label);
  const std::u32string text = base::DecodeUTF8(s.Text);
  if (s.Index < 0) return p.Text(x, y, text, normal);
  // The hot-key character is drawn with the marks that follow it.
  const auto at = static_cast<std::size_t>(s.Index);
  std::size_t end = at + 1;
  while (end < text.size() && base::CellWidth(text[end]) == 0) ++end;
  const std::u32string_view t(text);
  // Each Text call starts with no character to join, so a mark opening a piece would be lost;
  // hence the cut falls after the hot key's marks.
  x = p.Text(x, y, t.substr(0, at), normal);
  x = p.Text(x, y, t.substr(at, end - at), hot);
  return p.Text(x, y, t.substr(end), normal);
}

bool MatchesHotKey(std::string_view label, char32_t key) {
  const SplitLabel s = SplitHotKey(label);
  // Without the index test, a label with no hot key, whose Key is 0, would match a key of 0.
  return s.Index >= 0 && s.Key == base::FoldCase(key);
}

std::string PlainLabel(std::string_view label) { return SplitHotKey(label).Text; }

// Works on the marked label without building the split text: "E~x~it" is 6 cells less 2 markers,
// so 4.
int LabelWidth(std::string_view label) {
  // Every "~" is one byte of the text and one cell of its width.
  return base::TextCells(label) - static_cast<int>(std::ranges::count(label, static_cast<char>(HotKeyMarker)));
}

void DrawVScrollBar(const Painter& p, int x, int y, int height, int position, int span, int total,
                    const tty::Style& track, const tty::Style& thumb) {
  if (height < 2) return;
  p.SetCell(x, y, arrowUpRune, thumb);
  p.SetCell(x, y + height - 1, arrowDownRune, thumb);
  if (height == 2) return;
  // The track on either side of the thumb: each cell is written once.
  const int t = thumbOffset(position, span, total, height - 2);
  p.VLine(x, y + 1, t, scrollTrackRune, track);
  p.SetCell(x, y + 1 + t, scrollThumbRune, thumb);
  p.VLine(x, y + 2 + t, height - 3 - t, scrollTrackRune, track);
}

void DrawHScrollBar(const Painter& p, int x, int y, int width, int position, int span, int total,
                    const tty::Style& track, const tty::Style& thumb) {
  if (width < 2) return;
  p.SetCell(x, y, arrowLeftRune, thumb);
  p.SetCell(x + width - 1, y, arrowRightRune, thumb);
  if (width == 2) return;
  // Laid out as in the vertical bar, with columns for rows; the two arrows leave width - 2 cells
  // for the track.
  const int t = thumbOffset(position, span, total, width - 2);
  p.HLine(x + 1, y, t, scrollTrackRune, track);
  p.SetCell(x + 1 + t, y, scrollThumbRune, thumb);
  p.HLine(x + 2 + t, y, width - 3 - t, scrollTrackRune, track);
}

}  // namespace ui
