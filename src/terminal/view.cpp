/*
 * Shows a terminal inside a rectangle of the user interface and passes keys, pastes and wheel
 * turns to it. Its main state is how many rows it is scrolled back, tied to the terminal's output
 * count, so new output returns it to the live screen. Drawing and history lookups go through
 * WithScreen, which keeps the reader from changing the screen meanwhile.
 */
#include "terminal/view.h"

#include <algorithm>
#include <utility>

namespace terminal {

base::Expected<std::unique_ptr<View>> NewView(ViewOptions options) {
  auto t = OpenTerminal(std::move(options));
  if (!t) return base::Fail(t.error());
  return std::make_unique<View>(std::move(*t));
}

// A new view starts focused, so it takes keys and shows the cursor at once.
View::View(std::unique_ptr<terminal::Terminal> terminal) : terminal_(std::move(terminal)) { focused = true; }

View::~View() { (void)Close(); }

int View::offset() const {
  // The reset happens when the offset is next read, not when output arrives, so other methods must
  // read it through here and not use scrollOffset_ directly.
  if (scrollOffset_ != 0 && terminal_->Outputs() != scrolledAt_) scrollOffset_ = 0;
  return scrollOffset_;
}

void View::SetBounds(const ui::Rect& r) {
  bounds = r;
  // The resize comes first because it can move rows into the history; the offset is then limited
  // to the new length.
  terminal_->Resize(r.W, r.H);
  int history = 0;
  terminal_->WithScreen([&](const Screen& s) { history = s.ScrollbackLen(); });
  scrollOffset_ = std::min(offset(), history);
}

void View::ScrollBy(int rows) {
  // Must be read before scrolledAt_ is renewed, or an offset that output has made stale would
  // count as current.
  const int from = offset();
  scrolledAt_ = terminal_->Outputs();
  int history = 0;
  terminal_->WithScreen([&](const Screen& s) { history = s.ScrollbackLen(); });
  scrollOffset_ = std::clamp(from + rows, 0, history);
}

void View::ScrollToBottom() { scrollOffset_ = 0; }

int View::ScrollOffset() const { return offset(); }

namespace {

// A cell's style with the theme's colours where the program left the
// terminal's defaults.
tty::Style resolve(const Cell& c, const tty::Style& base) {
  tty::Style s = c.Style();
  if (s.Fg.IsDefault()) s.Fg = base.Fg;
  if (s.Bg.IsDefault()) s.Bg = base.Bg;
  return s;
}

void drawLine(const ui::Painter& p, int y, const Line& line, int width, const tty::Style& base) {
  const int n = std::min(line.Width(), width);
  for (int x = 0; x < n; ++x) {
    const Cell& c = line.At(x);
    if (c.Width == 0) continue;  // covered by the wide character before it
    const tty::Style st = resolve(c, base);
    // With a width of 10, a wide character at column 9 would need column 10, so a blank in its
    // style is drawn.
    if (c.Width == 2 && x + 1 >= width) {
      p.SetCell(x, y, U' ', st);  // half a wide character does not fit
      continue;
    }
    p.SetCell(x, y, c.Rune, st);
    if (line.HasMarks()) {
      for (char32_t m : line.Marks(x)) p.SetCell(x, y, m, st);
    }
  }
}

}  // namespace

void View::Draw(ui::Painter& p, const theme::Theme& th) {
  const tty::Style base = th.Style("terminal.text");
  const ui::Rect area = p.Size();
  p.Fill(area, U' ', base);
  const int k = offset();
  terminal_->WithScreen([&](const Screen& s) {
    const int history = s.ScrollbackLen();
    for (int r = 0; r < area.H; ++r) {
      // The top k rows come from the end of the history, the rest from the top of the live screen.
      // With 100 history rows and k = 3, rows 0 to 2 show history 97 to 99 and row 3 shows live
      // row 0.
      if (r < k) {
        const int i = history - k + r;
        if (i >= 0) drawLine(p, r, s.ScrollbackLine(i), area.W, base);
      } else if (r - k < s.Height()) {
        drawLine(p, r, s.Line(r - k), std::min(area.W, s.Width()), base);  // hidden cells stay hidden
      }
    }
    if (k != 0 || !s.CursorVisible() || !focused) return;
    const Cursor c = s.Cursor();
    if (c.Col >= area.W || c.Row >= area.H) return;
    // The character under the cursor keeps its marks and both its cells: on
    // the right half of a wide one, the cursor is on the whole character.
    int x = c.Col, w = 1;
    // Reads back what was just painted, so it has to follow the row loop. A cursor on the right
    // half at column 5 gives x = 4 and w = 2.
    const tty::CellPart part = p.CellAt(c.Col, c.Row).Part;
    if (part == tty::CellPart::Right && x > 0) {
      --x;
      w = 2;
    } else if (part == tty::CellPart::Left) {
      w = 2;
    }
    p.Shade({x, c.Row, w, 1}, th.Style("terminal.cursor"));
    p.ShowCursor(x, c.Row);
  });
}

// One row less than the height, so that a row of the old page stays in view: 24 rows move by 23.
int View::pageRows() const { return std::max(bounds.H - 1, 1); }

const ui::KeyTable<ViewCommand>& ViewKeys() {
  using tty::Key;
  using ui::Match;
  static const ui::KeyTable<ViewCommand> table = {
      {"Shift-PgUp", "Scroll back through the output by a page", {Match(tty::ModShift, Key::PgUp)},
       ViewCommand::ScrollBack},
      {"Shift-PgDn", "Scroll on towards the live screen by a page", {Match(tty::ModShift, Key::PgDn)},
       ViewCommand::ScrollOn},
  };
  return table;
}

bool View::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  // Scroll keys are looked up first and so do not reach the program. Other keys return to the live
  // screen only if the terminal took them.
  if (const auto* row = ui::FindKey(ViewKeys(), ev)) {
    ScrollBy(row->Run == ViewCommand::ScrollBack ? pageRows() : -pageRows());
    return true;
  }
  if (!terminal_->SendKey(ev)) return false;
  ScrollToBottom();
  return true;
}

bool View::Paste(std::string_view text) {
  if (!terminal_->Paste(text)) return false;
  ScrollToBottom();
  return true;
}

bool View::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  // The wheel is tested as a bit among the buttons, while the click below must be the primary
  // button alone.
  if (ev.Buttons & tty::WheelUp) {
    ScrollBy(wheelStep);
    return true;
  }
  if (ev.Buttons & tty::WheelDown) {
    ScrollBy(-wheelStep);
    return true;
  }
  // A click is taken and does nothing: no selection, nothing reported to
  // the program.
  return ev.Buttons == tty::ButtonPrimary;
}

}  // namespace terminal
