#pragma once
// Conversions at the language server's boundary: the editor's character
// columns against the protocol's UTF-16 columns, and file paths against
// file URIs.

#include <string>
#include <string_view>

namespace lsp {

// The UTF-16 column of character column charCol of line (UTF-8; an invalid
// byte counts as one character).
int RuneToUTF16(std::string_view line, int charCol);
// The character column of UTF-16 column utf16Col of line; a column inside a
// two-unit character gives the character after it.
int UTF16ToRune(std::string_view line, int utf16Col);

// "file://" and the file the path names (base::ResolvePath: every link
// followed, a link to a file not created yet giving that file), escaped for
// a URL path. The documents' own URIs are made from their keys instead,
// which are resolved already.
std::string PathToURI(std::string_view path);
// The path of a file URI; any other text is returned unchanged.
std::string URIToPath(std::string_view uri);

}  // namespace lsp
