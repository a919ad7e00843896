#include "tty/input.h"

#include <algorithm>

#include "base/utf8.h"

namespace tty {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// True when the bytes are the start of a valid UTF-8 sequence that is still
// missing bytes.
bool incompleteUTF8(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t need = base::RuneLength(p[0]);
  if (need == 0 || in.size() >= need) return false;
  for (std::size_t i = 1; i < in.size(); ++i) {
    if (!base::IsContinuationByte(p[i])) return false;
  }
  if (in.size() >= 2) {
    const unsigned char b1 = p[1];
    if (p[0] == 0xE0 && b1 < 0xA0) return false;   // overlong
    if (p[0] == 0xED && b1 >= 0xA0) return false;  // UTF-16 surrogate
    if (p[0] == 0xF0 && b1 < 0x90) return false;   // overlong
    if (p[0] == 0xF4 && b1 >= 0x90) return false;  // past U+10FFFF
  }
  return true;
}

// The modifiers of an xterm modifier parameter (1 + bits: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta, which is taken as Alt).
std::uint8_t xtermMods(int param) {
  if (param < 2) return ModNone;
  const int bits = param - 1;
  std::uint8_t m = ModNone;
  if (bits & 1) m |= ModShift;
  if (bits & (2 | 8)) m |= ModAlt;
  if (bits & 4) m |= ModCtrl;
  return m;
}

// The key of a "CSI n ~" sequence, or nullopt when n names none.
std::optional<Key> tildeKey(int n) {
  switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4: case 8: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    case 23: return Key::F11;
    case 24: return Key::F12;
    case 25: return Key::F13;
    case 26: return Key::F14;
    case 28: return Key::F15;
    case 29: return Key::F16;
    case 31: return Key::F17;
    case 32: return Key::F18;
    case 33: return Key::F19;
    case 34: return Key::F20;
    default: return std::nullopt;
  }
}

// The key of a final letter shared by CSI and SS3 forms (arrows, Home, End,
// F1 to F4), or nullopt.
std::optional<Key> letterKey(char c) {
  switch (c) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    default: return std::nullopt;
  }
}

std::uint8_t buttonBit(int button) {
  switch (button) {
    case 0: return ButtonPrimary;
    case 1: return ButtonMiddle;
    case 2: return ButtonSecondary;
    default: return ButtonNone;
  }
}

std::uint8_t mouseMods(int b) {
  std::uint8_t m = ModNone;
  if (b & 4) m |= ModShift;
  if (b & 8) m |= ModAlt;
  if (b & 16) m |= ModCtrl;
  return m;
}

}  // namespace

void InputDecoder::Feed(std::string_view bytes) {
  held_.append(bytes);
  decode(false);
}

void InputDecoder::Flush() { decode(true); }

void InputDecoder::EndPaste() {
  if (!paste_) return;
  paste_ = false;
  cut_ = true;
  events_.push_back(PasteEvent{std::move(pasteText_), false});
  pasteText_.clear();
  decode(false);
}

void InputDecoder::addPasted(std::string& text, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ordinary bytes are copied whole; a 5 MB paste is mostly them.
    std::size_t j = i;
    while (j < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < 0x20 || c == 0x7F) break;
      ++j;
    }
    if (j > i) {
      text.append(bytes.substr(i, j - i));
      pastedCR_ = false;
      i = j;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[i++]);
    if (c == '\n' && pastedCR_) {
      pastedCR_ = false;
      continue;
    }
    pastedCR_ = c == '\r';
    if (c == '\r' || c == '\n') {
      text += '\n';
    } else if (c == '\t') {
      text += '\t';
    }
  }
}

void InputDecoder::flushCut(bool ended) {
  if (!ended && cutText_.empty()) return;
  events_.push_back(PasteEvent{std::move(cutText_), ended});
  cutText_.clear();
}

bool InputDecoder::Incomplete() const { return !held_.empty() && !paste_; }

std::optional<Event> InputDecoder::Next() {
  if (events_.empty()) return std::nullopt;
  Event e = events_.front();
  events_.pop_front();
  return e;
}

