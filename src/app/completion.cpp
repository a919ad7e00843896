#include "app/completion.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "base/width.h"

namespace app {

namespace {

// text in lower case, character by character.
std::u32string lowered(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t r = base::DecodeRune(text, pos);
    out.push_back(base::FoldCase(r));
  }
  return out;
}

}  // namespace

std::string entryText(const lsp::CompletionItem& item) {
  if (item.Kind == 0) return item.Label;
  return item.Label + "  " + lsp::String(item.Kind);
}

void CompletionBox::Show(std::vector<lsp::CompletionItem> items, const std::string& prefix, int x, int y,
                         const ui::Rect& screen) {
  items_ = std::move(items);
  prefix_ = prefix;
  selected_ = 0;
  top_ = 0;
  refilter();
  if (matches_.empty()) {
    Hide();
    return;
  }
  visible_ = true;
  anchorX_ = x;
  anchorY_ = y;
  screen_ = screen;
  placeUnder(x, y, screen);
}

void CompletionBox::SetPrefix(const std::string& prefix) {
  if (!visible_) return;
  prefix_ = prefix;
  selected_ = 0;
  top_ = 0;
  refilter();
  if (matches_.empty()) {
    Hide();
    return;
  }
  placeUnder(anchorX_, anchorY_, screen_);
}

void CompletionBox::Hide() {
  visible_ = false;
  items_.clear();
  matches_.clear();
  prefix_.clear();
}

void CompletionBox::refilter() {
  matches_.clear();
  const std::u32string want = lowered(prefix_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (lowered(items_[i].Label).starts_with(want)) matches_.push_back(i);
  }
}

int CompletionBox::widestEntry() const {
  int widest = 0;
  for (std::size_t m : matches_) widest = std::max(widest, base::TextCells(entryText(items_[m])));
  return widest;
}

int CompletionBox::rows() const { return std::min(static_cast<int>(matches_.size()), completionMaxRows); }

void CompletionBox::placeUnder(int x, int y, const ui::Rect& s) {
  const int w = std::clamp(widestEntry() + 4, completionMinWidth, completionMaxWidth);
  const int n = rows();
  const int h = n + 2;
  // The entries start right under the cursor's cell.
  int left = std::min(x - 1, s.X + s.W - w);
  left = std::max(left, s.X);
  int top = y + 1;
  if (y + n + 3 > s.Y + s.H) top = y - n - 2;
  top = std::min(top, s.Y + s.H - h);
  top = std::max(top, s.Y);
  bounds = {left, top, w, h};
}

void CompletionBox::move(int step) {
  if (matches_.empty()) return;
  selected_ = std::clamp(selected_ + step, 0, static_cast<int>(matches_.size()) - 1);
  top_ = std::min(top_, selected_);
  if (selected_ >= top_ + rows()) top_ = selected_ - rows() + 1;
}

void CompletionBox::Accept() {
  std::optional<lsp::CompletionItem> taken;
  if (visible_ && selected_ >= 0 && selected_ < static_cast<int>(matches_.size())) {
    taken = items_[matches_[static_cast<std::size_t>(selected_)]];
  }
  Hide();
  if (taken && OnAccept) OnAccept(*taken);
}

void CompletionBox::Draw(ui::Painter& p, const theme::Theme& th) {
  if (!visible_) return;
  ui::DrawShadow(p, p.Local(bounds), th.Style("shadow"));
  ui::Painter box = p.Sub(bounds);
  box.Clear(th.Style("completion.item"));
  ui::DrawFrame(box, {0, 0, bounds.W, bounds.H}, ui::FrameSingle, th.Style("completion.frame"));
  for (int row = 0; row < bounds.H - 2; ++row) {
    const std::size_t i = static_cast<std::size_t>(top_ + row);
    if (i >= matches_.size()) break;
    drawEntry(box, th, row, i);
  }
}

void CompletionBox::drawEntry(const ui::Painter& p, const theme::Theme& th, int row, std::size_t match) {
  const lsp::CompletionItem& item = items_[matches_[match]];
  const tty::Style style = th.Style(static_cast<int>(match) == selected_ ? "completion.selected" : "completion.item");
  const int y = row + 1;
  const int inner = bounds.W - 2;
  p.Fill({1, y, inner, 1}, U' ', style);
  const int labelEnd = p.TextLimited(1, y, inner, item.Label, style);
  if (item.Kind == 0) return;
  const std::string kind = " " + lsp::String(item.Kind);
  const int kindStart = bounds.W - 1 - base::TextCells(kind);
  if (labelEnd < kindStart) p.Text(kindStart, y, kind, th.Style("completion.detail"));
}

bool CompletionBox::HandleKey(const tty::KeyEvent& ev) {
  if (!visible_) return false;
  switch (ev.Code) {
    case tty::Key::Tab:
    case tty::Key::Enter: Accept(); return true;
    case tty::Key::Escape: Hide(); return true;
    case tty::Key::Up: move(-1); return true;
    case tty::Key::Down: move(1); return true;
    case tty::Key::PgUp: move(-completionMaxRows); return true;
    case tty::Key::PgDn: move(completionMaxRows); return true;
    default: return false;
  }
}

bool CompletionBox::HandleMouse(const tty::MouseEvent& ev) {
  if (!visible_) return false;
  if (!hit(ev)) {
    if (ev.Buttons == tty::ButtonPrimary) Hide();
    return false;
  }
  const int row = ev.Y - bounds.Y - 1;
  const bool inside = ev.X > bounds.X && ev.X < bounds.X + bounds.W - 1 && row >= 0 && row < bounds.H - 2;
  const int match = top_ + row;
  if (inside && match < static_cast<int>(matches_.size())) {
    selected_ = match;
    if (ev.Buttons == tty::ButtonPrimary) Accept();
  }
  return true;
}

}  // namespace app
