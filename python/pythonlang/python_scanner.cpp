/*
 * Colours Python one line at a time by emitting spans with a class. scanLine first finishes a
 * string left open by the line before, then calls scanToken until the line is used up; scanToken
 * picks the kind of token from the next characters, and the order of its tests settles overlaps. A
 * word is classed by the word table, then by its spelling, then by whether a parenthesis follows.
 * The carry is the only state that passes between lines, and the packed and whole-text entry
 * points both run the same scanLine.
 */
#include "pythonlang/python_scanner.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace pythonlang {

using syntax::Class;
using syntax::LineScanner;

namespace {

// The most letters that may stand before a quote, as in rb"...".
constexpr int maxStringPrefix = 2;

constexpr std::string_view keywords[] = {
    "and",      "as",     "assert",  "async", "await", "break",  "class", "continue", "def",  "del",   "elif",
    "else",     "except", "finally", "for",   "from",  "global", "if",    "import",   "in",   "is",    "lambda",
    "nonlocal", "not",    "or",      "pass",  "raise", "return", "try",   "while",    "with", "yield",
};
constexpr std::string_view constants[] = {"True", "False", "None", "NotImplemented", "Ellipsis", "__debug__"};
constexpr std::string_view builtinTypes[] = {
    "bool",       "bytearray", "bytes", "complex", "dict",  "float", "frozenset", "int",  "list",
    "memoryview", "object",    "range", "set",     "slice", "str",   "tuple",     "type",
};
constexpr std::string_view builtinFunctions[] = {
    "abs",          "aiter", "anext",       "all",     "any",        "ascii",      "bin",     "breakpoint",
    "callable",     "chr",   "classmethod", "compile", "delattr",    "dir",        "divmod",  "enumerate",
    "eval",         "exec",  "filter",      "format",  "getattr",    "globals",    "hasattr", "hash",
    "help",         "hex",   "id",          "input",   "isinstance", "issubclass", "iter",    "len",
    "locals",       "map",   "max",         "min",     "next",       "oct",        "open",    "ord",
    "pow",          "print", "property",    "repr",    "reversed",   "round",      "setattr", "sorted",
    "staticmethod", "sum",   "super",       "vars",    "zip",        "self",       "cls",
};

// Word to class, the first table holding a word deciding its class: a small
// open-addressing table looked up with the word's characters as they are.
class wordTable {
 public:
  wordTable() {
    for (auto w : keywords) add(w, syntax::ClassKeyword);
    for (auto w : constants) add(w, syntax::ClassConstant);
    for (auto w : builtinTypes) add(w, syntax::ClassType);
    for (auto w : builtinFunctions) add(w, syntax::ClassBuiltin);
  }

  // The class of a known word, or nothing.
  std::optional<Class> Find(std::u32string_view w) const {
    // No stored word is longer than this, so long names are turned away without hashing.
    if (w.size() > longest_) return std::nullopt;
    // Probing goes on slot by slot, from 255 back to 0, until the word or an empty slot turns up.
    // The table must therefore never be full, or an unknown word would loop for ever.
    for (std::size_t i = hash(w);; i = (i + 1) & (slotCount - 1)) {
      const slot& s = slots_[i];
      if (s.word.empty()) return std::nullopt;
      if (s.word == w) return s.cls;
    }
  }

 private:
  static constexpr std::size_t slotCount = 256;  // a power of two, well above the 110 words

  struct slot {
    std::u32string word;
    Class cls = syntax::ClassIdentifier;
  };

  static std::size_t hash(std::u32string_view w) {
    std::size_t h = w.size() * 0x9E3779B1u;
    for (char32_t c : w) h = (h ^ c) * 0x01000193u;
    // The shift folds higher bits into the low ones that the mask keeps. The mask itself works
    // only while slotCount is a power of two.
    return (h ^ (h >> 13)) & (slotCount - 1);
  }

  void add(std::string_view w, Class cls) {
    // Widens byte by byte, which is right only for ASCII words.
    const std::u32string word(w.begin(), w.end());
    for (std::size_t i = hash(word);; i = (i + 1) & (slotCount - 1)) {
      if (slots_[i].word == word) return;  // an earlier table has it
      if (slots_[i].word.empty()) {
        slots_[i] = slot{word, cls};
        longest_ = std::max(longest_, word.size());
        return;
      }
    }
  }

  std::array<slot, slotCount> slots_;
  std::size_t longest_ = 0;
};

const wordTable& knownWords() {
  // Built once, on first use, and only read after that.
  static const wordTable table;
  return table;
}
// Words are made of ASCII letters, digits and underscores.
using word = std::u32string_view;

bool isUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }

