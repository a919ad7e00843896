/*
 * Runs a menu bar as a state machine over four indexes: the open menu, the item whose submenu is
 * open, and a highlight for each of the two boxes. Key and mouse events go to the closed bar, the
 * drop-down or the submenu according to that state, and end in a moved highlight, an opened or
 * closed box, or an item's action. Callbacks may replace the menus, so item lists are looked up
 * from the indexes when needed rather than kept. Drawing and mouse handling share the same bounds
 * methods, so a box is hit where it is shown.
 */
#include "ui/menu.h"

#include <algorithm>
#include <set>

#include "base/width.h"
#include "ui/painter.h"

namespace ui {

void DistinctHotKeys(std::vector<MenuItem>& items) {
  std::set<char32_t> taken;
  for (MenuItem& it : items) {
    if (it.Separator) continue;
    // An item without a key keeps none; one whose key an earlier item has
    // takes a letter of its own.
    if (SplitHotKey(it.Label).Index >= 0) it.Label = HotKeyLabel(it.Label, taken);
    // The call starts with an empty set of its own, so a submenu may reuse the keys of the menu
    // above it.
    DistinctHotKeys(it.Items);
  }
}

namespace {

// Usable means having an action or a submenu, and an Enabled that is absent or returns true.
// Enabled is asked afresh on every call that gets that far, including while drawing, so it should
// be quick and change nothing.
bool usable(const MenuItem& it) {
  if (it.Separator) return false;
  if (!it.Action && it.Items.empty()) return false;
  return !it.Enabled || it.Enabled();
}

// The 3 extra cells are the gap before a shortcut, or the room for the submenu arrow. "New" with
// "Ctrl+N" gives 3 + 6 + 3 = 12.
int itemWidth(const MenuItem& it) {
  if (it.Separator) return 0;
  int w = LabelWidth(it.Label);
  if (!it.Shortcut.empty()) {
    w += base::TextCells(it.Shortcut) + 3;
  } else if (!it.Items.empty()) {
    w += 3;
  }
  return w;
}

int widest(const std::vector<MenuItem>& items) {
  int w = 0;
  for (const MenuItem& it : items) w = std::max(w, itemWidth(it));
  return w;
}

// Tries each item once, wrapping at the ends, with a valid `from` tried last. A `from` of -1 with
// step +1 starts at item 0. When nothing is usable it returns `from`, or 0 for a negative one, so
// the result may be an unusable item or, in an empty list, no item at all.
int nextUsableIn(const std::vector<MenuItem>& items, int from, int step) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return 0;
  int i = from;
  for (int k = 0; k < n; ++k) {
    // A remainder in C++ keeps the sign of the dividend, hence the added n: with 6 items, stepping
    // back from 0 gives -1, then 5.
    i = ((i + step) % n + n) % n;
    if (usable(items[static_cast<std::size_t>(i)])) return i;
  }
  return from < 0 ? 0 : from;
}

// The first usable item whose hot key is ch, or -1.
int byHotKey(const std::vector<MenuItem>& items, char32_t ch) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (usable(items[i]) && MatchesHotKey(items[i].Label, ch)) return static_cast<int>(i);
  }
  return -1;
}

void drawLine(const Painter& p, const theme::Theme& th, int w, int row, const MenuItem& it, bool highlighted) {
  if (it.Separator) {
    const tty::Style st = th.Style("menu.item");
    // The joints replace the side cells of the frame, so the frame must already be drawn.
    p.SetCell(0, row, U'├', st);
    p.HLine(1, row, w - 2, U'─', st);
    p.SetCell(w - 1, row, U'┤', st);
    return;
  }
  tty::Style n = th.Style("menu.item"), k = th.Style("menu.shortcut");
  // Tested before the highlight, which can rest on an unusable item when the menu has no usable
  // one.
  if (!usable(it)) {
    n = k = th.Style("menu.disabled");
  } else if (highlighted) {
    n = k = th.Style("menu.selected");
  }
  p.HLine(1, row, w - 2, U' ', n);
  DrawLabel(p, 2, row, it.Label, n, k);
  if (!it.Shortcut.empty()) {
    // Leaves one blank before the frame: in a box 16 wide, a shortcut of 6 cells starts at column
    // 8 and ends at 13.
    p.Text(w - 2 - base::TextCells(it.Shortcut), row, it.Shortcut, n);
  } else if (!it.Items.empty()) {
    p.SetCell(w - 3, row, U'▶', n);
  }
}

}  // namespace

std::unique_ptr<MenuBar> NewMenuBar(std::vector<Menu> menus) { return std::make_unique<MenuBar>(std::move(menus)); }

