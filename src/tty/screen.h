#pragma once
// The terminal screen: a grid of cells drawn by the program and shown as a
// frame, and the stream of input events. TerminalScreen drives the real
// terminal; SimScreen is a grid in memory for tests.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "tty/event.h"
#include "tty/style.h"

namespace tty {

class Screen {
 public:
  virtual ~Screen() = default;

  // Takes over the terminal (or readies the simulation).
  virtual base::Status Init() = 0;
  // Gives the terminal back as it was. Safe to call more than once.
  virtual void Fini() = 0;

  // Mouse reporting of every event (presses, releases, motion, wheel).
  virtual void EnableMouse() = 0;
  virtual void DisableMouse() = 0;
  virtual void EnablePaste() = 0;
  virtual void DisablePaste() = 0;

  // Width and height in cells.
  virtual std::pair<int, int> Size() const = 0;

  // Sets one cell of the next frame; outside the grid nothing happens.
  virtual void SetContent(int x, int y, char32_t ch, const Style& style) = 0;
  // The cell of the next frame (a blank default cell outside the grid).
  virtual Cell GetContent(int x, int y) const = 0;
  // Fills the whole next frame with blanks of the default style.
  virtual void Clear() = 0;

  virtual void HideCursor() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual void SetCursorStyle(CursorShape shape, Color color) = 0;

  // Shows the frame: only cells that changed since the last Show reach the
  // terminal.
  virtual void Show() = 0;
  // Redraws every cell on the next Show (after a resize or a garbled screen).
  virtual void Sync() = 0;

  // Blocks until the next event; nullopt once the screen has been finished
  // and delivers no more events.
  virtual std::optional<Event> PollEvent() = 0;
  // Posts an InterruptEvent from any thread. Never blocks; returns false when
  // the queue was full and the wake-up was dropped.
  virtual bool PostWakeup() = 0;

  // Puts text on the terminal's clipboard.
  virtual void SetClipboard(std::string_view text) = 0;
};

// The cell grid both screens keep for the next frame.
class CellGrid {
 public:
  void Resize(int w, int h);
  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  void Set(int x, int y, char32_t ch, const Style& style) {
    if (Contains(x, y)) cells_[static_cast<std::size_t>(y) * w_ + x] = Cell{ch, style};
  }
  Cell Get(int x, int y) const { return Contains(x, y) ? cells_[static_cast<std::size_t>(y) * w_ + x] : Cell{}; }
  const Cell& At(int x, int y) const { return cells_[static_cast<std::size_t>(y) * w_ + x]; }
  void Fill(const Cell& c);

 private:
  int w_ = 0;
  int h_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace tty
