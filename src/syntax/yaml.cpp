/*
 * Splits YAML into classed spans one line at a time. A line either continues the open block scalar
 * and is taken whole as string text, or is read from left to right: comment or document marker,
 * list markers, key, then value. A value that is a block scalar header makes scanYAMLValue return
 * an open yamlCarry, which scanYAMLLine gets back with the next line; other lines return the empty
 * carry.
 */
#include "syntax/yaml.h"

#include <string_view>

#include "base/text.h"

namespace syntax {
namespace {

constexpr std::string_view yamlConstants[] = {"true", "false", "yes", "no", "on", "off", "null"};

bool isYAMLNameRune(char32_t r) { return IsWordRune(r) || r == U'-' || r == U'.'; }
// Wide enough to keep 12:30 and 3.5e+1 in one span each; the caller has already checked that a
// number starts here.
bool isYAMLNumberRune(char32_t r) {
  return IsDigit(r) || r == U'.' || r == U'-' || r == U'+' || r == U':' || r == U'e' || r == U'E' || r == U'x';
}
bool isYAMLFlowRune(char32_t r) { return r == U'{' || r == U'}' || r == U'[' || r == U']' || r == U','; }

bool isYAMLConstant(std::u32string_view word) {
  for (auto c : yamlConstants) {
    if (base::EqualFoldASCII(word, c)) return true;
  }
  return false;
}

// Whether the line belongs to the open block scalar; its spans are then
// emitted and carry is updated.
bool continueBlockScalar(LineScanner& s, yamlCarry& carry) {
  const auto line = s.Line();
  int indent = 0;
  while (indent < s.Len() && line[static_cast<std::size_t>(indent)] == U' ') ++indent;
  bool blank = true;
  for (char32_t r : line) {
    if (!IsBlank(r)) {
      blank = false;
      break;
    }
  }
  // A blank line stays in the block whatever its depth and leaves the carry as it is, so it cannot
  // set the depth of the body.
  if (blank) return true;
  if (indent <= carry.keyIndent) return false;
  // After "a: >-" at column 0, a first line indented by 4 raises the limit from 0 to 3, so a
  // following line indented by 2 ends the block.
  if (!carry.seenBody) {
    // Every later line of the block must be as deep as its first one.
    carry.keyIndent = indent - 1;
    carry.seenBody = true;
  }
  s.TakeRest(ClassString);
  return true;
}

void takeYAMLListMarkers(LineScanner& s) {
  while (s.Peek(0) == U'-' && endsWord(s.Peek(1))) {
    s.Take(1, ClassPunctuation);
    s.SkipSpaces();
  }
}

// The end of a key starting at the position (its ":" excluded), or -1.
int yamlKeyEnd(const LineScanner& s) {
  const auto line = s.Line();
  const char32_t q = s.Peek(0);
  if (q == U'"' || q == U'\'') {
    const int close = indexRunesFrom(line, s.Pos() + 1, std::u32string_view(&q, 1));
    if (close >= 0 && close + 1 < s.Len() && line[static_cast<std::size_t>(close + 1)] == U':') return close + 1;
    return -1;
  }
  for (int i = s.Pos(); i < s.Len(); ++i) {
    const char32_t r = line[static_cast<std::size_t>(i)];
    if (r == U'#') return -1;
    if (r == U':' && (i + 1 == s.Len() || line[static_cast<std::size_t>(i + 1)] == U' ')) return i > s.Pos() ? i : -1;
  }
  return -1;
}

void takeYAMLKey(LineScanner& s) {
  const int end = yamlKeyEnd(s);
  // Nothing has been taken yet, so the value scan starts at this same position.
  if (end < 0) return;
  s.Take(end - s.Pos(), ClassIdentifier);
  s.Take(1, ClassPunctuation);
  s.SkipSpaces();
}

bool opensBlockScalar(const LineScanner& s) {
  const char32_t c = s.Peek(0);
  if (c != U'|' && c != U'>') return false;
  // Only signs, digits 1 to 9 and blanks may follow up to the line's end or a "#": "|2" and ">-  #
  // folded" are headers, "| x" is not.
  for (int i = 1;; ++i) {
    const char32_t r = s.Peek(i);
    if (r == 0 || r == U'#') return true;
    if (!(IsBlank(r) || r == U'+' || r == U'-' || (r >= U'1' && r <= U'9'))) return false;
  }
}

void takeYAMLWord(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd()) {
    const char32_t r = s.Peek(0);
    // A ":" or "/" inside the word is kept, so a URL is one span, while the ":" that ends a key in
    // {a: 1} is left for the caller.
    if (isYAMLNameRune(r) || ((r == U':' || r == U'/') && !endsWord(s.Peek(1)))) {
      s.Advance(1);
    } else {
      break;
    }
  }
  const auto word = s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start));
  s.Emit(start, s.Pos(), isYAMLConstant(word) ? ClassConstant : ClassIdentifier);
}

