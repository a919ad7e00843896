#pragma once
// A ListBox is the dialog control that shows a scrolling list of one-line
// texts with one selected row and, when the rows do not all fit, a vertical
// scroll bar in its last column.
// The owner learns of a moved selection through OnSelect and of a choice
// (Enter, or a press on the row already selected) through OnChoose.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/list_selection.h"
#include "ui/widget.h"

namespace ui {

class ListBox : public FocusBox {
 public:
  explicit ListBox(std::vector<std::string> items) : items_(std::move(items)) {}

  std::function<void(int)> OnChoose;
  std::function<void(int)> OnSelect;

  // The selected index, -1 for an empty list.
  int Selected() const { return items_.empty() ? -1 : selection_.Selected(); }
  void Select(int index) { setSelected(index); }
  int Top() const { return selection_.Top(); }
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);
  // Takes `drop` items off the front and adds `more` at the end, keeping
  // the user's place: the selection and the first row shown stay on the
  // items they were on (on the first item left when theirs went), so a list
  // that grows while it is read does not move under the reader. OnSelect is
  // not called: the selected item is the same.
  void Splice(std::size_t drop, std::vector<std::string> more);
  // Replaces the text of item i; nothing for an index out of range.
  void SetItem(std::size_t i, std::string text);
  void Choose();

  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  void setSelected(int index);
  int count() const { return static_cast<int>(items_.size()); }

  std::vector<std::string> items_;
  ListSelection selection_;
};

std::unique_ptr<ListBox> NewListBox(std::vector<std::string> items);

}  // namespace ui