void MenuBar::Close() {
  openMenu_ = -1;
  openItem_ = -1;
  highlight_ = 0;
  subHighlight_ = 0;
}

void MenuBar::SetMenus(std::vector<Menu> menus) {
  // The indexes refer to the old menus, so they are reset before the list changes.
  Close();
  menus_ = std::move(menus);
}

// Leaves the open and highlight indexes as they are; when OnOpen calls this, OpenMenu sets them
// afterwards.
void MenuBar::SetItems(int i, std::vector<MenuItem> items) {
  if (i < 0 || i >= static_cast<int>(menus_.size())) return;
  DistinctHotKeys(items);
  menus_[static_cast<std::size_t>(i)].Items = std::move(items);
}

void MenuBar::OpenMenu(int i) {
  if (i < 0 || i >= static_cast<int>(menus_.size())) return;
  // OnOpen may rebuild the menus themselves: call a copy.
  if (auto cb = menus_[static_cast<std::size_t>(i)].OnOpen) cb();
  // The callback may have left fewer menus, so the index is checked again.
  if (i >= static_cast<int>(menus_.size())) return;
  // The state is set after the callback, because a SetMenus inside it closes the bar and would
  // otherwise undo the opening.
  openMenu_ = i;
  openItem_ = -1;
  subHighlight_ = 0;
  highlight_ = nextUsableIn(menus_[static_cast<std::size_t>(i)].Items, -1, +1);
}

// Null when no menu is open. The pointer leads into menus_, so it must not be used after a
// callback that may replace the menus.
const std::vector<MenuItem>* MenuBar::openItems() const {
  if (openMenu_ < 0 || openMenu_ >= static_cast<int>(menus_.size())) return nullptr;
  return &menus_[static_cast<std::size_t>(openMenu_)].Items;
}

const std::vector<MenuItem>* MenuBar::submenuItems() const {
  const auto* items = openItems();
  if (items == nullptr || openItem_ < 0 || openItem_ >= static_cast<int>(items->size())) return nullptr;
  return &(*items)[static_cast<std::size_t>(openItem_)].Items;
}

// The column of a title's first letter. A title takes its label and a blank on either side, so
// after "File" at column 1 the next label starts at 1 + 4 + 2 = 7.
int MenuBar::menuX(int i) const {
  int x = bounds.X + 1;
  for (int k = 0; k < i; ++k) x += LabelWidth(menus_[static_cast<std::size_t>(k)].Label) + 2;
  return x;
}

Rect MenuBar::DropdownBounds() const {
  const auto* items = openItems();
  if (items == nullptr) return {};
  // Starts at the blank before the title. The 4 extra columns are the frame and a blank on both
  // sides, the 2 extra rows the frame's top and bottom.
  Rect d{menuX(openMenu_) - 1, bounds.Y + 1, widest(*items) + 4, static_cast<int>(items->size()) + 2};
  // Kept inside the screen's right edge, as a submenu is.
  d.X = std::max(std::min(d.X, bounds.Right() - d.W), bounds.X);
  return d;
}

Rect MenuBar::SubmenuBounds() const {
  const auto* sub = submenuItems();
  if (sub == nullptr) return {};
  const Rect d = DropdownBounds();
  const int a = std::min(widest(*sub) + 4, bounds.W);
  // Puts the first submenu item level with its parent: for item 4 of a drop-down at row 1 the
  // frame starts at row 5, and both items are on row 6.
  Rect s{0, d.Y + openItem_, a, static_cast<int>(sub->size()) + 2};
  // Goes to the right only if the shadow fits too, otherwise to the left of the drop-down; the two
  // lines after this hold it on the screen.
  s.X = d.Right() + a + ShadowWidth <= bounds.Right() ? d.Right() : d.X - a;
  s.X = std::max(s.X, bounds.X);
  s.X = std::min(s.X, std::max(bounds.Right() - a, bounds.X));
  return s;
}

void MenuBar::toggle(int i) {
  if (i == openMenu_) {
    Close();
  } else {
    OpenMenu(i);
  }
}

void MenuBar::openSubmenu(int i) {
  const auto* items = openItems();
  if (items == nullptr || i < 0 || i >= static_cast<int>(items->size())) return;
  const MenuItem& it = (*items)[static_cast<std::size_t>(i)];
  if (it.Items.empty()) return;
  // Keeps the highlight on the parent item, where Left returns to from the submenu.
  highlight_ = i;
  openItem_ = i;
  subHighlight_ = nextUsableIn(it.Items, -1, +1);
}