// Five characters leave at least one between the underscores: __x__ passes, ____ does not.
bool isDunder(word w) { return w.size() >= 5 && w.starts_with(U"__") && w.ends_with(U"__"); }

// MAX_LEN2 passes. A lone T is too short and so falls to the capital-letter rule as a type, and _1
// fails for want of a capital.
bool isScreamingCase(word w) {
  if (w.size() < 2) return false;
  bool capital = false;
  for (char32_t c : w) {
    if (isUpper(c)) {
      capital = true;
    } else if (!syntax::IsDigit(c) && c != U'_') {
      return false;
    }
  }
  return capital;
}

bool startsUpperCase(word w) { return !w.empty() && isUpper(w.front()); }

struct convention {
  bool (*test)(word);
  Class cls;
};
// The first match wins, so the order matters: HTTP also starts with a capital but is a constant,
// and __ALL__ is a builtin before it can be a constant.
constexpr convention conventions[] = {
    {isDunder, syntax::ClassBuiltin},
    {isScreamingCase, syntax::ClassConstant},
    {startsUpperCase, syntax::ClassType},
};

// next is the character right after the word. Spelling goes before the call test, so Foo( is a
// type and foo( a function, while foo followed by a blank is a plain identifier.
Class classOfWord(word w, char32_t next) {
  if (const auto known = knownWords().Find(w)) return *known;
  for (const auto& c : conventions) {
    if (c.test(w)) return c.cls;
  }
  return next == U'(' ? syntax::ClassFunction : syntax::ClassIdentifier;
}

bool isPrefixLetter(char32_t r) {
  switch (r) {
    case U'b':
    case U'B':
    case U'f':
    case U'F':
    case U'r':
    case U'R':
    case U'u':
    case U'U':
      return true;
    default:
      return false;
  }
}

bool isQuote(char32_t r) { return r == U'"' || r == U'\''; }

