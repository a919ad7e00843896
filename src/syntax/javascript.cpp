/*
 * Colours JavaScript text line by line. The step function takes one token at the scanner's column,
 * choosing by its first characters, and reports whether a block comment or template literal is
 * still open when the line ends. The line function first finishes whatever the previous line left
 * open, then steps until the line is used up or a token stays open. Its return value is the state
 * to hand in with the next line, so lines must be scanned in order from the ground state.
 */
#include "syntax/javascript.h"

#include "syntax/lookahead.h"
#include "syntax/words.h"

namespace syntax {
namespace {

const WordTable& javaScriptKeywords() {
  // Built once, on first use. The table keeps views of its keys, which is sound here because they
  // are string literals. A lookup gives up on words longer than 32 characters or with characters
  // beyond ASCII, so an entry of that kind would never be found.
  static const WordTable table{
      {"await", ClassKeyword},     {"break", ClassKeyword},      {"case", ClassKeyword},
      {"catch", ClassKeyword},     {"class", ClassKeyword},      {"const", ClassKeyword},
      {"continue", ClassKeyword},  {"debugger", ClassKeyword},   {"default", ClassKeyword},
      {"delete", ClassKeyword},    {"do", ClassKeyword},         {"else", ClassKeyword},
      {"export", ClassKeyword},    {"extends", ClassKeyword},    {"finally", ClassKeyword},
      {"for", ClassKeyword},       {"from", ClassKeyword},       {"function", ClassKeyword},
      {"get", ClassKeyword},       {"if", ClassKeyword},         {"import", ClassKeyword},
      {"in", ClassKeyword},        {"instanceof", ClassKeyword}, {"let", ClassKeyword},
      {"new", ClassKeyword},       {"of", ClassKeyword},         {"return", ClassKeyword},
      {"set", ClassKeyword},       {"static", ClassKeyword},     {"super", ClassKeyword},
      {"switch", ClassKeyword},    {"throw", ClassKeyword},      {"try", ClassKeyword},
      {"typeof", ClassKeyword},    {"var", ClassKeyword},        {"void", ClassKeyword},
      {"while", ClassKeyword},     {"with", ClassKeyword},       {"yield", ClassKeyword},
      {"async", ClassKeyword},     {"true", ClassConstant},      {"false", ClassConstant},
      {"null", ClassConstant},     {"undefined", ClassConstant}, {"NaN", ClassConstant},
      {"Infinity", ClassConstant}, {"this", ClassConstant},      {"console", ClassBuiltin},
      {"document", ClassBuiltin},  {"window", ClassBuiltin},     {"Array", ClassBuiltin},
      {"Object", ClassBuiltin},    {"String", ClassBuiltin},     {"Number", ClassBuiltin},
      {"Boolean", ClassBuiltin},   {"Promise", ClassBuiltin},    {"Math", ClassBuiltin},
      {"JSON", ClassBuiltin},      {"Date", ClassBuiltin},       {"RegExp", ClassBuiltin},
      {"Error", ClassBuiltin},     {"Map", ClassBuiltin},        {"Set", ClassBuiltin},
      {"Symbol", ClassBuiltin},    {"globalThis", ClassBuiltin},
  };
  return table;
}

bool isJavaScriptWordStart(char32_t r) { return IsLetter(r) || r == U'_' || r == U'$'; }
bool isJavaScriptWordRune(char32_t r) { return isJavaScriptWordStart(r) || IsDigit(r); }

void takeJavaScriptWord(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd() && isJavaScriptWordRune(s.Peek(0))) s.Advance(1);
  const auto word = s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start));
  Class c = ClassIdentifier;
  // The table is asked before the parenthesis test, so "if (" stays a keyword while "foo (1)"
  // makes foo a function. The lookahead sees this line alone: a name whose "(" stands on the next
  // line is an identifier.
  if (const auto known = javaScriptKeywords().Find(word)) {
    c = *known;
  } else if (NextNonBlank(s, s.Pos()) == U'(') {
    c = ClassFunction;
  }
  s.Emit(start, s.Pos(), c);
}

void takeJavaScriptNumber(LineScanner& s) {
  // Letters and dots are taken along with digits, which covers 0xFF and 1.5e3 in one run. A sign
  // ends the run, so 1e-5 becomes the number 1e, the operator - and the number 5.
  s.TakeWhile([](char32_t r) { return IsWordRune(r) || r == U'.'; }, ClassNumber);
}

// A run of operator characters, ending before a comment that follows it
// directly (i++// note).
void takeOperators(LineScanner& s) {
  const int start = s.Pos();
  do {
    // The first character is taken untested, since the caller has already ruled out a comment
    // starting there; this also guarantees progress.
    s.Advance(1);
  } while (!s.AtEnd() && IsOperatorRune(s.Peek(0)) && !s.HasPrefix(U"//") && !s.HasPrefix(U"/*"));
  s.Emit(start, s.Pos(), ClassOperator);
}

// One token; what it left open at the line's end, or ground.
javaScriptCarry stepJavaScript(LineScanner& s) {
  // The order of these tests matters: both comment openers must be tried before operators, because
  // a lone slash is an operator character.
  const char32_t c = s.Peek(0);
  if (IsBlank(c)) {
    s.Advance(1);
  } else if (s.HasPrefix(U"//")) {
    s.TakeRest(ClassComment);
  } else if (s.HasPrefix(U"/*")) {
    if (!OpenBlockComment(s, U"/*", U"*/", ClassComment)) return javaScriptInBlockComment;
  } else if (c == U'"' || c == U'\'') {
    // Nothing is carried for these quotes, so an unclosed string ends with its line and the next
    // line starts as code.
    TakeQuoted(s, c, ClassString);
  } else if (isJavaScriptWordStart(c)) {
    takeJavaScriptWord(s);
  } else if (IsDigit(c)) {
    takeJavaScriptNumber(s);
  } else if (c == U'`') {
    const int start = s.Pos();
    // The opening backtick must be passed first, or it would be taken for the closing one. The
    // span still begins at it, through start.
    s.Advance(1);
    if (!FinishQuoted(s, start, U'`', ClassString)) return javaScriptInTemplate;
  } else if (IsPunctuationRune(c)) {
    s.Take(1, ClassPunctuation);
  } else if (IsOperatorRune(c)) {
    takeOperators(s);
  } else {
    // A character of no known kind gets no span, but must be passed or the line loop would never
    // end.
    s.Advance(1);
  }
  return javaScriptGround;
}

}  // namespace

javaScriptCarry scanJavaScriptLine(LineScanner& s, javaScriptCarry open) {
  if (open == javaScriptInBlockComment && !FinishBlockComment(s, U"*/", ClassComment)) return javaScriptInBlockComment;
  // The span starts at column 0 because the whole line up to the closing backtick belongs to the
  // template. Once it is closed, the rest of the line is scanned as code below.
  if (open == javaScriptInTemplate && !FinishQuoted(s, 0, U'`', ClassString)) return javaScriptInTemplate;
  while (!s.AtEnd()) {
    const javaScriptCarry left = stepJavaScript(s);
    if (left != javaScriptGround) return left;
  }
  return javaScriptGround;
}

std::vector<SpanList> highlightJavaScript(std::string_view src) {
  return ScanLines<javaScriptCarry>(src, scanJavaScriptLine);
}

}  // namespace syntax