void MenuBar::activate(int i) {
  const auto* items = openItems();
  if (items == nullptr || i < 0 || i >= static_cast<int>(items->size())) return;
  const MenuItem& it = (*items)[static_cast<std::size_t>(i)];
  // Callers pass the highlight unchecked, and it may rest on an unusable item.
  if (!usable(it)) return;
  if (!it.Items.empty()) {
    openSubmenu(i);
    return;
  }
  // The action finds the bar closed and may rebuild the menus.
  auto action = it.Action;
  Close();
  action();
}

void MenuBar::activateSubmenu(int i) {
  const auto* sub = submenuItems();
  if (sub == nullptr || i < 0 || i >= static_cast<int>(sub->size())) return;
  const MenuItem& it = (*sub)[static_cast<std::size_t>(i)];
  // Submenus go one level deep: an entry without an action does nothing.
  if (!usable(it) || !it.Action) return;
  // Copied because the action may replace the menus, and with them the function that is running.
  auto action = it.Action;
  Close();
  action();
}

void MenuBar::stepRight() {
  const auto* items = openItems();
  if (items != nullptr && highlight_ >= 0 && highlight_ < static_cast<int>(items->size()) &&
      !(*items)[static_cast<std::size_t>(highlight_)].Items.empty()) {
    openSubmenu(highlight_);
    return;
  }
  const int n = static_cast<int>(menus_.size());
  // Needs at least one menu, which holds because handleOpenKey runs with a menu open. From the
  // last of 3, (2 + 1) % 3 gives the first.
  OpenMenu((openMenu_ + 1) % n);
}

const KeyTable<BarCommand>& MenuBarKeys() {
  static const KeyTable<BarCommand> table = {
      {"F10", "Open the menu bar", {Match(tty::Key::F10)}, BarCommand::OpenFirst},
      {"Alt-letter", "Open the menu whose title marks that letter", {CharMatch(0, 0, tty::ModAlt)},
       BarCommand::OpenByHotKey},
  };
  return table;
}

bool MenuBar::handleClosedKey(const tty::KeyEvent& ev) {
  const KeyBinding<BarCommand>* row = FindKey(MenuBarKeys(), ev);
  if (row == nullptr) return false;
  switch (row->Run) {
    case BarCommand::OpenFirst:
      // F10 counts as taken even when there are no menus to open.
      OpenMenu(0);
      return true;
    case BarCommand::OpenByHotKey:
      for (std::size_t i = 0; i < menus_.size(); ++i) {
        if (MatchesHotKey(menus_[i].Label, ev.Ch)) {
          OpenMenu(static_cast<int>(i));
          return true;
        }
      }
      return false;
  }
  return false;
}

// Must be called with a menu open, since openItems is dereferenced unchecked.
bool MenuBar::handleOpenKey(const tty::KeyEvent& ev) {
  const auto& items = *openItems();
  const int n = static_cast<int>(menus_.size());
  switch (ev.Code) {
    case tty::Key::Enter: activate(highlight_); return true;
    case tty::Key::Escape: Close(); return true;
    case tty::Key::Rune:
      // Modifiers are not looked at, so Alt with a letter works like the letter alone. A character
      // that matches no item is still taken.
      if (int i = byHotKey(items, ev.Ch); i >= 0) activate(i);
      return true;
    case tty::Key::Up: highlight_ = nextUsableIn(items, highlight_, -1); return true;
    case tty::Key::Down: highlight_ = nextUsableIn(items, highlight_, +1); return true;
    case tty::Key::Right: stepRight(); return true;
    // Adding n keeps the index from going negative: from menu 0 of 3 it becomes 2.
    case tty::Key::Left: OpenMenu((openMenu_ - 1 + n) % n); return true;
    default: return false;
  }
}

// Must be called with a submenu open. Escape closes the whole bar, while Left closes just the
// submenu.
bool MenuBar::handleSubmenuKey(const tty::KeyEvent& ev) {
  const auto& sub = *submenuItems();
  switch (ev.Code) {
    case tty::Key::Enter:
    case tty::Key::Right: activateSubmenu(subHighlight_); return true;
    case tty::Key::Escape: Close(); return true;
    case tty::Key::Rune:
      if (int i = byHotKey(sub, ev.Ch); i >= 0) activateSubmenu(i);
      return true;
    case tty::Key::Up: subHighlight_ = nextUsableIn(sub, subHighlight_, -1); return true;
    case tty::Key::Down: subHighlight_ = nextUsableIn(sub, subHighlight_, +1); return true;
    case tty::Key::Left:
      openItem_ = -1;
      subHighlight_ = 0;
      return true;
    default: return false;
  }
}

