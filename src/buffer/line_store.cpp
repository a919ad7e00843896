#include "buffer/line_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>
#include <utility>

namespace buffer {

namespace {

constexpr std::size_t regionBytes = 2 << 20;  // one huge page

}  // namespace

LineStore::LineStore(LineStore&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      starts_(std::move(other.starts_)),
      regions_(std::move(other.regions_)),
      size_(std::exchange(other.size_, 0)) {
  other.blocks_.clear();
  other.starts_.clear();
  other.regions_.clear();
}

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this != &other) {
    release();
    blocks_ = std::move(other.blocks_);
    starts_ = std::move(other.starts_);
    regions_ = std::move(other.regions_);
    size_ = std::exchange(other.size_, 0);
    other.blocks_.clear();
    other.starts_.clear();
    other.regions_.clear();
  }
  return *this;
}

LineStore::~LineStore() { release(); }

void LineStore::release() noexcept {
  for (auto& b : blocks_) freeBlock(b);
  blocks_.clear();
  starts_.clear();
  for (auto& r : regions_) std::free(r.base);
  regions_.clear();
  size_ = 0;
}

void LineStore::clear() { release(); }

LineStore::block LineStore::newBlock(std::uint32_t cap) {
  block b;
  b.cap = cap;
  const std::size_t bytes = std::size_t{cap} * sizeof(Line);
  if (size_ >= regionThreshold && cap == blockLines) {
    if (regions_.empty() || regions_.back().cap - regions_.back().used < bytes) {
      void* p = std::aligned_alloc(regionBytes, regionBytes);
      if (p == nullptr) throw std::bad_alloc();
      ::madvise(p, regionBytes, MADV_HUGEPAGE);
      regions_.push_back(region{p, 0, regionBytes});
    }
    region& r = regions_.back();
    b.data = reinterpret_cast<Line*>(static_cast<char*>(r.base) + r.used);
    r.used += bytes;
    b.pooled = true;
  } else {
    b.data = static_cast<Line*>(::operator new(bytes));
  }
  return b;
}

void LineStore::freeBlock(block& b) noexcept {
  for (std::uint32_t i = 0; i < b.size; ++i) b.data[i].~Line();
  if (!b.pooled) ::operator delete(b.data);
  b = block{};
}

