#pragma once
// What every helper of the App needs of the application: the desktop's
// windows, the modal stack, the two kinds of message and the loop's
// wake-up. A helper's own host interface derives from this one (virtually,
// so that the App serves all of them through one object) and adds only
// what that helper alone asks for.

#include <functional>
#include <memory>
#include <string>

#include "ui/desktop.h"
#include "ui/dialog.h"
#include "ui/rect.h"

namespace app {

class Host {
 public:
  virtual ~Host() = default;
  // Places a new window like every new window and puts it on top of the
  // desktop, active; gives it back as a plain pointer.
  virtual ui::Window* AddWindow(std::unique_ptr<ui::Window> w) = 0;
  // Takes a window off the desktop; the one beneath becomes active.
  virtual std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) = 0;
  // The desktop's top window, or null.
  virtual ui::Window* TopWindow() const = 0;
  // Shows a dialog on top; onClose (which may be absent) gets its result
  // once it has closed.
  virtual void PushModal(std::unique_ptr<ui::Dialog> dialog, std::function<void(ui::Result)> onClose) = 0;
  // The whole screen, which dialogs are centred on.
  virtual ui::Rect ScreenRect() const = 0;
  // A message box, and a message on the status line.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  virtual void Message(const std::string& text) = 0;
  // Wakes the main loop; safe on any task, never blocks.
  virtual void Wake() = 0;
};

}  // namespace app
