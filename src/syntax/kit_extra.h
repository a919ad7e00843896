#pragma once
// Small lookaheads several scanners share, on top of the line-scanner kit.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "syntax/scanner.h"

namespace syntax {

// The first character at or after column `from` that is not a blank or a
// tab, or 0 when only blanks remain.
inline char32_t NextNonBlank(const LineScanner& s, int from) {
  const std::u32string_view line = s.Line();
  for (int i = from < 0 ? 0 : from; i < s.Len(); ++i) {
    const char32_t r = line[static_cast<std::size_t>(i)];
    if (!IsBlank(r)) return r;
  }
  return 0;
}

// Whether every character of the line before column `end` is a blank, a tab
// or one of `also`.
inline bool OnlyBefore(const LineScanner& s, int end, std::u32string_view also = {}) {
  const std::u32string_view line = s.Line();
  for (int i = 0; i < end && i < s.Len(); ++i) {
    const char32_t r = line[static_cast<std::size_t>(i)];
    if (!IsBlank(r) && also.find(r) == std::u32string_view::npos) return false;
  }
  return true;
}

// Whether word, upper-cased in ASCII, is `upper` (which is upper case).
inline bool EqualsUpperASCII(std::u32string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char32_t r = word[i];
    if (r >= U'a' && r <= U'z') r -= U'a' - U'A';
    if (r != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// A fixed table of ASCII words and their classes, looked up with a word of
// characters without building a string.
class WordTable {
 public:
  WordTable(std::initializer_list<std::pair<std::string_view, Class>> words) {
    for (const auto& [w, c] : words) {
      words_.emplace(w, c);
      if (w.size() > longest_) longest_ = w.size();
    }
  }
  // The word's class, or nothing when the table lacks it.
  std::optional<Class> Find(std::u32string_view word) const {
    if (word.size() > longest_ || word.size() > bufSize) return std::nullopt;
    char buf[bufSize];
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] >= 0x80) return std::nullopt;
      buf[i] = static_cast<char>(word[i]);
    }
    const auto it = words_.find(std::string_view(buf, word.size()));
    if (it == words_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr std::size_t bufSize = 32;
  std::unordered_map<std::string_view, Class> words_;
  std::size_t longest_ = 0;
};

}  // namespace syntax
