/*
 * Turns an input event into a line of text. Describe tries the variant's types one by one and
 * formats the one it finds, with mods giving the prefix for held modifiers and keyName the name of
 * a key.
 */
#include "tty/event.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tty {

namespace {

std::string keyName(Key k) {
  // Indexed by the enum's value, so it must follow the order of Key from Rune (0) to Right (16); a
  // key inserted there shifts the names after it.
  static constexpr const char* named[] = {
      "Rune", "Enter", "Tab", "Backtab", "Backspace", "Backspace2", "Escape", "Insert", "Delete", "Home",
      "End",  "PgUp",  "PgDn", "Up",     "Down",      "Left",       "Right",
  };
  const auto v = static_cast<std::uint16_t>(k);
  if (v < std::size(named)) return named[v];
  // With F1 at 17, F5 is 21 and gives 21 - 17 + 1 = 5.
  if (k >= Key::F1 && k <= Key::F24) return fmt::format("F{}", v - static_cast<std::uint16_t>(Key::F1) + 1);
  if (k == Key::CtrlSpace) return "CtrlSpace";
  if (k >= Key::CtrlA && k <= Key::CtrlZ) {
    return fmt::format("Ctrl{}", static_cast<char>('A' + (v - static_cast<std::uint16_t>(Key::CtrlA))));
  }
  switch (k) {
    case Key::CtrlLeftSq: return "Ctrl[";
    case Key::CtrlBackslash: return "Ctrl\\";
    case Key::CtrlRightSq: return "Ctrl]";
    case Key::CtrlCarat: return "Ctrl^";
    case Key::CtrlUnderscore: return "Ctrl_";
    default: return fmt::format("Key{}", v);
  }
}

std::string mods(std::uint8_t m) {
  std::string s;
  if (m & ModShift) s += "Shift+";
  if (m & ModCtrl) s += "Ctrl+";
  if (m & ModAlt) s += "Alt+";
  return s;
}

}  // namespace

std::string Describe(const Event& e) {
  if (const auto* k = std::get_if<KeyEvent>(&e)) {
    if (k->Code == Key::Rune) {
      std::string ch;
      base::AppendUTF8(ch, k->Ch);
      return fmt::format("{}Rune '{}' (U+{:04X})", mods(k->Mods), ch, static_cast<unsigned>(k->Ch));
    }
    // A Ctrl key's name says Ctrl already.
    const std::uint8_t m = IsCtrlKey(k->Code) ? static_cast<std::uint8_t>(k->Mods & ~ModCtrl) : k->Mods;
    // CtrlA with Shift and Ctrl held reads "Shift+CtrlA".
    return mods(m) + keyName(k->Code);
  }
  if (const auto* m = std::get_if<MouseEvent>(&e)) {
    return fmt::format("{}Mouse({},{} buttons={:#x}{})", mods(m->Mods), m->X, m->Y, m->Buttons, m->Motion ? " motion" : "");
  }
  if (const auto* p = std::get_if<PasteEvent>(&e)) {
    return fmt::format("Paste{} {} bytes", p->Ended ? "" : " (cut)", p->Text.size());
  }
  if (const auto* r = std::get_if<ResizeEvent>(&e)) return fmt::format("Resize({}x{})", r->W, r->H);
  if (const auto* x = std::get_if<EndEvent>(&e)) return fmt::format("End(signal {})", x->Signal);
  // InterruptEvent is what remains; a type added to Event needs its own branch above, or it reads
  // as Interrupt too.
  return "Interrupt";
}

}  // namespace tty
