/*
 * Folds piece digests and the file's size into one root digest, for bytes held whole or pieces
 * digested elsewhere.
 */
#include "buffer/file_digest.h"

#include <utility>

namespace buffer {

Sha256::Digest digestOfPieces(std::vector<Sha256::Digest> pieces, std::uint64_t size) {
  // stampOf passes no pieces for empty bytes.
  if (pieces.empty()) pieces.push_back(Sha256().Final());
  Sha256 root;
  for (const Sha256::Digest& d : pieces) {
    root.Update(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }
  char bytes[8];
  // Low byte first on any host: size 258 gives 2, 1, then six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(size >> (8 * i));
  root.Update(std::string_view(bytes, 8));
  return root.Final();
}

Buffer::Stamp stampOf(std::string_view bytes) {
  std::vector<Sha256::Digest> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += digestPiece) {
    // substr clamps at the end, so the last piece may be shorter.
    pieces.push_back(Sha256::Of(bytes.substr(at, digestPiece)));
  }
  return Buffer::Stamp{bytes.size(), digestOfPieces(std::move(pieces), bytes.size())};
}

}  // namespace buffer
