#include "syntax/toml.h"

#include "syntax/lookahead.h"

namespace syntax {
namespace {

bool isTOMLBareRune(char32_t r) { return IsWordRune(r) || r == U'-' || r == U'+' || r == U':'; }

std::u32string_view delimiter(multiline kind) { return kind == basicMultiline ? U"\"\"\"" : U"'''"; }

Class tomlValueClass(std::u32string_view word) {
  if (word == U"true" || word == U"false") return ClassConstant;
  if (word == U"inf" || word == U"nan") return ClassNumber;
  if (!word.empty() && IsDigit(word[0])) return ClassNumber;
  if (word.size() > 1 && (word[0] == U'+' || word[0] == U'-') && IsDigit(word[1])) return ClassNumber;
  return ClassIdentifier;
}

// A key stands only at the start of a line outside any array, after "{" or
// "," of an inline table, or after the "." of a dotted key. Anywhere else a
// word is a value, so the 3 of 3.14 and the parts of 07:32:00.5 stay numbers.
struct tomlScanner {
  LineScanner& s;
  tomlCarry carry;
  bool keyNext = false;  // the next word may be a key
  bool header = false;   // the line is a table header

  void finishMultilineFrom(int start, multiline kind) {
    const int at = indexRunesFrom(s.Line(), s.Pos(), delimiter(kind));
    if (at < 0) {
      s.SetPos(s.Len());
      carry.string = kind;
    } else {
      s.SetPos(at + 3);
      carry.string = noMultiline;
    }
    s.Emit(start, s.Pos(), ClassString);
  }

  void scanString(char32_t quote) {
    const int start = s.Pos();
    if (s.Peek(1) == quote && s.Peek(2) == quote) {
      s.Advance(3);
      finishMultilineFrom(start, quote == U'"' ? basicMultiline : literalMultiline);
      return;
    }
    if (quote == U'"') {
      TakeQuoted(s, quote, ClassString);
    } else {
      TakeQuotedLiteral(s, quote, ClassString);
    }
  }

  void scanWord() {
    const int start = s.Pos();
    while (!s.AtEnd() && isTOMLBareRune(s.Peek(0))) s.Advance(1);
    Class c = ClassIdentifier;
    if (header) {
      // Only the first part of a header's name, right after its "[", is
      // the table's name; the dotted parts after it are keys.
      if (start > 0 && s.Line()[static_cast<std::size_t>(start - 1)] == U'[' && OnlyBefore(s, start, U"["))
        c = ClassType;
    } else if (const char32_t next = NextNonBlank(s, s.Pos()); keyNext && (next == U'=' || next == U'.')) {
      c = ClassIdentifier;  // keyNext stays on through the parts of a dotted key
    } else {
      c = tomlValueClass(s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start)));
      keyNext = false;
    }
    s.Emit(start, s.Pos(), c);
  }

  void open(bool table) {
    if (carry.depth < tomlCarry::depthLimit) {
      if (carry.depth < tomlCarry::kindLimit) {
        const std::uint64_t bit = std::uint64_t{1} << carry.depth;
        carry.tables = table ? carry.tables | bit : carry.tables & ~bit;
      }
      ++carry.depth;
    }
    keyNext = table;
  }

  void close() {
    if (carry.depth > 0) {
      --carry.depth;
      if (carry.depth < tomlCarry::kindLimit) carry.tables &= ~(std::uint64_t{1} << carry.depth);
    }
    keyNext = false;
  }

  void punctuation(char32_t c) {
    s.Take(1, ClassPunctuation);
    if (header) return;
    if (c == U'[') {
      open(false);
    } else if (c == U'{') {
      open(true);
    } else if (c == U']' || c == U'}') {
      close();
    } else if (c == U',') {
      keyNext = carry.InTable();
    }
    // "." keeps keyNext: after a key's dot comes the next part.
  }

  void step() {
    const char32_t c = s.Peek(0);
    if (IsBlank(c)) {
      s.Advance(1);
    } else if (c == U'#') {
      s.TakeRest(ClassComment);
    } else if (c == U'[' || c == U']' || c == U'{' || c == U'}' || c == U',' || c == U'.') {
      punctuation(c);
    } else if (c == U'"' || c == U'\'') {
      scanString(c);  // a quoted key leaves keyNext as it is
    } else if (c == U'=') {
      s.Take(1, ClassOperator);
      keyNext = false;
    } else if (isTOMLBareRune(c)) {
      scanWord();
    } else {
      s.Advance(1);
    }
  }
};

}  // namespace

tomlCarry scanTOMLLine(LineScanner& s, tomlCarry open) {
  tomlScanner t{s, open};
  if (open.string != noMultiline) t.finishMultilineFrom(0, open.string);
  const bool ground = t.carry.depth == 0;
  // A line that closes a multi-line string goes on with a value's end.
  t.keyNext = open.string == noMultiline && (ground || open.keyNext);
  if (ground && t.carry.string == noMultiline) {
    s.SkipSpaces();
    t.header = s.Peek(0) == U'[';
  }
  while (!s.AtEnd()) t.step();
  // A key is expected again at a line start outside brackets; inside them
  // what the last token allowed carries over.
  t.carry.keyNext = t.carry.depth > 0 && t.keyNext;
  return t.carry;
}

std::vector<SpanList> highlightTOML(std::string_view src) { return ScanLines<tomlCarry>(src, scanTOMLLine); }

}  // namespace syntax
