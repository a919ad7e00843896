#include "tty/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace tty {
namespace {

// A chunk that stands for "the timeout expired" between fed chunks, and
// one for "the paste went quiet too long".
const std::string kFlush = "<flush>";
const std::string kQuiet = "<quiet>";

KeyEvent K(Key k, std::uint8_t mods = ModNone) {
  if (IsCtrlKey(k)) mods |= ModCtrl;
  return KeyEvent{k, 0, mods};
}
KeyEvent R(char32_t c, std::uint8_t mods = ModNone) { return KeyEvent{Key::Rune, c, mods}; }
MouseEvent M(int x, int y, std::uint8_t buttons, bool motion = false, std::uint8_t mods = ModNone) {
  return MouseEvent{x, y, buttons, mods, motion};
}
PasteEvent P(std::string text, bool ended = true) { return PasteEvent{std::move(text), ended}; }

struct Case {
  std::vector<std::string> chunks;  // fed one by one; kFlush flushes
  std::vector<Event> want;
};

std::string describeAll(const std::vector<Event>& events) {
  std::string s;
  for (const auto& e : events) {
    if (!s.empty()) s += ", ";
    s += Describe(e);
  }
  return "[" + s + "]";
}

std::string describeInput(const std::vector<std::string>& chunks) {
  std::string s;
  for (const auto& c : chunks) {
    if (!s.empty()) s += " | ";
    s += c == kFlush || c == kQuiet ? c : base::Quote(c);
  }
  return s;
}

std::vector<Event> run(const std::vector<std::string>& chunks) {
  InputDecoder d;
  std::vector<Event> got;
  for (const auto& c : chunks) {
    if (c == kFlush) {
      d.Flush();
    } else if (c == kQuiet) {
      d.EndPaste();
    } else {
      d.Feed(c);
    }
    while (auto e = d.Next()) got.push_back(*e);
  }
  return got;
}

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto got = run(c.chunks);
    EXPECT_EQ(got, c.want) << "input: " << describeInput(c.chunks) << "\n got: " << describeAll(got)
                           << "\nwant: " << describeAll(c.want);
  }
}

TEST(InputDecoder, TextAndUTF8) {
  check({
      {{"a"}, {R('a')}},
      {{"Az~ "}, {R('A'), R('z'), R('~'), R(' ')}},
      {{"\xc3\xa9"}, {R(U'é')}},
      // A character split across reads waits for its other half.
      {{"\xc3", "\xa9"}, {R(U'é')}},
      {{"\xf0\x9f", "\x98", "\x80x"}, {R(U'\U0001F600'), R('x')}},
      {{"\xe2\x94", "\x80"}, {R(U'─')}},
      // Invalid bytes become raw-byte characters, losslessly.
      {{"\xff"}, {R(0xDCFF)}},
      {{"\xc3("}, {R(0xDCC3), R('(')}},
      {{"\xed\xa0\x80"}, {R(0xDCED), R(0xDCA0), R(0xDC80)}},
      // A cut-off character is given up on at the timeout, byte by byte.
      {{"\xe2\x82", kFlush, "a"}, {R(0xDCE2), R(0xDC82), R('a')}},
  });
}

TEST(InputDecoder, ControlBytes) {
  check({
      {{std::string(1, '\0')}, {K(Key::CtrlSpace)}},
      {{"\x01"}, {K(Key::CtrlA)}},
      {{"\x03"}, {K(Key::CtrlC)}},
      {{"\x08"}, {K(Key::Backspace)}},
      {{"\x09"}, {K(Key::Tab)}},
      {{"\x0a"}, {K(Key::CtrlJ)}},
      {{"\x0d"}, {K(Key::Enter)}},
      {{"\x13"}, {K(Key::CtrlS)}},
      {{"\x1a"}, {K(Key::CtrlZ)}},
      {{"\x1c"}, {K(Key::CtrlBackslash)}},
      {{"\x1d"}, {K(Key::CtrlRightSq)}},
      {{"\x1e"}, {K(Key::CtrlCarat)}},
      {{"\x1f"}, {K(Key::CtrlUnderscore)}},
      {{"\x7f"}, {K(Key::Backspace2)}},
  });
}

