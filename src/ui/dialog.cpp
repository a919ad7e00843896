/*
 * Keeps a framed dialog's list of controls, passes keys and mouse events to them, and implements
 * its label, button, text field and check box. A key runs through a fixed chain of handlers until
 * one takes it, and a mouse event goes to the first control under the pointer. SetFocus keeps
 * focus_ and the controls' own focused flags in step, and the controls refuse keys without that
 * flag. Dialog and controls share one coordinate system, the mouse's, so they have to move
 * together. The text field counts its cursor and scroll offset in code points but moves by whole
 * clusters, and settles the offset only when drawn.
 */
#include "ui/dialog.h"

#include <algorithm>

#include "base/grapheme.h"
#include "base/utf8.h"
#include "base/width.h"

namespace ui {
namespace {

bool isEnter(const tty::KeyEvent& ev) { return ev.Code == tty::Key::Enter; }
bool isSpace(const tty::KeyEvent& ev) { return ev.Code == tty::Key::Rune && ev.Ch == U' '; }

}  // namespace

Dialog::Dialog(std::string title) : title_(std::move(title)) {}

std::unique_ptr<Dialog> NewDialog(std::string title) { return std::make_unique<Dialog>(std::move(title)); }

// The search for a focus repeats while the current one can't take it, so a focusable control added
// after one that isn't still gets it. The size test covers a first control that focus_ already
// points at but whose focused flag was never set.
void Dialog::add(std::unique_ptr<Focusable> control) {
  controls_.push_back(std::move(control));
  const bool focusable = focus_ >= 0 && focus_ < static_cast<int>(controls_.size()) &&
                         controls_[static_cast<std::size_t>(focus_)]->CanFocus();
  if (controls_.size() == 1 || !focusable) focusFirst();
}

void Dialog::focusFirst() {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i]->CanFocus()) {
      SetFocus(static_cast<int>(i));
      return;
    }
  }
}

// An index out of range or a control that can't take focus is ignored, and the old focus stays.
// Clearing every flag before setting one leaves a single focused control.
void Dialog::SetFocus(int i) {
  if (i < 0 || i >= static_cast<int>(controls_.size()) || !controls_[static_cast<std::size_t>(i)]->CanFocus()) return;
  for (auto& c : controls_) c->SetFocused(false);
  focus_ = i;
  controls_[static_cast<std::size_t>(i)]->SetFocused(true);
}

Focusable* Dialog::Focused() const {
  if (focus_ < 0 || focus_ >= static_cast<int>(controls_.size())) return nullptr;
  return controls_[static_cast<std::size_t>(focus_)].get();
}

// Takes at most n steps, the last one back to the start, so it ends even when nothing can take
// focus. With no controls the loop doesn't run and n is never a divisor.
void Dialog::moveFocus(int step) {
  const int n = static_cast<int>(controls_.size());
  int i = focus_;
  for (int k = 0; k < n; ++k) {
    // Adding n keeps the index from going negative: from 0 with step -1 and n = 3, -1 becomes 2.
    i = ((i + step) % n + n) % n;
    if (controls_[static_cast<std::size_t>(i)]->CanFocus()) {
      SetFocus(i);
      return;
    }
  }
}

void Dialog::MoveTo(int x, int y) {
  const int dx = x - bounds.X, dy = y - bounds.Y;
  if (dx == 0 && dy == 0) return;
  bounds = bounds.Move(dx, dy);
  // Control bounds are not relative to the dialog, so each is shifted by the same distance.
  for (auto& c : controls_) c->SetBounds(c->Bounds().Move(dx, dy));
}

// An odd cell goes to the right or bottom: width 31 in 80 leaves 24 columns on the left and 25 on
// the right.
void Dialog::CenterIn(const Rect& r) { MoveTo(r.X + (r.W - bounds.W) / 2, r.Y + (r.H - bounds.H) / 2); }

// First in the chain, so OnKey can take any key, even Tab or Escape, before the dialog acts on it.
bool Dialog::handleOwnKey(const tty::KeyEvent& ev) { return OnKey && OnKey(ev); }

bool Dialog::handleRingKey(const tty::KeyEvent& ev) {
  switch (ev.Code) {
    case tty::Key::Tab: moveFocus(+1); return true;
    case tty::Key::Backtab: moveFocus(-1); return true;
    case tty::Key::Escape: Close(ResultCancel); return true;
    default: return false;
  }
}

bool Dialog::focusedHandled(const tty::KeyEvent& ev) {
  Focusable* f = Focused();
  return f != nullptr && f->HandleKey(ev);
}

