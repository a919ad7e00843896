#pragma once
// What a read of a file's lines may take of the memory. Its text costs at
// the least its size, one byte a character with the bytes held where they
// were read (as ASCII text is held), and at the most about five times that
// (every line holding a character of four bytes, the bytes read beside
// it): a file whose least does not fit in the memory free beside the
// margin is refused before it is read, and a read whose lines take more
// than their least is given up once the rest could no longer fit. A text
// that fits with room to spare is never refused, and no read takes the
// memory the rest of the system needs.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace buffer {

// The memory free for a read now: the least of what the system has
// available and what the address-space limit leaves; nullopt when neither
// is known.
std::optional<std::uint64_t> MemoryFreeForRead();

// The refusal of the file at path, of size bytes, before its read: when
// even its least would not fit in free beside the margin.
std::optional<base::Error> RefusalBeforeRead(const std::string& path, std::uint64_t size,
                                             std::optional<std::uint64_t> free);

// Whether a read of lines may go on with rest bytes still to come: the
// memory left holds them at their least beside half the margin (against
// the address-space limit only the margin counts, the rest's bytes being
// mapped already).
bool RoomToGoOn(std::uint64_t rest);

// The refusal once the read has shown that the text takes more than the
// memory free when it began (free; nullopt when that was not known and an
// allocation failed).
base::Error RefusalDuringRead(const std::string& path, std::uint64_t size, std::optional<std::uint64_t> free);

}  // namespace buffer
