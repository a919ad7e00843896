#pragma once
// A peer's byte stream for the framing targets: the first input byte sets
// how many bytes each read gives (1 to 64), the rest is what the peer sends,
// read through a small buffer so that messages straddle its refills.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jsonrpc/stream.h"

struct PiecedStream {
  // size is at least 1.
  PiecedStream(const std::uint8_t* data, std::size_t size)
      : Input(reinterpret_cast<const char*>(data + 1), size - 1),
        Stream(std::string(Input), 1 + data[0] % 64),
        Reader(Stream, 64) {}

  const std::string_view Input;
  jsonrpc::StringStream Stream;
  jsonrpc::BufferedReader Reader;
};
