#pragma once
// Small text helpers shared by every component.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

// The text in double quotes with backslash escapes, in the manner of a
// Go-quoted string: \a \b \f \n \r \t \v \\ \", other non-printable characters
// as \x (undecodable bytes), \u or \U escapes.
std::string Quote(std::string_view text);
// The text with Quote's escapes but without the quotes, for a text that
// must stay on its line and say exactly what it holds (a file name in a
// list): printable characters as they are, the double quote among them.
std::string Escape(std::string_view text);

// Whether c is a letter of any script (Unicode categories L*).
bool IsLetter(char32_t c);
// Whether c is a decimal digit of any script (Unicode category Nd).
bool IsDigit(char32_t c);
// Whether c is a combining mark (Unicode categories Mn, Mc and Me).
bool IsMark(char32_t c);
// True for a character that Quote writes as it is: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool IsPrint(char32_t c);

// One argument of Sprintf: a text or an integer.
class SprintfArg {
 public:
  SprintfArg(std::string_view s) : v_(std::string(s)) {}
  SprintfArg(const char* s) : v_(std::string(s)) {}
  SprintfArg(const std::string& s) : v_(s) {}
  template <std::integral I>
  SprintfArg(I i) : v_(static_cast<std::int64_t>(i)) {}

  const std::variant<std::string, std::int64_t>& Value() const { return v_; }

 private:
  std::variant<std::string, std::int64_t> v_;
};

// Fills a Go-style template with the verbs that templates use: %s, %d, %q,
// %v, an explicit argument index %[n]s (n from 1; later verbs go on from n+1)
// and %%. A verb without an argument writes %!v(MISSING); unused arguments are
// reported as %!(EXTRA ...), as the Go formatter does.
std::string Sprintf(std::string_view format, std::initializer_list<SprintfArg> args);

// "1 file", "3 files".
std::string Plural(std::int64_t n, std::string_view noun);

// A size in bytes as a person reads it: "512 bytes", "1.5 KB", "10.0 GB"
// (a kilobyte of 1024 bytes, one decimal).
std::string SizeText(std::uint64_t bytes);

// ASCII lower-casing.
std::string ToLowerASCII(std::string_view s);
// Whether word is the ASCII text `ascii` with ASCII letters in either case;
// every other character must be the same, so a byte of `ascii` from 0x80 on
// matches nothing. For the keywords of formats that define them in ASCII;
// scanners call it per word, so it builds nothing.
constexpr bool EqualFoldASCII(std::u32string_view word, std::string_view ascii) {
  if (word.size() != ascii.size()) return false;
  auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; };
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto b = static_cast<unsigned char>(ascii[i]);
    if (b >= 0x80 || lower(word[i]) != lower(b)) return false;
  }
  return true;
}

// s without leading and trailing blanks, tabs, CR and LF.
std::string_view TrimSpace(std::string_view s);

// The parts of s between every sep: n separators give n + 1 parts, the
// empty text one empty part.
std::vector<std::string> Split(std::string_view s, char sep);

// The lines joined with a line feed between each two (none after the last).
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace base
