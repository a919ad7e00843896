#pragma once
// A fixed table of keywords several scanners share, looked up without
// building a string per word.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "syntax/scanner.h"

namespace syntax {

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
