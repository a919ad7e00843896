/*
 * Works out which version the program reports and formats it for display. Current hands the
 * build's inputs to resolve, which prefers a stamped version, then the recorded build information,
 * then "unknown". Numbers lose a leading v, commits are shortened, and development builds get a
 * devel name instead of a generated pseudo-version. BuiltAt parses the build time into epoch
 * seconds and back into a UTC date, with its own calendar arithmetic.
 */
#include "version/version.h"

#include <fmt/format.h>

#include <cstdint>

#include "version/internal.h"

namespace version {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

template <class Pred>
bool isAll(std::string_view s, Pred pred) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

// Reads n decimal digits at s[at], or -1.
int digits(std::string_view s, std::size_t at, std::size_t n) {
  // This check lets parseRFC3339 read fields without testing the length first: text that is too
  // short gives -1.
  if (at + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!isDigit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int year) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01 that gives year 1969, era 4, year 369 of the era and day 306 of
  // the year, and the sum is 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division cuts toward zero, so 399 is taken off first for negative years to round down; yoe
  // then stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil, with the same eras of 400 years and 146097 days and the same
// March-based year, turned back to January at the end.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Seconds since the epoch of an RFC 3339 time (2026-09-20T07:28:58Z,
// 2026-09-20T09:28:58.5+02:00), or nothing when the text is not one.
std::optional<std::int64_t> parseRFC3339(std::string_view s) {
  const int year = digits(s, 0, 4);
  const int month = digits(s, 5, 2);
  const int day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2);
  const int minute = digits(s, 14, 2);
  const int second = digits(s, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  // The second's digits were read at 17 and 18, so the text has at least 19 characters and these
  // indexes exist.
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    // A fraction needs at least one digit; its value is skipped, as the result counts whole
    // seconds.
    const std::size_t start = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    const int oh = digits(s, i + 1, 2);
    const int om = digits(s, i + 4, 2);
    // The two minute digits prove that s[i + 3] exists, so om must be tested before it.
    if (oh < 0 || om < 0 || s[i + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    // Local time is ahead of UTC for a plus sign, so the offset is subtracted below:
    // 09:28:58+02:00 becomes 07:28:58 UTC.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace

std::string Info::String() const {
  if (!Commit.empty() && !Built.empty()) return fmt::format("{} ({}, built {})", Number, Commit, Built);
  if (!Commit.empty()) return fmt::format("{} ({})", Number, Commit);
  if (!Built.empty()) return fmt::format("{} (built {})", Number, Built);
  return Number;
}

std::string Info::BuiltAt() const {
  if (Built.empty()) return "";
  const auto t = parseRFC3339(Built);
  // A build time in some other form is shown as it was given.
  if (!t) return Built;
  // Rounds down for times before 1970 as well: -1 gives day -1 and a rest of 86399, which is 23:59
  // on 1969-12-31.
  const std::int64_t days = *t >= 0 ? *t / 86400 : (*t - 86399) / 86400;
  const std::int64_t rest = *t - days * 86400;
  const Civil c = civilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", c.year, c.month, c.day, rest / 3600, rest / 60 % 60);
}

Info Current() {
  const BuildInputs& in = buildInputs();
  return resolve(in.stamp, in.commit, in.built, readBuildInfo());
}

std::optional<BuildInfo> readBuildInfo() { return buildInputs().record; }

Info resolve(std::string_view stamp, std::string_view commit, std::string_view built,
             const std::optional<BuildInfo>& info) {
  // The commit and build time passed in count only together with a stamp; without one they are
  // ignored.
  if (!stamp.empty()) return Info{trimV(stamp), shorten(commit), std::string(built)};
  if (info) return fromBuildInfo(*info);
  return Info{"unknown", "", ""};
}

Info fromBuildInfo(const BuildInfo& info) {
  Info out;
  out.Number = trimV(info.MainVersion);
  const auto settings = settingsOf(info);
  if (auto it = settings.find("vcs.revision"); it != settings.end()) out.Commit = shorten(it->second);
  // Such versions name no release, so the number comes from the checkout's state instead. Commit
  // is already set and is kept.
  if (out.Number.empty() || out.Number == "(devel)" || isPseudoVersion(out.Number)) {
    out.Number = develNumber(settings);
  }
  return out;
}

std::map<std::string, std::string> settingsOf(const BuildInfo& info) {
  std::map<std::string, std::string> out;
  for (const auto& s : info.Settings) out[s.Key] = s.Value;
  return out;
}

std::string develNumber(const std::map<std::string, std::string>& settings) {
  if (auto it = settings.find("vcs.modified"); it != settings.end() && it->second == "true") return "devel-dirty";
  if (settings.contains("vcs.revision")) return "devel";
  return "unknown";
}

std::string trimV(std::string_view text) {
  // The v goes only before a digit: "v1.2" becomes "1.2", while a word such as "vnext" stays
  // whole.
  if (text.size() >= 2 && text[0] == 'v' && isDigit(text[1])) text.remove_prefix(1);
  return std::string(text);
}

std::string shorten(std::string_view text) {
  // Counts characters, not bytes, so a stamped text is never cut inside one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted; the cut falls at
    // the first byte of the eighth character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == shortCommitLength) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

bool isPseudoVersion(std::string_view number) {
  number = withoutBuildMetadata(number);
  // Strictly longer, so that something stands before the tail.
  return number.size() > pseudoTailLength && hasPseudoTail(number.substr(number.size() - pseudoTailLength));
}

std::string_view withoutBuildMetadata(std::string_view number) {
  const auto plus = number.find('+');
  return plus == std::string_view::npos ? number : number.substr(0, plus);
}

bool hasPseudoTail(std::string_view tail) {
  // The 28 characters are a separator, 14 digits, a hyphen and 12 lower-case hex digits, as in
  // "-20260920072858-abcdef123456". The size is tested first, which keeps the indexes in range.
  return tail.size() == pseudoTailLength && (tail[0] == '-' || tail[0] == '.') && isAll(tail.substr(1, 14), isDigit) &&
         tail[15] == '-' && isAll(tail.substr(16, 12), isHex);
}

}  // namespace version
