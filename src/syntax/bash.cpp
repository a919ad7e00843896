/*
 * Colours shell text line by line. For each line a new bashScanner looks at the next rune and
 * picks the function that takes the whole piece: a word, string, expansion, number, comment or
 * operator. Those functions move the shared LineScanner on and emit spans as they go, so the order
 * of the spans follows the text. Nothing is carried to the next line; the only memory within a
 * line is whether a word has been seen.
 */
#include "syntax/bash.h"

#include "syntax/words.h"

namespace syntax {
namespace {

// Looked up wherever a word stands, not only at the start of a command: the fi in "echo fi" is
// coloured as a keyword too.
const WordTable& bashKeywords() {
  static const WordTable table{
      {"if", ClassKeyword},      {"then", ClassKeyword},     {"elif", ClassKeyword},     {"else", ClassKeyword},
      {"fi", ClassKeyword},      {"for", ClassKeyword},      {"while", ClassKeyword},    {"until", ClassKeyword},
      {"do", ClassKeyword},      {"done", ClassKeyword},     {"case", ClassKeyword},     {"esac", ClassKeyword},
      {"in", ClassKeyword},      {"function", ClassKeyword}, {"select", ClassKeyword},   {"time", ClassKeyword},
      {"return", ClassKeyword},  {"break", ClassKeyword},    {"continue", ClassKeyword}, {"exit", ClassKeyword},
      {"true", ClassConstant},   {"false", ClassConstant},   {"echo", ClassBuiltin},     {"printf", ClassBuiltin},
      {"read", ClassBuiltin},    {"cd", ClassBuiltin},       {"export", ClassBuiltin},   {"local", ClassBuiltin},
      {"declare", ClassBuiltin}, {"readonly", ClassBuiltin}, {"unset", ClassBuiltin},    {"shift", ClassBuiltin},
      {"set", ClassBuiltin},     {"test", ClassBuiltin},     {"source", ClassBuiltin},   {"eval", ClassBuiltin},
      {"exec", ClassBuiltin},    {"trap", ClassBuiltin},     {"wait", ClassBuiltin},     {"command", ClassBuiltin},
  };
  return table;
}

bool isShellWordRune(char32_t r) { return IsWordRune(r) || r == U'-'; }

bool startsAnOption(const LineScanner& s) { return s.Peek(0) == U'-' && (IsWordRune(s.Peek(1)) || s.Peek(1) == U'-'); }

// A run from an opening bracket to its matching closer, nested ones
// counted, or to the line's end.
void skipBalanced(LineScanner& s, char32_t open, char32_t close) {
  // Starts at 1 because the caller has already passed the opening bracket. In "$(ls (a) | wc)" the
  // depth goes 1, 2 at "(a", 1 after it, and 0 at the last bracket, which is still passed before
  // the loop ends.
  int depth = 1;
  while (!s.AtEnd() && depth >= 1) {
    const char32_t r = s.Peek(0);
    if (r == open) {
      ++depth;
    } else if (r == close) {
      --depth;
    }
    s.Advance(1);
  }
}

void takePlainExpansion(LineScanner& s) {
  const int start = s.Pos();
  s.Advance(1);
  if (IsWordRune(s.Peek(0))) {
    while (!s.AtEnd() && IsWordRune(s.Peek(0))) s.Advance(1);
  } else if (!s.AtEnd()) {
    s.Advance(1);  // $?, $@, $$, $#
  }
  s.Emit(start, s.Pos(), ClassBuiltin);
}

void takeExpansion(LineScanner& s) {
  const int start = s.Pos();
  // Only peeked at, so that takePlainExpansion still finds the "$" at the current position.
  const char32_t next = s.Peek(1);
  if (next == U'(' || next == U'{') {
    s.Advance(2);
    skipBalanced(s, next, next == U'(' ? U')' : U'}');
    s.Emit(start, s.Pos(), ClassBuiltin);
    return;
  }
  takePlainExpansion(s);
}

void takeLiteralQuoted(LineScanner& s) { TakeQuotedLiteral(s, U'\'', ClassString); }

// A double-quoted string, cut around the expansions inside it.
void takeDoubleQuoted(LineScanner& s) {
  // Start of the string part not yet emitted. "a $HOME b" in quotes gives three spans: the quote
  // with a, then $HOME, then b with its closing quote.
  int piece = s.Pos();
  s.Advance(1);
  while (!s.AtEnd()) {
    const char32_t r = s.Peek(0);
    // Keeps an escaped quote from ending the string and an escaped "$" from starting an expansion.
    // If SkipEscape declines, the last branch passes the backslash, so the loop still moves on.
    if (r == U'\\' && SkipEscape(s)) continue;
    if (r == U'$' && s.Peek(1) != U'"') {
      // A "$" right before the closing quote is a plain dollar sign; taken
      // as an expansion it would swallow the quote and run the string on.
      s.Emit(piece, s.Pos(), ClassString);
      // Quotes inside ${x:-"d"} are taken with the expansion and do not end the string.
      takeExpansion(s);
      piece = s.Pos();
    } else if (r == U'"') {
      s.Advance(1);
      break;
    } else {
      s.Advance(1);
    }
  }
  // Also reached without a closing quote; the string then ends with the line.
  s.Emit(piece, s.Pos(), ClassString);
}

struct bashScanner {
  LineScanner& s;
  // Set by the first word of the line, whatever its class, and not cleared by ";" or "|": in "a &&
  // b" only a is coloured as a function.
  bool seenWord = false;

  void takeWord() {
    const int start = s.Pos();
    while (!s.AtEnd() && isShellWordRune(s.Peek(0))) s.Advance(1);
    const auto word = s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start));
    Class c = ClassFunction;
    // The table is asked first; position and a following "=" matter only for words it does not
    // hold. FOO in "FOO=bar" is thus an identifier though it comes first.
    if (const auto known = bashKeywords().Find(word)) {
      c = *known;
    } else if (seenWord || s.Peek(0) == U'=') {
      c = ClassIdentifier;
    }
    seenWord = true;
    s.Emit(start, s.Pos(), c);
  }

  // Each branch must move at least one rune, or the loop in scanBashLine would not end. Options
  // are tried before punctuation and operators, so that the dash of "-la" stays with its word.
  void step() {
    const char32_t c = s.Peek(0);
    if (IsBlank(c)) {
      s.Advance(1);
    } else if (c == U'"') {
      takeDoubleQuoted(s);
    } else if (c == U'#') {
      s.TakeRest(ClassComment);
    } else if (c == U'$') {
      takeExpansion(s);
    } else if (c == U'\'') {
      takeLiteralQuoted(s);
    } else if (IsDigit(c)) {
      s.TakeWhile(IsDigit, ClassNumber);
    } else if (IsLetter(c) || c == U'_' || startsAnOption(s)) {
      takeWord();
    } else if (IsPunctuationRune(c)) {
      s.Take(1, ClassPunctuation);
    } else if (IsOperatorRune(c)) {
      s.TakeWhile(IsOperatorRune, ClassOperator);
    } else {
      // Runes of no known class, such as non-ASCII letters, are passed without a span.
      s.Advance(1);
    }
  }
};

}  // namespace

NoCarry scanBashLine(LineScanner& s, NoCarry) {
  bashScanner b{s};
  while (!s.AtEnd()) b.step();
  return {};
}

std::vector<SpanList> highlightBash(std::string_view src) { return ScanLines<NoCarry>(src, scanBashLine); }

}  // namespace syntax
