#pragma once
// The agent connection's framing: one JSON message a line. Blank lines
// between messages are skipped; a CR before the LF is dropped; a line longer
// than MaxMessageBytes ends the reading.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jsonrpc/conn.h"

namespace acp {

inline constexpr std::size_t MaxMessageBytes = 67108864;
inline const base::Error ErrMessageTooLarge{"acp: message too large"};

class Framing : public jsonrpc::Framer {
 public:
  // The next non-empty line. A stream that ends between lines gives
  // jsonrpc::ErrEOF itself.
  base::Expected<std::string> ReadMessage(jsonrpc::BufferedReader& reader) override;
  // The message and one LF in a single write.
  base::Status WriteMessage(jsonrpc::Writer& writer, std::string_view message) override;
};

}  // namespace acp
