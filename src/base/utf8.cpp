/*
 * Converts between UTF-8 bytes and characters. DecodeRune does the decoding for the whole-text
 * functions here, which loop on the position it advances; encoding goes through PutUTF8. Since
 * each call consumes at least one byte, those loops end on malformed input too.
 */
#include "base/utf8.h"

namespace base {

char32_t DecodeRune(std::string_view s, std::size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char b0 = p[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Consumes just the lead byte, so the bytes after it are decoded afresh: E4 B8 41 gives U+DCE4,
  // U+DCB8 and then A.
  auto raw = [&]() -> char32_t {
    ++pos;
    return 0xDC00 + b0;
  };
  if (b0 < 0xC2 || b0 > 0xF4) return raw();  // continuation, overlong lead, or out of range
  if (b0 < 0xE0) {
    if (pos + 1 >= n || !IsContinuationByte(p[pos + 1])) return raw();
    // C3 A9 gives (3 << 6) | 0x29 = U+00E9.
    char32_t c = (char32_t(b0 & 0x1F) << 6) | (p[pos + 1] & 0x3F);
    pos += 2;
    return c;
  }
  if (b0 < 0xF0) {
    if (pos + 2 >= n) return raw();
    const unsigned char b1 = p[pos + 1], b2 = p[pos + 2];
    if (!IsContinuationByte(b1) || !IsContinuationByte(b2)) return raw();
    if (b0 == 0xE0 && b1 < 0xA0) return raw();   // overlong
    // Without this, ED B2 80 would decode to U+DC80 and be encoded back as the single byte 80.
    if (b0 == 0xED && b1 >= 0xA0) return raw();  // UTF-16 surrogate
    char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    pos += 3;
    return c;
  }
  if (pos + 3 >= n) return raw();
  const unsigned char b1 = p[pos + 1], b2 = p[pos + 2], b3 = p[pos + 3];
  if (!IsContinuationByte(b1) || !IsContinuationByte(b2) || !IsContinuationByte(b3)) return raw();
  if (b0 == 0xF0 && b1 < 0x90) return raw();   // overlong
  if (b0 == 0xF4 && b1 >= 0x90) return raw();  // past U+10FFFF
  char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F);
  pos += 4;
  return c;
}

void AppendUTF8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, PutUTF8(c, bytes));
}

void DecodeUTF8Into(std::u32string& out, std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) out += DecodeRune(s, pos);
}

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  // Enough for any input, as no character comes from less than one byte.
  out.reserve(s.size());
  DecodeUTF8Into(out, s);
  return out;
}

std::string EncodeUTF8(std::u32string_view s) {
  std::string out;
  // Only a starting size: a character may need up to four bytes.
  out.reserve(s.size());
  for (char32_t c : s) AppendUTF8(out, c);
  return out;
}

std::size_t CountRunes(std::string_view s) {
  std::size_t pos = 0, n = 0;
  while (pos < s.size()) {
    DecodeRune(s, pos);
    ++n;
  }
  return n;
}

bool ValidUTF8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (IsRawByte(DecodeRune(s, pos))) return false;
  }
  return true;
}

}  // namespace base
