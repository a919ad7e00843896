#include "terminal/parser.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/utf8.h"
#include "terminal/attributes.h"

namespace terminal {

namespace {

constexpr unsigned char bell = 7;
constexpr unsigned char backspace = 8;
constexpr unsigned char tab = 9;
constexpr unsigned char lineFeed = 10;
constexpr unsigned char verticalTab = 11;
constexpr unsigned char formFeed = 12;
constexpr unsigned char carriageReturn = 13;
constexpr unsigned char escape = 27;

constexpr std::int64_t modeApplicationCursor = 1;
constexpr std::int64_t modeAutoWrap = 7;
constexpr std::int64_t modeCursorVisible = 25;
constexpr std::int64_t modeAlternate47 = 47;
constexpr std::int64_t modeAlternate1047 = 1047;
constexpr std::int64_t modeSaveCursor1048 = 1048;
constexpr std::int64_t modeAlternate1049 = 1049;
constexpr std::int64_t modeBracketedPaste = 2004;
constexpr std::int64_t modeInsert = 4;  // ANSI mode (no "?")

// The DEC special graphics set, "_" (0x5F) to "~" (0x7E): the line-drawing
// characters of curses programs.
constexpr std::array<char32_t, 32> lineDrawing{
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

constexpr bool printable(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// What of a title may reach the user's screen: printable characters only.
std::string cleanTitle(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::DecodeRune(text, pos);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || base::IsRawByte(c)) continue;
    base::AppendUTF8(out, c);
  }
  return out;
}

}  // namespace

Parser::Parser(terminal::Screen screen) : screen_(std::move(screen)) { osc_.reserve(256); }

std::size_t Parser::Write(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (state_ == state::ground && need_ == 0) {
      const char* q = p;
      while (q < end && printable(static_cast<unsigned char>(*q))) ++q;
      if (q != p) {
        print(p, static_cast<std::size_t>(q - p));
        p = q;
        continue;
      }
    } else if (state_ == state::inCSI && need_ == 0) {
      // Parameters, the bulk of a colourful stream.
      while (p < end) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
          params_.Digit(c - '0');
        } else if (c == ';') {
          params_.Separator();
        } else {
          break;
        }
        ++p;
      }
      if (p == end) break;
    } else if (state_ == state::inOSC) {
      // The body of a string, up to its terminator or the limit.
      const char* q = p;
      while (q < end && *q != bell && *q != escape) ++q;
      const std::size_t room = maxOSC - osc_.size();
      const auto n = static_cast<std::size_t>(q - p);
      if (n > room) oscOverflow_ = true;
      osc_.append(p, std::min(n, room));
      p = q;
      if (p == end) break;
    }
    step(static_cast<unsigned char>(*p++));
  }
  return bytes.size();
}

void Parser::step(unsigned char b) {
  // A byte that cannot continue the character being gathered shows the
  // broken character at once, then counts afresh.
  if (need_ > 0 && (b & 0xC0) != 0x80) {
    need_ = 0;
    writeChar(base::replacementChar);
  }
  switch (state_) {
    case state::ground: ground(b); break;
    case state::afterEscape: afterEscape(b); break;
    case state::inCSI: csi(b); break;
    case state::inOSC:
    case state::inOSCEscape: osc(b); break;
    case state::ignoring: state_ = state::ground; break;
    case state::designateG0:
      screen_.SetLineDrawing(b == '0');
      state_ = state::ground;
      break;
  }
}

void Parser::ground(unsigned char b) {
  if (b >= 0x80) {
    utf8(b);
  } else if (printable(b)) {
    const char c = static_cast<char>(b);
    print(&c, 1);
  } else {
    control(b);
  }
}

void Parser::control(unsigned char b) {
  switch (b) {
    case bell: bell_ = true; break;
    case backspace: screen_.Backspace(); break;
    case tab: screen_.Tab(); break;
    case lineFeed:
    case verticalTab:
    case formFeed: screen_.LineFeed(); break;
    case carriageReturn: screen_.CarriageReturn(); break;
    case escape: beginEscape(); break;
    default: break;  // NUL, SO, SI, DEL and the rest do nothing
  }
}

void Parser::print(const char* text, std::size_t n) {
  if (!screen_.LineDrawing()) {
    screen_.WriteASCII(text, n);
    last_ = static_cast<unsigned char>(text[n - 1]);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    writeChar(b >= 0x5F ? lineDrawing[b - 0x5F] : char32_t{b});
  }
}

