#include "acp/shared_text.h"

#include <algorithm>
#include <cstring>

namespace acp {

void SharedText::Append(std::string_view text) {
  if (text.empty()) return;
  if (block_ && block_->capacity - size_ >= text.size()) {
    std::size_t expected = size_;
    if (block_->used.compare_exchange_strong(expected, size_ + text.size())) {
      std::memcpy(block_->bytes.get() + size_, text.data(), text.size());
      size_ += text.size();
      return;
    }
  }
  // A new block, twice as large as needed so that a stream of chunks costs
  // amortised constant time a byte.
  const std::size_t need = size_ + text.size();
  auto fresh = std::make_shared<block>(std::max<std::size_t>(need * 2, 64));
  if (size_ > 0) std::memcpy(fresh->bytes.get(), block_->bytes.get(), size_);
  std::memcpy(fresh->bytes.get() + size_, text.data(), text.size());
  fresh->used.store(need);
  block_ = std::move(fresh);
  size_ = need;
}

void SharedText::Assign(std::string_view text) {
  const std::shared_ptr<block> old = std::move(block_);  // text may lie in it
  size_ = 0;
  Append(text);
}

}  // namespace acp
