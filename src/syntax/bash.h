#pragma once
// The shell scanner. Each line is scanned on its own: a command continued
// by a final backslash, or a string broken across lines, is not followed.

#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

std::vector<SpanList> highlightBash(std::string_view src);
NoCarry scanBashLine(LineScanner& s, NoCarry open);

}  // namespace syntax
