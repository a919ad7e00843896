/*
 * Holds a selected row and the first row shown, both as plain indexes. KeyTarget only proposes a
 * row, so its result goes through Select, and ScrollToSelection then brings the box along.
 */
#include "ui/list_selection.h"

#include <algorithm>
#include <limits>

namespace ui {

bool ListSelection::Select(int index, int count) {
  if (count <= 0) {
    selected_ = 0;
    return false;
  }
  index = std::clamp(index, 0, count - 1);
  if (index == selected_) return false;
  selected_ = index;
  return true;
}

std::optional<int> ListSelection::KeyTarget(tty::Key key, int height) const {
  const int page = std::max(height, 1);
  switch (key) {
    case tty::Key::Up: return selected_ - 1;
    case tty::Key::Down: return selected_ + 1;
    case tty::Key::PgUp: return selected_ - page;
    case tty::Key::PgDn: return selected_ + page;
    case tty::Key::Home: return 0;
    case tty::Key::End: return std::numeric_limits<int>::max();
    default: return std::nullopt;
  }
}

void ListSelection::ScrollToSelection(int height, int count) {
  if (height <= 0) return;
  top_ = std::min(top_, selected_);
  if (selected_ >= top_ + height) top_ = selected_ - height + 1;
  // Fills the box after it grows: 30 rows with top 16 and height 20 give top 10.
  top_ = std::clamp(top_, 0, std::max(count - height, 0));
}

void ListSelection::Drop(int by, int count) {
  const int last = std::max(count - 1, 0);
  // With 4 rows dropped, selection 12 becomes 8; a negative result becomes 0.
  selected_ = std::clamp(selected_ - by, 0, last);
  top_ = std::clamp(top_ - by, 0, last);
}

}  // namespace ui
