#include "buffer/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace buffer {

namespace {

#if defined(__x86_64__)
// Encodes the eight two-byte characters of v into 24 bytes at o when they
// all take three bytes each (U+0800 and above, not a surrogate); whether
// they did.
__attribute__((target("ssse3"))) inline bool encodeEightThreeByte(__m128i v, char* o) {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i follow = _mm_set1_epi16(0x80);
  const __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                     _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
  if (_mm_movemask_epi8(other) != 0) return false;
  const __m128i first = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low6), follow);
  const __m128i last = _mm_or_si128(_mm_and_si128(v, low6), follow);
  // The lead and middle bytes, two a character in order, and the last
  // bytes, one a character, go to their places; -1 takes none.
  const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(middle, 8));
  const __m128i lasts = _mm_packus_epi16(last, last);
  const __m128i head =
      _mm_or_si128(_mm_shuffle_epi8(pairs, _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10)),
                   _mm_shuffle_epi8(lasts, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  const __m128i tail = _mm_or_si128(
      _mm_shuffle_epi8(pairs, _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(lasts, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), head);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), tail);
  return true;
}

// Encodes the two-byte characters at c (n of them) into out, eight at a
// time, for as long as they all take three bytes each and 24 bytes fit in
// room; the characters encoded. Most characters of Chinese, Japanese or
// Korean text are such characters.
__attribute__((target("ssse3"))) std::size_t encodeThreeByteRuns(const unsigned char* c, std::size_t n, char* out,
                                                                 std::size_t room) {
  std::size_t j = 0;
  for (; n - j >= 8 && room - 3 * j >= 24; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * j));
    if (!encodeEightThreeByte(v, out + 3 * j)) return j;
  }
  // The last few characters go with the eight that end the line, whose
  // first ones were just encoded and come out the same again: nothing past
  // the line is read or written.
  if (j < n && n - j < 8 && n >= 8 && room >= 3 * n) {
    const std::size_t from = n - 8;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * from));
    if (encodeEightThreeByte(v, out + 3 * from)) j = n;
  }
  return j;
}

// Asked once, on first use, when the processor's features are known.
bool hasSSSE3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

