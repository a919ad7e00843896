#pragma once
// The scanner states at the starts of lines, one a line, kept as small
// codes into a table of the distinct states met: a text holds few distinct
// states, so a line costs one byte (two, or four, once the text has shown
// more than 255, or 65 535, distinct ones) instead of a whole state.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "syntax/scanner.h"

namespace syntax {

class StateList {
 public:
  std::size_t size() const { return codes_.size() / width_; }

  LineState operator[](std::size_t i) const { return table_[codeAt(i)]; }
  void set(std::size_t i, LineState s) { putCode(i, codeOf(s)); }
  void push_back(LineState s) {
    const std::uint32_t c = codeOf(s);
    codes_.resize(codes_.size() + width_);
    putCode(size() - 1, c);
  }
  // n entries of s, and a table of only s.
  void assign(std::size_t n, LineState s) {
    table_.clear();
    lookup_.clear();
    width_ = 1;
    last_ = 0;
    lastCode_ = 0;
    haveLast_ = false;
    codes_.clear();
    for (std::size_t i = 0; i < n; ++i) push_back(s);
  }
  // Only to fewer entries.
  void shrink(std::size_t n) {
    if (n < size()) codes_.resize(n * width_);
  }
  void insert(std::size_t at, std::size_t n, LineState s) {
    const std::uint32_t c = codeOf(s);
    codes_.insert(codes_.begin() + static_cast<std::ptrdiff_t>(at * width_), n * width_, 0);
    for (std::size_t k = 0; k < n; ++k) putCode(at + k, c);
  }
  void erase(std::size_t from, std::size_t to) {
    codes_.erase(codes_.begin() + static_cast<std::ptrdiff_t>(from * width_),
                 codes_.begin() + static_cast<std::ptrdiff_t>(to * width_));
  }

 private:
  std::uint32_t codeAt(std::size_t i) const {
    if (width_ == 1) return codes_[i];
    std::uint32_t c = 0;
    std::memcpy(&c, codes_.data() + i * width_, width_);  // little-endian, as every target here
    return c;
  }
  void putCode(std::size_t i, std::uint32_t c) {
    if (width_ == 1) {
      codes_[i] = static_cast<std::uint8_t>(c);
    } else {
      std::memcpy(codes_.data() + i * width_, &c, width_);
    }
  }
  // The code of s, adding it to the table (and widening every code when the
  // table outgrows them). Runs of lines share a state: the last one is
  // remembered.
  std::uint32_t codeOf(LineState s) {
    if (haveLast_ && s == last_) return lastCode_;
    auto [it, added] = lookup_.try_emplace(s, static_cast<std::uint32_t>(table_.size()));
    if (added) {
      table_.push_back(s);
      const std::size_t n = table_.size();
      if ((width_ == 1 && n > 0x100) || (width_ == 2 && n > 0x10000)) widen(width_ == 1 ? 2 : 4);
    }
    last_ = s;
    lastCode_ = it->second;
    haveLast_ = true;
    return it->second;
  }
  void widen(unsigned width) {
    std::vector<std::uint8_t> wider(size() * width);
    for (std::size_t i = 0, n = size(); i < n; ++i) {
      const std::uint32_t c = codeAt(i);
      std::memcpy(wider.data() + i * width, &c, width);
    }
    codes_ = std::move(wider);
    width_ = width;
  }

  std::vector<std::uint8_t> codes_;  // width_ bytes an entry
  unsigned width_ = 1;
  std::vector<LineState> table_;
  std::unordered_map<LineState, std::uint32_t> lookup_;
  LineState last_ = 0;
  std::uint32_t lastCode_ = 0;
  bool haveLast_ = false;
};

}  // namespace syntax
