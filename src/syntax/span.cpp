/*
 * Turns a token class into its display name and its theme key through two parallel tables, and
 * prints spans with those names.
 */
#include "syntax/span.h"

#include <array>
#include <ostream>

namespace syntax {

namespace {

// Indexed by the numeric value of Class, so the order follows the enum; a forgotten last entry
// still compiles and reads as an empty name.
constexpr std::array<std::string_view, classCount> classNames = {
    "identifier", "keyword",  "type",        "builtin", "constant", "function",  "string",   "char", "number",
    "comment",    "operator", "punctuation", "heading", "tag",      "attribute", "emphasis", "link",
};

constexpr std::array<std::string_view, classCount> styleKeys = {
    "syntax.identifier", "syntax.keyword",     "syntax.type",    "syntax.builtin", "syntax.constant",
    "syntax.function",   "syntax.string",      "syntax.char",    "syntax.number",  "syntax.comment",
    "syntax.operator",   "syntax.punctuation", "syntax.heading", "syntax.tag",     "syntax.attribute",
    "syntax.emphasis",   "syntax.link",
};

}  // namespace

std::string_view String(Class c) {
  const auto i = static_cast<std::size_t>(c);
  return i < classNames.size() ? classNames[i] : "unknown";
}

std::string_view StyleKey(Class c) {
  const auto i = static_cast<std::size_t>(c);
  return i < styleKeys.size() ? styleKeys[i] : styleKeys[0];
}

// Columns 0 to 4 of class keyword print as 0-4:keyword.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << s.Start << "-" << s.End << ":" << String(s.Class);
}

}  // namespace syntax
