#pragma once
// The numeric parameters of one control sequence: up to maxParams
// parameters separated by ";", each of which may carry sub-parameters
// separated by ":" (as in 38:2::255:0:0, one parameter with five
// sub-parameters). Values saturate instead of overflowing; a missing value
// reads as 0.

#include <cstdint>

namespace terminal {

class Params {
 public:
  static constexpr int maxParams = 32;
  static constexpr int maxValues = 64;  // parameters and sub-parameters together

  void Clear() {
    count_ = 0;
    values_ = 0;
  }
  // A digit of the value being read.
  void Digit(int d);
  // ";": the next parameter begins. From the last parameter on it is
  // ignored, so further digits extend the last one.
  void Separator();
  // ":": the next sub-parameter of the current parameter begins.
  void SubSeparator();

  int Count() const { return count_; }
  // Parameter i (0 when missing).
  std::int64_t At(int i) const { return i < count_ ? value_[start_[i]] : 0; }
  // Parameter i, with def in place of a missing or 0 value, cut to an int.
  int Or(int i, int def) const;
  // The sub-parameters that follow parameter i's own value.
  int SubCount(int i) const;
  std::int64_t Sub(int i, int k) const;

 private:
  void begin();

  std::int64_t value_[maxValues] = {};
  std::uint8_t start_[maxParams] = {};  // index in value_ of each parameter
  int count_ = 0;
  int values_ = 0;
};

}  // namespace terminal
