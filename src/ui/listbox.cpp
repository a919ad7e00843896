#include "ui/listbox.h"

#include <algorithm>
#include <iterator>

namespace ui {

std::unique_ptr<ListBox> NewListBox(std::vector<std::string> items) {
  return std::make_unique<ListBox>(std::move(items));
}

void ListBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  top_ = 0;
  setSelected(0);
}

void ListBox::Splice(std::size_t drop, std::vector<std::string> more) {
  drop = std::min(drop, items_.size());
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(drop));
  items_.insert(items_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  const int shift = static_cast<int>(drop);
  const int last = std::max(static_cast<int>(items_.size()) - 1, 0);
  selected_ = std::clamp(selected_ - shift, 0, last);
  top_ = std::clamp(top_ - shift, 0, last);
}

void ListBox::SetItem(std::size_t i, std::string text) {
  if (i < items_.size()) items_[i] = std::move(text);
}

void ListBox::Choose() {
  if (OnChoose && !items_.empty()) OnChoose(selected_);
}

void ListBox::setSelected(int index) {
  if (items_.empty()) {
    selected_ = 0;
    return;
  }
  index = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
  if (index == selected_) return;
  selected_ = index;
  if (OnSelect) OnSelect(index);
}

void ListBox::scrollToSelection() {
  const int h = bounds.H;
  if (h <= 0) return;
  top_ = std::min(top_, selected_);
  if (selected_ >= top_ + h) top_ = selected_ - h + 1;
  top_ = std::clamp(top_, 0, std::max(static_cast<int>(items_.size()) - h, 0));
}

void ListBox::Draw(Painter& p, const theme::Theme& th) {
  const Painter lp = p.Sub(bounds);
  const tty::Style normal = th.Style("list");
  lp.Clear(normal);
  scrollToSelection();
  // The scroll bar takes the last column only when the rows do not fit.
  const bool bar = static_cast<int>(items_.size()) > bounds.H;
  const int textW = std::max(bounds.W - (bar ? 1 : 0), 0);
  const tty::Style sel = th.Style(focused ? "list.selected" : "list.unfocused");
  for (int row = 0; row < bounds.H; ++row) {
    const int i = top_ + row;
    if (i >= static_cast<int>(items_.size())) break;
    if (i == selected_) {
      lp.HLine(0, row, textW, U' ', sel);
      lp.TextLimited(0, row, textW, items_[static_cast<std::size_t>(i)], sel);
    } else {
      lp.TextLimited(0, row, textW, items_[static_cast<std::size_t>(i)], normal);
    }
  }
  if (bar) {
    DrawVScrollBar(lp, bounds.W - 1, 0, bounds.H, top_, bounds.H, static_cast<int>(items_.size()),
                   th.Style("scrollbar"), th.Style("scrollbar.thumb"));
  }
}

bool ListBox::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  const int page = bounds.H > 0 ? bounds.H : 1;
  switch (ev.Code) {
    case tty::Key::Enter: Choose(); return true;
    case tty::Key::Up: setSelected(selected_ - 1); return true;
    case tty::Key::Down: setSelected(selected_ + 1); return true;
    case tty::Key::PgUp: setSelected(selected_ - page); return true;
    case tty::Key::PgDn: setSelected(selected_ + page); return true;
    case tty::Key::Home: setSelected(0); return true;
    case tty::Key::End: setSelected(static_cast<int>(items_.size()) - 1); return true;
    default: return false;
  }
}

bool ListBox::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  // A drag moves the selection only of the list it began in.
  if (IsPress(ev) || (PrimaryHeld(ev) && focused)) {
    const int index = ev.Y - bounds.Y + top_;
    // Only a press on the selected row chooses it; dragging over the rows
    // just moves the selection. The choice may replace the items, so the
    // selection is left to the owner then.
    if (IsPress(ev) && index == selected_) {
      Choose();
    } else {
      setSelected(index);
    }
  } else if (ev.Buttons & tty::WheelUp) {
    setSelected(selected_ - 1);
  } else if (ev.Buttons & tty::WheelDown) {
    setSelected(selected_ + 1);
  }
  return true;
}

}  // namespace ui
