/*
 * Turns key and mouse events into selection moves and folder changes, and paints the resulting
 * rows. The selection is only an index into the list that Tree::Rows builds afresh on each call,
 * so code that may shorten the list must select again with the new count. Keys go through the
 * binding table to a Command, while a mouse press reaches the same Choose directly.
 */
#include "filetree/view.h"

#include <algorithm>

#include "base/utf8.h"

namespace filetree {

std::u32string rowLabel(const Row& row) {
  std::u32string label(static_cast<std::size_t>(2 * row.Depth), U' ');
  if (!row.Node->IsDir()) {
    // Takes the place of the marker so names line up: a file at depth 2 starts after 4 + 2 = 6
    // blanks.
    label += U"  ";
  } else if (row.Node->Expanded()) {
    label += U"▼ ";
  } else {
    label += U"▶ ";
  }
  label += base::DecodeUTF8(row.Node->Name());
  return label;
}

// Callers may pass an index outside the rows; with five rows, a wheel step from 3 asks for 6 and
// ends on 4.
void View::moveTo(int i) { selection_.Select(i, rowCount()); }

Node* View::Selected() {
  const std::vector<Row> rows = tree_.Rows();
  const int i = selection_.Selected();
  // Covers an empty tree, where no index has a row.
  if (i < 0 || i >= static_cast<int>(rows.size())) return nullptr;
  return rows[static_cast<std::size_t>(i)].Node;
}

void View::Choose() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (n->IsDir()) {
    n->Toggle();
    // Closing a folder shortens the list, so the index is set again with the new count. The folder
    // keeps its index, since its children lie below it.
    moveTo(selection_.Selected());
    return;
  }
  // Calling an empty std::function would throw, so without a handler the choice does nothing.
  if (OnOpen) OnOpen(n->Path());
}

void View::Refresh() {
  const Node* n = Selected();
  // The path is copied because the refresh replaces the nodes, which leaves n dangling.
  const std::string path = n == nullptr ? std::string() : n->Path();
  tree_.Refresh();
  const std::vector<Row> rows = tree_.Rows();
  if (!path.empty()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Node->Path() == path) {
        selection_.Select(static_cast<int>(i), static_cast<int>(rows.size()));
        return;
      }
    }
  }
  // The path is gone, so the old index is kept within the new count: 7 of 8 rows becomes 6 when
  // one row is left out.
  selection_.Select(selection_.Selected(), static_cast<int>(rows.size()));
}

void View::expandOrDescend() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (!n->IsDir() || n->Expanded()) {
    moveTo(selection_.Selected() + 1);
    return;
  }
  // New rows appear only below this one, so the selection needs no update.
  n->Expand();
}

void View::collapseOrAscend() {
  Node* n = Selected();
  if (n == nullptr) return;
  if (n->IsDir() && n->Expanded()) {
    n->Collapse();
    moveTo(selection_.Selected());
    return;
  }
  selectParent();
}

void View::selectParent() {
  const std::vector<Row> rows = tree_.Rows();
  const int at = selection_.Selected();
  if (at <= 0 || at >= static_cast<int>(rows.size())) return;
  const int depth = rows[static_cast<std::size_t>(at)].Depth;
  for (int i = at - 1; i >= 0; --i) {
    // Rows are depth first, so the nearest earlier row with a smaller depth is the parent. With
    // depths 0, 0, 1, 2, 1 and the last row selected, the walk passes 2 and 1 and stops at index
    // 1. From depth 0 nothing matches and the selection stays.
    if (rows[static_cast<std::size_t>(i)].Depth < depth) {
      selection_.Select(i, static_cast<int>(rows.size()));
      return;
    }
  }
}

const ui::KeyTable<Command>& Keys() {
  using enum Command;
  using tty::Key;
  using ui::Match;
  // Static, so the returned reference stays valid after the call.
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
    case Command::Move:
      // The view's height serves as the page size. A key without a target moves nothing but still
      // counts as handled.
      if (const std::optional<int> to = selection_.KeyTarget(ev.Code, bounds.H)) moveTo(*to);
      break;
    case Command::Choose: Choose(); break;
    case Command::Expand: expandOrDescend(); break;
    case Command::Collapse: collapseOrAscend(); break;
    case Command::Refresh: Refresh(); break;
  }
  return true;
}

bool View::HandleMouse(const tty::MouseEvent& ev) {
  // Focus is not checked here, so the wheel and presses also work on an unfocused view.
  if (!hit(ev)) return false;
  if (ev.Buttons & tty::WheelUp) {
    moveTo(selection_.Selected() - wheelStep);
  } else if (ev.Buttons & tty::WheelDown) {
    moveTo(selection_.Selected() + wheelStep);
  } else if (ui::IsPress(ev)) {
    // Only the button going down acts: motion with it held, or its release,
    // must not open a file or toggle a folder a second time.
    const int i = selection_.RowAt(ev.Y - bounds.Y);
    if (i == selection_.Selected()) {
      Choose();
    } else {
      // A press below the last row lands here too and selects the last row instead of opening it.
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
  // Fills the whole width first, as the label alone would leave the rest of the row unhighlighted.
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
  // Must come before RowAt and Top are used below, which depend on the scroll position.
  selection_.ScrollToSelection(h, n);
  // The last column belongs to the scroll bar; a view of width 0 gives 0, not -1.
  const int textWidth = std::max(w - 1, 0);
  for (int line = 0; line < h && selection_.RowAt(line) < n; ++line) {
    const int i = selection_.RowAt(line);
    drawRow(p, line, textWidth, rows[static_cast<std::size_t>(i)], i == selection_.Selected(), th);
  }
  ui::DrawVScrollBar(p, w - 1, 0, h, selection_.Top(), h, n, th.Style("scrollbar"), th.Style("scrollbar.thumb"));
}

}  // namespace filetree
