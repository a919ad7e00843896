#pragma once
// A message's text given in parts: JSON text as it is, and texts that go
// out as JSON strings, quoted on the way. A large document is then never
// copied into a message of its own: it is quoted a slice at a time as the
// peer takes it, so a peer that stops reading costs one slice's work and
// memory, not the document's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jsonrpc/stream.h"

namespace jsonrpc {

// Appends text as a JSON string. Each byte that is not part of valid UTF-8
// becomes one U+FFFD, so the peer counts the characters of a line as
// base::DecodeRune does.
void AppendQuoted(std::string& out, std::string_view text);
// The length of what AppendQuoted appends for text.
std::size_t QuotedSize(std::string_view text);

class Parts {
 public:
  // How much one write gives the peer at most.
  static constexpr std::size_t Slice = 64 << 10;

  // JSON text, copied.
  Parts& Raw(std::string_view json);
  // A text to go out as a JSON string; it is not copied and must outlive
  // the parts.
  Parts& Quoted(std::string_view text);
  // The parts of other, after these.
  Parts& Append(const Parts& other);

  // The length of the whole text.
  std::size_t Size() const;
  // Writes the whole text in slices of at most about Slice bytes.
  base::Status WriteTo(Writer& w) const;
  // The whole text as one string.
  std::string Text() const;

 private:
  struct piece {
    std::string raw;
    std::string_view quoted;
    bool isQuoted = false;
  };
  std::vector<piece> pieces_;
};

}  // namespace jsonrpc