// Left and Right go round the buttons alone, passing over other controls. A text field uses these
// keys itself, so they get here only when the focused control left them.
bool Dialog::handleButtonArrowKey(const tty::KeyEvent& ev) {
  if (ev.Code != tty::Key::Left && ev.Code != tty::Key::Right) return false;
  if (dynamic_cast<Button*>(Focused()) == nullptr) return false;
  const int step = ev.Code == tty::Key::Right ? +1 : -1;
  const int n = static_cast<int>(controls_.size());
  int i = focus_;
  // The focused control is a button, so the search ends there at the latest and i is a button's
  // index.
  for (int k = 0; k < n; ++k) {
    i = ((i + step) % n + n) % n;
    if (dynamic_cast<Button*>(controls_[static_cast<std::size_t>(i)].get()) != nullptr) break;
  }
  SetFocus(i);
  return true;
}

bool Dialog::handleArrowRingKey(const tty::KeyEvent& ev) {
  if (ev.Code == tty::Key::Up) {
    moveFocus(-1);
    return true;
  }
  if (ev.Code == tty::Key::Down) {
    moveFocus(+1);
    return true;
  }
  return false;
}

// A focused button comes before the Default one. Draw asks here too, so the marker and the Enter
// key agree.
Button* Dialog::enterButton() const {
  if (auto* b = dynamic_cast<Button*>(Focused())) return b;
  for (const auto& c : controls_) {
    if (auto* b = dynamic_cast<Button*>(c.get()); b != nullptr && b->Default) return b;
  }
  return nullptr;
}

// Enter gets here from a text field, which leaves it, but not from a focused check box, which
// toggles on it.
bool Dialog::pressedDefaultButton(const tty::KeyEvent& ev) {
  if (!isEnter(ev)) return false;
  // A focused button has taken its Enter already.
  Button* b = enterButton();
  if (b == nullptr) return false;
  b->Press();
  return true;
}

// Alt with a letter works in any dialog, a plain letter only with PlainHotKeys and without Ctrl. A
// focused text field has already consumed plain letters, so typing there presses no button. As the
// end of the chain it returns true even without a match.
bool Dialog::handleHotKey(const tty::KeyEvent& ev) {
  if (ev.Code != tty::Key::Rune) return true;
  const bool plain = PlainHotKeys && (ev.Mods & tty::ModCtrl) == 0;
  if (!ev.Has(tty::ModAlt) && !plain) return true;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    auto* b = dynamic_cast<Button*>(controls_[i].get());
    if (b != nullptr && MatchesHotKey(b->Label(), ev.Ch)) {
      SetFocus(static_cast<int>(i));
      b->Press();
      break;
    }
  }
  return true;
}

bool Dialog::HandleKey(const tty::KeyEvent& ev) {
  using Handler = bool (Dialog::*)(const tty::KeyEvent&);
  // The order matters: the focused control comes after Tab and Escape but before arrows, Enter and
  // hot keys, so it can keep those for itself.
  static constexpr Handler dialogKeyHandlers[] = {
      &Dialog::handleOwnKey,       &Dialog::handleRingKey,        &Dialog::focusedHandled,
      &Dialog::handleButtonArrowKey, &Dialog::handleArrowRingKey, &Dialog::pressedDefaultButton,
      &Dialog::handleHotKey,
  };
  for (Handler h : dialogKeyHandlers) {
    if ((this->*h)(ev)) return true;
  }
  return true;
}

bool Dialog::HandleMouse(const tty::MouseEvent& ev) {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    Focusable* c = controls_[i].get();
    if (!c->Bounds().Contains(ev.X, ev.Y)) continue;
    // Focus moves before the control sees the press, so its handler already runs as the focused
    // one.
    if (IsPress(ev) && c->CanFocus()) SetFocus(static_cast<int>(i));
    return c->HandleMouse(ev);
  }
  return true;
}

void Dialog::Draw(Painter& p, const theme::Theme& th) {
  // The shadow lies outside bounds, so it needs the outer painter, not the one cut to the dialog.
  DrawShadow(p, p.Local(bounds), th.Style("shadow"));
  Painter dp = p.Sub(bounds);
  dp.Clear(th.Style("dialog.body"));
  DrawFrame(dp, dp.Size(), FrameDouble, th.Style("dialog.frame"));
  if (!title_.empty()) {
    const tty::Style st = th.Style("dialog.title");
    const int len = base::TextCells(title_) + 2;
    // The title has a space on both sides, counted in len. A 4-cell title in width 30 gives len 6
    // and x 12, with text from column 13. The minimum of 1 spares the frame's corner when the
    // title is too long.
    int x = std::max(1, (bounds.W - len) / 2);
    dp.SetCell(x++, 0, U' ', st);
    x = dp.Text(x, 0, title_, st);
    dp.SetCell(x, 0, U' ', st);
  }
  // One marker, on the button Enter presses now.
  const Button* marked = enterButton();
  // Marks are set before the controls are drawn, since Button::Draw reads them.
  for (auto& c : controls_) {
    if (auto* b = dynamic_cast<Button*>(c.get())) b->SetMarked(b == marked);
  }
  for (auto& c : controls_) c->Draw(dp, th);
}

