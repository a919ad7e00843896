#pragma once
// What the editing view's tests share: a view on a simulated screen, events
// injected into the screen and handed to the view as a main loop would, and
// the frame's cells read back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf8.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "pythonlang/register.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/painter.h"

namespace editor::testing {

inline const theme::Theme& Classic() {
  static const theme::ThemePtr t = *theme::Load("zavro-classic", "");
  return *t;
}
inline tty::Style St(std::string_view key) { return Classic().Style(key); }

inline buffer::Buffer TextBuffer(std::string_view text, std::string path = "") {
  buffer::Buffer b = buffer::New();
  if (!text.empty()) b.SetText(text);
  if (!path.empty()) b.SetPath(std::move(path));
  return b;
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point t{std::chrono::seconds(1000)};
  void Advance(std::chrono::milliseconds d) { t += d; }
};

struct Harness {
  // A view of text at r on a screen of w x h cells. The path decides the
  // language ("x.py" colours Python).
  explicit Harness(std::string_view text, ui::Rect r = {0, 0, 20, 6}, std::string path = "", int w = 40, int h = 20)
      : Harness(TextBuffer(text, std::move(path)), r, w, h) {}
  // A view of a buffer made elsewhere (a file opened, say).
  explicit Harness(buffer::Buffer b, ui::Rect r = {0, 0, 20, 6}, int w = 40, int h = 20) : screen(w, h) {
    static const bool registered = [] {
      pythonlang::Register();
      return true;
    }();
    (void)registered;
    view = NewView(std::move(b), clipboard);
    view->RefreshSyntax();
    view->SetBounds(r);
    view->SetClock([this] { return clock.t; });
  }

  buffer::Buffer& Buf() { return view->Buffer(); }

  // One frame: the cursor hidden, the view drawn, the frame shown.
  void Draw() {
    screen.Clear();
    screen.HideCursor();
    ui::Painter p(screen);
    ui::Painter sub = p.Sub(view->Bounds());
    view->Draw(sub, Classic());
    screen.Show();
  }

  // Hands every queued event to the view, as the main loop does; gives
  // whether the last one was consumed.
  bool Pump() {
    bool used = false;
    while (screen.Pending() > 0) {
      const auto ev = screen.PollEvent();
      if (!ev) break;
      if (const auto* k = std::get_if<tty::KeyEvent>(&*ev)) used = view->HandleKey(*k);
      if (const auto* m = std::get_if<tty::MouseEvent>(&*ev)) used = view->HandleMouse(*m);
    }
    return used;
  }
  bool Key(tty::Key k, std::uint8_t mods = tty::ModNone) {
    screen.InjectKey(k, mods);
    return Pump();
  }
  bool Rune(char32_t c, std::uint8_t mods = tty::ModNone) {
    screen.InjectRune(c, mods);
    return Pump();
  }
  void Type(std::string_view text) {
    screen.InjectText(text);
    Pump();
  }
  // Mouse events at cells relative to the view's corner.
  bool Press(int x, int y) { return Mouse(x, y, tty::ButtonPrimary, false); }
  bool Drag(int x, int y) { return Mouse(x, y, tty::ButtonPrimary, true); }
  bool Release(int x, int y) { return Mouse(x, y, tty::ButtonNone, false); }
  bool Mouse(int x, int y, std::uint8_t buttons, bool motion) {
    const ui::Rect b = view->Bounds();
    screen.Inject(tty::MouseEvent{b.X + x, b.Y + y, buttons, tty::ModNone, motion});
    return Pump();
  }

  // Cells of the shown frame, relative to the view's corner.
  std::string Row(int y) {
    const ui::Rect b = view->Bounds();
    return screen.Text(b.X, b.Y + y, b.W);
  }
  std::string Cells(int x, int y, int n) {
    const ui::Rect b = view->Bounds();
    return screen.Text(b.X + x, b.Y + y, n);
  }
  tty::Cell CellAt(int x, int y) {
    const ui::Rect b = view->Bounds();
    return screen.Shown(b.X + x, b.Y + y);
  }

  tty::SimScreen screen;
  Clipboard clipboard;
  FakeClock clock;
  std::unique_ptr<View> view;
};

inline std::string Pos(buffer::Position p) { return std::to_string(p.Line) + ":" + std::to_string(p.Col); }

}  // namespace editor::testing
