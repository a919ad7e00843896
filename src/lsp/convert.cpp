#include "lsp/convert.h"

#include <optional>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lsp {

namespace {

int utf16Len(char32_t c) { return c > 0xFFFF ? 2 : 1; }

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes; nullopt when one is malformed.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]);
    const int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The scheme of a URL ("" when the text has none).
std::string_view schemeOf(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return s.substr(0, i);
    return {};
  }
  return {};
}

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

std::string CanonicalPath(std::string_view path) {
  auto abs = base::AbsPath(path);
  if (!abs) return std::string(path);
  if (auto real = base::RealPath(*abs)) return *real;
  // Walk up to the nearest ancestor that exists, keeping the names below it.
  std::vector<std::string> kept{base::BaseName(*abs)};
  std::string dir = base::DirName(*abs);
  for (;;) {
    if (dir == "/") return *abs;
    if (auto real = base::RealPath(dir)) {
      std::string out = *real;
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (out.empty() || out.back() != '/') out += '/';
        out += *it;
      }
      return out;
    }
    kept.push_back(base::BaseName(dir));
    dir = base::DirName(dir);
  }
}

std::string PathToURI(std::string_view path) {
  std::string p = CanonicalPath(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + p.size());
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
  if (base::ToLowerASCII(scheme) != "file") return std::string(uri);
  for (unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) return std::string(uri);  // not a URL
  }
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.starts_with("//")) {
    // The host is ignored.
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  } else if (!rest.starts_with("/")) {
    return "";  // an opaque file URI has no path
  }
  auto path = unescape(rest);
  if (!path) return std::string(uri);
  if (path->size() >= 3 && (*path)[0] == '/' && (*path)[2] == ':') path->erase(0, 1);
  return *path;
}

}  // namespace lsp
