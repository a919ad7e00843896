#pragma once
// SharedText is a text whose copies share their bytes. Appending writes past
// the end of the shared block when no other copy has written there, so a
// growing streamed reply costs its own bytes once, and copying a transcript
// (which the main loop does every frame) costs nothing per byte: a copy keeps
// seeing exactly the text it was made with.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace acp {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view text) { Append(text); }

  std::string_view View() const { return block_ ? std::string_view(block_->bytes.get(), size_) : std::string_view(); }
  operator std::string_view() const { return View(); }  // NOLINT: read as a text anywhere
  std::string Str() const { return std::string(View()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Adds text at the end.
  void Append(std::string_view text);
  // Replaces the whole text.
  void Assign(std::string_view text);

  friend bool operator==(const SharedText& a, std::string_view b) { return a.View() == b; }

 private:
  struct block {
    explicit block(std::size_t n) : bytes(new char[n]), capacity(n) {}
    std::unique_ptr<char[]> bytes;
    std::size_t capacity;
    // How far some copy has written: only the copy whose size is this far
    // may write on, so two copies never write the same bytes.
    std::atomic<std::size_t> used{0};
  };
  std::shared_ptr<block> block_;
  std::size_t size_ = 0;
};

}  // namespace acp
