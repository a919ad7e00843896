#pragma once
// The Parser turns the bytes a child program writes to its terminal into
// characters and operations on a Screen: C0 controls, UTF-8 text, escape
// sequences, control sequences with the DEC private modes full-screen
// programs use, and strings, of which only the window title means anything.
// It keeps its state between writes, so a sequence or a character split
// across two writes behaves as if it came whole.
//
// It answers the few queries programs wait on (device attributes, device
// status and the cursor position) by gathering the answers for its owner,
// which queues them as the program's input; it never writes anything
// itself. No other query is answered: an answer that echoes text a program
// chose (a title, a setting) is the known way to inject input through a
// terminal, so every answer is made of ESC, "[", "?", ">", digits, ";" and
// its final letter.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/params.h"
#include "terminal/screen.h"

namespace terminal {

class Parser {
 public:
  static constexpr std::size_t maxOSC = 4096;

  explicit Parser(terminal::Screen screen);

  // Feeds every byte in order; returns how many were fed (all of them).
  std::size_t Write(std::string_view bytes);

  // The window title the child set (printable characters only); empty
  // until it sets one.
  const std::string& Title() const { return title_; }
  // The answers to the queries parsed since the last call, oldest first.
  std::string TakeAnswers() { return std::exchange(answers_, {}); }
  // BEL arrived at some point.
  bool Bell() const { return bell_; }
  terminal::Screen& Screen() { return screen_; }
  const terminal::Screen& Screen() const { return screen_; }

 private:
  enum class state : std::uint8_t { ground, afterEscape, inCSI, inOSC, inOSCEscape, ignoring, designateG0 };

  void step(unsigned char b);
  void ground(unsigned char b);
  void control(unsigned char b);
  void print(const char* text, std::size_t n);
  void utf8(unsigned char b);
  void writeChar(char32_t c);
  void beginEscape();
  void afterEscape(unsigned char b);
  void csi(unsigned char b);
  void osc(unsigned char b);
  void endOSC();
  void runCSI(unsigned char final);
  void setPrivateMode(std::int64_t mode, bool set);
  void repeat(int n);
  void answer(unsigned char final);

  terminal::Screen screen_;
  state state_ = state::ground;
  Params params_;
  unsigned char private_ = 0;
  unsigned char intermediate_ = 0;
  std::string osc_;
  bool oscOverflow_ = false;  // the string outgrew maxOSC: dropped up to its end
  // The UTF-8 character being gathered: bytes still wanted, the bits so
  // far, and the range the next byte must lie in.
  int need_ = 0;
  char32_t code_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  char32_t last_ = 0;  // the last character written, for REP
  std::string title_;
  std::string answers_;
  bool bell_ = false;
};

inline Parser NewParser(Screen screen) { return Parser(std::move(screen)); }

}  // namespace terminal
