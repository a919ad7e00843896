// The terminal emulator's parser and screen fed a child program's bytes in
// chunks, with resizes between them. After every chunk the screen must hold
// no control character in any cell, keep its cursor inside the grid, and
// keep each wide character's covered cell beside it.
//
// Input layout: width, height, chunk length, resize seed (0: no resizes),
// then the bytes the child writes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "check.h"
#include "terminal/line.h"
#include "terminal/parser.h"
#include "terminal/screen.h"

namespace {

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void checkLine(const terminal::Line& line) {
  const int w = line.Width();
  for (int col = 0; col < w; ++col) {
    const terminal::Cell& cell = line.At(col);
    FUZZ_CHECK(!isControl(cell.Rune));
    FUZZ_CHECK(cell.Width <= 2);
    if (cell.Width == 2) {
      FUZZ_CHECK(col + 1 < w && line.At(col + 1).Width == 0);
    }
    if (cell.Width == 0) {
      FUZZ_CHECK(col > 0 && line.At(col - 1).Width == 2);
    }
    for (const char32_t m : line.Marks(col)) FUZZ_CHECK(!isControl(m));
  }
}

void checkScreen(const terminal::Screen& s) {
  const auto [w, h] = s.Size();
  FUZZ_CHECK(w >= 1 && h >= 1);
  const terminal::Cursor c = s.Cursor();
  FUZZ_CHECK(c.Row >= 0 && c.Row < h);
  FUZZ_CHECK(c.Col >= 0 && c.Col < w);
  const auto [top, bottom] = s.ScrollRegion();
  FUZZ_CHECK(0 <= top && top <= bottom && bottom < h);
  for (int r = 0; r < h; ++r) {
    FUZZ_CHECK(s.Line(r).Width() >= w);  // cells a narrower window hid are kept
    checkLine(s.Line(r));
  }
  const int history = s.ScrollbackLen();
  FUZZ_CHECK(history >= 0 && history <= s.MaxScrollback());
  for (int i = 0; i < history; ++i) checkLine(s.ScrollbackLine(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0] % 160;
  const int height = 1 + data[1] % 60;
  const std::size_t chunk = 1 + data[2];
  std::uint32_t seed = data[3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  terminal::Parser parser = terminal::NewParser(terminal::Screen(width, height));
  parser.Screen().SetMaxScrollback(50);
  checkScreen(parser.Screen());
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string_view piece = bytes.substr(at, chunk);
    FUZZ_CHECK(parser.Write(piece) == piece.size());
    checkScreen(parser.Screen());
    // An answer never carries text the program chose.
    for (const char c : parser.TakeAnswers()) {
      FUZZ_CHECK(std::string_view("\x1b[?>0123456789;cnR").find(c) != std::string_view::npos);
    }
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 4 == 0) {
        parser.Screen().Resize(1 + static_cast<int>((seed >> 8) % 160), 1 + static_cast<int>((seed >> 20) % 60));
        checkScreen(parser.Screen());
      }
    }
  }
  for (const char32_t c : base::DecodeUTF8(parser.Title())) FUZZ_CHECK(!isControl(c));
  return 0;
}
