#pragma once
// Duration texts: an optional sign and one or more decimal numbers, each with
// an optional fraction and a unit ("ns", "us" or "µs", "ms", "s", "m", "h"):
// 500ms, 2s, 1m30s, 1.5h. The lone text "0" also parses.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace settings {

using Duration = std::chrono::nanoseconds;

// The duration a text stands for; fails on anything else (a number without a
// unit, an unknown unit, a value beyond about 292 years).
base::Expected<Duration> ParseDuration(std::string_view text);

// The shortest text that parses back to d: "2s", "1m30s", "1.5ms", "0s".
std::string FormatDuration(Duration d);

}  // namespace settings
