#include "filetree/view.h"

#include <algorithm>

#include "base/utf8.h"

namespace filetree {

std::u32string rowLabel(const Row& row) {
  std::u32string label(static_cast<std::size_t>(2 * row.Depth), U' ');
  if (!row.Node->IsDir()) {
    label += U"  ";
  } else if (row.Node->Expanded()) {
    label += U"▼ ";
  } else {
    label += U"▶ ";
  }
  label += base::DecodeUTF8(row.Node->Name());
  return label;
}

int View::clamp(int i) {
  const int n = static_cast<int>(tree_.Rows().size());
  if (n == 0) return 0;
  return std::clamp(i, 0, n - 1);
}

void View::moveTo(int i) { selected_ = clamp(i); }

Node* View::Selected() {
  const std::vector<Row> rows = tree_.Rows();
  if (selected_ < 0 || selected_ >= static_cast<int>(rows.size())) return nullptr;
  return rows[static_cast<std::size_t>(selected_)].Node;
}

void View::Choose() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (n->IsDir()) {
    n->Toggle();
    selected_ = clamp(selected_);
    return;
  }
  if (OnOpen) OnOpen(n->Path());
}

void View::Refresh() {
  const Node* n = Selected();
  const std::string path = n == nullptr ? std::string() : n->Path();
  tree_.Refresh();
  const std::vector<Row> rows = tree_.Rows();
  if (!path.empty()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Node->Path() == path) {
        selected_ = static_cast<int>(i);
        return;
      }
    }
  }
  selected_ = clamp(selected_);
}

void View::expandOrDescend() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (!n->IsDir() || n->Expanded()) {
    moveTo(selected_ + 1);
    return;
  }
  n->Expand();
}

void View::collapseOrAscend() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (n->IsDir() && n->Expanded()) {
    n->Collapse();
    selected_ = clamp(selected_);
    return;
  }
  selectParent();
}

void View::selectParent() {
  const std::vector<Row> rows = tree_.Rows();
  if (selected_ <= 0 || selected_ >= static_cast<int>(rows.size())) return;
  const int depth = rows[static_cast<std::size_t>(selected_)].Depth;
  for (int i = selected_ - 1; i >= 0; --i) {
    if (rows[static_cast<std::size_t>(i)].Depth < depth) {
      selected_ = i;
      return;
    }
  }
}

const ui::KeyTable<Command>& Keys() {
  using enum Command;
  using tty::Key;
  using ui::Match;
  static const ui::KeyTable<Command> table = {
      {"Up, Down", "Move the selection", {Match(Key::Up), Match(Key::Down)}, Move},
      {"PgUp, PgDn", "Move the selection by a page", {Match(Key::PgUp), Match(Key::PgDn)}, Move},
      {"Home, End", "Select the first or last row", {Match(Key::Home), Match(Key::End)}, Move},
      {"Enter", "Open the file, or open or close the folder", {Match(Key::Enter)}, Choose},
      {"Right", "Open the folder, or go down a row", {Match(Key::Right)}, Expand},
      {"Left", "Close the folder, or go to the one holding it", {Match(Key::Left)}, Collapse},
      {"F5, Ctrl-R", "Refresh the project tree", {Match(Key::F5), Match(Key::CtrlR)}, Refresh},
  };
  return table;
}

bool View::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  const ui::KeyBinding<Command>* row = ui::FindKey(Keys(), ev);
  if (row == nullptr) return false;
  switch (row->Run) {
    case Command::Move: move(ev); break;
    case Command::Choose: Choose(); break;
    case Command::Expand: expandOrDescend(); break;
    case Command::Collapse: collapseOrAscend(); break;
    case Command::Refresh: Refresh(); break;
  }
  return true;
}

void View::move(const tty::KeyEvent& ev) {
  const int page = std::max(bounds.H, 1);
  switch (ev.Code) {
    case tty::Key::Up: moveTo(selected_ - 1); break;
    case tty::Key::Down: moveTo(selected_ + 1); break;
    case tty::Key::PgUp: moveTo(selected_ - page); break;
    case tty::Key::PgDn: moveTo(selected_ + page); break;
    case tty::Key::Home: moveTo(0); break;
    case tty::Key::End: moveTo(static_cast<int>(tree_.Rows().size()) - 1); break;
    default: break;
  }
}

bool View::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  if (ev.Buttons & tty::WheelUp) {
    moveTo(selected_ - wheelStep);
  } else if (ev.Buttons & tty::WheelDown) {
    moveTo(selected_ + wheelStep);
  } else if (ui::IsPress(ev)) {
    // Only the button going down acts: motion with it held, or its release,
    // must not open a file or toggle a folder a second time.
    const int i = top_ + (ev.Y - bounds.Y);
    if (i == selected_) {
      Choose();
    } else {
      moveTo(i);
    }
  }
  return true;
}

void View::drawRow(const ui::Painter& p, int y, int width, const Row& row, bool selected,
                   const theme::Theme& th) const {
  const char* key = row.Node->IsDir() ? "tree.directory" : "tree.text";
  if (selected) key = focused ? "tree.selected" : "tree.unfocused";
  const tty::Style style = th.Style(key);
  if (selected) p.HLine(0, y, width, U' ', style);
  p.TextLimited(0, y, width, rowLabel(row), style);
}

void View::Draw(ui::Painter& parent, const theme::Theme& th) {
  const ui::Painter p = parent.Sub(bounds);
  const int w = bounds.W;
  const int h = bounds.H;
  p.Fill({0, 0, w, h}, U' ', th.Style("tree.text"));
  const std::vector<Row> rows = tree_.Rows();
  const int n = static_cast<int>(rows.size());
  if (h > 0) {
    if (selected_ < top_) top_ = selected_;
    if (selected_ >= top_ + h) top_ = selected_ - h + 1;
    top_ = std::clamp(top_, 0, std::max(n - h, 0));
  }
  const int textWidth = std::max(w - 1, 0);
  for (int i = 0; i < h && top_ + i < n; ++i) {
    drawRow(p, i, textWidth, rows[static_cast<std::size_t>(top_ + i)], top_ + i == selected_, th);
  }
  ui::DrawVScrollBar(p, w - 1, 0, h, top_, h, n, th.Style("scrollbar"), th.Style("scrollbar.thumb"));
}

}  // namespace filetree
