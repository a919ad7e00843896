/*
 * Gives the toolkit's tests short ways to build input events, read a SimScreen back and look up
 * styles of one fixed theme. Probe stands in for real content: it logs bounds, keys, mouse events
 * and focus changes in call order, so a test can check what a container passed on.
 */
#pragma once
// Helpers shared by the toolkit's tests: events, the reference theme and a
// probe widget that records what it is asked to do.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/widget.h"

namespace ui::testing {

// Loaded on first use and kept for the whole run, so the returned reference stays valid and all
// tests compare against the same styles.
inline const theme::Theme& Classic() {
  static const theme::ThemePtr t = *theme::Load("zavro-classic", "");
  return *t;
}

inline tty::MouseEvent Press(int x, int y) { return {x, y, tty::ButtonPrimary, tty::ModNone, false}; }
inline tty::MouseEvent Drag(int x, int y) { return {x, y, tty::ButtonPrimary, tty::ModNone, true}; }
inline tty::MouseEvent Release(int x, int y) { return {x, y, tty::ButtonNone, tty::ModNone, false}; }
inline tty::MouseEvent Hover(int x, int y) { return {x, y, tty::ButtonNone, tty::ModNone, true}; }
inline tty::MouseEvent Wheel(int x, int y, bool up) {
  return {x, y, static_cast<std::uint8_t>(up ? tty::WheelUp : tty::WheelDown), tty::ModNone, false};
}
inline tty::KeyEvent K(tty::Key k, std::uint8_t mods = tty::ModNone) {
  // Control keys get the Ctrl modifier added here, so a test need not pass it.
  if (tty::IsCtrlKey(k)) mods |= tty::ModCtrl;
  return {k, 0, mods};
}
inline tty::KeyEvent R(char32_t c, std::uint8_t mods = tty::ModNone) { return {tty::Key::Rune, c, mods}; }

// The characters of a row of the frame being drawn.
inline std::string RowText(const tty::SimScreen& s, int y) { return s.Row(y, false); }
inline std::string Cells(const tty::SimScreen& s, int x, int y, int w) { return s.Text(x, y, w, false); }
inline tty::Style StyleAt(const tty::SimScreen& s, int x, int y) { return s.GetContent(x, y).St; }
inline tty::Style St(std::string_view key) { return Classic().Style(key); }

// A focusable content widget that records the calls it gets.
class Probe : public FocusBox {
 public:
  explicit Probe(bool consumeKeys = true) : consume(consumeKeys) {}
  void SetBounds(const Rect& r) override {
    FocusBox::SetBounds(r);
    boundsSet.push_back(r);
  }
  // Keeps the size of the painter it was given and marks its top-left cell with a P, so a test can
  // find where the content was placed.
  void Draw(Painter& p, const theme::Theme&) override {
    ++draws;
    drawnSize = p.Size();
    p.SetCell(0, 0, U'P', tty::Style{});
  }
  bool HandleKey(const tty::KeyEvent& ev) override {
    keys.push_back(ev);
    return consume;
  }
  bool HandleMouse(const tty::MouseEvent& ev) override {
    mouse.push_back(ev);
    return true;
  }
  void SetFocused(bool f) override {
    FocusBox::SetFocused(f);
    focusCalls.push_back(f);
  }

  // What HandleKey answers; false lets a test see what happens to a key the content leaves alone.
  bool consume;
  int draws = 0;
  Rect drawnSize;
  std::vector<Rect> boundsSet;
  std::vector<tty::KeyEvent> keys;
  std::vector<tty::MouseEvent> mouse;
  std::vector<bool> focusCalls;
};

}  // namespace ui::testing
