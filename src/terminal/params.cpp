/*
 * Collects numbers digit by digit into one flat array, where start_ marks each parameter's own
 * value and its sub-parameters follow directly behind it.
 */
#include "terminal/params.h"

#include <algorithm>
#include <limits>

namespace terminal {

namespace {

constexpr std::int64_t paramLimit = std::numeric_limits<std::int64_t>::max();
// Parameters become counts and positions: nothing larger is meaningful.
constexpr int intLimit = 1 << 30;

}  // namespace

void Params::begin() {
  if (count_ >= maxParams || values_ >= maxValues) return;
  start_[count_++] = static_cast<std::uint8_t>(values_);
  value_[values_++] = 0;
}

void Params::Digit(int d) {
  if (count_ == 0) begin();
  std::int64_t& v = value_[values_ - 1];
  // Tested before multiplying, so v * 10 + d cannot overflow; once at the limit, further digits
  // leave it there.
  v = v > (paramLimit - d) / 10 ? paramLimit : v * 10 + d;
}

void Params::Separator() {
  if (count_ == 0) begin();
  begin();
}

void Params::SubSeparator() {
  if (count_ == 0) begin();
  if (values_ < maxValues) value_[values_++] = 0;
}

int Params::Or(int i, int def) const {
  const std::int64_t v = At(i);
  return v == 0 ? def : static_cast<int>(std::min<std::int64_t>(v, intLimit));
}

int Params::SubCount(int i) const {
  if (i >= count_) return 0;
  // With start_ = {0, 6} the first parameter has 6 - 0 - 1 = 5 sub-parameters; the last parameter
  // runs to values_.
  const int end = i + 1 < count_ ? start_[i + 1] : values_;
  return end - start_[i] - 1;
}

std::int64_t Params::Sub(int i, int k) const { return k < SubCount(i) ? value_[start_[i] + 1 + k] : 0; }

}  // namespace terminal
