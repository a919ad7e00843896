/*
 * Colours container-file text a line at a time. scanDockerfileLine takes a comment line whole,
 * otherwise tries the first word as an instruction and hands the rest to stepDockerfileArgument,
 * token by token. The helpers share only the LineScanner, whose position marks how far the line is
 * done. Nothing is carried to the next line.
 */
#include "syntax/dockerfile.h"

#include "base/text.h"

namespace syntax {
namespace {

constexpr std::string_view dockerfileInstructions[] = {
    "ADD",   "ARG",        "CMD",     "COPY", "ENTRYPOINT", "ENV",        "EXPOSE", "FROM",   "HEALTHCHECK",
    "LABEL", "MAINTAINER", "ONBUILD", "RUN",  "SHELL",      "STOPSIGNAL", "USER",   "VOLUME", "WORKDIR",
};
constexpr std::string_view dockerfileModifiers[] = {"AS", "NONE"};

// Compares whole words without regard to ASCII case: "from" matches "FROM", "fromage" does not.
template <std::size_t N>
bool inSet(std::u32string_view word, const std::string_view (&set)[N]) {
  for (auto w : set) {
    if (base::EqualFoldASCII(word, w)) return true;
  }
  return false;
}

std::u32string_view wordAt(const LineScanner& s, int start) {
  return s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start));
}

bool isDockerfileWordRune(char32_t r) {
  return IsWordRune(r) || r == U'-' || r == U'.' || r == U'/' || r == U'@' || r == U':';
}

void takeDockerfileInstruction(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd() && IsLetter(s.Peek(0))) s.Advance(1);
  if (inSet(wordAt(s, start), dockerfileInstructions)) {
    s.Emit(start, s.Pos(), ClassKeyword);
  } else {
    // Goes back to the word's start, so the argument loop takes it as an ordinary word: "run.sh"
    // becomes one identifier.
    s.SetPos(start);
  }
}

// Expects to stand on the "$". In "$HOME/bin" the span covers "$HOME" and the "/" starts a word of
// its own.
void takeDockerfileVariable(LineScanner& s) {
  const int start = s.Pos();
  s.Advance(1);
  if (s.Peek(0) == U'{') {
    while (!s.AtEnd() && s.Peek(0) != U'}') s.Advance(1);
    s.Advance(1);
  } else {
    while (!s.AtEnd() && IsWordRune(s.Peek(0))) s.Advance(1);
  }
  s.Emit(start, s.Pos(), ClassBuiltin);
}

void takeDockerfileWord(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd() && isDockerfileWordRune(s.Peek(0))) s.Advance(1);
  s.Emit(start, s.Pos(), inSet(wordAt(s, start), dockerfileModifiers) ? ClassKeyword : ClassIdentifier);
}

// Every branch must move the position on, since the caller loops until the line ends; the last one
// does so for characters no other branch wants.
void stepDockerfileArgument(LineScanner& s) {
  const char32_t c = s.Peek(0);
  if (IsBlank(c)) {
    s.SkipSpaces();
  } else if (c == U'"' || c == U'\'') {
    TakeQuoted(s, c, ClassString);
  } else if (c == U'#') {
    s.TakeRest(ClassComment);
  } else if (c == U'$') {
    takeDockerfileVariable(s);
  } else if (s.HasPrefix(U"--")) {
    // A flag such as --from; its "=" and value are taken apart.
    const int start = s.Pos();
    while (!s.AtEnd() && s.Peek(0) != U'=' && s.Peek(0) != U' ') s.Advance(1);
    // "--from=build" gives the attribute 0-6, then "=" as punctuation and "build" as an
    // identifier.
    s.Emit(start, s.Pos(), ClassAttribute);
  } else if (c == U'\\' && s.Pos() == s.Len() - 1) {
    s.Take(1, ClassOperator);  // the line continues on the next
  } else if (c == U'.' || c == U'/' || IsLetter(c) || c == U'_') {
    takeDockerfileWord(s);
  } else if (IsDigit(c)) {
    s.TakeWhile([](char32_t r) { return IsDigit(r) || r == U'.'; }, ClassNumber);
  } else if (IsPunctuationRune(c) || c == U'=' || c == U':') {
    s.Take(1, ClassPunctuation);
  } else {
    s.Advance(1);
  }
}

}  // namespace

NoCarry scanDockerfileLine(LineScanner& s, NoCarry) {
  s.SkipSpaces();
  if (s.AtEnd()) return {};
  if (s.Peek(0) == U'#') {
    s.TakeRest(ClassComment);
    return {};
  }
  takeDockerfileInstruction(s);
  while (!s.AtEnd()) stepDockerfileArgument(s);
  return {};
}

std::vector<SpanList> highlightDockerfile(std::string_view src) { return ScanLines<NoCarry>(src, scanDockerfileLine); }

}  // namespace syntax
