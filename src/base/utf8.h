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

// True for a byte that continues a UTF-8 sequence (10xxxxxx).
constexpr bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes of the UTF-8 sequence that b begins: 1 for an ASCII byte, 2 to
// 4 for a lead byte (C2 to F4), and 0 for a byte that begins none: a
// continuation byte, or one that only overlong or out-of-range forms would
// begin (C0, C1, F5 to FF), which DecodeRune reads as a raw byte of its own.
constexpr std::size_t RuneLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decodes the character at s[pos] and advances pos past it (by at least one).
// pos must be < s.size().
char32_t DecodeRune(std::string_view s, std::size_t& pos);

// Writes the UTF-8 form of c at out, which has room for four bytes (a
// raw-byte character as its byte; any other surrogate or a value past
// U+10FFFF as U+FFFD); the bytes written. Inline: a save encodes every
// character that is not ASCII through it.
inline std::size_t PutUTF8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (IsRawByte(c)) {
    out[0] = static_cast<char>(c - 0xDC00);
    return 1;
  }
  if (!IsScalar(c)) c = replacementChar;
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 form of c, as PutUTF8 writes it.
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
