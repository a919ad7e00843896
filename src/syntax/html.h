#pragma once
// The HTML scanner: tags, attributes, quoted values, character references,
// comments and declarations; text between tags gets no span. An open comment
// is carried to the next line; a tag continued on the next line is not.

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

enum htmlCarry : std::uint8_t { htmlGround = 0, htmlInComment = 1 };

std::vector<SpanList> highlightHTML(std::string_view src);
htmlCarry scanHTMLLine(LineScanner& s, htmlCarry open);

}  // namespace syntax