void InputDecoder::decode(bool flush) {
  std::size_t pos = 0;
  while (pos < held_.size()) {
    if (skipping_) {
      // The rest of an overlong sequence, up to and with its final byte.
      const auto c = static_cast<unsigned char>(held_[pos]);
      if (c >= 0x20 && c <= 0x3F) {
        ++pos;
        continue;
      }
      skipping_ = false;
      if (c >= 0x40 && c <= 0x7E) ++pos;
      continue;
    }
    const std::string_view in(held_.data() + pos, held_.size() - pos);
    std::size_t used = 0;
    const Step s = paste_ ? decodePaste(in, used) : decodeOne(in, flush, used);
    if (s == Step::NeedMore) break;
    pos += used;
  }
  held_.erase(0, pos);
  if (cut_) flushCut(false);
}

void InputDecoder::key(Key code, char32_t ch, std::uint8_t mods) {
  if (alt_) mods |= ModAlt;
  if (IsCtrlKey(code)) mods |= ModCtrl;
  if (cut_) {
    // The rest of a paste the quiet limit cut: its text is still pasted
    // text. Any other key ends it, so the editor never stays deaf.
    const bool plain = mods == ModNone || (mods == ModCtrl && (code == Key::CtrlI || code == Key::CtrlJ || code == Key::CtrlM));
    if (plain && code == Key::Rune) {
      base::AppendUTF8(cutText_, ch);
      pastedCR_ = false;
      return;
    }
    if (plain && (code == Key::Enter || code == Key::Tab || code == Key::CtrlI || code == Key::CtrlJ || code == Key::CtrlM)) {
      const char b = code == Key::Enter || code == Key::CtrlM ? '\r' : (code == Key::CtrlJ ? '\n' : '\t');
      addPasted(cutText_, std::string_view(&b, 1));
      return;
    }
    flushCut(false);
    cut_ = false;
  }
  events_.push_back(KeyEvent{code, ch, mods});
}

// Every path with flush set returns Done, so a flush always empties what is
// held.
InputDecoder::Step InputDecoder::decodeOne(std::string_view in, bool flush, std::size_t& used) {
  const auto b = static_cast<unsigned char>(in[0]);
  if (b == kEsc) return decodeEscape(in, flush, used);
  if (b < 0x20 || b == 0x7F) {
    controlKey(b);
    used = 1;
    return Step::Done;
  }
  return decodeRune(in, flush, used);
}

void InputDecoder::controlKey(unsigned char b) {
  switch (b) {
    case 0x00: key(Key::CtrlSpace); return;
    case 0x08: key(Key::Backspace); return;
    case 0x09: key(Key::Tab); return;
    case 0x0D: key(Key::Enter); return;
    case 0x1B: key(Key::Escape); return;
    case 0x1C: key(Key::CtrlBackslash); return;
    case 0x1D: key(Key::CtrlRightSq); return;
    case 0x1E: key(Key::CtrlCarat); return;
    case 0x1F: key(Key::CtrlUnderscore); return;
    case 0x7F: key(Key::Backspace2); return;
    default:  // 0x01 .. 0x1A: Ctrl with a letter
      key(static_cast<Key>(static_cast<std::uint16_t>(Key::CtrlA) + (b - 1)));
      return;
  }
}

InputDecoder::Step InputDecoder::decodeRune(std::string_view in, bool flush, std::size_t& used) {
  if (!flush && incompleteUTF8(in)) return Step::NeedMore;
  std::size_t pos = 0;
  const char32_t c = base::DecodeRune(in, pos);
  key(Key::Rune, c);
  used = pos;
  return Step::Done;
}

InputDecoder::Step InputDecoder::decodeEscape(std::string_view in, bool flush, std::size_t& used) {
  if (in.size() == 1) {
    if (!flush) return Step::NeedMore;
    key(Key::Escape);
    used = 1;
    return Step::Done;
  }
  if (in[1] == '[') return decodeCSI(in, flush, used);
  if (in[1] == 'O') return decodeSS3(in, flush, used);
  if (in[1] == static_cast<char>(kEsc)) {
    // ESC ESC: Alt with a key sequence (ESC ESC [ A is Alt+Up, below), or
    // else the Escape key and a new start (ESC ESC x is Escape, then Alt+x).
    if (in.size() == 2 && !flush) return Step::NeedMore;
    if (in.size() == 2 || (in[2] != '[' && in[2] != 'O')) {
      key(Key::Escape);
      used = 1;
      return Step::Done;
    }
  }
  // ESC as the Alt prefix of the key (or key sequence) that follows.
  alt_ = true;
  std::size_t inner = 0;
  const Step s = decodeOne(in.substr(1), flush, inner);
  alt_ = false;
  if (s == Step::NeedMore) return s;
  used = 1 + inner;
  return Step::Done;
}

