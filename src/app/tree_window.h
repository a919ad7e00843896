#pragma once
// The project tree's window: at most one, showing a folder as an expandable
// tree, handing a chosen file to the App and refreshed after saves and tool
// runs. Closing it drops the whole model, so the next one starts afresh with
// only its root read.

#include <functional>
#include <string>

#include "base/error.h"
#include "filetree/view.h"
#include "ui/desktop.h"

namespace app {

class TreeWindow {
 public:
  bool IsOpen() const { return window_ != nullptr; }
  bool Holds(const ui::Window* w) const { return w != nullptr && w == window_; }
  ui::Window* Window() const { return window_; }
  filetree::View* View() const { return view_; }

  // Makes the tree of folder in a new window at bounds, on top of desktop.
  // onOpen gets the paths of chosen files; onClose runs when the window's
  // close box is pressed. The failure is the tree's own error text.
  base::Status Open(ui::Desktop& desktop, const std::string& folder, const ui::Rect& bounds,
                    std::function<void(const std::string&)> onOpen, std::function<void()> onClose);
  // Takes the window off the desktop and forgets it; nothing when none is
  // open.
  void Close(ui::Desktop& desktop);
  // Reads the tree again; nothing when none is open.
  void Refresh();

 private:
  ui::Window* window_ = nullptr;
  filetree::View* view_ = nullptr;
};

}  // namespace app