// --- controls ---

std::unique_ptr<Label> NewLabel(std::string text) { return std::make_unique<Label>(std::move(text)); }
std::unique_ptr<Button> NewButton(std::string label, std::function<void()> action) {
  return std::make_unique<Button>(std::move(label), std::move(action));
}
std::unique_ptr<InputLine> NewInputLine(std::string_view text) { return std::make_unique<InputLine>(text); }
std::unique_ptr<CheckBox> NewCheckBox(std::string label, bool checked) {
  return std::make_unique<CheckBox>(std::move(label), checked);
}

void Label::Draw(Painter& p, const theme::Theme& th) {
  p.Sub(bounds).TextLimited(0, 0, bounds.W, text_, th.Style("dialog.label"));
}

// Two columns before the label, the first for the marker, and two after it: a label of 4 cells
// needs 8.
int ButtonWidth(std::string_view label) { return LabelWidth(label) + 4; }

void Button::Press() {
  if (action_) action_();
}

void Button::Draw(Painter& p, const theme::Theme& th) {
  const Painter bp = p.Sub(bounds);
  const tty::Style st = th.Style(focused ? "button.focused" : "button");
  bp.Clear(st);
  bp.SetCell(0, 0, marked_ ? U'►' : U' ', st);
  DrawLabel(bp, 2, 0, label_, st, th.Style("button.shortcut"));
}

bool Button::HandleKey(const tty::KeyEvent& ev) {
  if (!focused || !(isEnter(ev) || isSpace(ev))) return false;
  Press();
  return true;
}

// The action runs on the press, not the release; other events over the button are consumed without
// effect.
bool Button::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  if (IsPress(ev)) Press();
  return true;
}

// Text given at construction starts selected, so the first character typed replaces it. The cursor
// and selection are computed from text_, which therefore has to be declared before them.
InputLine::InputLine(std::string_view text)
    : text_(base::DecodeUTF8(text)), cursor_(static_cast<int>(text_.size())), allSelected_(!text_.empty()) {}

std::string InputLine::Text() const { return base::EncodeUTF8(text_); }

// Unlike the constructor, this leaves nothing selected and calls OnChange, even if the text is the
// same.
void InputLine::SetText(std::string_view text) {
  text_ = base::DecodeUTF8(text);
  cursor_ = static_cast<int>(text_.size());
  offset_ = 0;
  allSelected_ = false;
  notify();
}

// Doesn't notify: the insert that follows in HandleKey does, so replacing a selection reports one
// change, not two.
void InputLine::clearText() {
  text_.clear();
  cursor_ = 0;
  offset_ = 0;
}

void InputLine::notify() {
  if (OnChange) OnChange(Text());
}

void InputLine::insert(char32_t c) {
  text_.insert(text_.begin() + cursor_, c);
  // Past the cluster the character ends in (a letter typed before a mark
  // takes it).
  cursor_ = base::ClusterEnd(text_, cursor_ + 1);
  notify();
}

// Removes the whole cluster starting at i. An index outside the text, such as the -1 Backspace
// passes at the start, changes nothing and isn't reported.
void InputLine::deleteAt(int i) {
  if (i < 0 || i >= static_cast<int>(text_.size())) return;
  const int end = base::NextCluster(text_, i);
  text_.erase(static_cast<std::size_t>(i), static_cast<std::size_t>(end - i));
  // The characters on either side may now form one cluster, so the cursor moves to its end rather
  // than staying inside.
  cursor_ = base::ClusterEnd(text_, i);
  notify();
}

// charCol must not be less than offset_; Draw ensures this by scrolling first.
int InputLine::cellsFromOffset(int charCol) const {
  const std::u32string_view shown = std::u32string_view(text_).substr(static_cast<std::size_t>(offset_));
  return base::DisplayColumnOf(shown, charCol - offset_, 0);
}

