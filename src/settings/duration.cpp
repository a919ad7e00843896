/*
 * Converts between duration texts such as "1h30m" and a signed 64-bit count of nanoseconds.
 * Parsing adds up number and unit pairs as an unsigned magnitude and applies the sign last, since
 * the negative range reaches one further than the positive. Formatting likewise splits off the
 * sign, then writes either one small unit or hours, minutes and seconds.
 */
#include "settings/duration.h"

#include <cstdint>
#include <optional>

#include "base/text.h"

namespace settings {

namespace {

constexpr std::uint64_t nanosecond = 1;
constexpr std::uint64_t microsecond = 1000 * nanosecond;
constexpr std::uint64_t millisecond = 1000 * microsecond;
constexpr std::uint64_t second = 1000 * millisecond;
constexpr std::uint64_t minute = 60 * second;
constexpr std::uint64_t hour = 60 * minute;
constexpr std::uint64_t magnitudeLimit = std::uint64_t{1} << 63;  // one past the largest positive value

std::optional<std::uint64_t> unitOf(std::string_view u) {
  if (u == "ns") return nanosecond;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return microsecond;  // micro sign or Greek mu
  if (u == "ms") return millisecond;
  if (u == "s") return second;
  if (u == "m") return minute;
  if (u == "h") return hour;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

base::Error invalid(std::string_view text) { return base::Errorf("invalid duration {}", base::Quote(text)); }

}  // namespace

base::Expected<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, also as "+0" or "-0".
  if (s == "0") return Duration(0);
  if (s.empty()) return base::Fail(invalid(text));

  std::uint64_t total = 0;
  while (!s.empty()) {
    // Can fail in the first round only, as for "abc": the unit scan below stops at a digit, a
    // point or the end of the text.
    if (!(s[0] == '.' || isDigit(s[0]))) return base::Fail(invalid(text));
    // The whole part; more digits than fit is an overflow.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
      // Tested before multiplying, so whole * 10 + digit cannot exceed 2^63 - 1.
      if (whole > (magnitudeLimit - 1 - digit) / 10) return base::Fail(invalid(text));
      whole = whole * 10 + digit;
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // The fraction: digits beyond what an integer holds only lose precision.
    std::uint64_t frac = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflowed = false;
      std::size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Further digits are skipped but still counted in j, so that the unit after them is found.
        if (overflowed) continue;
        const std::uint64_t digit = static_cast<std::uint64_t>(s[j] - '0');
        if (frac > (magnitudeLimit - 1 - digit) / 10) {
          overflowed = true;
          continue;
        }
        frac = frac * 10 + digit;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // One side of the point is enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return base::Fail(invalid(text));

    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) return base::Fail(base::Errorf("missing unit in duration {}", base::Quote(text)));
    const std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    const std::optional<std::uint64_t> unit = unitOf(unitText);
    if (!unit) {
      return base::Fail(base::Errorf("unknown unit {} in duration {}", base::Quote(unitText), base::Quote(text)));
    }
    // Dividing the limit avoids a product that could wrap around before it is compared.
    if (whole > magnitudeLimit / *unit) return base::Fail(invalid(text));
    std::uint64_t v = whole * *unit;
    if (frac > 0) {
      // For "1.5h", frac is 5 and scale 10, so 1800000000000 is added to 3600000000000. The cast
      // cuts off what is below a nanosecond: "0.5ns" gives 0.
      v += static_cast<std::uint64_t>(static_cast<double>(frac) * (static_cast<double>(*unit) / scale));
      if (v > magnitudeLimit) return base::Fail(invalid(text));
    }
    total += v;
    if (total > magnitudeLimit) return base::Fail(invalid(text));
  }
  if (neg) {
    // 2^63 has no positive int64 to negate, so the minimum is returned directly.
    // "-2562047h47m16.854775808s" ends here.
    if (total == magnitudeLimit) return Duration(INT64_MIN);
    return Duration(-static_cast<std::int64_t>(total));
  }
  if (total > magnitudeLimit - 1) return base::Fail(invalid(text));
  return Duration(static_cast<std::int64_t>(total));
}

namespace {

// value / 10^prec written with its fraction, trailing zeros dropped:
// (1500, 3) gives "1.5".
std::string withFraction(std::uint64_t value, int prec) {
  std::string frac;
  bool nonzero = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + value % 10);
    nonzero = nonzero || digit != '0';
    // Digits come from the right, so only the zeros before the first other digit are dropped:
    // (1050, 3) gives "1.05".
    if (nonzero) frac.insert(frac.begin(), digit);
    value /= 10;
  }
  std::string out = std::to_string(value);
  if (!frac.empty()) out += "." + frac;
  return out;
}

}  // namespace

std::string FormatDuration(Duration d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude 2^63 does not fit the signed
  // type.
  const std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string out;
  if (u < second) {
    if (u < microsecond) {
      out = std::to_string(u) + "ns";
    } else if (u < millisecond) {
      out = withFraction(u, 3) + "\u00b5s";
    } else {
      // 1500000 gives "1.5ms": below a second, the largest unit that leaves a whole part above
      // zero is used.
      out = withFraction(u, 6) + "ms";
    }
  } else {
    std::uint64_t secs = u / second;
    // Built from the right: 5400 seconds give "0s", then "30m0s", then "1h30m0s". Smaller units
    // stay even at zero, so an hour is "1h0m0s".
    out = withFraction((secs % 60) * second + u % second, 9) + "s";
    secs /= 60;
    if (secs > 0) {
      out = std::to_string(secs % 60) + "m" + out;
      secs /= 60;
      if (secs > 0) out = std::to_string(secs) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace settings
