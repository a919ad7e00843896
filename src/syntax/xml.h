#pragma once
// The XML scanner: tags, attributes, quoted values, references, processing
// instructions and declarations; comments and CDATA sections are carried
// from line to line.

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

enum xmlCarry : std::uint8_t { xmlGround = 0, xmlInComment = 1, xmlInCDATA = 2 };

std::vector<SpanList> highlightXML(std::string_view src);
xmlCarry scanXMLLine(LineScanner& s, xmlCarry open);

}  // namespace syntax