void InputLine::scrollToCursor() {
  const int w = bounds.W;
  offset_ = std::min(offset_, cursor_);
  // The cluster under the cursor must fit whole (one cell at the end).
  const std::u32string_view cluster = std::u32string_view(text_).substr(
      static_cast<std::size_t>(cursor_), static_cast<std::size_t>(base::NextCluster(text_, cursor_) - cursor_));
  const int under = std::max(base::TextCells(cluster), 1);
  const std::u32string_view before = std::u32string_view(text_).substr(0, static_cast<std::size_t>(cursor_));
  // Scrolls right just far enough: with width 10 and the cursor after 25 narrow characters, 9
  // cells remain before it, so the offset is 16 and the cursor sits in the last column.
  offset_ = std::max(offset_, static_cast<int>(base::FitSuffix(before, static_cast<std::size_t>(std::max(w - under, 0)))));
  // Never begin inside a cluster: its start is scrolled away.
  offset_ = base::ClusterEnd(text_, offset_);
}

void InputLine::Draw(Painter& p, const theme::Theme& th) {
  const Painter ip = p.Sub(bounds);
  const tty::Style st = th.Style(focused ? "input.focused" : "input");
  ip.Clear(st);
  if (bounds.W <= 0) return;
  scrollToCursor();
  // The painter cuts the text at the field's edge.
  ip.Text(0, 0, std::u32string_view(text_).substr(static_cast<std::size_t>(offset_)),
          allSelected_ && focused ? th.Style("input.selection") : st);
  if (focused) ip.ShowCursor(cellsFromOffset(cursor_), 0);
}

bool InputLine::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  const int len = static_cast<int>(text_.size());
  const bool wasSelected = allSelected_;
  // A key the field answers ends the selection: typing and deleting replace
  // the selected text, a movement keeps it. A key it leaves keeps it too.
  allSelected_ = false;
  switch (ev.Code) {
    case tty::Key::Backspace:
    case tty::Key::Backspace2:
      wasSelected ? SetText("") : deleteAt(cursor_ > 0 ? base::PreviousCluster(text_, cursor_) : -1);
      return true;
    case tty::Key::Delete: wasSelected ? SetText("") : deleteAt(cursor_); return true;
    case tty::Key::CtrlU: SetText(""); return true;
    case tty::Key::Right: cursor_ = base::NextCluster(text_, cursor_); return true;
    case tty::Key::Left: cursor_ = base::PreviousCluster(text_, cursor_); return true;
    case tty::Key::Home: cursor_ = 0; return true;
    case tty::Key::End: cursor_ = len; return true;
    case tty::Key::Rune:
      // Characters with Ctrl or Alt are left to the dialog, so its Alt hot keys work while a field
      // has focus.
      if ((ev.Mods & (tty::ModCtrl | tty::ModAlt)) == 0) {
        if (wasSelected) clearText();
        insert(ev.Ch);
        return true;
      }
      break;
    default: break;
  }
  allSelected_ = wasSelected;
  return false;
}

bool InputLine::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  // A drag moves the cursor only of the field it began in.
  if (IsPress(ev) || (PrimaryHeld(ev) && focused)) {
    allSelected_ = false;
    const std::u32string_view shown = std::u32string_view(text_).substr(static_cast<std::size_t>(offset_));
    // The column counts from the first visible character, so offset_ is added: column 3 at offset
    // 5 in narrow text is index 8. ClusterStart then keeps the cursor out of a cluster's middle.
    cursor_ = base::ClusterStart(text_, offset_ + base::CharColumnAt(shown, ev.X - bounds.X, 0));
  }
  return true;
}

// Calls OnToggle even when the value doesn't change, so a callback that calls this again would
// recurse.
void CheckBox::SetChecked(bool c) {
  checked_ = c;
  if (OnToggle) OnToggle(checked_);
}

void CheckBox::Draw(Painter& p, const theme::Theme& th) {
  const Painter cp = p.Sub(bounds);
  const tty::Style st = th.Style(focused ? "checkbox.focused" : "checkbox");
  cp.Clear(st);
  cp.SetCell(0, 0, U'[', st);
  cp.SetCell(1, 0, checked_ ? U'×' : U' ', st);
  cp.SetCell(2, 0, U']', st);
  DrawLabel(cp, 4, 0, label_, st, st);
}

// Consumes Enter as well as Space, so Enter on a focused check box doesn't press the default
// button.
bool CheckBox::HandleKey(const tty::KeyEvent& ev) {
  if (!focused || !(isEnter(ev) || isSpace(ev))) return false;
  Toggle();
  return true;
}

bool CheckBox::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  if (IsPress(ev)) Toggle();
  return true;
}

}  // namespace ui