TEST(InputDecoder, EscapeAndAlt) {
  check({
      // A lone ESC waits: it may start a sequence.
      {{"\x1b"}, {}},
      {{"\x1b", kFlush}, {K(Key::Escape)}},
      {{"\x1b", kFlush, "x"}, {K(Key::Escape), R('x')}},
      {{"\x1bx"}, {R('x', ModAlt)}},
      {{"\x1b", "x"}, {R('x', ModAlt)}},
      {{"\x1b\x03"}, {K(Key::CtrlC, ModAlt)}},
      {{"\x1b\x7f"}, {K(Key::Backspace2, ModAlt)}},
      {{"\x1b\r"}, {K(Key::Enter, ModAlt)}},
      {{"\x1b\xc3", "\xa9"}, {R(U'é', ModAlt)}},
      // Esc pressed just before Alt+letter, and twice quickly.
      {{"\x1b\x1bx"}, {K(Key::Escape), R('x', ModAlt)}},
      {{"\x1b\x1b", "x"}, {K(Key::Escape), R('x', ModAlt)}},
      {{"\x1b\x1b", kFlush}, {K(Key::Escape), K(Key::Escape)}},
      {{"\x1b\x1b\x1b[A"}, {K(Key::Escape), K(Key::Up, ModAlt)}},
      // ESC ESC before a key sequence is Alt with that key.
      {{"\x1b\x1b[A"}, {K(Key::Up, ModAlt)}},
      {{"\x1b\x1b", "[1;5A"}, {K(Key::Up, ModAlt | ModCtrl)}},
      {{"\x1b\x1bOP"}, {K(Key::F1, ModAlt)}},
      {{"\x1b[", kFlush}, {R('[', ModAlt)}},
      {{"\x1bO", kFlush}, {R('O', ModAlt)}},
      {{"\x1bO\x1b", kFlush}, {R('O', ModAlt), K(Key::Escape)}},
  });
}

TEST(InputDecoder, CursorEditingAndFunctionKeys) {
  check({
      {{"\x1b[A"}, {K(Key::Up)}},
      {{"\x1b[B"}, {K(Key::Down)}},
      {{"\x1b[C"}, {K(Key::Right)}},
      {{"\x1b[D"}, {K(Key::Left)}},
      {{"\x1b[H"}, {K(Key::Home)}},
      {{"\x1b[F"}, {K(Key::End)}},
      {{"\x1bOA"}, {K(Key::Up)}},
      {{"\x1bOH"}, {K(Key::Home)}},
      {{"\x1bOF"}, {K(Key::End)}},
      {{"\x1bOM"}, {K(Key::Enter)}},
      {{"\x1b[1;2A"}, {K(Key::Up, ModShift)}},
      {{"\x1b[1;3B"}, {K(Key::Down, ModAlt)}},
      {{"\x1b[1;5C"}, {K(Key::Right, ModCtrl)}},
      {{"\x1b[1;6D"}, {K(Key::Left, ModShift | ModCtrl)}},
      {{"\x1b[1;8H"}, {K(Key::Home, ModShift | ModAlt | ModCtrl)}},
      {{"\x1b[1;9F"}, {K(Key::End, ModAlt)}},  // Meta counts as Alt
      {{"\x1b[1~"}, {K(Key::Home)}},
      {{"\x1b[7~"}, {K(Key::Home)}},
      {{"\x1b[4~"}, {K(Key::End)}},
      {{"\x1b[8~"}, {K(Key::End)}},
      {{"\x1b[2~"}, {K(Key::Insert)}},
      {{"\x1b[3~"}, {K(Key::Delete)}},
      {{"\x1b[3;5~"}, {K(Key::Delete, ModCtrl)}},
      {{"\x1b[5~"}, {K(Key::PgUp)}},
      {{"\x1b[6;2~"}, {K(Key::PgDn, ModShift)}},
      {{"\x1b[Z"}, {K(Key::Backtab)}},
      {{"\x1bOP"}, {K(Key::F1)}},
      {{"\x1bOQ"}, {K(Key::F2)}},
      {{"\x1bOR"}, {K(Key::F3)}},
      {{"\x1bOS"}, {K(Key::F4)}},
      {{"\x1b[1;2P"}, {K(Key::F1, ModShift)}},
      {{"\x1bO5S"}, {K(Key::F4, ModCtrl)}},
      {{"\x1b[11~"}, {K(Key::F1)}},
      {{"\x1b[12~"}, {K(Key::F2)}},
      {{"\x1b[13~"}, {K(Key::F3)}},
      {{"\x1b[14~"}, {K(Key::F4)}},
      {{"\x1b[15~"}, {K(Key::F5)}},
      {{"\x1b[17~"}, {K(Key::F6)}},
      {{"\x1b[18~"}, {K(Key::F7)}},
      {{"\x1b[19~"}, {K(Key::F8)}},
      {{"\x1b[20~"}, {K(Key::F9)}},
      {{"\x1b[21~"}, {K(Key::F10)}},
      {{"\x1b[23~"}, {K(Key::F11)}},
      {{"\x1b[24;5~"}, {K(Key::F12, ModCtrl)}},
      {{"\x1b[[A"}, {K(Key::F1)}},
      {{"\x1b[[E"}, {K(Key::F5)}},
      // Split anywhere, a sequence still decodes once it is whole.
      {{"\x1b", "[", "1", ";5", "A"}, {K(Key::Up, ModCtrl)}},
      {{"\x1b", "O", "P"}, {K(Key::F1)}},
      {{"\x1b[A\x1b[B"}, {K(Key::Up), K(Key::Down)}},
  });
}

