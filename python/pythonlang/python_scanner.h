#pragma once
// The Python scanner: colours Python text line by line, carrying an open
// string (triple-quoted, or single-quoted and continued by a final
// backslash) from one line to the next.

#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace pythonlang {

// The state carried from one line to the next.
struct carry {
  bool open = false;    // a string is open at the end of the line
  char32_t quote = 0;   // its quote: a double or a single quote
  bool triple = false;  // it is triple-quoted

  // Nothing open packs as 0 whatever quote came last, so that two lines
  // after which nothing is open carry equal states.
  syntax::LineState Pack() const {
    if (!open) return 0;
    return 1u | (triple ? 2u : 0u) | (static_cast<syntax::LineState>(quote) << 8);
  }
  static carry Unpack(syntax::LineState s) {
    return carry{(s & 1u) != 0, static_cast<char32_t>(s >> 8), (s & 2u) != 0};
  }
  friend bool operator==(const carry&, const carry&) = default;
};

// Colours a whole text, one span list per line.
std::vector<syntax::SpanList> Highlight(std::string_view src);
// Scans the line under s, given the carry the line before left.
carry scanLine(syntax::LineScanner& s, carry open);
// scanLine as the packed line step the registry and the cache use.
syntax::LineState ScanLine(std::u32string_view line, syntax::LineState state, syntax::SpanList& out);

}  // namespace pythonlang