void Parser::writeChar(char32_t c) {
  screen_.WriteRune(c);
  last_ = c;
}

void Parser::utf8(unsigned char b) {
  if (need_ > 0) {
    if (b >= low_ && b <= high_) {
      code_ = (code_ << 6) | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ == 0) {
        // A C1 control in its UTF-8 form is never shown.
        if (code_ >= 0x80 && code_ < 0xA0) return;
        writeChar(code_);
      }
      return;
    }
    need_ = 0;
    writeChar(base::replacementChar);  // and b starts over below
  }
  // Lead bytes, with the range of the next byte that keeps the character
  // valid (no overlong forms, no surrogates, nothing past U+10FFFF).
  low_ = 0x80;
  high_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    code_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    code_ = b & 0x0F;
    if (b == 0xE0) low_ = 0xA0;
    if (b == 0xED) high_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    code_ = b & 0x07;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;
  } else {
    writeChar(base::replacementChar);  // can begin nothing
  }
}

void Parser::beginEscape() {
  state_ = state::afterEscape;
  params_.Clear();
  private_ = 0;
  intermediate_ = 0;
}

void Parser::afterEscape(unsigned char b) {
  state_ = state::ground;
  switch (b) {
    case '[': state_ = state::inCSI; break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      osc_.clear();
      oscOverflow_ = false;
      state_ = state::inOSC;
      break;
    case '(': state_ = state::designateG0; break;
    case ' ':
    case '#':
    case '%':
    case ')':
    case '*':
    case '+': state_ = state::ignoring; break;
    case '7': screen_.SaveCursor(); break;
    case '8': screen_.RestoreCursor(); break;
    case 'D': screen_.LineFeed(); break;  // IND
    case 'E':                             // NEL
      screen_.CarriageReturn();
      screen_.LineFeed();
      break;
    case 'M': screen_.ReverseLineFeed(); break;  // RI
    case 'H': screen_.SetTabStop(); break;       // HTS
    case 'c':                                    // RIS; the title stays
      screen_.Reset();
      last_ = 0;
      break;
    default: break;
  }
}

void Parser::csi(unsigned char b) {
  if (b >= '0' && b <= '9') {
    params_.Digit(b - '0');
  } else if (b == ';') {
    params_.Separator();
  } else if (b == ':') {
    params_.SubSeparator();
  } else if (b >= '<' && b <= '?') {
    private_ = b;
  } else if (b >= 0x20 && b <= 0x2F) {
    intermediate_ = b;
  } else if (b >= 0x40 && b <= 0x7E) {
    state_ = state::ground;
    runCSI(b);
  } else {
    ground(b);  // controls act inside a sequence; ESC abandons it
  }
}

void Parser::osc(unsigned char b) {
  if (state_ == state::inOSCEscape) {
    if (b == '\\') {
      endOSC();
    } else {
      // Not a terminator: the string is abandoned and ESC starts afresh.
      state_ = state::ground;
      beginEscape();
      step(b);
    }
    return;
  }
  if (b == bell) {
    endOSC();
  } else if (b == escape) {
    state_ = state::inOSCEscape;
  } else if (osc_.size() < maxOSC) {
    osc_ += static_cast<char>(b);
  } else {
    oscOverflow_ = true;
  }
}

void Parser::endOSC() {
  state_ = state::ground;
  const std::string_view text = osc_;
  if (!oscOverflow_ && (text.starts_with("0;") || text.starts_with("2;"))) title_ = cleanTitle(text.substr(2));
  osc_.clear();
  oscOverflow_ = false;
}

void Parser::repeat(int n) {
  if (last_ == 0) return;
  // More repeats than cells only scroll the same character through.
  n = std::min(n, screen_.Width() * screen_.Height());
  for (int i = 0; i < n; ++i) screen_.WriteRune(last_);
}

void Parser::answer(unsigned char final) {
  if (intermediate_ != 0) return;
  if (final == 'c' && params_.Count() <= 1 && params_.At(0) == 0) {
    if (private_ == 0) answers_ += "\x1b[?1;2c";  // DA: a VT100 with advanced video
    if (private_ == '>') answers_ += "\x1b[>0;0;0c";  // secondary DA
    return;
  }
  if (final != 'n' || private_ != 0 || params_.Count() != 1) return;
  if (params_.At(0) == 5) answers_ += "\x1b[0n";  // DSR: in good order
  if (params_.At(0) == 6) {
    // CPR: where the cursor is now, from 1; its column never passes the
    // width, a pending wrap or not.
    const Cursor c = screen_.Cursor();
    answers_ += fmt::format("\x1b[{};{}R", c.Row + 1, c.Col + 1);
  }
}

