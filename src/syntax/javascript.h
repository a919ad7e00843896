#pragma once
// The JavaScript scanner: comments, strings, template literals, numbers,
// known words, calls, operators and punctuation. An open block comment or
// template literal is carried from line to line. A slash that starts no
// comment is an operator: there are no regular-expression literals.

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

enum javaScriptCarry : std::uint8_t { javaScriptGround = 0, javaScriptInBlockComment = 1, javaScriptInTemplate = 2 };

std::vector<SpanList> highlightJavaScript(std::string_view src);
javaScriptCarry scanJavaScriptLine(LineScanner& s, javaScriptCarry open);

}  // namespace syntax
