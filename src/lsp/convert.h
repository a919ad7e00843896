#pragma once
// Conversions at the language server's boundary: the editor's character
// columns against the protocol's UTF-16 columns, and file paths against
// file URIs, with the canonical path that keys every per-file table.

#include <string>
#include <string_view>

namespace lsp {

// The UTF-16 column of character column charCol of line (UTF-8; an invalid
// byte counts as one character).
int RuneToUTF16(std::string_view line, int charCol);
// The character column of UTF-16 column utf16Col of line; a column inside a
// two-unit character gives the character after it.
int UTF16ToRune(std::string_view line, int utf16Col);

// The file the path names, which need not exist yet (base::ResolvePath:
// every link followed, a link to a file not created yet giving that file).
// Never fails: falls back to the absolute path, or to the input when even
// that cannot be made.
std::string CanonicalPath(std::string_view path);
// "file://" and the canonical path, escaped for a URL path.
std::string PathToURI(std::string_view path);
// The path of a file URI; any other text is returned unchanged.
std::string URIToPath(std::string_view uri);

}  // namespace lsp