void Parser::runCSI(unsigned char final) {
  if (final == 'c' || final == 'n') answer(final);
  if (private_ == '?') {
    if (final == 'h' || final == 'l') {
      for (int i = 0; i < params_.Count(); ++i) setPrivateMode(params_.At(i), final == 'h');
    }
    return;
  }
  // Other private markers, and intermediates, name functions not built here
  // (CSI ! p, CSI SP q, CSI $ r ...): none of them may run as the plain one.
  if (private_ != 0 || intermediate_ != 0) return;
  terminal::Screen& s = screen_;
  const int n = params_.Or(0, 1);
  const Cursor c = s.Cursor();
  switch (final) {
    case '@': s.InsertChars(n); break;                      // ICH
    case 'A': s.MoveBy(-n, 0); break;                       // CUU
    case 'B': s.MoveBy(n, 0); break;                        // CUD
    case 'C': s.MoveBy(0, n); break;                        // CUF
    case 'D': s.MoveBy(0, -n); break;                       // CUB
    case 'E': s.MoveTo(std::min(c.Row + n, s.Height()), 0); break;  // CNL
    case 'F': s.MoveTo(c.Row - n, 0); break;                // CPL
    case 'G': s.MoveTo(c.Row, n - 1); break;                // CHA
    case 'H':                                               // CUP
    case 'f': s.MoveTo(params_.Or(0, 1) - 1, params_.Or(1, 1) - 1); break;  // HVP
    case 'd': s.MoveTo(n - 1, c.Col); break;                // VPA
    case 'J':                                               // ED
    case 'K': {                                             // EL
      const std::int64_t p = params_.At(0);
      const int mode = p == 1 ? EraseToStart : (p == 2 || p == 3) ? EraseAll : EraseToEnd;
      if (final == 'J') {
        s.EraseDisplay(mode);
      } else {
        s.EraseLine(mode);
      }
      break;
    }
    case 'L': s.InsertLines(n); break;  // IL
    case 'M': s.DeleteLines(n); break;  // DL
    case 'P': s.DeleteChars(n); break;  // DCH
    case 'S': s.ScrollUp(n); break;     // SU
    case 'T': s.ScrollDown(n); break;   // SD
    case 'X': s.EraseChars(n); break;   // ECH
    case 'Z': s.BackTab(n); break;      // CBT
    case 'b': repeat(n); break;         // REP
    case 'g':                           // TBC
      if (params_.At(0) == 0) s.ClearTabStop();
      if (params_.At(0) == 3) s.ClearAllTabStops();
      break;
    case 'h':  // SM
    case 'l':  // RM
      for (int i = 0; i < params_.Count(); ++i) {
        if (params_.At(i) == modeInsert) s.SetInsertMode(final == 'h');
      }
      break;
    case 'm': s.SetStyle(RunSGR(s.Style(), params_)); break;  // SGR
    case 'r': s.SetScrollRegion(params_.Or(0, 1) - 1, params_.Or(1, s.Height()) - 1); break;  // DECSTBM
    case 's': s.SaveCursor(); break;
    case 'u': s.RestoreCursor(); break;
    default: break;
  }
}

void Parser::setPrivateMode(std::int64_t mode, bool set) {
  terminal::Screen& s = screen_;
  switch (mode) {
    case modeApplicationCursor: s.SetApplicationCursor(set); break;
    case modeAutoWrap: s.SetAutoWrap(set); break;
    case modeCursorVisible: s.SetCursorVisible(set); break;
    case modeAlternate47:
    case modeAlternate1047: s.UseAlternate(set); break;
    case modeSaveCursor1048:
      if (set) {
        s.SaveCursor();
      } else {
        s.RestoreCursor();
      }
      break;
    case modeAlternate1049:
      if (set) {
        s.SaveCursor();
        s.UseAlternate(true);
      } else {
        s.UseAlternate(false);
        s.RestoreCursor();
      }
      break;
    case modeBracketedPaste: s.SetBracketedPaste(set); break;
    default: break;
  }
}

}  // namespace terminal