void stepYAMLValue(LineScanner& s) {
  const char32_t c = s.Peek(0);
  if (IsBlank(c)) {
    // The look back at the previous rune makes "a#b" two words, not a word and a comment.
    s.SkipSpaces();
  } else if (c == U'#' && (s.Pos() == 0 || IsBlank(s.Peek(-1)))) {
    s.TakeRest(ClassComment);
  } else if (c == U'!') {
    const int start = s.Pos();
    while (!s.AtEnd() && s.Peek(0) != U' ') s.Advance(1);
    s.Emit(start, s.Pos(), ClassType);
  } else if (c == U'"') {
    TakeQuoted(s, c, ClassString);
  } else if (c == U'\'') {
    TakeQuotedLiteral(s, c, ClassString);  // '' inside is two quotes: a close and a new string
  } else if (c == U'&' || c == U'*') {
    s.Take(1, ClassBuiltin);
    s.TakeWhile(isYAMLNameRune, ClassBuiltin);
  } else if (isYAMLFlowRune(c)) {
    s.Take(1, ClassPunctuation);
  } else if (c == U':' && endsWord(s.Peek(1))) {
    s.Take(1, ClassPunctuation);
  } else if (IsDigit(c) || (c == U'-' && IsDigit(s.Peek(1)))) {
    s.TakeWhile(isYAMLNumberRune, ClassNumber);
  } else if (IsLetter(c) || c == U'_') {
    takeYAMLWord(s);
  } else {
    s.Advance(1);
  }
}

yamlCarry scanYAMLValue(LineScanner& s, int keyIndent) {
  if (opensBlockScalar(s)) {
    s.TakeRest(ClassOperator);
    return yamlCarry{true, keyIndent, false};
  }
  while (!s.AtEnd()) stepYAMLValue(s);
  return {};
}

yamlCarry scanYAMLContent(LineScanner& s) {
  if (s.Peek(0) == U'#') {
    s.TakeRest(ClassComment);
    return {};
  }
  if (s.HasPrefix(U"---") || s.HasPrefix(U"...")) {
    s.TakeRest(ClassPunctuation);
    return {};
  }
  // Measured before the list markers: under "- |" text indented by 2 is deeper than 0 and belongs
  // to the block, whereas the column after the marker, 2, would shut it out.
  const int keyIndent = s.Pos();
  takeYAMLListMarkers(s);
  takeYAMLKey(s);
  return scanYAMLValue(s, keyIndent);
}

}  // namespace

yamlCarry scanYAMLLine(LineScanner& s, yamlCarry open) {
  // `open` is a copy that continueBlockScalar updates, so returning it hands on the new depth. A
  // line that ends the block falls through and is scanned as an ordinary one.
  if (open.inBlock && continueBlockScalar(s, open)) return open;
  s.SkipSpaces();
  if (s.AtEnd()) return {};
  return scanYAMLContent(s);
}

std::vector<SpanList> highlightYAML(std::string_view src) { return ScanLines<yamlCarry>(src, scanYAMLLine); }

}  // namespace syntax
