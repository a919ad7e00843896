#pragma once
// Key tables. A widget binds its keys through a table of rows, each naming
// the keys it takes (with the modifiers it looks at), how Help shows them,
// Help's words for them and the widget's own command; the widget's key
// handling finds the row of a key and runs its command, and the
// application reads the same rows for its menus, status bar and Help.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tty/event.h"

namespace ui {

// The keys one row takes: a key code (for tty::Key::Rune the characters
// First to Last, every character when First is 0) and the modifiers the
// row looks at: those in Held must be down, those in Looked but not in Held
// must be up, and any other modifier is not looked at.
struct KeyMatch {
  tty::Key Code = tty::Key::Rune;
  char32_t First = 0;
  char32_t Last = 0;
  std::uint8_t Held = tty::ModNone;
  std::uint8_t Looked = tty::ModNone;

  constexpr bool Matches(const tty::KeyEvent& ev) const {
    if (ev.Code != Code) return false;
    if (Code == tty::Key::Rune && First != 0 && (ev.Ch < First || ev.Ch > Last)) return false;
    return (ev.Mods & (Looked | Held)) == Held;
  }
  // The key itself, as a press of it would arrive.
  constexpr tty::KeyEvent Event() const {
    const std::uint8_t ctrl = tty::IsCtrlKey(Code) ? tty::ModCtrl : tty::ModNone;
    return {Code, Code == tty::Key::Rune ? First : char32_t{0}, static_cast<std::uint8_t>(Held | ctrl)};
  }
  friend bool operator==(const KeyMatch&, const KeyMatch&) = default;
};

// The key code whatever modifiers are held, except those in `up`, which
// must not be.
constexpr KeyMatch Match(tty::Key code, std::uint8_t up = tty::ModNone) { return {code, 0, 0, tty::ModNone, up}; }
// The key code with the modifiers in `held` down and those in `up` not.
constexpr KeyMatch Match(std::uint8_t held, tty::Key code, std::uint8_t up = tty::ModNone) {
  return {code, 0, 0, held, up};
}
// The characters first to last (one character when last is 0; every
// character when first is 0) with `held` down and `up` not.
constexpr KeyMatch CharMatch(char32_t first, char32_t last = 0, std::uint8_t held = tty::ModNone,
                             std::uint8_t up = tty::ModNone) {
  return {tty::Key::Rune, first, last == 0 ? first : last, held, up};
}

// One row of a widget's key table.
template <class Command>
struct KeyBinding {
  std::string_view Key;   // as Help and the menus show it: "Ctrl-C", "Shift-PgUp"
  std::string_view Does;  // Help's words for it
  std::vector<KeyMatch> Keys;
  Command Run;
};

template <class Command>
using KeyTable = std::vector<KeyBinding<Command>>;

// The first row of the table that takes ev, or null.
template <class Command>
const KeyBinding<Command>* FindKey(const KeyTable<Command>& table, const tty::KeyEvent& ev) {
  for (const KeyBinding<Command>& row : table) {
    for (const KeyMatch& k : row.Keys) {
      if (k.Matches(ev)) return &row;
    }
  }
  return nullptr;
}

}  // namespace ui
