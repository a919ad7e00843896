#pragma once
// The language server's framing: each message is a header block of
// MIME-style lines with a "Content-Length", an empty line, then that many
// bytes of JSON.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jsonrpc/conn.h"

namespace lsp {

inline constexpr std::int64_t MaxMessageBytes = 64 << 20;
inline const base::Error ErrMessageTooLarge{"lsp: message too large"};

// The next body. A stream that ends between messages gives jsonrpc::ErrEOF
// itself; a broken header or body gives an "lsp: ..." error.
base::Expected<std::string> ReadMessage(jsonrpc::BufferedReader& reader);
// Writes the header (one write) and then the body (a second write).
base::Status WriteMessage(jsonrpc::Writer& writer, std::string_view body);
// The same for a body in parts, written a slice at a time after the header.
base::Status WriteParts(jsonrpc::Writer& writer, const jsonrpc::Parts& body);

class Framing : public jsonrpc::Framer {
 public:
  base::Expected<std::string> ReadMessage(jsonrpc::BufferedReader& reader) override {
    return lsp::ReadMessage(reader);
  }
  base::Status WriteMessage(jsonrpc::Writer& writer, std::string_view message) override {
    return lsp::WriteMessage(writer, message);
  }
  base::Status WriteParts(jsonrpc::Writer& writer, const jsonrpc::Parts& message) override {
    return lsp::WriteParts(writer, message);
  }
};

}  // namespace lsp
