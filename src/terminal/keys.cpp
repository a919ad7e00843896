/*
 * Turns a key event or a pasted text into the bytes for the program in the terminal. A key is
 * looked up among the cursor keys, then among those with one fixed sequence, and only then taken
 * as a character or a Ctrl key; the first match decides. Nothing is kept between calls, so the
 * caller passes the current modes each time.
 */
#include "terminal/keys.h"

#include <optional>

#include "base/utf8.h"

namespace terminal {

namespace {

using tty::Key;

std::optional<char> cursorKey(Key k) {
  switch (k) {
    case Key::Up: return 'A';
    case Key::Down: return 'B';
    case Key::Right: return 'C';
    case Key::Left: return 'D';
    case Key::Home: return 'H';
    case Key::End: return 'F';
    default: return std::nullopt;
  }
}

// An empty view means the key is not in this table and makes Encode try characters and Ctrl keys
// next, so an entry must not be empty itself.
std::string_view namedKey(Key k) {
  switch (k) {
    case Key::Enter: return "\r";
    case Key::Tab: return "\t";
    case Key::Escape: return "\x1b";
    // The input decoder reports the BS byte (which Ctrl+H also sends) as
    // Backspace and the DEL byte as Backspace2: each goes on as it came.
    case Key::Backspace: return "\x08";
    case Key::Backspace2: return "\x7f";
    case Key::Backtab: return "\x1b[Z";
    case Key::Insert: return "\x1b[2~";
    case Key::Delete: return "\x1b[3~";
    case Key::PgUp: return "\x1b[5~";
    case Key::PgDn: return "\x1b[6~";
    case Key::F1: return "\x1bOP";
    case Key::F2: return "\x1bOQ";
    case Key::F3: return "\x1bOR";
    case Key::F4: return "\x1bOS";
    case Key::F5: return "\x1b[15~";
    case Key::F6: return "\x1b[17~";
    case Key::F7: return "\x1b[18~";
    case Key::F8: return "\x1b[19~";
    case Key::F9: return "\x1b[20~";
    case Key::F10: return "\x1b[21~";
    case Key::F11: return "\x1b[23~";
    case Key::F12: return "\x1b[24~";
    default: return {};
  }
}

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

}  // namespace

std::string Encode(const tty::KeyEvent& key, bool applicationCursor) {
  if (const auto letter = cursorKey(key.Code)) {
    return std::string{'\x1b', applicationCursor ? 'O' : '[', *letter};
  }
  // Returns before the modifiers are looked at: Alt+Enter gives a bare CR, without ESC.
  if (const std::string_view bytes = namedKey(key.Code); !bytes.empty()) return std::string(bytes);
  std::string out;
  if (key.Code == Key::Rune) {
    if (key.Has(tty::ModAlt)) out += '\x1b';
    base::AppendUTF8(out, key.Ch);
    return out;
  }
  if (tty::IsCtrlKey(key.Code)) {
    if (key.Has(tty::ModAlt)) out += '\x1b';
    // Appended as a char, so a zero byte counts: Ctrl+Space gives a string of length one.
    out += static_cast<char>(tty::CtrlByte(key.Code));
    return out;
  }
  return out;
}

std::string EncodePaste(std::string_view text, bool bracketed) {
  if (!bracketed) return std::string(text);
  // Taking a marker out can join two halves into a new one: repeat until
  // none is left.
  std::string body(text);
  // Each round takes out at least one marker of six bytes, so the text shrinks and the loop ends.
  while (body.find(pasteEnd) != std::string::npos) {
    std::string next;
    next.reserve(body.size());
    for (std::size_t pos = 0;;) {
      const std::size_t hit = body.find(pasteEnd, pos);
      // With no further marker the count is npos, which copies the whole tail.
      next.append(body, pos, hit == std::string::npos ? std::string::npos : hit - pos);
      if (hit == std::string::npos) break;
      pos = hit + pasteEnd.size();
    }
    body = std::move(next);
  }
  std::string out(pasteStart);
  out += body;
  out += pasteEnd;
  return out;
}

}  // namespace terminal
