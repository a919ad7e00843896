#pragma once
// How a file's bytes are stamped, the same way wherever they come from: as
// they are read, or as a save writes them out.
//
// The digest is SHA-256 over the SHA-256 digests of the file's consecutive
// pieces of digestPiece bytes (the last one shorter, an empty file one empty
// piece), then its size. Pieces digest independently, so a large file is
// digested piece by piece on several tasks; they are small enough that a
// save holds a few of them in its ring at once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "buffer/buffer.h"
#include "buffer/sha256.h"

namespace buffer {

inline constexpr std::size_t digestPiece = 1 << 20;

// The digest of a file of size bytes whose pieces have the given digests.
Sha256::Digest digestOfPieces(std::vector<Sha256::Digest> pieces, std::uint64_t size);

// The stamp of bytes held whole.
Buffer::Stamp stampOf(std::string_view bytes);

}  // namespace buffer
