#pragma once
// Tool runs: running a chosen tool (its placeholders' values asked for
// first) captured into the output dialog or in a terminal window, the
// values last given to each tool's placeholders and the mark that a tool has
// ended (so that the open files are looked at again). All of it belongs to
// the main loop except the ended mark, which a terminal tool's exit sets from its own
// task; a captured run's reader task only wakes the loop. The rest of the
// application is reached through the host.
//
// The output dialog copies only the lines it has not shown yet at each pass
// (at most what the runner keeps), and keeps the reader's place: while the
// selection is on the last line the list follows the output's end; once the
// user has moved it, new lines go in below without moving what is shown.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "base/error.h"
#include "terminal/view.h"
#include "tools/run.h"
#include "tools/tools.h"
#include "ui/dialog.h"
#include "ui/listbox.h"
#include "ui/menu.h"
#include "ui/rect.h"

namespace app {

// The hot-key characters (lower case) that the labels of menus mark, for
// ui::HotKeyLabel to give further menus keys of their own.
std::set<char32_t> takenHotKeys(const std::vector<ui::Menu>& menus);

// A captured line as the output list shows it: tabs reach the next multiple
// of 8 display cells; everything else is left to the drawing, which shows
// control characters and undecodable bytes as visible stand-ins.
std::string outputLine(std::string_view line);
// The output list's first line once the runner has let lines go.
std::string droppedLine(std::int64_t dropped);

// What the tool runs need of the application beyond every helper's share.
class ToolHost : public virtual Host {
 public:
  // Opens a terminal window with these options; false once its failure has
  // been reported.
  virtual bool OpenTerminal(terminal::ViewOptions options) = 0;
  // Opens text in a new editing window titled title, counted as modified.
  virtual void OpenText(const std::string& title, const std::string& text) = 0;
  // Reloads the unmodified editing windows' files: how many changed, and
  // how many with unsaved changes were left alone.
  virtual std::pair<int, int> ReloadFiles() = 0;
};

class ToolRuns {
 public:
  // title: the tools menu's name, the title of the messages about tools.
  ToolRuns(ToolHost& host, std::string title) : host_(host), title_(std::move(title)) {}
  ToolRuns(const ToolRuns&) = delete;
  ToolRuns& operator=(const ToolRuns&) = delete;

  // --- the commands ---
  // Runs a tool of the tools file in the working directory, asking for its
  // placeholders' values first when it has any.
  void Run(const tools::Tool& tool);
  // One pass: after a run has ended the open files without unsaved changes
  // are read again, and once the output dialog has closed the status bar
  // says what came of it.
  void ReloadAfterRuns();

  // --- the placeholders' values, kept by tool name as written ---
  // The values last confirmed for the tool (none before its first run).
  std::map<std::string, std::string> Values(const std::string& tool) const;
  void Remember(const std::string& tool, std::map<std::string, std::string> values);

  // --- the captured run ---
  // Starts command in dir with its output captured and gives the output
  // dialog for the caller to show; Finish is its close action (Run shows
  // it so). toEditor:
  // the output goes to a new editing window once the dialog closes. Fails
  // with the runner's error, and nothing runs.
  base::Expected<std::unique_ptr<ui::Dialog>> StartCaptured(const std::string& command, const std::string& dir,
                                                             bool toEditor, const ui::Rect& screen);
  bool Running() const { return run_ != nullptr; }
  tools::Run* Current() const { return run_.get(); }
  ui::ListBox* List() const { return list_; }
  // One pass: the lines not shown yet into the list, and once the run has
  // ended its final title ("(no output)" for a silent one) and, the first
  // time, the ended mark.
  void Refresh();
  // The output dialog has closed: the run is stopped when it still goes
  // and the ended mark set. Gives the run, to read its output from, and
  // whether that goes to an editing window; no run when none was shown.
  struct Finished {
    std::unique_ptr<tools::Run> run;
    bool toEditor = false;
  };
  Finished Finish();
  // Keeps a finished or stopped run until its reader has ended, so that the
  // loop never waits for it.
  void Retire(std::unique_ptr<tools::Run> run);

  // --- the ended mark: set from any task, taken by the loop ---
  void MarkRan() { ran_.store(true); }
  bool TakeRan() { return ran_.exchange(false); }

 private:
  void askForParameters(const tools::Tool& tool, const std::vector<tools::Placeholder>& placeholders);
  void runFilled(const tools::Tool& tool, const std::string& command);
  void runInTerminal(const std::string& command, const std::string& directory);
  void runCaptured(const tools::Tool& tool, const std::string& command, const std::string& directory);
  // The output dialog's close action.
  void closed();

  ToolHost& host_;
  std::string title_;
  std::string said_;  // what the last reload came to, until it can be shown
  std::map<std::string, std::map<std::string, std::string>> values_;
  std::atomic<bool> ran_{false};

  std::unique_ptr<tools::Run> run_;
  ui::Dialog* dialog_ = nullptr;  // owned by the modal stack while it is open
  ui::ListBox* list_ = nullptr;
  bool toEditor_ = false;
  std::int64_t shown_ = 0;    // lines taken from the run so far, dropped ones included
  std::int64_t dropped_ = 0;  // of those, let go by the runner
  bool ended_ = false;        // the end has been shown
  std::vector<std::unique_ptr<tools::Run>> retired_;
};

}  // namespace app
