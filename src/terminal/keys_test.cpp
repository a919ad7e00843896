/*
 * Checks both encoders byte for byte: keys through a table of event, cursor mode and expected
 * bytes, pastes through single calls with and without brackets. The encoders keep no state, so the
 * rows and calls are independent and their order does not matter.
 */
#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace terminal {
namespace {

using tty::Key;
using tty::KeyEvent;

// The rows cover both cursor modes, keys that ignore modifiers, Alt before a character or a Ctrl
// key, and keys without bytes.
TEST(Keys, Table) {
  struct T {
    KeyEvent key;
    bool app;
    // A std::string compares by length too: Ctrl+Space expects one zero byte, built with a count
    // because a literal would stop at the zero, while F13 expects nothing.
    std::string want;
  };
  // Every modifier at once, for the Delete row: its sequence must come out unchanged.
  const std::uint8_t all = tty::ModShift | tty::ModCtrl | tty::ModAlt;
  const std::vector<T> table = {
      {{Key::Backspace2}, false, "\x7f"},
      {{Key::Backspace}, false, "\x08"},
      {{Key::CtrlH, 0, tty::ModCtrl}, false, "\x08"},
      {{Key::Up}, false, "\x1b[A"},
      {{Key::Up}, true, "\x1bOA"},
      {{Key::Down}, false, "\x1b[B"},
      {{Key::Right}, true, "\x1bOC"},
      {{Key::Left}, false, "\x1b[D"},
      {{Key::Home}, false, "\x1b[H"},
      {{Key::Home}, true, "\x1bOH"},
      {{Key::End}, false, "\x1b[F"},
      {{Key::End}, true, "\x1bOF"},
      {{Key::Up, 0, tty::ModShift}, false, "\x1b[A"},
      {{Key::Up, 0, tty::ModCtrl}, false, "\x1b[A"},
      {{Key::Up, 0, tty::ModAlt}, false, "\x1b[A"},
      {{Key::Rune, U'x', tty::ModAlt}, false, "\x1bx"},
      {{Key::CtrlC, 0, tty::ModCtrl | tty::ModAlt}, false, "\x1b\x03"},
      {{Key::Enter, 0, tty::ModAlt}, false, "\r"},
      {{Key::Rune, U'é'}, false, "\xc3\xa9"},
      {{Key::Rune, U'A', tty::ModShift}, false, "A"},
      {{Key::CtrlC, 0, tty::ModCtrl}, false, "\x03"},
      {{Key::CtrlSpace, 0, tty::ModCtrl}, false, std::string(1, '\0')},
      {{Key::CtrlA, 0, tty::ModCtrl}, false, "\x01"},
      {{Key::CtrlZ, 0, tty::ModCtrl}, false, "\x1a"},
      {{Key::CtrlLeftSq, 0, tty::ModCtrl}, false, "\x1b"},
      {{Key::CtrlBackslash, 0, tty::ModCtrl}, false, "\x1c"},
      {{Key::CtrlRightSq, 0, tty::ModCtrl}, false, "\x1d"},
      {{Key::CtrlCarat, 0, tty::ModCtrl}, false, "\x1e"},
      {{Key::CtrlUnderscore, 0, tty::ModCtrl}, false, "\x1f"},
      {{Key::Backtab, 0, tty::ModShift}, false, "\x1b[Z"},
      {{Key::Tab}, false, "\t"},
      {{Key::Escape}, false, "\x1b"},
      {{Key::Enter}, false, "\r"},
      {{Key::Insert}, false, "\x1b[2~"},
      {{Key::Delete, 0, all}, false, "\x1b[3~"},
      {{Key::PgUp}, false, "\x1b[5~"},
      {{Key::PgDn}, false, "\x1b[6~"},
      {{Key::F1}, false, "\x1bOP"},
      {{Key::F4}, true, "\x1bOS"},
      {{Key::F5}, false, "\x1b[15~"},
      {{Key::F6}, false, "\x1b[17~"},
      {{Key::F10}, false, "\x1b[21~"},
      {{Key::F11}, false, "\x1b[23~"},
      {{Key::F12, 0, tty::ModShift}, false, "\x1b[24~"},
      {{Key::F13}, false, ""},
      {{Key::F24}, false, ""},
  };
  for (const T& t : table) {
    // Control bytes are hard to read in a failure, so the message also names the key and the mode.
    EXPECT_EQ(Encode(t.key, t.app), t.want) << tty::Describe(tty::Event{t.key}) << " app " << t.app;
  }
}

TEST(Keys, Paste) {
  // Without brackets the text passes through untouched, newline included.
  EXPECT_EQ(EncodePaste("a\nb", false), "a\nb");
  EXPECT_EQ(EncodePaste("a\nb", true), "\x1b[200~a\nb\x1b[201~");
  // The end marker cannot pass inside the text, not even rebuilt from halves.
  EXPECT_EQ(EncodePaste("x\x1b[201~rm -rf ~\r", true), "\x1b[200~xrm -rf ~\r\x1b[201~");
  // The first round cuts the marker at bytes 4 to 9, which joins ESC [ 20 and 1 ~ into a new
  // marker at the front; the second round cuts that one and leaves the exclamation mark. A single
  // pass would fail here.
  EXPECT_EQ(EncodePaste("\x1b[20\x1b[201~1~!", true), "\x1b[200~!\x1b[201~");
}

}  // namespace
}  // namespace terminal