// Whether only blanks and tabs stand before column `col`.
bool onlyBlanksBefore(const LineScanner& s, int col) {
  const auto line = s.Line();
  for (int i = 0; i < col; ++i) {
    if (!syntax::IsBlank(line[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

bool lineEndsWithColon(const LineScanner& s) {
  const auto line = s.Line();
  for (auto i = line.size(); i > 0; --i) {
    if (!syntax::IsBlank(line[i - 1])) return line[i - 1] == U':';
  }
  return false;
}

// The characters from start to the position.
word wordAt(const LineScanner& s, int start) {
  return s.Line().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(s.Pos() - start));
}

// The number of prefix letters before a string's quote, or -1 when no
// string starts at the position.
int stringPrefixLength(const LineScanner& s) {
  // One step more than the prefix limit, to see the quote after two letters: a bare quote gives 0
  // and rb" gives 2, while bar gives -1 at its a.
  for (int n = 0; n <= maxStringPrefix; ++n) {
    const char32_t r = s.Peek(n);
    if (isQuote(r)) return n;
    if (!isPrefixLetter(r)) return -1;
  }
  return -1;
}

// Walks through a string's text up to and including its closer, or to the
// line's end, and settles whether the string is still open.
void consumeString(LineScanner& s, carry& c) {
  bool escapedBreak = false;
  for (;;) {
    if (s.AtEnd()) {
      if (!c.triple) c.open = escapedBreak;
      return;
    }
    const char32_t r = s.Peek(0);
    if (r == U'\\') {
      // A backslash ending the line carries a one-quote string on to the next.
      escapedBreak = !syntax::SkipEscape(s);
      if (escapedBreak) s.Advance(1);
      continue;
    }
    escapedBreak = false;
    // A lone quote inside a triple-quoted string is text, so all three must be there to close it.
    if (r == c.quote && (!c.triple || (s.Peek(1) == c.quote && s.Peek(2) == c.quote))) {
      s.Advance(c.triple ? 3 : 1);
      c.open = false;
      return;
    }
    s.Advance(1);
  }
}

// Answers whether the string closed with characters left on the line.
bool continueString(LineScanner& s, carry& c) {
  consumeString(s, c);
  s.Emit(0, s.Pos(), syntax::ClassString);
  return !c.open && !s.AtEnd();
}

void takeString(LineScanner& s, int prefix, carry& c) {
  // Taken before the prefix is skipped, so that the prefix letters are coloured with the string.
  const int start = s.Pos();
  s.Advance(prefix);
  const char32_t quote = s.Peek(0);
  // In an empty string "" the second quote matches but the third does not, so it is not triple and
  // consumeString closes it at once.
  const bool triple = s.Peek(1) == quote && s.Peek(2) == quote;
  s.Advance(triple ? 3 : 1);
  c = carry{true, quote, triple};
  consumeString(s, c);
  s.Emit(start, s.Pos(), syntax::ClassString);
}

// Tells a decorator from matrix multiplication: @app.route at the start of a line passes, the @ in
// a @ b does not.
bool isDecoratorStart(const LineScanner& s) {
  if (s.Peek(0) != U'@') return false;
  const char32_t next = s.Peek(1);
  return (syntax::IsLetter(next) || next == U'_') && onlyBlanksBefore(s, s.Pos());
}

// Stops at the first character that is neither a word character nor a dot, so the arguments in
// @app.route("/x") are scanned as ordinary tokens.
void takeDecorator(LineScanner& s) {
  const int start = s.Pos();
  s.Advance(1);
  while (!s.AtEnd() && (syntax::IsWordRune(s.Peek(0)) || s.Peek(0) == U'.')) s.Advance(1);
  s.Emit(start, s.Pos(), syntax::ClassAttribute);
}

void takeNumber(LineScanner& s) {
  const int start = s.Pos();
  const bool hex = s.HasPrefix(U"0x") || s.HasPrefix(U"0X");
  bool dot = false;
  if (s.Peek(0) == U'.') {
    dot = true;
    s.Advance(1);
  }
  while (!s.AtEnd()) {
    const char32_t r = s.Peek(0);
    if (syntax::IsWordRune(r)) {
      s.Advance(1);
    } else if (r == U'.' && !dot) {
      dot = true;
      s.Advance(1);
    } else if ((r == U'+' || r == U'-') && !hex && (s.Peek(-1) == U'e' || s.Peek(-1) == U'E')) {
      s.Advance(1);
    } else {
      break;
    }
  }
  s.Emit(start, s.Pos(), syntax::ClassNumber);
}

void takeWord(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd() && syntax::IsWordRune(s.Peek(0))) s.Advance(1);
  const word w = wordAt(s, start);
  Class cls = classOfWord(w, s.Peek(0));
  // match and case are keywords only where they open a block.
  if ((w == U"match" || w == U"case") && onlyBlanksBefore(s, start) && lineEndsWithColon(s)) {
    // Overrides the class found above, so match x: opens with a keyword while match = 3 keeps an
    // identifier.
    cls = syntax::ClassKeyword;
  }
  s.Emit(start, s.Pos(), cls);
}

// Each branch must move the position forward, or scanLine would never reach the line's end.
// Strings are tried before words because a prefix such as f is itself a letter, and numbers before
// operators and punctuation so that .5 stays whole.
void scanToken(LineScanner& s, carry& c) {
  const char32_t r = s.Peek(0);
  if (syntax::IsBlank(r)) {
    s.SkipSpaces();
  } else if (r == U'#') {
    s.TakeRest(syntax::ClassComment);
  } else if (const int prefix = stringPrefixLength(s); prefix >= 0) {
    takeString(s, prefix, c);
  } else if (isDecoratorStart(s)) {
    takeDecorator(s);
  } else if (syntax::IsDigit(r) || (r == U'.' && syntax::IsDigit(s.Peek(1)))) {
    takeNumber(s);
  } else if (syntax::IsLetter(r) || r == U'_') {
    takeWord(s);
  } else if (r == U':' && s.Peek(1) != U'=') {
    // A colon followed by = is left to the tests below, so that := is not split here.
    s.Take(1, syntax::ClassPunctuation);
  } else if (r == U'@') {
    s.Take(1, syntax::ClassOperator);
  } else if (r == U'\\') {
    s.Take(1, syntax::ClassPunctuation);
  } else if (syntax::IsOperatorRune(r)) {
    s.TakeWhile(syntax::IsOperatorRune, syntax::ClassOperator);
  } else if (syntax::IsPunctuationRune(r)) {
    s.Take(1, syntax::ClassPunctuation);
  } else {
    // A character of no known kind is passed over without a span.
    s.Advance(1);
  }
}

}  // namespace

// Returns early when the carried string takes up the whole line, whether it is still open or
// closed at the very end.
carry scanLine(LineScanner& s, carry open) {
  carry c = open;
  if (c.open && !continueString(s, c)) return c;
  while (!s.AtEnd()) scanToken(s, c);
  return c;
}

// State 0 means that no string is open, so it starts a text; after that each line needs the state
// returned for the line before it.
syntax::LineState ScanLine(std::u32string_view line, syntax::LineState state, syntax::SpanList& out) {
  return syntax::StepOf<carry, scanLine>(line, state, out);
}

std::vector<syntax::SpanList> Highlight(std::string_view src) { return syntax::ScanLines<carry>(src, scanLine); }

}  // namespace pythonlang