InputDecoder::Step InputDecoder::decodeSS3(std::string_view in, bool flush, std::size_t& used) {
  // ESC O [modifier digits] final
  std::size_t i = 2;
  int mod = 0;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i < kMaxSequence) {
    mod = std::min(mod * 10 + (in[i] - '0'), 1000);
    ++i;
  }
  if (i >= in.size()) {
    if (!flush) return Step::NeedMore;
    if (in.size() == 2) {
      key(Key::Rune, U'O', ModAlt);  // ESC O alone: Alt+O
      used = 2;
    } else {
      used = in.size();  // a cut-off sequence: dropped
    }
    return Step::Done;
  }
  const auto c = static_cast<unsigned char>(in[i]);
  if (i == 2 && (c < 0x20 || c >= 0x7F)) {
    // Not a sequence: Alt+O, and the byte after it is a key of its own.
    key(Key::Rune, U'O', ModAlt);
    used = 2;
    return Step::Done;
  }
  used = i + 1;
  if (auto k = letterKey(static_cast<char>(c))) {
    key(*k, 0, xtermMods(mod));
  } else if (c == 'M') {
    key(Key::Enter, 0, xtermMods(mod));  // the keypad's Enter
  }
  return Step::Done;  // other keypad keys are ignored
}

InputDecoder::Step InputDecoder::decodeCSI(std::string_view in, bool flush, std::size_t& used) {
  const std::size_t n = in.size();
  // ESC [ M b x y: the old fixed-length mouse report.
  if (n > 2 && in[2] == 'M') {
    if (n < 6) {
      if (!flush) return Step::NeedMore;
      used = n;
      return Step::Done;
    }
    auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(in[i])); };
    mouseX10(byte(3) - 32, byte(4) - 33, byte(5) - 33);
    used = 6;
    return Step::Done;
  }
  // ESC [ [ A..E: the Linux console's F1 to F5.
  if (n > 2 && in[2] == '[') {
    if (n < 4) {
      if (!flush) return Step::NeedMore;
      used = n;
      return Step::Done;
    }
    if (in[3] >= 'A' && in[3] <= 'E') key(FKey(1 + (in[3] - 'A')));
    used = 4;
    return Step::Done;
  }

  std::size_t i = 2;
  char priv = 0;
  if (i < n && (in[i] == '<' || in[i] == '=' || in[i] == '>' || in[i] == '?')) priv = in[i++];
  constexpr int kMaxParams = 16;
  int params[kMaxParams];
  int count = 0;
  int cur = -1;  // -1: the parameter is missing
  bool sub = false;
  bool intermediate = false;
  auto push = [&] {
    if (count < kMaxParams) params[count++] = cur;
    cur = -1;
    sub = false;
  };
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= '0' && c <= '9') {
      if (!sub) cur = std::min((cur < 0 ? 0 : cur) * 10 + (c - '0'), 65535);
    } else if (c == ';') {
      push();
    } else if (c == ':') {
      sub = true;  // sub-parameters carry nothing a key needs
    } else if (c >= 0x3C && c <= 0x3F) {
      intermediate = true;  // a marker out of place: malformed, ignored
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediate = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      push();
      if (!intermediate) dispatchCSI(priv, params, count, static_cast<char>(c));
      used = i + 1;
      return Step::Done;
    } else {
      // A control or non-ASCII byte cannot be inside a sequence: drop the
      // broken start and decode that byte afresh.
      used = i;
      return Step::Done;
    }
    if (i + 1 >= kMaxSequence) {
      // Far too long to be a key: dropped, and so is the rest of it.
      used = i + 1;
      skipping_ = true;
      return Step::Done;
    }
  }
  if (!flush) return Step::NeedMore;
  if (n == 2) {
    key(Key::Rune, U'[', ModAlt);  // ESC [ alone: Alt+[
    used = 2;
  } else {
    used = n;  // a cut-off sequence: dropped
  }
  return Step::Done;
}

