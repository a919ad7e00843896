#pragma once
// The MenuBar is the top row of the screen: menu titles with a hot-key
// letter each, from which a drop-down menu of items opens; an item may open
// one level of submenu to the side. It is worked by F10, by Alt with a
// title's hot key, by the arrows, Enter, Esc and item hot keys while open,
// and by the mouse.

#include <functional>
#include <string>
#include <vector>

#include "ui/keys.h"
#include "ui/widget.h"

namespace ui {

struct MenuItem {
  std::string Label;     // hot-key character between tildes
  std::string Shortcut;  // shown right-aligned only; binds nothing
  std::function<void()> Action;
  // Asked each time the item is drawn or navigated; absent means usable.
  std::function<bool()> Enabled;
  bool Separator = false;
  // A submenu opened to the side instead of an action (one level only).
  std::vector<MenuItem> Items;
};

// Gives the items of one menu hot keys of their own: an item whose key an
// earlier item has takes its first free letter instead (HotKeyLabel), and
// one without a key keeps none; so do the items of each submenu among
// themselves.
void DistinctHotKeys(std::vector<MenuItem>& items);

struct Menu {
  std::string Label;
  std::vector<MenuItem> Items;
  // Called each time the menu opens, before anything of it is highlighted or
  // drawn; it may replace Items.
  std::function<void()> OnOpen;
};

// What a key of the closed bar does.
enum class BarCommand {
  OpenFirst,     // opens the first menu
  OpenByHotKey,  // opens the menu whose title's hot key the character is; not taken when none has it
};
// The keys that open a closed bar's menus. The open menu's own keys (the
// arrows, Enter, Esc and the items' hot keys) are its navigation.
const KeyTable<BarCommand>& MenuBarKeys();

class MenuBar : public Box {
 public:
  explicit MenuBar(std::vector<Menu> menus) : menus_(std::move(menus)) {}

  bool Open() const { return openMenu_ >= 0; }
  void Close();
  void SetMenus(std::vector<Menu> menus);
  // Replaces the items of menu i, as a menu's OnOpen does to follow what
  // is on disk, giving them distinct hot keys; nothing for an index out of
  // range.
  void SetItems(int i, std::vector<MenuItem> items);
  void OpenMenu(int i);
  const std::vector<Menu>& Menus() const { return menus_; }
  int OpenIndex() const { return openMenu_; }
  int Highlight() const { return highlight_; }
  int OpenItem() const { return openItem_; }
  int SubHighlight() const { return subHighlight_; }

  // The drop-down of the open menu and the open submenu (absolute cells).
  Rect DropdownBounds() const;
  Rect SubmenuBounds() const;

  // Drawn with the whole-screen painter.
  void Draw(Painter& p, const theme::Theme& th) override;
  // Both the layer of an open menu and the one that opens a closed menu.
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  int menuX(int i) const;
  void toggle(int i);
  void activate(int i);
  void activateSubmenu(int i);
  void openSubmenu(int i);
  void stepRight();
  bool handleClosedKey(const tty::KeyEvent& ev);
  bool handleOpenKey(const tty::KeyEvent& ev);
  bool handleSubmenuKey(const tty::KeyEvent& ev);
  bool handleSubmenuMouse(const tty::MouseEvent& ev);
  bool handleDropdownMouse(const tty::MouseEvent& ev);
  void drawBox(const Painter& p, const theme::Theme& th, const Rect& r, const std::vector<MenuItem>& items,
               int highlight, int open) const;
  const std::vector<MenuItem>* openItems() const;
  const std::vector<MenuItem>* submenuItems() const;

  std::vector<Menu> menus_;
  int openMenu_ = -1;
  int highlight_ = 0;
  int openItem_ = -1;
  int subHighlight_ = 0;
};

std::unique_ptr<MenuBar> NewMenuBar(std::vector<Menu> menus);

}  // namespace ui
