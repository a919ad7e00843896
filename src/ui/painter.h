#pragma once
// A Painter draws onto the terminal screen through an origin and a clip
// rectangle: a widget draws into a painter made for its own rectangle and so
// can never reach outside it, nor outside what its parent was given. The
// shared drawing helpers (frames, shadows, hot-key labels, scroll bars) live
// here too.
//
// Nothing drawn reaches the terminal as a control: control characters, DEL,
// C1 controls and lone surrogates (which stand for undecodable bytes) are
// shown as visible substitutes, so text from outside (file names, server
// messages, titles) cannot move the cursor or inject a sequence.

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "tty/screen.h"
#include "ui/cover.h"
#include "ui/rect.h"

namespace ui {

enum FrameKind : int { FrameSingle = 0, FrameDouble = 1 };

inline constexpr int ShadowWidth = 2;
inline constexpr int ShadowHeight = 1;
inline constexpr char32_t HotKeyMarker = U'~';

class Painter {
 public:
  // A painter over the whole screen as big as it is now.
  explicit Painter(tty::Screen& screen);

  // A painter for the absolute rectangle r, whatever this painter's origin;
  // its clip is this clip intersected with r.
  Painter Sub(const Rect& r) const;
  // This painter for layer `layer` of cover (see ui/cover.h): it writes no
  // cell a higher layer takes, and the cells a higher layer's shadow falls
  // on in the shadow's style. Painters made from it keep the layer.
  Painter OnLayer(const Cover& cover, int layer, const tty::Style& shadow) const;
  // The absolute cells it may write.
  Rect Clip() const { return clip_; }
  // The Generation of its cover, 0 for none: what shows of what it draws
  // stays the same while this does.
  std::uint64_t CoverGeneration() const { return cover_ != nullptr ? cover_->Generation() : 0; }
  // {0, 0, W, H} of the rectangle the painter was made for.
  Rect Size() const { return size_; }
  // An absolute rectangle in this painter's coordinates.
  Rect Local(const Rect& abs) const { return abs.Move(-originX_, -originY_); }

  // Writes one character: a wide character takes this cell and the next,
  // and is drawn as a blank when the next lies outside the clip; a
  // zero-width character (a combining mark) joins the character of the
  // cell. Writing over half of a wide character blanks its other half.
  void SetCell(int x, int y, char32_t ch, const tty::Style& style) const;
  // The cell read back; outside the clip a blank in the default style.
  tty::Cell CellAt(int x, int y) const;
  // The screen's version of row y (tty::Screen::RowVersion).
  std::uint64_t RowVersion(int y) const { return screen_->RowVersion(originY_ + y); }
  // Writes UTF-8 text from (x, y) rightwards, each character over the cells
  // it takes (marks join the character before them); gives the column after
  // it.
  int Text(int x, int y, std::string_view text, const tty::Style& style) const;
  int Text(int x, int y, std::u32string_view text, const tty::Style& style) const;
  // Text with a style per character, character i in styleAt(i): a mark
  // keeps its character where the style changes, as it would not across two
  // calls of Text.
  template <class StyleAt>
  int TextStyled(int x, int y, std::u32string_view text, const StyleAt& styleAt) const {
    int last = noCell;
    for (std::size_t i = 0; i < text.size(); ++i) x = textRune(x, y, text[i], styleAt(i), last);
    return x;
  }
  // At most width cells: a longer text is cut between characters and ends
  // in "…" (a wide character that would cross the edge is left out, so
  // the text may end a cell short). Gives the column after.
  int TextLimited(int x, int y, int width, std::string_view text, const tty::Style& style) const;
  int TextLimited(int x, int y, int width, std::u32string_view text, const tty::Style& style) const;
  void Fill(const Rect& r, char32_t ch, const tty::Style& style) const;
  void Clear(const tty::Style& style) const { Fill(size_, U' ', style); }
  void HLine(int x, int y, int width, char32_t ch, const tty::Style& style) const;
  void VLine(int x, int y, int height, char32_t ch, const tty::Style& style) const;
  // Keeps the characters of r and gives them this style (shadows); a wide
  // character only half inside r becomes two blanks.
  void Shade(const Rect& r, const tty::Style& style) const;
  // Shows the terminal cursor at the cell, or hides it when the cell is
  // outside the clip.
  void ShowCursor(int x, int y) const;

