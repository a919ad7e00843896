/*
 * Turns paths into file URIs and back. Going out, a path is made to start with a slash and its
 * bytes are escaped one at a time; coming back, the scheme is checked first, then query, fragment
 * and host are cut away, and only then are escapes decoded. Text that is not a usable file URI
 * falls through unchanged.
 */
#include "base/uri.h"

#include <optional>

#include "base/final_path.h"
#include "base/path.h"
#include "base/text.h"

namespace base {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool keptInURL(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ',':
    case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

// The scheme of a URL ("" when the text has none).
std::string_view schemeOf(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    // These may follow a letter but not lead, so "1a:b" has no scheme.
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return s.substr(0, i);
    return {};
  }
  return {};
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: "%4" has size 2, and 0 + 2 reaches it, so decoding fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]);
    const int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string PathToURI(std::string_view path) { return FileURI(ResolvePath(path)); }

std::string FileURI(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + p.size());
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up: 0xE9 becomes "%E9".
  for (unsigned char c : p) {
    if (keptInURL(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

std::string URIToPath(std::string_view uri) {
  const std::string_view scheme = schemeOf(uri);
  if (ToLowerASCII(scheme) != "file") return std::string(uri);
  for (unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) return std::string(uri);  // not a URL
  }
  std::string_view rest = uri.substr(scheme.size() + 1);
  // Cut before decoding, so an escaped "%3F" stays in the path as a question mark.
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.starts_with("//")) {
    // The host is ignored.
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (!rest.starts_with("/")) {
    return "";  // an opaque file URI has no path
  }
  auto path = PercentDecode(rest);
  if (!path) return std::string(uri);
  return *path;
}

}  // namespace base