// Encodes the n characters of two bytes each at c into out, which has
// room for their UTF-8; the bytes written.
std::size_t encodeTwoByteUnits(const unsigned char* c, std::size_t n, char* out) {
  std::size_t k = 0, i = 0;
  while (i < n) {
    // Runs of three-byte characters go eight at a time; the characters
    // of a run that breaks off go one by one, up to its end.
    std::size_t stop = n;
#if defined(__x86_64__)
    if (hasSSSE3()) {
      const std::size_t done = encodeThreeByteRuns(c + 2 * i, n - i, out + k, 3 * (n - i));
      i += done;
      k += 3 * done;
      stop = std::min(n, i + 8);
    }
#endif
    for (; i < stop; ++i) {
      std::uint16_t ch;
      std::memcpy(&ch, c + 2 * i, 2);
      if (ch >= 0x800 && (ch < 0xD800 || ch > 0xDFFF)) {
        out[k] = static_cast<char>(0xE0 | (ch >> 12));
        out[k + 1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[k + 2] = static_cast<char>(0x80 | (ch & 0x3F));
        k += 3;
        continue;
      }
      k += base::PutUTF8(ch, out + k);
    }
  }
  return k;
}

// The bytes of the UTF-8 of one character: a raw byte is one, a surrogate
// or a value past U+10FFFF is written as U+FFFD, three.
std::size_t sizeOfChar(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (base::IsRawByte(c)) return 1;
  if (c < 0x10000 || c > 0x10FFFF) return 3;
  return 4;
}

// Characters of one byte: one byte each, two from U+0080 on.
std::size_t sizeOfNarrow(const unsigned char* c, std::size_t n) {
  std::size_t high = 0, i = 0;
#if defined(__SSE2__)
  // Each byte lane counts the bytes of U+0080 on that fell in it (a lane
  // of a comparison that holds is -1), and goes into the total before it
  // can pass 255.
  while (n - i >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (std::size_t k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(v, _mm_setzero_si128()));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    high += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) high += c[i] >> 7;
  return n + high;
}

// Characters of two bytes (n of them at c, any alignment): one byte below
// U+0080, two below U+0800, three above, but a raw byte one.
std::size_t sizeOfHalf(const unsigned char* c, std::size_t n) {
  std::size_t size = 0, i = 0;
#if defined(__SSE2__)
  // Unsigned order as signed order: each value with its top bit flipped.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i above7F = _mm_set1_epi16(static_cast<short>(0x007F ^ 0x8000));
  const __m128i above7FF = _mm_set1_epi16(static_cast<short>(0x07FF ^ 0x8000));
  const __m128i rawMask = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i rawValue = _mm_set1_epi16(static_cast<short>(0xDC80));
  // Each lane counts, for the characters that fell in it, the bytes past
  // the first (a lane of a comparison that holds is -1; a raw byte, which
  // both comparisons count, takes back those two), and goes into the total
  // before it can pass 32767.
  while (n - i >= 8) {
    __m128i extra = _mm_setzero_si128();
    std::size_t k = 0;
    for (; k < 8192 && n - i >= 8; ++k, i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * i));
      const __m128i s = _mm_xor_si128(v, flip);
      extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(s, above7F));
      extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(s, above7FF));
      extra =
          _mm_sub_epi16(extra, _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(v, rawMask), rawValue), _mm_set1_epi16(2)));
    }
    // Lanes summed in pairs as 32-bit values, then the four of those.
    const __m128i pairs = _mm_madd_epi16(extra, _mm_set1_epi16(1));
    alignas(16) std::int32_t four[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(four), pairs);
    size += 8 * k;
    size += static_cast<std::size_t>(static_cast<std::int64_t>(four[0]) + four[1] + four[2] + four[3]);
  }
#endif
  for (; i < n; ++i) {
    std::uint16_t ch;
    std::memcpy(&ch, c + 2 * i, 2);
    size += sizeOfChar(ch);
  }
  return size;
}

}  // namespace

std::size_t EncodedSize(const LineView& line, std::size_t from, std::size_t to) {
  std::size_t size = 0;
  const std::size_t unit = line.Unit();
  line.ForEachRun(from, to, [&](const LineView::Run& r, std::size_t) {
    switch (unit) {
      case 1: size += sizeOfNarrow(r.Chars, r.Size); break;
      case 2: size += sizeOfHalf(r.Chars, r.Size); break;
      default:
        for (std::size_t i = 0; i < r.Size; ++i) size += sizeOfChar(LineView::CharIn(r.Chars, 4, i));
    }
  });
  return size;
}

std::size_t EncodeRange(const LineView& line, std::size_t from, std::size_t to, char* out) {
  std::size_t k = 0;
  const std::size_t unit = line.Unit();
  line.ForEachRun(from, to, [&](const LineView::Run& r, std::size_t) {
    switch (unit) {
      case 1: {
        // ASCII goes in runs; U+0080 to U+00FF take two bytes.
        const auto* c = reinterpret_cast<const char*>(r.Chars);
        for (std::size_t i = 0; i < r.Size;) {
          const std::size_t run = NextNonASCII(c, i, r.Size);
          std::memcpy(out + k, c + i, run - i);
          k += run - i;
          i = run;
          if (i == r.Size) break;
          const auto ch = static_cast<unsigned char>(c[i++]);
          out[k++] = static_cast<char>(0xC0 | (ch >> 6));
          out[k++] = static_cast<char>(0x80 | (ch & 0x3F));
        }
        break;
      }
      case 2: k += encodeTwoByteUnits(r.Chars, r.Size, out + k); break;
      default:
        for (std::size_t i = 0; i < r.Size; ++i) k += base::PutUTF8(LineView::CharIn(r.Chars, 4, i), out + k);
    }
  });
  return k;
}

}  // namespace buffer