TEST(InputDecoder, UnknownAndBrokenSequencesLoseNothingAfter) {
  check({
      {{"\x1b[99~x"}, {R('x')}},
      {{"\x1b[16~x"}, {R('x')}},       // there is no code 16
      {{"\x1b[?1;2cy"}, {R('y')}},     // a device-attributes reply
      {{"\x1b[Ia\x1b[Ob"}, {R('a'), R('b')}},  // focus in and out
      {{"\x1b[201~z"}, {R('z')}},      // a paste end with no start
      {{"\x1b[1 qz"}, {R('z')}},       // an intermediate byte
      {{"\x1b[12\x03"}, {K(Key::CtrlC)}},  // a control cuts a sequence short
      {{"\x1b[12", kFlush, "a"}, {R('a')}},  // cut off for good: dropped
      {{"\x1bOzq"}, {R('q')}},
      {{"\x1b[" + std::string(100, '1') + "Ax"}, {R('x')}},
      {{"\x1b[" + std::string(70, ';'), std::string(500, ';'), "mx"}, {R('x')}},
  });
}

TEST(InputDecoder, Mouse) {
  check({
      // SGR reports: columns and rows from 1 on the wire, from 0 here.
      {{"\x1b[<0;10;5M"}, {M(9, 4, ButtonPrimary)}},
      {{"\x1b[<0;10;5M\x1b[<0;10;5m"}, {M(9, 4, ButtonPrimary), M(9, 4, ButtonNone)}},
      {{"\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m"},
       {M(0, 0, ButtonPrimary), M(1, 0, ButtonPrimary, true), M(1, 0, ButtonNone)}},
      {{"\x1b[<35;7;3M"}, {M(6, 2, ButtonNone, true)}},
      {{"\x1b[<2;1;1M"}, {M(0, 0, ButtonSecondary)}},
      {{"\x1b[<1;1;1M"}, {M(0, 0, ButtonMiddle)}},
      // Buttons is the set held after the event.
      {{"\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m\x1b[<2;1;1m"},
       {M(0, 0, ButtonPrimary), M(0, 0, ButtonPrimary | ButtonSecondary), M(0, 0, ButtonSecondary),
        M(0, 0, ButtonNone)}},
      {{"\x1b[<64;3;4M"}, {M(2, 3, WheelUp)}},
      {{"\x1b[<65;3;4M"}, {M(2, 3, WheelDown)}},
      {{"\x1b[<66;3;4M"}, {M(2, 3, WheelLeft)}},
      {{"\x1b[<67;3;4M"}, {M(2, 3, WheelRight)}},
      {{"\x1b[<64;3;4m"}, {}},
      {{"\x1b[<4;1;1M"}, {M(0, 0, ButtonPrimary, false, ModShift)}},
      {{"\x1b[<8;1;1M"}, {M(0, 0, ButtonPrimary, false, ModAlt)}},
      {{"\x1b[<16;1;1M"}, {M(0, 0, ButtonPrimary, false, ModCtrl)}},
      {{"\x1b[<80;1;1M"}, {M(0, 0, WheelUp, false, ModCtrl)}},
      {{"\x1b[<0;300;200M"}, {M(299, 199, ButtonPrimary)}},
      {{"\x1b[<0;1", "0;5M"}, {M(9, 4, ButtonPrimary)}},
      {{"\x1b[<128;1;1Mx"}, {R('x')}},  // extra buttons are not reported
      // The old fixed-length form: button, column and row plus 32.
      {{"\x1b[M !!"}, {M(0, 0, ButtonPrimary)}},
      {{"\x1b[M !!\x1b[M#+%"}, {M(0, 0, ButtonPrimary), M(10, 4, ButtonNone)}},
      {{"\x1b[M`!!"}, {M(0, 0, WheelUp)}},
  });
}

