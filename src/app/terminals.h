#pragma once
// The terminal windows: the table from each terminal window to the terminal
// view it shows, and what the application does with them: opening one in
// the folder of the file being edited (or for a tool's command), the boxes
// for a terminal that cannot start, finding the one on top, handing it a
// paste, retitling them after their programs, and closing one or all of
// them (which ends their programs' sessions). It reaches the rest of the
// application only through a TerminalsHost.
//
// The views' own tasks only call the host's wake-up; everything here runs
// on the main loop, but for the closing of a single window, whose program
// may take the hang-up's grace to stop: that is waited out on a task of its
// own.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/host.h"
#include "base/tasks.h"
#include "base/error.h"
#include "terminal/view.h"
#include "ui/desktop.h"

namespace app {

// What the terminal windows need of the application beyond every helper's
// share.
class TerminalsHost : public virtual Host {
 public:
  // The path of the file in the top window when that is an editing window;
  // empty for any other window and for an untitled buffer.
  virtual std::string TopFilePath() const = 0;
};

class Terminals {
 public:
  explicit Terminals(TerminalsHost& host) : host_(host) {}
  Terminals(const Terminals&) = delete;
  Terminals& operator=(const Terminals&) = delete;
  // Ends every program still running.
  ~Terminals() { CloseAll(); }

  // A terminal window running the user's shell in Directory().
  void New();
  // A terminal window running what options say (a tool's command:
  // CommandTerminal), its changes and its end waking the loop; null after
  // the failure box.
  ui::Window* Open(terminal::ViewOptions options);
  // The directory a new terminal starts in: that of the file on top, else
  // the working directory, else empty (the editor's own).
  std::string Directory() const;
  // The box for a terminal that cannot be started.
  void ReportFailure(const base::Error& err);
  // The view of a terminal window, or null for any other window.
  terminal::View* View(const ui::Window* w) const;
  // The view of the top window when that is a terminal window.
  terminal::View* Active() const;
  // Hands a paste to the terminal on top; false when there is none.
  bool Paste(const std::string& text);
  // Takes the window off the desktop and ends its program on a task, which
  // then destroys the window.
  void Close(ui::Window* w);
  // Ends every program, also of the windows still closing, and forgets the
  // windows, which stay on the desktop (for the exit).
  void CloseAll();
  // Each window takes its view's title when that has changed; closing tasks
  // that are done are joined.
  void RefreshTitles();

 private:
  TerminalsHost& host_;
  // The windows own their views; this only finds them.
  std::map<ui::Window*, terminal::View*, std::less<>> views_;
  base::TaskGroup closing_;
};

// The options of a terminal running command with /bin/sh in dir, named
// after the command (for tools that run in a terminal window).
terminal::ViewOptions CommandTerminal(const std::string& command, const std::string& dir);

}  // namespace app
