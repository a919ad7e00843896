#pragma once
// The two interfaces every screen element is built on: Widget, what a window
// shows (the editing view, the project tree, terminal and agent views), and
// Focusable, a Widget that can hold the keyboard focus (dialog controls, and
// window contents, which the desktop focuses as windows are raised). Box and
// FocusBox give them their default behaviour.
//
// All rectangles and mouse positions are absolute screen cells.

#include "theme/theme.h"
#include "tty/event.h"
#include "ui/painter.h"
#include "ui/rect.h"

namespace ui {

class Widget {
 public:
  virtual ~Widget() = default;
  virtual Rect Bounds() const = 0;
  virtual void Draw(Painter& p, const theme::Theme& th) = 0;
  // True when the widget consumed the event.
  virtual bool HandleKey(const tty::KeyEvent& ev) = 0;
  virtual bool HandleMouse(const tty::MouseEvent& ev) = 0;
  virtual void SetBounds(const Rect& r) = 0;
  // True when Draw writes every cell of the widget's rectangle, so that
  // what holds it need not clear those cells first.
  virtual bool PaintsEveryCell() const { return false; }
};

class Focusable : public Widget {
 public:
  virtual bool CanFocus() const = 0;
  virtual bool Focused() const = 0;
  virtual void SetFocused(bool focused) = 0;
};

// A press of the primary button: the button going down, not motion with it
// held. Actions (a button, a check box, a menu item, a close box) fire on a
// press only, so that dragging across them does nothing.
constexpr bool IsPress(const tty::MouseEvent& ev) { return ev.Buttons == tty::ButtonPrimary && !ev.Motion; }
// The primary button alone is held: a press or a drag. Such events move a
// highlight, a selection or a dragged window.
constexpr bool PrimaryHeld(const tty::MouseEvent& ev) { return ev.Buttons == tty::ButtonPrimary; }

class Box : public Widget {
 public:
  Rect Bounds() const override { return bounds; }
  void SetBounds(const Rect& r) override { bounds = r; }
  bool HandleKey(const tty::KeyEvent&) override { return false; }
  bool HandleMouse(const tty::MouseEvent&) override { return false; }

 protected:
  bool hit(const tty::MouseEvent& ev) const { return bounds.Contains(ev.X, ev.Y); }
  Rect bounds;
};

class FocusBox : public Focusable {
 public:
  Rect Bounds() const override { return bounds; }
  void SetBounds(const Rect& r) override { bounds = r; }
  bool HandleKey(const tty::KeyEvent&) override { return false; }
  bool HandleMouse(const tty::MouseEvent&) override { return false; }
  bool CanFocus() const override { return true; }
  bool Focused() const override { return focused; }
  void SetFocused(bool f) override { focused = f; }

 protected:
  bool hit(const tty::MouseEvent& ev) const { return bounds.Contains(ev.X, ev.Y); }
  Rect bounds;
  bool focused = false;
};

}  // namespace ui
