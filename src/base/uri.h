#pragma once
// File URIs: a path written as a "file://" URL, escaped so that blanks, "%",
// "#", "?" and bytes outside ASCII survive, and back. The language server and
// the agents both name files this way.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// "file://" and the file the path names (ResolvePath: links followed, so
// that one file has one URI whichever way it was reached), every byte
// outside the characters a URL path keeps percent-escaped.
std::string PathToURI(std::string_view path);
// "file://" and path escaped as PathToURI does, path taken as it is: for a
// file whose final path is known already.
std::string FileURI(std::string_view path);
// The path of a file URI (host, query and fragment dropped, escapes
// decoded); any other text, or a file URI with a malformed escape, is
// returned unchanged.
std::string URIToPath(std::string_view uri);
// The text with its percent escapes decoded; none when one is malformed.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace base
