#pragma once
// The span model every scanner produces: a coloured line is a list of
// spans, each a stretch of character columns with one token class.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

// A token class. Values past ClassLink can reach us (a class is a plain
// byte); they read as "unknown" and draw with the identifier style.
enum Class : std::uint8_t {
  ClassIdentifier = 0,
  ClassKeyword = 1,
  ClassType = 2,
  ClassBuiltin = 3,
  ClassConstant = 4,
  ClassFunction = 5,
  ClassString = 6,
  ClassChar = 7,
  ClassNumber = 8,
  ClassComment = 9,
  ClassOperator = 10,
  ClassPunctuation = 11,
  ClassHeading = 12,
  ClassTag = 13,
  ClassAttribute = 14,
  ClassEmphasis = 15,
  ClassLink = 16,
};

inline constexpr int classCount = 17;

// The class's name ("keyword"), or "unknown" for a value out of range.
std::string_view String(Class c);
// The theme key the class is drawn with ("syntax.keyword"); out-of-range
// values fall back to "syntax.identifier".
std::string_view StyleKey(Class c);

// One coloured stretch of one line. Columns count characters (code points)
// from 0; End is excluded.
struct Span {
  int Start = 0;
  int End = 0;
  syntax::Class Class = ClassIdentifier;

  friend bool operator==(const Span&, const Span&) = default;
};

// START-END:class, for messages.
std::ostream& operator<<(std::ostream& os, const Span& s);

// The spans of one line, left to right, not overlapping.
using SpanList = std::vector<Span>;

// A language's name; the empty name is plain text (no colouring).
struct Language {
  std::string Name;

  Language() = default;
  Language(std::string name) : Name(std::move(name)) {}  // NOLINT: names convert freely
  Language(const char* name) : Name(name) {}             // NOLINT

  bool Empty() const { return Name.empty(); }
  // The name, or "none" for plain text.
  std::string String() const { return Name.empty() ? "none" : Name; }

  friend bool operator==(const Language&, const Language&) = default;
  friend auto operator<=>(const Language&, const Language&) = default;
};

}  // namespace syntax
