/*
 * Filters completion items by a typed prefix, places the framed list near the cursor and turns
 * keys and mouse events into a choice. Show stores the items and their labels, and refilter turns
 * the prefix into indices that measuring, drawing and accepting all look items up by. SetPrefix
 * repeats the filtering and placing from the remembered anchor. Hide empties this state, so a
 * hidden list needs a new Show before it takes input again.
 */
#include "app/completion.h"

#include <algorithm>

#include "base/width.h"

namespace app {

std::string entryText(const lsp::CompletionItem& item) {
  if (item.Kind == 0) return item.Label;
  return item.Label + "  " + lsp::String(item.Kind);
}

void CompletionBox::Show(std::vector<lsp::CompletionItem> items, const std::string& prefix, int x, int y,
                         const ui::Rect& screen) {
  items_ = std::move(items);
  labels_.clear();
  labels_.reserve(items_.size());
  // Labels keep the order of items_, because the indices found by filtering labels_ are used on
  // items_.
  for (const lsp::CompletionItem& item : items_) labels_.push_back(item.Label);
  prefix_ = prefix;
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

// A prefix that matches nothing drops the items too, so going back to a shorter one does not
// reopen the list.
void CompletionBox::SetPrefix(const std::string& prefix) {
  if (!visible_) return;
  prefix_ = prefix;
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
  labels_.clear();
  matches_.clear();
  list_.Reset(0);
  prefix_.clear();
}

void CompletionBox::refilter() {
  matches_ = ui::FoldedPrefixMatches(labels_, prefix_);
  list_.Reset(static_cast<int>(matches_.size()));
}

int CompletionBox::widestEntry() const {
  int widest = 0;
  // Measures every match, not just the rows in view, so scrolling does not call for another width.
  for (std::size_t m : matches_) widest = std::max(widest, base::TextCells(entryText(items_[m])));
  return widest;
}

void CompletionBox::placeUnder(int x, int y, const ui::Rect& s) {
  const int w = ui::ChoiceFrameWidth(widestEntry(), completionMaxWidth);
  const int n = list_.Rows();
  const int h = n + 2;
  // The entries start right under the cursor's cell.
  int left = std::min(x - 1, s.X + s.W - w);
  left = std::max(left, s.X);
  int top = y + 1;
  // The frame goes above the cursor when it would pass the bottom. With 24 rows from 0, y = 20 and
  // n = 5, 28 > 24 gives top 13, and the 7 rows end at 19.
  if (y + n + 3 > s.Y + s.H) top = y - n - 2;
  top = std::min(top, s.Y + s.H - h);
  // The clamp to the top comes last, so a frame taller than the screen keeps its upper edge in
  // view.
  top = std::max(top, s.Y);
  bounds = {left, top, w, h};
}

void CompletionBox::Accept() {
  std::optional<lsp::CompletionItem> taken;
  const int selected = list_.Selected();
  if (visible_ && selected >= 0 && selected < static_cast<int>(matches_.size())) {
    // Copied out because Hide clears items_ before the callback runs.
    taken = items_[matches_[static_cast<std::size_t>(selected)]];
  }
  Hide();
  if (taken && OnAccept) OnAccept(*taken);
}

void CompletionBox::Draw(ui::Painter& p, const theme::Theme& th) {
  if (!visible_) return;
  const ui::Rect r = p.Local(bounds);
  ui::DrawShadow(p, r, th.Style("shadow"));
  list_.Draw(p, r, th, "", [&](const ui::Painter& q, const ui::ChoiceRow& row) { drawEntry(q, th, row); });
}

// The label from the left, and a known kind by the right edge when the
// label leaves room for it.
void CompletionBox::drawEntry(const ui::Painter& p, const theme::Theme& th, const ui::ChoiceRow& row) const {
  const lsp::CompletionItem& item = items_[matches_[static_cast<std::size_t>(row.Index)]];
  const ui::Rect& a = row.Area;
  const int labelEnd = p.TextLimited(a.X, a.Y, a.W, item.Label, row.Style);
  if (item.Kind == 0) return;
  const std::string kind = " " + lsp::String(item.Kind);
  const int kindStart = a.X + a.W - base::TextCells(kind);
  // With a.X = 10, a.W = 20 and a kind of 6 cells, blank included, the kind starts at 24 and is
  // drawn only if labelEnd is below that.
  if (labelEnd < kindStart) p.Text(kindStart, a.Y, kind, th.Style("completion.detail"));
}

const ui::KeyTable<completionCommand>& completionKeys() {
  using enum completionCommand;
  using tty::Key;
  using ui::Match;
  static const ui::KeyTable<completionCommand> table = {
      {"Tab, Enter", "Put the chosen completion in for the word", {Match(Key::Tab), Match(Key::Enter)}, accept},
      {"Esc", "Close the list", {Match(Key::Escape)}, hide},
      {"Up, Down", "Choose another completion", {Match(Key::Up), Match(Key::Down)}, move},
      {"PgUp, PgDn", "Choose a completion a page away", {Match(Key::PgUp), Match(Key::PgDn)}, move},
  };
  return table;
}

bool CompletionBox::HandleKey(const tty::KeyEvent& ev) {
  if (!visible_) return false;
  const ui::KeyBinding<completionCommand>* row = ui::FindKey(completionKeys(), ev);
  if (row == nullptr) return false;
  switch (row->Run) {
    case completionCommand::accept:
      Accept();
      return true;
    case completionCommand::hide:
      Hide();
      return true;
    case completionCommand::move:
      // Several keys share this command, so the event goes along to tell them apart.
      return list_.MoveKey(ev);
  }
  return false;
}

bool CompletionBox::HandleMouse(const tty::MouseEvent& ev) {
  if (!visible_) return false;
  if (!hit(ev)) {
    // A primary press outside closes the list but is still reported as unhandled, so the caller
    // can pass it on.
    if (ev.Buttons == tty::ButtonPrimary) Hide();
    return false;
  }
  if (const std::optional<int> match = list_.ChoiceAt(bounds, ev.X, ev.Y)) {
    list_.Select(*match);
    if (ev.Buttons == tty::ButtonPrimary) Accept();
  }
  return true;
}

}  // namespace app