void InputDecoder::dispatchCSI(char priv, const int* params, int count, char final) {
  auto param = [&](int i, int def) { return i < count && params[i] >= 0 ? params[i] : def; };
  if (priv == '<') {
    if ((final == 'M' || final == 'm') && count >= 3) {
      mouseSGR(param(0, 0), param(1, 1) - 1, param(2, 1) - 1, final == 'm');
    }
    return;
  }
  if (priv != 0) return;
  const std::uint8_t mods = xtermMods(param(1, 1));
  if (final == '~') {
    const int n = param(0, 0);
    if (n == 200) {
      if (cut_) {
        flushCut(false);
        cut_ = false;
      }
      paste_ = true;
      pasteText_.clear();
      pastedCR_ = false;
      return;
    }
    if (n == 201) {
      // The late end of a paste the quiet limit cut; any other is stray.
      if (cut_) {
        flushCut(true);
        cut_ = false;
      }
      return;
    }
    if (auto k = tildeKey(n)) key(*k, 0, mods);
    return;  // unknown numbers are ignored
  }
  if (final == 'Z') {
    key(Key::Backtab, 0, mods);
    return;
  }
  if (auto k = letterKey(final)) key(*k, 0, mods);
  // Focus reports (I, O) and everything else carry no key.
}

void InputDecoder::mouseSGR(int b, int x, int y, bool release) {
  if (cut_) flushCut(false);  // the text of a cut paste stays ahead of the mouse
  const std::uint8_t mods = mouseMods(b);
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (b & 128) return;  // buttons 8 to 11: not reported
  if (b & 64) {
    if (release) return;  // some terminals report the wheel's release too
    static constexpr std::uint8_t wheels[] = {WheelUp, WheelDown, WheelLeft, WheelRight};
    events_.push_back(MouseEvent{x, y, wheels[b & 3], mods, false});
    return;
  }
  const std::uint8_t bit = buttonBit(b & 3);
  if (b & 32) {
    // Motion reports name one held button, or none.
    if (bit == ButtonNone) {
      buttons_ = ButtonNone;
    } else {
      buttons_ |= bit;
    }
    events_.push_back(MouseEvent{x, y, buttons_, mods, true});
    return;
  }
  if (release) {
    buttons_ = bit == ButtonNone ? std::uint8_t{ButtonNone} : static_cast<std::uint8_t>(buttons_ & ~bit);
  } else {
    buttons_ |= bit;
  }
  events_.push_back(MouseEvent{x, y, buttons_, mods, false});
}

void InputDecoder::mouseX10(int b, int x, int y) {
  if (b < 0) return;
  // The old report cannot tell which button was released: 3 means "all".
  if (!(b & 64) && !(b & 32) && (b & 3) == 3) {
    buttons_ = ButtonNone;
    events_.push_back(MouseEvent{std::max(x, 0), std::max(y, 0), buttons_, mouseMods(b), false});
    return;
  }
  mouseSGR(b, x, y, false);
}

InputDecoder::Step InputDecoder::decodePaste(std::string_view in, std::size_t& used) {
  // Everything up to the next ESC is text; pasted text is never taken as a
  // sequence, so an ESC that does not start the end marker is left out.
  const std::size_t esc = in.find(static_cast<char>(kEsc));
  if (esc != 0) {
    used = esc == std::string_view::npos ? in.size() : esc;
    addPasted(pasteText_, in.substr(0, used));
    return Step::Done;
  }
  if (in.size() < kPasteEnd.size() && kPasteEnd.starts_with(in)) return Step::NeedMore;
  if (in.starts_with(kPasteEnd)) {
    paste_ = false;
    events_.push_back(PasteEvent{std::move(pasteText_), true});
    pasteText_.clear();
    used = kPasteEnd.size();
    return Step::Done;
  }
  used = 1;
  return Step::Done;
}

}  // namespace tty