std::size_t LineStore::blockOf(std::size_t i) const {
  assert(!blocks_.empty());
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

Line& LineStore::operator[](std::size_t i) {
  assert(i < size_);
  const std::size_t b = blockOf(i);
  return blocks_[b].data[i - starts_[b]];
}

const Line& LineStore::operator[](std::size_t i) const {
  assert(i < size_);
  const std::size_t b = blockOf(i);
  return blocks_[b].data[i - starts_[b]];
}

void LineStore::push_back(Line l) {
  if (blocks_.empty() || blocks_.back().size == blockLines) {
    blocks_.push_back(newBlock(blocks_.empty() ? 8 : blockLines));
    starts_.push_back(size_);
  } else if (blocks_.back().size == blocks_.back().cap) {
    // The first block of a short text grows by doubling.
    Line one[1] = {std::move(l)};
    insertInto(blocks_.back(), blocks_.back().size, one, 1);
    ++size_;
    return;
  }
  block& b = blocks_.back();
  new (&b.data[b.size]) Line(std::move(l));
  ++b.size;
  ++size_;
}

void LineStore::insertInto(block& b, std::uint32_t off, Line* src, std::size_t n) {
  const std::size_t total = b.size + n;
  if (total <= b.cap) {
    // Shift the tail right by n, then move the new lines into the gap.
    for (std::size_t i = b.size; i-- > off;) {
      if (i + n >= b.size) {
        new (&b.data[i + n]) Line(std::move(b.data[i]));
      } else {
        b.data[i + n] = std::move(b.data[i]);
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (off + k < b.size) {
        b.data[off + k] = std::move(src[k]);
      } else {
        new (&b.data[off + k]) Line(std::move(src[k]));
      }
    }
    b.size = static_cast<std::uint32_t>(total);
    return;
  }
  const std::size_t cap = std::max<std::size_t>(total, std::min<std::size_t>(std::size_t{b.cap} * 2, blockLines));
  Line* data = static_cast<Line*>(::operator new(cap * sizeof(Line)));
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < off; ++i) new (&data[at++]) Line(std::move(b.data[i]));
  for (std::size_t k = 0; k < n; ++k) new (&data[at++]) Line(std::move(src[k]));
  for (std::uint32_t i = off; i < b.size; ++i) new (&data[at++]) Line(std::move(b.data[i]));
  freeBlock(b);
  b.data = data;
  b.size = static_cast<std::uint32_t>(total);
  b.cap = static_cast<std::uint32_t>(cap);
}

void LineStore::restart(std::size_t fromBlock) {
  starts_.resize(blocks_.size());
  std::size_t at = fromBlock == 0 ? 0 : starts_[fromBlock - 1] + blocks_[fromBlock - 1].size;
  for (std::size_t b = fromBlock; b < blocks_.size(); ++b) {
    starts_[b] = at;
    at += blocks_[b].size;
  }
  size_ = at;
}

void LineStore::split(std::size_t b) {
  if (blocks_[b].size <= maxBlockLines) return;
  block big = blocks_[b];
  std::vector<block> pieces;
  for (std::uint32_t i = 0; i < big.size; i += blockLines) {
    const std::uint32_t n = std::min(big.size - i, blockLines);
    block piece;
    piece.data = static_cast<Line*>(::operator new(std::size_t{blockLines} * sizeof(Line)));
    piece.cap = blockLines;
    for (std::uint32_t k = 0; k < n; ++k) new (&piece.data[k]) Line(std::move(big.data[i + k]));
    piece.size = n;
    pieces.push_back(piece);
  }
  freeBlock(big);
  blocks_[b] = pieces[0];
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, pieces.begin() + 1, pieces.end());
}

void LineStore::insert(std::size_t pos, std::vector<Line>& src, std::size_t from, std::size_t to) {
  assert(pos <= size_ && from <= to && to <= src.size());
  if (from == to) return;
  if (blocks_.empty()) {
    blocks_.push_back(newBlock(8));
    starts_.push_back(0);
  }
  const std::size_t b = pos == size_ ? blocks_.size() - 1 : blockOf(pos);
  insertInto(blocks_[b], static_cast<std::uint32_t>(pos - starts_[b]), src.data() + from, to - from);
  split(b);
  restart(b);
}

void LineStore::erase(std::size_t pos, std::size_t count) {
  assert(pos + count <= size_);
  if (count == 0) return;
  const std::size_t first = blockOf(pos);
  std::size_t b = first;
  std::size_t off = pos - starts_[b];
  std::size_t emptied = 0;  // whole blocks emptied after the first
  while (count > 0) {
    block& blk = blocks_[b];
    const std::size_t take = std::min(count, blk.size - off);
    for (std::size_t i = off + take; i < blk.size; ++i) blk.data[i - take] = std::move(blk.data[i]);
    for (std::size_t i = blk.size - take; i < blk.size; ++i) blk.data[i].~Line();
    blk.size -= static_cast<std::uint32_t>(take);
    count -= take;
    if (blk.size == 0 && b != first) {
      freeBlock(blk);
      ++emptied;
    }
    ++b;
    off = 0;
  }
  // The emptied blocks stand right after the first one.
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                blocks_.begin() + static_cast<std::ptrdiff_t>(first + 1 + emptied));
  // Keep blocks from dwindling: join the first with its neighbour when both
  // are small, and drop it when it is empty and others remain.
  if (first + 1 < blocks_.size() && blocks_[first].size + blocks_[first + 1].size <= blockLines) {
    block next = blocks_[first + 1];
    insertInto(blocks_[first], blocks_[first].size, next.data, next.size);
    freeBlock(next);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first) + 1);
  }
  if (blocks_[first].size == 0 && blocks_.size() > 1) {
    freeBlock(blocks_[first]);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first));
  }
  restart(std::min(first, blocks_.size()));
}

}  // namespace buffer
