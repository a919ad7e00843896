#pragma once
// A small URL parser for repository addresses (internal to configrepo):
// scheme, authority and path in the manner of RFC 3986, with the checks that
// matter for an address a user pastes.

#include <string>
#include <string_view>

#include "base/error.h"

namespace configrepo {

struct url {
  std::string Scheme;    // lower case; empty for a relative reference
  std::string Host;      // with its port, without any user information
  std::string Path;      // percent-decoded
  std::string RawQuery;  // as written
  std::string Fragment;  // percent-decoded
  std::string Opaque;    // "scheme:rest" without "//"
};

base::Expected<url> parseURL(std::string_view raw);

}  // namespace configrepo
