#pragma once
// The UTF-8 a line's characters are written as: a raw-byte character as its
// byte, a surrogate or a value past U+10FFFF as U+FFFD, as base::AppendUTF8
// has it. How many bytes a range takes is counted apart from making them,
// so that a writer can be held to the count.

#include <cstddef>

#include "buffer/line.h"

namespace buffer {

// The bytes the UTF-8 of characters [from, to) of line takes.
std::size_t EncodedSize(const LineView& line, std::size_t from, std::size_t to);
inline std::size_t EncodedSize(const LineView& line) { return EncodedSize(line, 0, line.Size()); }

// The most bytes one character of a line of this unit takes: a range of n
// characters takes at most n times as many.
constexpr std::size_t MaxEncodedPerChar(std::size_t unit) { return unit == 1 ? 2 : unit == 2 ? 3 : 4; }

// Writes the UTF-8 of characters [from, to) of line to out, which has room
// for it; the bytes written.
std::size_t EncodeRange(const LineView& line, std::size_t from, std::size_t to, char* out);

}  // namespace buffer
