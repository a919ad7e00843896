/*
 * Counts UTF-16 units by decoding a line from its start, one per character up to U+FFFF and two
 * above, and leaves paths to base. In "a😀b" character column 2 is 1 + 2 = 3 units.
 */
#include "lsp/convert.h"

#include "base/uri.h"
#include "base/utf8.h"

namespace lsp {

namespace {

int utf16Len(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

int RuneToUTF16(std::string_view line, int charCol) {
  int units = 0;
  std::size_t pos = 0;
  for (int i = 0; i < charCol && pos < line.size(); ++i) units += utf16Len(base::DecodeRune(line, pos));
  return units;
}

int UTF16ToRune(std::string_view line, int utf16Col) {
  int units = 0;
  int i = 0;
  std::size_t pos = 0;
  while (units < utf16Col && pos < line.size()) {
    units += utf16Len(base::DecodeRune(line, pos));
    ++i;
  }
  return i;
}

std::string PathToURI(std::string_view path) { return base::PathToURI(path); }

std::string URIToPath(std::string_view uri) { return base::URIToPath(uri); }

}  // namespace lsp