bool MenuBar::HandleKey(const tty::KeyEvent& ev) {
  if (!Open()) return handleClosedKey(ev);
  if (submenuItems() != nullptr) return handleSubmenuKey(ev);
  return handleOpenKey(ev);
}

bool MenuBar::handleSubmenuMouse(const tty::MouseEvent& ev) {
  const Rect s = SubmenuBounds();
  const auto& sub = *submenuItems();
  const int i = ev.Y - s.Y - 1;
  // The frame's top row gives -1 and its bottom row the item count, so both fail the range check.
  if (i >= 0 && i < static_cast<int>(sub.size()) && usable(sub[static_cast<std::size_t>(i)])) {
    subHighlight_ = i;
    if (IsPress(ev)) activateSubmenu(i);
  }
  return true;
}

bool MenuBar::handleDropdownMouse(const tty::MouseEvent& ev) {
  const Rect d = DropdownBounds();
  if (!d.Contains(ev.X, ev.Y)) {
    // Outside the box a press closes the menu and is taken; other events are left to the caller.
    if (!IsPress(ev)) return false;
    Close();
    return true;
  }
  const auto& items = *openItems();
  const int i = ev.Y - d.Y - 1;
  // Frame rows, separators and disabled items take the event but change nothing, so an open
  // submenu stays open while the pointer crosses them.
  if (i < 0 || i >= static_cast<int>(items.size()) || !usable(items[static_cast<std::size_t>(i)])) return true;
  highlight_ = i;
  // Pointing is enough to open a submenu, and moving to an item without one closes it again.
  if (!items[static_cast<std::size_t>(i)].Items.empty()) {
    openSubmenu(i);
  } else {
    openItem_ = -1;
    subHighlight_ = 0;
  }
  if (IsPress(ev)) activate(i);
  return true;
}

bool MenuBar::HandleMouse(const tty::MouseEvent& ev) {
  if (hit(ev)) {
    // Dragging or releasing on the bar is taken without effect, so only a press toggles a menu.
    if (!IsPress(ev)) return true;
    for (int i = 0; i < static_cast<int>(menus_.size()); ++i) {
      const int x = menuX(i);
      // The zone includes the blanks beside the label: "File" at column 1 answers to columns 0 to
      // 5, and the next title begins at 6.
      if (ev.X >= x - 1 && ev.X <= x + LabelWidth(menus_[static_cast<std::size_t>(i)].Label)) {
        toggle(i);
        return true;
      }
    }
    Close();
    return true;
  }
  if (!Open()) return false;
  // The submenu is tested first because it can overlap the drop-down and is drawn over it.
  if (submenuItems() != nullptr && SubmenuBounds().Contains(ev.X, ev.Y)) return handleSubmenuMouse(ev);
  return handleDropdownMouse(ev);
}

void MenuBar::drawBox(const Painter& p, const theme::Theme& th, const Rect& r, const std::vector<MenuItem>& items,
                      int highlight, int open) const {
  DrawShadow(p, p.Local(r), th.Style("shadow"));
  const Painter bp = p.Sub(r);
  const tty::Style st = th.Style("menu.item");
  bp.Clear(st);
  DrawFrame(bp, bp.Size(), FrameSingle, st);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int k = static_cast<int>(i);
    // The item whose submenu is open stays marked; the submenu itself passes -1 for `open`, as
    // nothing opens from it.
    drawLine(bp, th, r.W, k + 1, items[i], k == highlight || k == open);
  }
}

void MenuBar::Draw(Painter& p, const theme::Theme& th) {
  const Painter bar = p.Sub(bounds);
  bar.Clear(th.Style("menu.bar"));
  const tty::Style item = th.Style("menu.item"), hot = th.Style("menu.shortcut"), sel = th.Style("menu.selected");
  for (int i = 0; i < static_cast<int>(menus_.size()); ++i) {
    const bool open = i == openMenu_;
    const tty::Style n = open ? sel : item, k = open ? sel : hot;
    // menuX gives screen columns, while this painter counts from the bar's left edge.
    const int x = menuX(i) - bounds.X;
    bar.SetCell(x - 1, 0, U' ', n);
    const int end = DrawLabel(bar, x, 0, menus_[static_cast<std::size_t>(i)].Label, n, k);
    bar.SetCell(end, 0, U' ', n);
  }
  if (const auto* items = openItems()) drawBox(p, th, DropdownBounds(), *items, highlight_, openItem_);
  if (const auto* sub = submenuItems()) drawBox(p, th, SubmenuBounds(), *sub, subHighlight_, -1);
}

}  // namespace ui
