#pragma once
// The project tree's widget: the rows of a Tree with a selection, moved by
// keys and the mouse, folders opened and closed in place, and a chosen file
// handed to OnOpen. It knows nothing of what opening a file means.

#include <functional>
#include <string>

#include "filetree/tree.h"
#include "ui/keys.h"
#include "ui/list_selection.h"
#include "ui/widget.h"

namespace filetree {

// What a key of the tree's view does.
enum class Command {
  Move,      // the selection, by the key: a row, a page, to the first or last row
  Choose,    // Choose()
  Expand,    // a collapsed folder opens; otherwise the selection goes down a row
  Collapse,  // an open folder closes; otherwise the selection goes to the folder above
  Refresh,   // Refresh()
};

// Every key the view binds, whatever modifiers are held; the view takes
// them only while it has the focus.
const ui::KeyTable<Command>& Keys();

// Rows the selection moves per wheel step.
inline constexpr int wheelStep = 3;

class View : public ui::FocusBox {
 public:
  explicit View(Tree tree) : tree_(std::move(tree)) {}

  void Draw(ui::Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

  // The root folder's name.
  std::string Title() const { return tree_.Root().Name(); }
  // The root folder's path.
  std::string Root() const { return tree_.Root().Path(); }
  Tree& Model() { return tree_; }
  int SelectedIndex() const { return selection_.Selected(); }
  int Top() const { return selection_.Top(); }
  // The selected node, or null.
  Node* Selected();
  // Toggles the selected folder, or hands the selected file to OnOpen.
  void Choose();
  // Reads the tree again; the selection stays on its path when it still
  // exists, else on its index.
  void Refresh();
  void moveTo(int i);

  // Called with the path of a chosen file.
  std::function<void(const std::string&)> OnOpen;

 private:
  void expandOrDescend();
  void collapseOrAscend();
  void selectParent();
  int rowCount() { return static_cast<int>(tree_.Rows().size()); }
  void drawRow(const ui::Painter& p, int y, int width, const Row& row, bool selected, const theme::Theme& th) const;

  Tree tree_;
  ui::ListSelection selection_;
};

inline std::unique_ptr<View> NewView(Tree tree) { return std::make_unique<View>(std::move(tree)); }

// A row's label: two blanks per depth level, the folder marker ("▼ " open,
// "▶ " closed) or two blanks for a file, then the name.
std::u32string rowLabel(const Row& row);

}  // namespace filetree
