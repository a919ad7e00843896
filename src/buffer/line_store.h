#pragma once
// The lines of a buffer, kept in blocks of about a thousand so that
// inserting or removing lines in the middle of a large file moves only the
// lines of one block, never every line after the edit. Lines are found by
// index through the blocks' first indices. The blocks of a large text are
// carved from a few big regions, which fill with far fewer page faults
// than many small allocations.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "buffer/line.h"

namespace buffer {

class LineStore {
 public:
  LineStore() = default;
  LineStore(LineStore&& other) noexcept;
  LineStore& operator=(LineStore&& other) noexcept;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;
  ~LineStore();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // i must be below size().
  Line& operator[](std::size_t i);
  const Line& operator[](std::size_t i) const;

  void push_back(Line l);
  void clear();
  // Moves lines [from, to) of src in before index pos (pos <= size()).
  void insert(std::size_t pos, std::vector<Line>& src, std::size_t from, std::size_t to);
  // Removes count lines from index pos.
  void erase(std::size_t pos, std::size_t count);

  // Calls f(i, line) for the lines i of [from, to) in order, until f
  // returns true; the index of that line, or to.
  template <class F>
  std::size_t findForward(std::size_t from, std::size_t to, F&& f) const {
    if (from >= to) return to;
    std::size_t b = blockOf(from);
    std::size_t i = from;
    for (; b < blocks_.size() && i < to; ++b) {
      const block& blk = blocks_[b];
      const std::size_t start = starts_[b];
      const std::size_t end = std::min(to, start + blk.size);
      for (; i < end; ++i) {
        if (f(i, blk.data[i - start])) return i;
      }
    }
    return to;
  }
  // As findForward, from to - 1 down to from; the index found, or npos.
  template <class F>
  std::size_t findBackward(std::size_t from, std::size_t to, F&& f) const {
    if (from >= to) return npos;
    std::size_t b = blockOf(to - 1);
    std::size_t i = to;
    for (;;) {
      const block& blk = blocks_[b];
      const std::size_t start = std::max(starts_[b], from);
      for (; i > start; --i) {
        if (f(i - 1, blk.data[i - 1 - starts_[b]])) return i - 1;
      }
      if (b == 0 || i == from) return npos;
      --b;
    }
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  template <class F>
  void forEach(F&& f) const {
    for (const auto& b : blocks_) {
      for (std::uint32_t i = 0; i < b.size; ++i) f(b.data[i]);
    }
  }

 private:
  static constexpr std::uint32_t blockLines = 1024;
  static constexpr std::uint32_t maxBlockLines = 2 * blockLines;
  // Past this many lines new blocks come from regions.
  static constexpr std::size_t regionThreshold = 64 * blockLines;

  struct block {
    Line* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t cap = 0;
    bool pooled = false;  // the storage lies in a region
  };
  struct region {
    void* base;
    std::size_t used;
    std::size_t cap;
  };

  // The block holding line i, or the last block when i == size().
  std::size_t blockOf(std::size_t i) const;
  void restart(std::size_t fromBlock);
  void split(std::size_t b);
  block newBlock(std::uint32_t cap);
  void freeBlock(block& b) noexcept;
  // Puts the n lines at src in block b before offset off.
  void insertInto(block& b, std::uint32_t off, Line* src, std::size_t n);
  void release() noexcept;

  std::vector<block> blocks_;
  std::vector<std::size_t> starts_;  // index of the first line of each block
  std::vector<region> regions_;
  std::size_t size_ = 0;
};

}  // namespace buffer
