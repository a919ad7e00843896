#pragma once
// The Markdown scanner: a line-by-line approximation that colours headings,
// rules, block-quote and list markers, code spans, fenced code blocks, links
// and emphasis. The carried state is the open fence's character (a backtick
// or a tilde), 0 outside a fenced block.

#include <string_view>
#include <vector>

#include "syntax/scanner.h"
#include "syntax/span.h"

namespace syntax {

std::vector<SpanList> highlightMarkdown(std::string_view src);
char32_t scanMarkdownLine(LineScanner& s, char32_t fence);

// Whether the line is a horizontal rule: at least three of one marker ("*",
// "-" or "_"), with blanks and tabs between them allowed.
bool isHorizontalRule(std::u32string_view line);

}  // namespace syntax
