#pragma once
// The container-file scanner: an instruction word at the start of a line,
// then its arguments. Lines are scanned on their own; a continuation line
// starts afresh.

#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

std::vector<SpanList> highlightDockerfile(std::string_view src);
NoCarry scanDockerfileLine(LineScanner& s, NoCarry open);

}  // namespace syntax
