#pragma once
// The terminal windows: the table from each terminal window to the terminal
// view it shows, and what the application does with them as a whole:
// opening one, finding the one on top, retitling them after their programs,
// and closing one or all of them (which ends their programs' sessions).
// The views' own tasks only call the wake-up; everything here runs on the
// main loop, but for the closing of a single window, whose program may take
// the hang-up's grace to stop: that is waited out on a task of its own.

#include <functional>
#include <map>
#include <string>

#include "base/tasks.h"
#include "base/error.h"
#include "terminal/view.h"
#include "ui/desktop.h"

namespace app {

class Terminals {
 public:
  Terminals() = default;
  Terminals(const Terminals&) = delete;
  Terminals& operator=(const Terminals&) = delete;
  // Ends every program still running.
  ~Terminals() { CloseAll(); }

  // Starts a terminal view with options and shows it in a new window at
  // bounds, on top of desktop; onClose becomes the window's close action.
  // A start failure comes back unchanged and opens nothing.
  base::Expected<ui::Window*> Open(ui::Desktop& desktop, terminal::ViewOptions options, const ui::Rect& bounds,
                                   std::function<void(ui::Window*)> onClose);
  // The view of a terminal window, or null for any other window.
  terminal::View* View(const ui::Window* w) const;
  // The view of the desktop's top window when that is a terminal window.
  terminal::View* Active(const ui::Desktop& desktop) const;
  // Takes the window off the desktop and ends its program on a task, which
  // then destroys the window.
  void Close(ui::Desktop& desktop, ui::Window* w);
  // Ends every program, also of the windows still closing, and forgets the
  // windows, which stay on the desktop (for the exit).
  void CloseAll();
  // Each window takes its view's title when that has changed; closing tasks
  // that are done are joined.
  void RefreshTitles();

 private:
  // The windows own their views; this only finds them.
  std::map<ui::Window*, terminal::View*, std::less<>> views_;
  base::TaskGroup closing_;
};

// The options of a terminal running command with /bin/sh in dir, named
// after the command (for tools that run in a terminal window).
terminal::ViewOptions CommandTerminal(const std::string& command, const std::string& dir);

}  // namespace app
