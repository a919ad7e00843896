#include "ui/listbox.h"

#include <algorithm>
#include <iterator>

namespace ui {

std::unique_ptr<ListBox> NewListBox(std::vector<std::string> items) {
  return std::make_unique<ListBox>(std::move(items));
}

void ListBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  selection_.ScrollToTop();
  setSelected(0);
}

void ListBox::Splice(std::size_t drop, std::vector<std::string> more) {
  drop = std::min(drop, items_.size());
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(drop));
  items_.insert(items_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  selection_.Drop(static_cast<int>(drop), count());
}

void ListBox::SetItem(std::size_t i, std::string text) {
  if (i < items_.size()) items_[i] = std::move(text);
}

void ListBox::Choose() {
  if (OnChoose && !items_.empty()) OnChoose(selection_.Selected());
}

void ListBox::setSelected(int index) {
  if (selection_.Select(index, count()) && OnSelect) OnSelect(selection_.Selected());
}

void ListBox::Draw(Painter& p, const theme::Theme& th) {
  const Painter lp = p.Sub(bounds);
  const tty::Style normal = th.Style("list");
  lp.Clear(normal);
  selection_.ScrollToSelection(bounds.H, count());
  // The scroll bar takes the last column only when the rows do not fit.
  const bool bar = count() > bounds.H;
  const int textW = std::max(bounds.W - (bar ? 1 : 0), 0);
  const tty::Style sel = th.Style(focused ? "list.selected" : "list.unfocused");
  for (int row = 0; row < bounds.H; ++row) {
    const int i = selection_.RowAt(row);
    if (i >= count()) break;
    if (i == selection_.Selected()) {
      lp.HLine(0, row, textW, U' ', sel);
      lp.TextLimited(0, row, textW, items_[static_cast<std::size_t>(i)], sel);
    } else {
      lp.TextLimited(0, row, textW, items_[static_cast<std::size_t>(i)], normal);
    }
  }
  if (bar) {
    DrawVScrollBar(lp, bounds.W - 1, 0, bounds.H, selection_.Top(), bounds.H, count(), th.Style("scrollbar"),
                   th.Style("scrollbar.thumb"));
  }
}

bool ListBox::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  if (ev.Code == tty::Key::Enter) {
    Choose();
    return true;
  }
  const std::optional<int> to = selection_.KeyTarget(ev.Code, bounds.H);
  if (!to) return false;
  setSelected(*to);
  return true;
}

bool ListBox::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  // A drag moves the selection only of the list it began in.
  if (IsPress(ev) || (PrimaryHeld(ev) && focused)) {
    const int index = selection_.RowAt(ev.Y - bounds.Y);
    // Only a press on the selected row chooses it; dragging over the rows
    // just moves the selection. The choice may replace the items, so the
    // selection is left to the owner then.
    if (IsPress(ev) && index == selection_.Selected()) {
      Choose();
    } else {
      setSelected(index);
    }
  } else if (ev.Buttons & tty::WheelUp) {
    setSelected(selection_.Selected() - 1);
  } else if (ev.Buttons & tty::WheelDown) {
    setSelected(selection_.Selected() + 1);
  }
  return true;
}

}  // namespace ui