TEST(InputDecoder, BracketedPaste) {
  check({
      {{"\x1b[200~ab\x1b[201~"}, {P("ab")}},
      {{"\x1b[200~\x1b[201~"}, {P("")}},
      // Inside a paste nothing but the end marker is a sequence: ESC and
      // other control characters are left out, the rest is text.
      {{"\x1b[200~a\x1b[Ab\x03\x1b[201~x"}, {P("a[Ab"), R('x')}},
      {{"\x1b[200~\x1b[200~\x1b[201~"}, {P("[200~")}},
      {{"\x1b[200~\x1b[2x\x1b[201~"}, {P("[2x")}},
      // Line breaks: CR, LF and CR LF are one each; tabs stay.
      {{"\x1b[200~a\rb\nc\r\nd\te\x1b[201~"}, {P("a\nb\nc\nd\te")}},
      {{"\x1b[200~\r\r\x1b[201~"}, {P("\n\n")}},
      {{"\x1b[200~a\r", "\nb\x1b[201~"}, {P("a\nb")}},
      {{"\x1b[200~\n\r\x1b[201~"}, {P("\n\n")}},
      // Bytes are kept as they came, characters cut across reads and
      // invalid UTF-8 alike.
      {{"\x1b[200~\xc3", kFlush, "\xa9\xff\x1b[201~"}, {P("\xc3\xa9\xff")}},
      // The markers split across reads, even with a timeout between.
      {{"\x1b[2", "00~a\x1b[20", "1~"}, {P("a")}},
      {{"\x1b[200~a\x1b", kFlush, "[201~"}, {P("a")}},
  });
}

// Many times what one read brings or a pipe holds; how fast a large paste
// goes in is the paste benchmark's to measure.
TEST(InputDecoder, APasteOfAnySizeIsOneEvent) {
  std::string text;
  for (int i = 0; text.size() < (2u << 20); ++i) text += "    line " + std::to_string(i) + "\n";
  InputDecoder d;
  d.Feed("\x1b[200~");
  for (std::size_t at = 0; at < text.size(); at += 4096) d.Feed(std::string_view(text).substr(at, 4096));
  EXPECT_FALSE(d.HasEvents());
  d.Feed("\x1b[201~");
  auto e = d.Next();
  ASSERT_TRUE(e);
  const auto* p = std::get_if<PasteEvent>(&*e);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Text == text);
  EXPECT_FALSE(d.Next());
}

TEST(InputDecoder, APasteCutByTheQuietLimitGoesOnAsText) {
  check({
      // What follows the pause, up to the end marker, is still pasted text:
      // line breaks included, never keys.
      {{"\x1b[200~a\n", kQuiet, "  b\r\n\tc", "d\x1b[201~x"},
       {P("a\n", false), P("  b\n\tc", false), P("d"), R('x')}},
      {{"\x1b[200~a", kQuiet, "\x1b[201~"}, {P("a", false), P("")}},
      // Any other key ends the paste at once and is itself.
      {{"\x1b[200~a", kQuiet, "b\x1bx"}, {P("a", false), P("b", false), R('x', ModAlt)}},
      {{"\x1b[200~a", kQuiet, "b\x1b[21~c"}, {P("a", false), P("b", false), K(Key::F10), R('c')}},
      {{"\x1b[200~a", kQuiet, "\x03" "b"}, {P("a", false), K(Key::CtrlC), R('b')}},
      {{"\x1b[200~a", kQuiet, "\x1b", kFlush, "b"}, {P("a", false), K(Key::Escape), R('b')}},
      // The marker of that paste then comes late and is ignored.
      {{"\x1b[200~a", kQuiet, "\x1bx\x1b[201~"}, {P("a", false), R('x', ModAlt)}},
      // A new paste starts afresh.
      {{"\x1b[200~a", kQuiet, "\x1b[200~b\x1b[201~"}, {P("a", false), P("b")}},
      // Without an open paste the quiet limit does nothing.
      {{"a", kQuiet, "b"}, {R('a'), R('b')}},
  });
}

TEST(InputDecoder, IncompleteTellsWhenATimeoutIsNeeded) {
  InputDecoder d;
  EXPECT_FALSE(d.Incomplete());
  d.Feed("\x1b");
  EXPECT_TRUE(d.Incomplete());
  d.Feed("[1;");
  EXPECT_TRUE(d.Incomplete());
  d.Feed("5A");
  EXPECT_FALSE(d.Incomplete());
  d.Feed("\xe2");
  EXPECT_TRUE(d.Incomplete());
  d.Flush();
  EXPECT_FALSE(d.Incomplete());
  d.Feed("\x1b[200~\x1b");
  // The paste's end is still to come: no timeout cuts it.
  EXPECT_TRUE(d.InPaste());
  EXPECT_FALSE(d.Incomplete());
}

}  // namespace
}  // namespace tty
