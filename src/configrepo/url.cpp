#include "configrepo/url.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/uri.h"

namespace configrepo {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decodes in one go and searches for the culprit only on failure. In "a%20%zz" the escape at 1
// decodes, the search goes on at 4, and "%zz" is named.
base::Expected<std::string> unescape(std::string_view s) {
  if (auto out = base::PercentDecode(s)) return *out;
  // Name the first malformed escape.
  std::size_t i = s.find('%');
  while (i != std::string_view::npos && base::PercentDecode(s.substr(i, 3))) i = s.find('%', i + 3);
  return base::Fail(base::Errorf("invalid URL escape {}", base::Quote(s.substr(i == std::string_view::npos ? 0 : i, 3))));
}

// The port comes with its colon: "" and ":" both pass, ":22" passes, ":2x" does not. The number's
// range is not checked.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (const char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Characters a host name may hold besides letters, digits and escapes.
bool hostChar(char c) {
  if (isAlpha(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(c) != std::string_view::npos;
}

base::Expected<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // A bracketed address has colons of its own, so the port is sought only after the last
    // bracket: "[::1]:22" leaves ":22".
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Fail(base::Error("missing ']' in host"));
    const std::string_view port = host.substr(close + 1);
    if (!validOptionalPort(port)) return base::Fail(base::Errorf("invalid port {} after host", base::Quote(port)));
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon);
    if (!validOptionalPort(port)) return base::Fail(base::Errorf("invalid port {} after host", base::Quote(port)));
  }
  for (const char c : host) {
    if (!hostChar(c)) {
      return base::Fail(base::Errorf("invalid character {} in host name", base::Quote(std::string_view(&c, 1))));
    }
  }
  return unescape(host);
}

}  // namespace

base::Expected<url> parseURL(std::string_view raw) {
  for (const char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Fail(base::Error("invalid control character in URL"));
    }
  }
  url u;
  std::string_view rest = raw;
  // The fragment goes first, so a "?" after the "#" belongs to it and starts no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    auto frag = unescape(rest.substr(hash + 1));
    if (!frag) return base::Fail(frag.error());
    u.Fragment = std::move(*frag);
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A scheme cannot start with a digit or sign, so the text is read on as one without a
      // scheme.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(base::Error("missing protocol scheme"));
      u.Scheme = base::ToLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      // Kept undecoded, with Host and Path empty: "git:a/b" gives Opaque "a/b".
      u.Opaque = rest;
      return u;
    }
    // Catches the short form "git@host:a/b": the "@" ends the search for a scheme, and the first
    // segment "git@host:a" still holds a colon.
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return base::Fail(base::Error("first path segment in URL cannot contain colon"));
    }
  }
  if ((!u.Scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // User information is dropped: it never reaches a clone address.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    auto host = parseHost(authority);
    if (!host) return base::Fail(host.error());
    u.Host = std::move(*host);
  }
  // As the query is already cut off, an escaped "%3F" becomes a plain "?" in Path.
  auto path = unescape(rest);
  if (!path) return base::Fail(path.error());
  u.Path = std::move(*path);
  return u;
}

}  // namespace configrepo
