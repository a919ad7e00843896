#pragma once
// SHA-256, to recognise a file's bytes again without keeping a copy of them.
// Uses the processor's SHA instructions when it has them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace buffer {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void Update(std::string_view data);
  // The digest of everything given; the object is spent afterwards.
  Digest Final();

  static Digest Of(std::string_view data) {
    Sha256 h;
    h.Update(data);
    return h.Final();
  }

  // For tests: force the portable code even where SHA instructions exist.
  static void UsePortableForTesting(bool portable);

 private:
  void blocks(const std::uint8_t* p, std::size_t n);

  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingLen_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace buffer
