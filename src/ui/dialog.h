#pragma once
// A Dialog is a framed box drawn over everything else that takes every key
// and mouse event while it is open, until one of its buttons or Esc gives it
// a result. Its controls (Label, Button, InputLine, CheckBox and ListBox) sit
// in a focus ring in the order they were added; that order is also the
// drawing order, the mouse hit-test order and the order in which buttons
// are searched for Enter and hot keys.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/widget.h"

namespace ui {

class Button;

enum Result : int {
  ResultNone = 0,    // still open
  ResultOK = 1,      // also a Yes button
  ResultCancel = 2,  // also Esc
  ResultNo = 3,
};

class Dialog : public Box {
 public:
  explicit Dialog(std::string title);

  // First in the key chain; true consumes the key.
  std::function<bool(const tty::KeyEvent&)> OnKey;
  // A button's hot key works without Alt too. Only for the editor's own
  // questions without a text field, where a typed letter cannot be meant
  // as text; never where the labels come from elsewhere.
  bool PlainHotKeys = false;

  // The absolute rectangle of a control placed at (x, y) inside the dialog.
  Rect Layout(int x, int y, int w, int h) const { return {bounds.X + x, bounds.Y + y, w, h}; }
  // Appends a control and gives it back.
  template <class T>
  T* Add(std::unique_ptr<T> control) {
    T* raw = control.get();
    add(std::move(control));
    return raw;
  }
  void SetFocus(int i);
  // The focused control, or null.
  Focusable* Focused() const;
  const std::vector<std::unique_ptr<Focusable>>& Controls() const { return controls_; }

  // Records the result; the owner removes the dialog after the event.
  void Close(ui::Result r) { result_ = r; }
  bool Done() const { return result_ != ResultNone; }
  ui::Result Result() const { return result_; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string t) { title_ = std::move(t); }

  // Moves the dialog and every control with it.
  void MoveTo(int x, int y);
  void CenterIn(const Rect& r);

  // Drawn with the whole-screen painter.
  void Draw(Painter& p, const theme::Theme& th) override;
  // Consumes every key.
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  void add(std::unique_ptr<Focusable> control);
  void focusFirst();
  void moveFocus(int step);
  bool handleOwnKey(const tty::KeyEvent& ev);
  bool handleRingKey(const tty::KeyEvent& ev);
  bool focusedHandled(const tty::KeyEvent& ev);
  bool handleButtonArrowKey(const tty::KeyEvent& ev);
  bool handleArrowRingKey(const tty::KeyEvent& ev);
  // The button Enter presses now: the focused one, else the first default.
  Button* enterButton() const;
  bool pressedDefaultButton(const tty::KeyEvent& ev);
  bool handleHotKey(const tty::KeyEvent& ev);

  std::string title_;
  std::vector<std::unique_ptr<Focusable>> controls_;
  int focus_ = 0;
  ui::Result result_ = ResultNone;
};

std::unique_ptr<Dialog> NewDialog(std::string title);

// Text in a dialog; never takes the focus. Tildes are shown as they are.
class Label : public FocusBox {
 public:
  explicit Label(std::string text) : text_(std::move(text)) {}
  bool CanFocus() const override { return false; }
  const std::string& Text() const { return text_; }
  void SetText(std::string t) { text_ = std::move(t); }
  void Draw(Painter& p, const theme::Theme& th) override;

 private:
  std::string text_;
};

class Button : public FocusBox {
 public:
  Button(std::string label, std::function<void()> action) : label_(std::move(label)), action_(std::move(action)) {}
  // The first such button is pressed by an Enter that the focused control
  // leaves.
  bool Default = false;

  const std::string& Label() const { return label_; }
  void Press();
  // Whether the marker shows: the dialog marks the one button Enter
  // presses now.
  void SetMarked(bool m) { marked_ = m; }
  bool Marked() const { return marked_; }
  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  std::string label_;
  std::function<void()> action_;
  bool marked_ = false;
};

// The width a builder gives a button with this label.
int ButtonWidth(std::string_view label);

// A one-line text field. Its cursor and offset count characters; what is
// shown of the text is measured in the cells the characters take. The text
// it starts with is selected, so that typing replaces it while a movement
// key keeps it.
class InputLine : public FocusBox {
 public:
  explicit InputLine(std::string_view text);
  // The whole text after every change.
  std::function<void(const std::string&)> OnChange;

  std::string Text() const;
  // Replaces the text (cursor at its end) and notifies.
  void SetText(std::string_view text);
  // The character the cursor stands before, and the first character shown.
  int Cursor() const { return cursor_; }
  int Offset() const { return offset_; }
  // Whether the whole text is selected.
  bool AllSelected() const { return allSelected_; }

  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  void insert(char32_t c);
  void deleteAt(int i);
  // Empties the text without notifying (the insert that follows does).
  void clearText();
  void notify();
  void scrollToCursor();
  // The cells from the first character shown to character charCol.
  int cellsFromOffset(int charCol) const;

  std::u32string text_;
  int cursor_ = 0;
  int offset_ = 0;
  bool allSelected_ = false;
};

class CheckBox : public FocusBox {
 public:
  CheckBox(std::string label, bool checked) : label_(std::move(label)), checked_(checked) {}
  // The new state after each toggle.
  std::function<void(bool)> OnToggle;

  bool Checked() const { return checked_; }
  void Toggle() { SetChecked(!checked_); }
  void SetChecked(bool c);
  void Draw(Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

 private:
  std::string label_;
  bool checked_;
};

std::unique_ptr<Label> NewLabel(std::string text);
std::unique_ptr<Button> NewButton(std::string label, std::function<void()> action);
std::unique_ptr<InputLine> NewInputLine(std::string_view text);
std::unique_ptr<CheckBox> NewCheckBox(std::string label, bool checked);

}  // namespace ui
