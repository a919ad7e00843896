#pragma once
// The TOML scanner. Carried from line to line: an open multi-line string,
// and the brackets of arrays and inline tables still open, which decide
// whether a word at the start of a line can be a key.

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

enum multiline : std::uint8_t { noMultiline = 0, basicMultiline = 1, literalMultiline = 2 };

// The state between two TOML lines.
struct tomlCarry {
  // Nesting kept exactly this deep; deeper brackets are still counted.
  static constexpr int kindLimit = 52;
  static constexpr int depthLimit = 63;

  multiline string = noMultiline;  // a multi-line string is open
  bool keyNext = false;            // inside brackets: the next word may be a key
  int depth = 0;                   // open "[" and "{" of values
  std::uint64_t tables = 0;        // bit i: level i (from 0) is an inline table, not an array

  bool InTable() const { return depth > 0 && depth <= kindLimit && ((tables >> (depth - 1)) & 1u) != 0; }

  LineState Pack() const {
    return static_cast<LineState>(string) | (keyNext ? 4u : 0u) | static_cast<LineState>(depth) << 3 | tables << 9;
  }
  static tomlCarry Unpack(LineState s) {
    return tomlCarry{static_cast<multiline>(s & 3u), (s & 4u) != 0, static_cast<int>((s >> 3) & 63u), s >> 9};
  }
  friend bool operator==(const tomlCarry&, const tomlCarry&) = default;
};

std::vector<SpanList> highlightTOML(std::string_view src);
tomlCarry scanTOMLLine(LineScanner& s, tomlCarry open);

}  // namespace syntax
