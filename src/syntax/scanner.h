#pragma once
// The line-scanner kit every language is written on. A language is one
// function that scans one line, given the state the line before left, and
// returns the state for the line after; the kit cuts a text into lines and
// carries that state through them.

#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "syntax/span.h"

namespace syntax {

// ---- character predicates (ASCII only; anything else answers false) ----

constexpr bool IsDigit(char32_t r) { return r >= U'0' && r <= U'9'; }
constexpr bool IsLetter(char32_t r) { return (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z'); }
constexpr bool IsWordRune(char32_t r) { return IsLetter(r) || IsDigit(r) || r == U'_'; }
namespace detail {
// A set of ASCII characters as a 128-bit mask, for one-step membership tests.
struct asciiSet {
  std::uint64_t lo = 0, hi = 0;
  constexpr explicit asciiSet(std::u32string_view chars) {
    for (char32_t c : chars) (c < 64 ? lo : hi) |= std::uint64_t{1} << (c % 64);
  }
  constexpr bool Has(char32_t r) const { return r < 128 && (((r < 64 ? lo : hi) >> (r % 64)) & 1u) != 0; }
};
inline constexpr asciiSet operatorRunes(U"+-*/%=<>!&|^~?:");
inline constexpr asciiSet punctuationRunes(U"()[]{},;.");
}  // namespace detail

constexpr bool IsOperatorRune(char32_t r) { return detail::operatorRunes.Has(r); }
constexpr bool IsPunctuationRune(char32_t r) { return detail::punctuationRunes.Has(r); }
constexpr bool IsBlank(char32_t r) { return r == U' ' || r == U'\t'; }
// What ends a word: a blank, a tab, or 0 (Peek past either end of the line).
constexpr bool endsWord(char32_t r) { return r == 0 || IsBlank(r); }

// ---- the cursor over one line ----

// A LineScanner walks one line of characters and collects the spans it
// emits. Lookahead is by index, so every Peek and HasPrefix is cheap.
class LineScanner {
 public:
  // Collects into a list of its own.
  explicit LineScanner(std::u32string_view line) : line_(line), spans_(&own_) {}
  // Appends to out, so that a caller scanning many lines reuses one list.
  LineScanner(std::u32string_view line, SpanList& out) : line_(line), spans_(&out) {}
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  std::u32string_view Line() const { return line_; }
  int Len() const { return static_cast<int>(line_.size()); }
  int Pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= Len(); }

  // The character at Pos()+offset, or 0 outside the line.
  char32_t Peek(int offset = 0) const {
    const long i = static_cast<long>(pos_) + offset;
    return i >= 0 && i < Len() ? line_[static_cast<std::size_t>(i)] : char32_t{0};
  }
  // Moves forward by n, never past the end (nor, for a negative n, before
  // the start).
  void Advance(int n) { pos_ = n >= Len() - pos_ ? Len() : (n < -pos_ ? 0 : pos_ + n); }
  // Moves to pos, kept within the line (a scanner that looked ahead and
  // found nothing goes back with it).
  void SetPos(int pos) { pos_ = pos < 0 ? 0 : (pos > Len() ? Len() : pos); }

  bool HasPrefix(std::u32string_view prefix) const {
    return static_cast<std::size_t>(Len() - pos_) >= prefix.size() &&
           line_.substr(static_cast<std::size_t>(pos_), prefix.size()) == prefix;
  }
  void SkipSpaces() {
    while (pos_ < Len() && IsBlank(line_[static_cast<std::size_t>(pos_)])) ++pos_;
  }

  // Adds the span when start < end; an empty or reversed stretch adds nothing.
  void Emit(int start, int end, Class c) {
    if (start < end) spans_->push_back(Span{start, end, c});
  }
  void Take(int n, Class c) {
    const int start = pos_;
    Advance(n);
    Emit(start, pos_, c);
  }
  template <class Pred>
  void TakeWhile(Pred pred, Class c) {
    const int start = pos_;
    while (pos_ < Len() && pred(line_[static_cast<std::size_t>(pos_)])) ++pos_;
    Emit(start, pos_, c);
  }
  void TakeRest(Class c) {
    Emit(pos_, Len(), c);
    pos_ = Len();
  }

  const SpanList& Spans() const { return *spans_; }

 private:
  std::u32string_view line_;
  int pos_ = 0;
  SpanList own_;
  SpanList* spans_;
};

// ---- shared routines ----

// At a backslash with a character after it on the line: passes both and
// answers true. Anything else, a backslash that ends the line among them, is
// left where it is. The escape step of every quoted stretch with escapes;
// callers test for the backslash first, which keeps the common character's
// path in their loops to one comparison.
inline bool SkipEscape(LineScanner& s) {
  if (s.Peek(0) != U'\\' || s.Pos() + 1 >= s.Len()) return false;
  s.Advance(2);
  return true;
}
// At a quote: the stretch to the next unescaped quote, included, or to the
// line's end, as one span. A backslash skips the character after it.
void TakeQuoted(LineScanner& s, char32_t quote, Class c);
// The rest of a quoted stretch that began at start (the opening quote's
// column, or 0 on a line the stretch runs on into): from the position up to
// and including the next unescaped quote, or to the line's end, emitted from
// start as one span; true when the quote closed it.
bool FinishQuoted(LineScanner& s, int start, char32_t quote, Class c);
// The same for languages whose quotes have no escapes (markup attribute
// values, single-quoted YAML): the stretch ends at the very next quote, so
// title="C:\" closes where it appears to.
void TakeQuotedLiteral(LineScanner& s, char32_t quote, Class c);
// At an opener: the block up to and including its closer as one span, true;
// or, without a closer on this line, the rest of the line, false (the block
// stays open into the next line).
bool OpenBlockComment(LineScanner& s, std::u32string_view opener, std::u32string_view closer, Class c);
// At the start of a line inside an open block: up to and including the
// closer, true; or the rest of the line, false.
bool FinishBlockComment(LineScanner& s, std::u32string_view closer, Class c);
// The first index at or after from (a negative from counts as 0) where
// needle occurs in line, or -1.
int indexRunesFrom(std::u32string_view line, int from, std::u32string_view needle);

// ---- lines of a text ----

// Cuts a UTF-8 text into lines of characters one at a time: at every LF,
// dropping one CR right before it. A text of n LF bytes gives n+1 lines.
// Undecodable bytes become one character each (the lossless raw-byte
// characters of base/utf8.h), so columns match the buffer's.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view src) : src_(src) {}
  // Fills line with the next line; false when there is none left.
  bool Next(std::u32string& line);

 private:
  std::string_view src_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// Decodes one line's bytes into characters (line is replaced).
void DecodeLine(std::string_view bytes, std::u32string& line);

std::vector<std::u32string> splitLines(std::string_view src);

// ---- carried state ----

// The state a scanner carries from one line to the next, packed into one
// word so that a cache keeps one per line and compares them cheaply. Zero is
// the state before the first line.
using LineState = std::uint64_t;

// One line step: appends the line's spans to out and returns the state for
// the next line.
using LineStep = std::function<LineState(std::u32string_view line, LineState state, SpanList& out)>;

// How a language's own carry type packs into a LineState. Enumerations,
// integers and the empty NoCarry pack as themselves; a record provides
// `LineState Pack() const` and `static T Unpack(LineState)`. Packing the
// zero value must give 0.
struct NoCarry {
  friend bool operator==(NoCarry, NoCarry) = default;
};

template <class T>
LineState PackCarry(const T& carry) {
  if constexpr (std::is_same_v<T, NoCarry>) {
    return 0;
  } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
    return static_cast<LineState>(carry);
  } else {
    return carry.Pack();
  }
}

template <class T>
T UnpackCarry(LineState state) {
  if constexpr (std::is_same_v<T, NoCarry>) {
    return NoCarry{};
  } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
    return static_cast<T>(state);
  } else {
    return T::Unpack(state);
  }
}

// A language's line scanner: scans the line under s given the carry the line
// before left, and returns the carry for the next line.
template <class Carry>
using ScanFunc = Carry (*)(LineScanner& s, Carry open);

// The packed line step of a typed scanner, for a Definition's ScanLine.
template <class Carry, ScanFunc<Carry> Scan>
LineState StepOf(std::u32string_view line, LineState state, SpanList& out) {
  LineScanner s(line, out);
  return PackCarry(Scan(s, UnpackCarry<Carry>(state)));
}

// The line driver: one span list per line of src, each line scanned with
// the state the line before returned (zero for the first).
std::vector<SpanList> ScanLines(std::string_view src, const LineStep& step);

template <class Carry>
std::vector<SpanList> ScanLines(std::string_view src, ScanFunc<Carry> scan) {
  std::vector<SpanList> out;
  LineSplitter lines(src);
  std::u32string line;
  Carry carry{};
  while (lines.Next(line)) {
    SpanList& spans = out.emplace_back();
    LineScanner s(line, spans);
    carry = scan(s, carry);
  }
  return out;
}

}  // namespace syntax
