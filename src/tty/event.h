#pragma once
// Input events of the terminal screen.

#include <cstdint>
#include <string>
#include <variant>

namespace tty {

enum class Key : std::uint16_t {
  Rune,  // a character key: KeyEvent::Ch holds the character
  Enter,
  Tab,
  Backtab,     // Shift+Tab
  Backspace,   // the terminal's BS (0x08)
  Backspace2,  // the DEL code (0x7F) that most terminals send for Backspace
  Escape,
  Insert,
  Delete,
  Home,
  End,
  PgUp,
  PgDn,
  Up,
  Down,
  Left,
  Right,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  // Ctrl held with Space, a letter, "[", "\", "]", "^" or "_": a key code of
  // its own, always with ModCtrl set.
  CtrlSpace,
  CtrlA, CtrlB, CtrlC, CtrlD, CtrlE, CtrlF, CtrlG, CtrlH, CtrlI, CtrlJ, CtrlK, CtrlL, CtrlM,
  CtrlN, CtrlO, CtrlP, CtrlQ, CtrlR, CtrlS, CtrlT, CtrlU, CtrlV, CtrlW, CtrlX, CtrlY, CtrlZ,
  CtrlLeftSq,
  CtrlBackslash,
  CtrlRightSq,
  CtrlCarat,
  CtrlUnderscore,
};

// True for CtrlSpace .. CtrlUnderscore.
constexpr bool IsCtrlKey(Key k) { return k >= Key::CtrlSpace && k <= Key::CtrlUnderscore; }
// The control byte of a Ctrl key (CtrlSpace 0, CtrlA 1, .. CtrlUnderscore 31).
constexpr std::uint8_t CtrlByte(Key k) { return static_cast<std::uint8_t>(static_cast<std::uint16_t>(k) - static_cast<std::uint16_t>(Key::CtrlSpace)); }
// The function key Fn, n from 1 to 24.
constexpr Key FKey(int n) { return static_cast<Key>(static_cast<std::uint16_t>(Key::F1) + (n - 1)); }

enum Mod : std::uint8_t {
  ModNone = 0,
  ModShift = 1 << 0,
  ModCtrl = 1 << 1,
  ModAlt = 1 << 2,
};

struct KeyEvent {
  Key Code = Key::Rune;
  char32_t Ch = 0;  // the character of a Key::Rune, else 0
  std::uint8_t Mods = ModNone;

  bool Has(std::uint8_t m) const { return (Mods & m) == m; }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Buttons held (or the wheel direction) in a mouse event.
enum Button : std::uint8_t {
  ButtonNone = 0,
  ButtonPrimary = 1 << 0,
  ButtonMiddle = 1 << 1,
  ButtonSecondary = 1 << 2,
  WheelUp = 1 << 3,
  WheelDown = 1 << 4,
  WheelLeft = 1 << 5,
  WheelRight = 1 << 6,
};

struct MouseEvent {
  int X = 0;  // cell column from 0
  int Y = 0;  // cell row from 0
  std::uint8_t Buttons = ButtonNone;  // held after this event (a release gives none)
  std::uint8_t Mods = ModNone;
  bool Motion = false;  // the pointer moved (rather than a button changing)

  bool Wheel() const { return (Buttons & (WheelUp | WheelDown | WheelLeft | WheelRight)) != 0; }
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// A bracketed paste, whole: the text between the terminal's start and end
// markers, line breaks as "\n", tabs kept, other control characters left
// out. Ended is clear when the terminal went quiet before the end marker
// came (a slow link): the text so far is delivered, and what follows up to
// the marker (characters, tabs and line breaks) arrives as more paste
// events, the last with Ended set; any other key ends the paste instead.
struct PasteEvent {
  std::string Text;
  bool Ended = true;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

struct ResizeEvent {
  int W = 0;
  int H = 0;
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

// A wake-up posted from another thread.
struct InterruptEvent {
  friend bool operator==(const InterruptEvent&, const InterruptEvent&) = default;
};

// The program was asked to end: SIGTERM, SIGINT or SIGQUIT from another
// program, or SIGHUP when its terminal went away. The program saves what it must and ends; a second such signal ends
// it at once.
struct EndEvent {
  int Signal = 0;
  friend bool operator==(const EndEvent&, const EndEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent, PasteEvent, ResizeEvent, InterruptEvent, EndEvent>;

// A short description for test failures and traces ("Ctrl+Up", "Rune 'a'").
std::string Describe(const Event& e);

}  // namespace tty
