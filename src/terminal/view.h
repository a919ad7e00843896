#pragma once
// A View is the widget of a terminal window: it shows a Terminal (the
// program, its screen and its input queue) or, scrolled back, the
// terminal's history, and hands the program keys and pastes. Scrolling is
// the view's own; any new output brings it back to the live screen.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "terminal/terminal.h"
#include "ui/keys.h"
#include "ui/widget.h"

namespace terminal {

inline constexpr int wheelStep = 3;

// What a key the view keeps for itself does.
enum class ViewCommand { ScrollBack, ScrollOn };
// The keys the view keeps, also after the output has ended; every other key
// goes to the program.
const ui::KeyTable<ViewCommand>& ViewKeys();

class View final : public ui::FocusBox {
 public:
  explicit View(std::unique_ptr<terminal::Terminal> terminal);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  void SetBounds(const ui::Rect& r) override;
  void Draw(ui::Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

  // Pasted text as the program wants it; false when the output has ended
  // and nothing was sent.
  bool Paste(std::string_view text);
  // The program's title, else the name, else the program's base name.
  std::string Title() const { return terminal_->Title(); }
  // Ends the program's session and the terminal's tasks; the first call's
  // result, later ones do nothing.
  base::Status Close() { return terminal_->Close(); }
  // The output has ended (or the view was closed).
  bool Exited() const { return terminal_->Exited(); }
  // Rows back into the history; positive goes back.
  void ScrollBy(int rows);
  void ScrollToBottom();
  int ScrollOffset() const;
  // The terminal shown (tests and tools read its screen through it).
  const terminal::Terminal& Terminal() const { return *terminal_; }
  // Runs f on the screen under the terminal's lock.
  void WithScreen(const std::function<void(const Screen&)>& f) const { terminal_->WithScreen(f); }

 private:
  int pageRows() const;
  // The scroll offset, 0 again once output arrived since it was set.
  int offset() const;

  std::unique_ptr<terminal::Terminal> terminal_;
  // Both only on the main loop; mutable so that reading the offset can
  // drop a stale one.
  mutable int scrollOffset_ = 0;
  mutable std::uint64_t scrolledAt_ = 0;  // the terminal's Outputs when it was set
};

// Starts the program (OpenTerminal) and the view that shows it; the view
// starts focused. Start failures come back unchanged.
base::Expected<std::unique_ptr<View>> NewView(ViewOptions options);

}  // namespace terminal
