#pragma once
// TerminalScreen: the Screen on the real terminal. It takes the terminal
// over in Init (raw mode, alternate screen, its own cursor), shows frames
// with FrameEncoder, decodes input with InputDecoder, and gives everything
// back in Fini, in the destructor, and when exit() ends the program.
// SIGTERM, SIGHUP, SIGINT and SIGQUIT become an EndEvent, so that the
// program can save its work before it ends, and ask long work to give way
// to it (base::EndRequested); a second one, or one that
// arrives while the program does not read its events, restores the
// terminal and ends the program at once (base::EndAtOnce: between two
// steps of the rescue of unsaved work). A deadly signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) cannot wait for the events to be read: its
// handler restores the terminal, runs the fatal-signal hook on the thread
// it struck, which writes on standard error as it goes, and ends the
// program of that signal. One TerminalScreen can be initialised in a
// process at a time (signal handlers are process-wide).

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <termios.h>

#include "base/error.h"
#include "tty/frame.h"
#include "tty/input.h"
#include "tty/screen.h"

namespace tty {

// What runs on a deadly signal while the screen is up, once the terminal
// is put back (what it writes on standard error stays where the user sees
// it): on whichever thread the signal struck, while the other threads go
// on.
using FatalHook = std::function<void(int signal)>;

class TerminalScreen final : public Screen {
 public:
  // How long the fatal-signal hook may take; one that hangs (on a lock the
  // fault left held) is given up, and the program ends all the same.
  static constexpr unsigned kRescueLimitSeconds = 20;

  // How long an incomplete sequence (a lone ESC) may wait for the rest.
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};
  // How long a paste may stay quiet before the text so far is handed on
  // (a slow link); what follows up to its end marker is still pasted text.
  static constexpr std::chrono::milliseconds kPasteQuiet{5000};

  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  base::Status Init() override;
  void Fini() override;
  void GiveBack() override;
  void EnableMouse() override;
  void DisableMouse() override;
  void EnablePaste() override;
  void DisablePaste() override;
  std::pair<int, int> Size() const override { return {grid_.Width(), grid_.Height()}; }
  void SetContent(int x, int y, char32_t ch, const Style& style) override { grid_.Set(x, y, ch, style); }
  void FillContent(int x, int y, int w, int h, char32_t ch, const Style& style) override {
    grid_.FillArea(x, y, w, h, ch, style);
  }
  void SetStyle(int x, int y, const Style& style) override { grid_.SetStyle(x, y, style); }
  Cell GetContent(int x, int y) const override { return grid_.Get(x, y); }
  std::uint64_t RowVersion(int y) const override { return grid_.RowVersion(y); }
  void Clear() override { grid_.Fill(Cell{}); }
  void HideCursor() override { cursor_.Visible = false; }
  void ShowCursor(int x, int y) override;
  void SetCursorStyle(CursorShape shape, Color color) override;
  void Show() override;
  void Sync() override { encoder_.Invalidate(); }
  std::optional<Event> PollEvent() override;
  std::optional<Event> PollEventFor(std::chrono::milliseconds wait) override;
  void Requeue(Event e) override { pending_.push_front(std::move(e)); }
  bool PostWakeup() override;
  void SetClipboard(std::string_view text) override;

  // Sets the hook a deadly signal runs (none: the terminal is restored and
  // the program ends). What the hook reaches must last until it is replaced.
  void OnFatalSignal(FatalHook hook);

  // Replaces kPasteQuiet (tests that cannot wait five seconds).
  void SetPasteQuiet(std::chrono::milliseconds quiet) { pasteQuiet_ = quiet; }

  // Of the last Show: the bytes spent on cells (see FrameEncoder).
  std::size_t LastCellBytes() const { return lastCellBytes_; }

 private:
  friend base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreen();
  friend base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreenOn(int inFd, int outFd);
  TerminalScreen(int inFd, int outFd, bool owned, std::string name, int wakeRead, int wakeWrite);

  void writeOut(std::string_view bytes);
  void readSize(int& w, int& h) const;
  void readInput();
  void readWakeups();
  void takeDecoded();
  // The next event, waiting until deadline at most (forever without one).
  std::optional<Event> nextEvent(std::optional<std::chrono::steady_clock::time_point> deadline);

  int in_;
  int out_;
  bool owned_;  // in_ (== out_) was opened here and is closed here
  std::string name_;
  int wakeRead_;
  int wakeWrite_;
  std::atomic<bool> open_{true};  // PostWakeup is accepted
  bool init_ = false;
  bool ended_ = false;  // Fini ran or the terminal went away: no more events
  bool givenBack_ = false;  // the terminal is as it was: nothing more goes to it
  bool mouse_ = false;
  bool paste_ = false;
  termios saved_{};
  CellGrid grid_;
  FrameEncoder encoder_;
  CursorState cursor_;
  std::optional<CursorState> shownCursor_;  // as the last frame placed it
  std::size_t lastCellBytes_ = 0;
  std::string buf_;
  InputDecoder decoder_;
  std::deque<Event> pending_;
  std::chrono::steady_clock::time_point lastInput_;
  std::chrono::milliseconds pasteQuiet_ = kPasteQuiet;
  bool endPosted_ = false;  // the EndEvent of an ending signal went out
  FatalHook fatalHook_;
};

// Opens the controlling terminal (/dev/tty), or standard input and output
// when /dev/tty cannot be opened and both are a terminal.
base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreen();
// A screen on descriptors that stay the caller's (a pseudo-terminal's slave
// in tests); inFd and outFd may be the same.
base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreenOn(int inFd, int outFd);

}  // namespace tty
