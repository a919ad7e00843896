// Writes base/width_table.inc: the cells every character takes, as the C
// library's wcwidth gives them under a UTF-8 locale, which is what the
// terminals and tmux count with. Asking wcwidth at run time would make the
// layout depend on the user's locale; the table is made once, here, and
// committed.
//
// Where wcwidth gives no width to a printable character (one newer than
// its tables, such as the latest emoji) the character keeps the width that
// utf8proc's tables give it: 2 for wide ones, 0 for marks and format
// characters, 1 for the rest. Controls and surrogates take one cell, drawn
// as pictures.
//
//   width_table_gen OUT    (run by the target width_table)

#include <gnu/libc-version.h>
#include <utf8proc.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

int utf8procWidth(char32_t c) {
  if (c < 0x300) return 1;  // nothing below the combining diacritics joins or widens
  const auto cp = static_cast<utf8proc_int32_t>(c);
  const int w = utf8proc_charwidth(cp);
  if (w >= 2) return 2;
  if (w == 1) return 1;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS: return 1;
    default: return 0;
  }
}

int cells(char32_t c) {
  // Controls are drawn as pictures (wcwidth gives NUL no cell at all), and a
  // surrogate as the replacement character.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF)) return 1;
  const int w = wcwidth(static_cast<wchar_t>(c));
  return w >= 0 && w <= 2 ? w : utf8procWidth(c);
}

struct range {
  char32_t first, last;
  int cells;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: width_table_gen OUT\n");
    return 2;
  }
  if (!std::setlocale(LC_ALL, "C.UTF-8")) {
    std::fprintf(stderr, "width_table_gen: the C.UTF-8 locale is not installed\n");
    return 1;
  }
  // Only the characters that do not take one cell are listed.
  std::vector<range> ranges;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const int w = cells(c);
    if (w == 1) continue;
    if (!ranges.empty() && ranges.back().last + 1 == c && ranges.back().cells == w) {
      ranges.back().last = c;
    } else {
      ranges.push_back({c, c, w});
    }
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made by base/gen/width_table_gen.cpp (the target width_table) from the wcwidth\n"
               "// of glibc %s under C.UTF-8, with utf8proc %s (Unicode %s) for the\n"
               "// characters that wcwidth does not know. Every character not listed takes\n"
               "// one cell. {first, last, cells}, in order:\n",
               gnu_get_libc_version(), utf8proc_version(), utf8proc_unicode_version());
  for (const range& r : ranges) {
    std::fprintf(out, "{0x%04X, 0x%04X, %d},\n", static_cast<unsigned>(r.first), static_cast<unsigned>(r.last),
                 r.cells);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
