// The conversions between file paths and file URIs, and between character
// and UTF-16 columns: a path turned into a URI and back is the path again
// (in its canonical form), any text read as a URI is taken without harm, a
// column survives the trip to UTF-16 and back, and the path helpers keep
// their own promises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/final_path.h"
#include "base/path.h"
#include "base/uri.h"
#include "base/utf8.h"
#include "check.h"
#include "lsp/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any text as a URI.
  (void)lsp::URIToPath(input);

  // A path under a folder that does not exist, so that no symbolic link
  // changes it: NUL cannot be in a path and is left out.
  std::string path = "/zavro-fuzz-missing/";
  for (const char c : input) {
    if (c != '\0') path += c;
  }
  const std::string canonical = base::ResolvePath(path);
  FUZZ_CHECK(canonical == base::CleanPath(path));
  const std::string uri = lsp::PathToURI(path);
  FUZZ_CHECK(uri.starts_with("file://"));
  for (const unsigned char c : uri) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  FUZZ_CHECK(lsp::URIToPath(uri) == canonical);

  // The agents' file URIs: no links resolved, the cleaned path back.
  const std::string plain = base::PathToURI(path);
  FUZZ_CHECK(plain.starts_with("file://"));
  for (const unsigned char c : plain) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  FUZZ_CHECK(base::URIToPath(plain) == base::CleanPath(path));
  (void)base::URIToPath(input);
  if (auto decoded = base::PercentDecode(input)) FUZZ_CHECK(decoded->size() <= input.size());

  // Cleaning is idempotent and keeps a path absolute.
  const std::string clean = base::CleanPath(input);
  FUZZ_CHECK(base::CleanPath(clean) == clean);
  if (base::IsAbsPath(input)) FUZZ_CHECK(base::IsAbsPath(clean));
  (void)base::DirName(input);
  (void)base::BaseName(input);
  (void)base::Extension(input);

  // Every character column maps to a UTF-16 column that maps back to it.
  const int runes = static_cast<int>(base::CountRunes(input));
  int last = -1;
  for (int col = 0; col <= runes; ++col) {
    const int u = lsp::RuneToUTF16(input, col);
    FUZZ_CHECK(u > last);
    last = u;
    FUZZ_CHECK(lsp::UTF16ToRune(input, u) == col);
  }
  (void)lsp::UTF16ToRune(input, size > 0 ? data[0] * 3 : 0);
  return 0;
}
