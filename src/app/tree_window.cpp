/*
 * Builds the tree, its view and the window in turn, each owning the one before, and gives the
 * window to the desktop. What stays here is a pair of borrowed pointers, set together at the end
 * of a successful Open and cleared together on closing.
 */
#include "app/tree_window.h"

namespace app {

base::Status TreeWindow::Open(ui::Desktop& desktop, const std::string& folder, const ui::Rect& bounds,
                              std::function<void(const std::string&)> onOpen, std::function<void()> onClose) {
  auto tree = filetree::New(folder);
  if (!tree) return base::Fail(tree.error());
  std::unique_ptr<filetree::View> v = filetree::NewView(std::move(*tree));
  // Taken while v still owns the view: the move into the window leaves v null.
  filetree::View* view = v.get();
  view->OnOpen = std::move(onOpen);
  const std::string title = view->Title();
  std::unique_ptr<ui::Window> w = ui::NewWindow(title, std::move(v));
  w->SetBounds(bounds);
  w->OnClose = [onClose = std::move(onClose)] {
    if (onClose) onClose();
    return true;
  };
  window_ = desktop.Add(std::move(w));
  view_ = view;
  return base::Ok();
}

void TreeWindow::Close(ui::Desktop& desktop) {
  if (window_ == nullptr) return;
  ui::Window* w = window_;
  window_ = nullptr;
  view_ = nullptr;
  // The window (and the close action running it) lives until this returns.
  std::unique_ptr<ui::Window> gone = desktop.Remove(w);
}

void TreeWindow::Refresh() {
  if (view_ != nullptr) view_->Refresh();
}

}  // namespace app
