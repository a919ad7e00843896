#pragma once
// Lossless UTF-8. Decoding never fails: a byte that is not part of valid
// UTF-8 becomes one character of its own, the lone surrogate U+DC00 + byte
// (U+DC80 to U+DCFF, which valid UTF-8 never yields), and encoding turns such
// a character back into that very byte. Any byte string survives a round trip.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace base {

inline constexpr char32_t rawByteFirst = 0xDC80;
inline constexpr char32_t rawByteLast = 0xDCFF;

// True for a character that stands for an undecodable byte.
constexpr bool IsRawByte(char32_t c) { return c >= rawByteFirst && c <= rawByteLast; }

// Decodes the character at s[pos] and advances pos past it (by at least one).
// pos must be < s.size().
char32_t DecodeRune(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of c (a raw-byte character as its byte; any other
// surrogate or a value past U+10FFFF as U+FFFD).
void AppendUTF8(std::string& out, char32_t c);

std::u32string DecodeUTF8(std::string_view s);
std::string EncodeUTF8(std::u32string_view s);
// Appends the decoded characters of s to out.
void DecodeUTF8Into(std::u32string& out, std::string_view s);

// Number of characters DecodeUTF8 would give.
std::size_t CountRunes(std::string_view s);

// True when s is valid UTF-8 throughout.
bool ValidUTF8(std::string_view s);

}  // namespace base