 private:
  static constexpr int noCell = -1 << 30;
  // SetCell; true when the character was written as itself.
  bool put(int x, int y, char32_t ch, const tty::Style& style) const;
  // One character of a text at x, with last the cell of the character shown
  // before it (noCell for none); gives the column after it.
  int textRune(int x, int y, char32_t c, const tty::Style& style, int& last) const;

  // Under a cover: whether a higher layer takes the absolute cell, or
  // shades it.
  bool hidden(int ax, int ay) const { return cover_ != nullptr && cover_->Over(ax, ay) > layer_; }
  bool shaded(int ax, int ay) const { return cover_ != nullptr && cover_->Shade(ax, ay) > layer_; }
  // A wide character at the absolute cell whose halves the cover leaves
  // differently: each half that shows becomes a blank, as the layers
  // above would make it; true when that is so.
  bool splitByCover(int ax, int ay, const tty::Style& style) const;

  tty::Screen* screen_;
  int originX_ = 0;
  int originY_ = 0;
  Rect clip_;
  Rect size_;
  const Cover* cover_ = nullptr;
  int layer_ = 0;
  tty::Style shadow_;
};

inline Painter NewPainter(tty::Screen& screen) { return Painter(screen); }

// The character shown for ch: ch itself, or a visible stand-in for a
// control character, DEL, a C1 control or a surrogate.
constexpr char32_t Displayable(char32_t ch) {
  if (ch < 0x20) return 0x2400 + ch;  // the control pictures ␀ .. ␟
  if (ch == 0x7F) return 0x2421;      // ␡
  if ((ch >= 0x80 && ch < 0xA0) || !base::IsScalar(ch)) return base::replacementChar;
  return ch;
}

// A box on the border cells of r (relative to the painter).
void DrawFrame(const Painter& p, const Rect& r, FrameKind kind, const tty::Style& style);
// Re-styles the cells two columns right of and one row below r.
void DrawShadow(const Painter& p, const Rect& r, const tty::Style& style);
// The cells DrawShadow re-styles for r: the columns on its right, the row
// below it.
std::array<Rect, 2> ShadowOf(const Rect& r);

// A label split at its hot key: the text without "~", the hot-key character
// lower-cased (0 for none) and its index in the text (-1 for none).
struct SplitLabel {
  std::string Text;
  char32_t Key = 0;
  int Index = -1;
};
SplitLabel SplitHotKey(std::string_view label);
// Draws a "~"-marked label, the hot-key character in hot; gives the column
// after it.
int DrawLabel(const Painter& p, int x, int y, std::string_view label, const tty::Style& normal, const tty::Style& hot);
// The label with a hot key not in taken (lower-cased characters), which it
// then joins: its own mark when that is free; else the first letter of its
// text (any script's; digits and signs are skipped) whose lower case is
// free, marked; else the text without a mark.
std::string HotKeyLabel(std::string_view label, std::set<char32_t>& taken);
// Whether the typed character is the label's hot key, ignoring case.
bool MatchesHotKey(std::string_view label, char32_t key);
std::string PlainLabel(std::string_view label);
// The cells of PlainLabel(label).
int LabelWidth(std::string_view label);

// One-cell-wide scroll bars with arrows at both ends and a one-cell thumb
// marking the position: position is the first visible line, span the number
// visible, total the number in all.
void DrawVScrollBar(const Painter& p, int x, int y, int height, int position, int span, int total,
                    const tty::Style& track, const tty::Style& thumb);
void DrawHScrollBar(const Painter& p, int x, int y, int width, int position, int span, int total,
                    const tty::Style& track, const tty::Style& thumb);


}  // namespace ui
