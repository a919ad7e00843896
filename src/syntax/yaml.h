#pragma once
// The YAML scanner. Carried from line to line: an open block scalar (a "|"
// or ">" value whose text goes on over the following, deeper lines).

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

// The state between two YAML lines. Zero: no block scalar open.
struct yamlCarry {
  bool inBlock = false;
  int keyIndent = 0;      // the block's lines are indented by more than this
  bool seenBody = false;  // the block's first text line has been seen

  // With no block open the other fields do not matter and pack as 0.
  LineState Pack() const {
    if (!inBlock) return 0;
    return 1u | (seenBody ? 2u : 0u) | static_cast<LineState>(static_cast<std::uint32_t>(keyIndent)) << 2;
  }
  static yamlCarry Unpack(LineState s) {
    if ((s & 1u) == 0) return {};
    return yamlCarry{true, static_cast<int>(static_cast<std::uint32_t>(s >> 2)), (s & 2u) != 0};
  }
  friend bool operator==(const yamlCarry&, const yamlCarry&) = default;
};

std::vector<SpanList> highlightYAML(std::string_view src);
yamlCarry scanYAMLLine(LineScanner& s, yamlCarry open);

}  // namespace syntax
