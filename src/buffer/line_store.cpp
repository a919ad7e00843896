/*
 * Keeps the lines of a text in blocks, where a record gives the end of each line's place in the
 * block's bytes and a sorted side list holds the lines that cannot be read from there. A lookup
 * goes through locate, which descends a Fenwick tree of line counts, and then view. Edits make
 * lines owned, report changed counts through grew or reindex, and end in packIfNeeded, which has
 * repack copy a crowded or wasteful block into fresh bytes. Loading only appends and leaves the
 * tree stale, so EndLoad must come before lookups or edits.
 */
#include "buffer/line_store.h"

#include <sys/mman.h>

#include <cassert>
#include <cstring>
#include <new>

namespace buffer {

LineStore::LineStore(LineStore&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      index_(std::move(other.index_)),
      loading_(std::exchange(other.loading_, false)),
      loadNext_(std::exchange(other.loadNext_, nullptr)),
      loadBase_(std::exchange(other.loadBase_, nullptr)),
      storage_(std::move(other.storage_)),
      size_(std::exchange(other.size_, 0)) {
  // A moved-from vector is only promised to be valid, not empty. Were a block left behind, both
  // stores would free the same bytes.
  other.blocks_.clear();
  other.index_.clear();
  other.storage_.clear();
}

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this != &other) {
    // A block has no destructor that frees its bytes, so assigning over blocks_ without this would
    // leak them.
    release();
    blocks_ = std::move(other.blocks_);
    index_ = std::move(other.index_);
    loading_ = std::exchange(other.loading_, false);
    loadNext_ = std::exchange(other.loadNext_, nullptr);
    loadBase_ = std::exchange(other.loadBase_, nullptr);
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    other.blocks_.clear();
    other.index_.clear();
    other.storage_.clear();
  }
  return *this;
}

LineStore::~LineStore() { release(); }

// The deleter carries the mapping's length because munmap needs it; zero marks memory from malloc.
void LineStore::storageFree::operator()(char* p) const noexcept {
  if (mapped != 0) {
    ::munmap(p, mapped);
  } else {
    std::free(p);
  }
}

// Only bytes that repack allocated are freed; others point into storage_. Resetting the block
// clears its own flag, so a second call frees nothing.
void LineStore::freeBlock(block& b) noexcept {
  if (b.own) std::free(const_cast<unsigned char*>(b.bytes));
  b = block{};
}

void LineStore::release() noexcept {
  for (auto& b : blocks_) freeBlock(b);
  blocks_.clear();
  index_.clear();
  loading_ = false;
  loadNext_ = loadBase_ = nullptr;
  lastBlock_ = npos;
  storage_.clear();
  size_ = 0;
}

void LineStore::clear() { release(); }

// Builds the tree in one pass: each entry, once complete, is added to its parent, the index plus
// its lowest set bit. Blocks of 1000, 500 and 200 lines give entries 1000, 1500 and 200. It is
// needed whenever the number of blocks changes, as grew can only alter the counts of blocks
// already in the tree.
void LineStore::reindex() {
  lastBlock_ = npos;
  const std::size_t n = blocks_.size();
  index_.assign(n + 1, 0);
  size_ = 0;
  for (std::size_t b = 0; b < n; ++b) {
    index_[b + 1] += blocks_[b].recs.size();
    size_ += blocks_[b].recs.size();
    const std::size_t parent = (b + 1) + ((b + 1) & (~(b + 1) + 1));
    if (parent <= n) index_[parent] += index_[b + 1];
  }
}

void LineStore::grew(std::size_t b, std::ptrdiff_t delta) {
  // A negative delta wraps round as an unsigned number, and the addition wraps back, so this
  // subtracts as well.
  size_ += static_cast<std::size_t>(delta);
  lastBlock_ = npos;
  if (loading_) return;
  for (std::size_t i = b + 1; i < index_.size(); i += i & (~i + 1)) index_[i] += static_cast<std::size_t>(delta);
}

std::size_t LineStore::locate(std::size_t i, std::size_t& off) const {
  assert(!blocks_.empty() && !loading_);
  const std::size_t n = blocks_.size();
  if (i >= size_) {
    off = blocks_.back().recs.size();
    return n - 1;
  }
  // After npos the first test fails, and the second keeps the subtraction from wrapping below
  // zero.
  if (lastBlock_ < n && i >= lastFirst_ && i - lastFirst_ < blocks_[lastBlock_].recs.size()) {
    off = i - lastFirst_;
    return lastBlock_;
  }
  // The number of blocks whose lines all come before i.
  std::size_t pos = 0, rest = i;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  // Takes ever smaller powers of two, skipping a group of blocks when all its lines come before i.
  // With blocks of 1000, 500 and 200 lines and i = 1600, step 2 skips 1500 lines and leaves 100;
  // step 1 finds 200 > 100 and stays, giving block 2, offset 100. Because the test is <=, i = 1000
  // lands at offset 0 of block 1, and empty blocks are passed over.
  for (; step > 0; step /= 2) {
    if (pos + step <= n && index_[pos + step] <= rest) {
      pos += step;
      rest -= index_[pos];
    }
  }
  off = rest;
  lastBlock_ = pos;
  lastFirst_ = i - rest;
  return pos;
}

const Line* LineStore::ownedLine(const block& b, std::uint32_t j) {
  const auto it = std::lower_bound(b.owned.begin(), b.owned.end(), j,
                                   [](const auto& e, std::uint32_t k) { return e.first < k; });
  assert(it != b.owned.end() && it->first == j);
  return &it->second;
}

LineView LineStore::operator[](std::size_t i) const {
  assert(i < size_);
  std::size_t off = 0;
  const std::size_t b = locate(i, off);
  return view(blocks_[b], static_cast<std::uint32_t>(off));
}

// Bytes of a place count as dead only on the first change from a line read there; replacing a line
// that is already owned just corrects loose. The caller runs packIfNeeded afterwards.
void LineStore::own(block& b, std::uint32_t j, Line l) {
  const auto it = std::lower_bound(b.owned.begin(), b.owned.end(), j,
                                   [](const auto& e, std::uint32_t k) { return e.first < k; });
  if ((b.recs[j] & ownedBit) != 0) {
    assert(it != b.owned.end() && it->first == j);
    b.loose -= packable(it->second) ? 1 : 0;
    b.loose += packable(l) ? 1 : 0;
    it->second = std::move(l);
    return;
  }
  b.dead += endOf(b, j) - startOf(b, j);
  b.recs.set(j, b.recs[j] | ownedBit);
  // Must be counted before the line is moved from.
  b.loose += packable(l) ? 1 : 0;
  b.owned.emplace(it, j, std::move(l));
}

void LineStore::Set(std::size_t i, Line l) {
  assert(i < size_);
  std::size_t off = 0;
  const std::size_t b = locate(i, off);
  own(blocks_[b], static_cast<std::uint32_t>(off), std::move(l));
  packIfNeeded(b);
}

bool LineStore::SpliceInPlace(std::size_t i, std::size_t from, std::size_t to, const LineView& ins) {
  assert(i < size_);
  std::size_t off = 0;
  const std::size_t b = locate(i, off);
  block& blk = blocks_[b];
  const auto j = static_cast<std::uint32_t>(off);
  // A line read from the block's bytes has no room to grow there and may lie in adopted storage,
  // so the caller has to use another way, such as Set.
  if ((blk.recs[j] & ownedBit) == 0) return false;
  const auto it = std::lower_bound(blk.owned.begin(), blk.owned.end(), j,
                                   [](const auto& e, std::uint32_t k) { return e.first < k; });
  assert(it != blk.owned.end() && it->first == j);
  Line& l = it->second;
  const bool wasPackable = packable(l);
  l.Splice(from, to, ins);
  // The splice can carry the line across the limits of packable in either direction, and loose
  // must match what repack would take in.
  if (packable(l) != wasPackable) {
    if (wasPackable) {
      --blk.loose;
    } else {
      ++blk.loose;
    }
  }
  packIfNeeded(b);
  return true;
}

void LineStore::insertOwned(block& b, std::uint32_t off, Line* src, std::size_t n) {
  // The new records end where the line at off starts, so no other place moves. With places ending
  // at 10 and 25, a line put before the second gets end 10, and the old second line still spans 10
  // to 25.
  const std::uint32_t rec = (startOf(b, off) << endShift) | ownedBit;
  b.recs.insert(off, n, rec);
  auto it = std::lower_bound(b.owned.begin(), b.owned.end(), off,
                             [](const auto& e, std::uint32_t k) { return e.first < k; });
  // The side list is keyed by index in the block, so owned lines behind the insertion move up by
  // n.
  for (auto later = it; later != b.owned.end(); ++later) later->first += static_cast<std::uint32_t>(n);
  std::vector<std::pair<std::uint32_t, Line>> added;
  added.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    b.loose += packable(src[k]) ? 1 : 0;
    added.emplace_back(off + static_cast<std::uint32_t>(k), std::move(src[k]));
  }
  b.owned.insert(it, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

std::vector<LineStore::block> LineStore::repack(block* from, std::size_t count, std::uint32_t perBlock) {
  // The lines in order, each with the owned line it is when it is one (to
  // move over), and for each new block the bytes its packed lines take.
  std::vector<std::pair<LineView, Line*>> lines;
  for (std::size_t k = 0; k < count; ++k) {
    auto owned = from[k].owned.begin();
    for (std::uint32_t j = 0; j < from[k].recs.size(); ++j) {
      Line* own = nullptr;
      if ((from[k].recs[j] & ownedBit) != 0) {
        assert(owned != from[k].owned.end() && owned->first == j);
        own = &(owned++)->second;
      }
      // These views still read the old bytes and owned lines, so the old blocks may be freed only
      // after repack returns.
      lines.emplace_back(view(from[k], j), own);
    }
  }
  std::vector<block> out;
  // The test on out gives one empty block even for no lines, so callers can rely on a first
  // element.
  for (std::size_t first = 0; first < lines.size() || out.empty(); first += perBlock) {
    const std::size_t end = std::min(lines.size(), first + perBlock);
    std::size_t bytes = 0;
    for (std::size_t i = first; i < end; ++i) bytes += packable(lines[i].first) ? lines[i].first.StorageBytes() : 0;
    block nb;
    // Records have 13 bits for the end when narrow, which reaches 8191. Wide ones have 29, ample
    // for 2048 lines of at most 64 KiB each.
    nb.recs = recordList(bytes > maxShortSpan);
    nb.own = nb.packed = true;
    auto* mem = static_cast<unsigned char*>(bytes == 0 ? nullptr : std::malloc(bytes));
    if (bytes != 0 && mem == nullptr) throw std::bad_alloc();
    nb.bytes = mem;
    nb.recs.reserve(end - first);
    std::uint32_t at = 0;
    for (std::size_t i = first; i < end; ++i) {
      const auto& [l, own] = lines[i];
      const auto j = static_cast<std::uint32_t>(i - first);
      if (packable(l)) {
        l.CopyStorage(mem + at);
        at += static_cast<std::uint32_t>(l.StorageBytes());
        // The place now holds characters without an ending, so the record must carry the CR LF
        // flag. Two one-byte characters with CR LF at the start give 2 << 3 | 2 = 18.
        nb.recs.push_back((at << endShift) | (l.EndsCRLF() ? crlfBit : 0) | (l.Unit() == 2 ? halfBit : 0));
      } else {
        nb.recs.push_back((at << endShift) | ownedBit);
        // A long ASCII line read where it lies is not owned yet still too long to pack, so it gets
        // a new Line here.
        nb.owned.emplace_back(j, own != nullptr ? std::move(*own) : Line(l));
      }
    }
    out.push_back(std::move(nb));
    if (end == lines.size()) break;
  }
  return out;
}

void LineStore::packIfNeeded(std::size_t b) {
  block& blk = blocks_[b];
  const std::uint32_t span = blk.recs.empty() ? 0 : endOf(blk, static_cast<std::uint32_t>(blk.recs.size() - 1));
  const bool crowded = blk.loose > maxLoose || blk.recs.size() > maxBlockLines;
  // Both tests must hold: a span of 40000 bytes is repacked from 20001 dead bytes on, while a
  // small block may be mostly dead and stay.
  const bool wasteful = blk.dead > maxDeadBytes && blk.dead > span / 2;
  if (!crowded && !wasteful) return;
  // An oversized block is cut into pieces of 1024 lines, so 2500 lines become 1024, 1024 and 452;
  // otherwise the limit of 2048 guarantees a single block, and the tree stays right.
  std::vector<block> fresh = repack(&blk, 1, blk.recs.size() > maxBlockLines ? blockLines : maxBlockLines);
  freeBlock(blocks_[b]);
  blocks_[b] = std::move(fresh[0]);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::make_move_iterator(fresh.begin() + 1),
                 std::make_move_iterator(fresh.end()));
  if (fresh.size() > 1 && !loading_) reindex();
}

void LineStore::push_back(Line l) {
  assert(!loading_);
  // A new block changes the tree's size, so it needs reindex, which already counts the line put
  // in; calling grew as well would count it twice.
  const bool fresh = blocks_.empty() || blocks_.back().recs.size() >= blockLines;
  if (fresh) blocks_.emplace_back();
  insertOwned(blocks_.back(), static_cast<std::uint32_t>(blocks_.back().recs.size()), &l, 1);
  if (fresh) {
    reindex();
  } else {
    grew(blocks_.size() - 1, 1);
  }
  packIfNeeded(blocks_.size() - 1);
}

void LineStore::insert(std::size_t pos, std::vector<Line>& src, std::size_t from, std::size_t to) {
  assert(pos <= size_ && from <= to && to <= src.size());
  if (from == to) return;
  assert(!loading_);
  if (blocks_.empty()) {
    // locate needs at least one block; in an empty one it returns offset 0.
    blocks_.emplace_back();
    reindex();
  }
  std::size_t off = 0;
  const std::size_t b = locate(pos, off);
  insertOwned(blocks_[b], static_cast<std::uint32_t>(off), src.data() + from, to - from);
  // Has to come before packIfNeeded: a split there recounts everything, and adding the lines after
  // that would count them twice.
  grew(b, static_cast<std::ptrdiff_t>(to - from));
  packIfNeeded(b);
}

void LineStore::erase(std::size_t pos, std::size_t count) {
  assert(pos + count <= size_);
  if (count == 0) return;
  assert(!loading_);
  std::size_t firstOff = 0;
  const std::size_t first = locate(pos, firstOff);
  std::size_t b = first;
  auto off = static_cast<std::uint32_t>(firstOff);
  std::size_t emptied = 0;  // whole blocks emptied after the first
  std::vector<std::pair<std::size_t, std::size_t>> shrunk;  // blocks and lines they lost
  while (count > 0) {
    block& blk = blocks_[b];
    const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(count, blk.recs.size() - off));
    const std::uint32_t placeStart = startOf(blk, off), placeEnd = endOf(blk, off + take - 1);
    // The line after the removed ones takes over their places; it must
    // then be an owned line, as its place no longer holds just it.
    const std::uint32_t next = off + take;
    // A line's start is the end of the record before it. With ends 10, 25 and 40, removing the
    // middle line makes the last one span 10 to 40 and read the removed text, so it is made owned
    // first.
    if (placeEnd > placeStart && next < blk.recs.size() && (blk.recs[next] & ownedBit) == 0) {
      own(blk, next, Line(view(blk, next)));
    }
    for (std::uint32_t j = off; j < next; ++j) {
      // Places of owned lines were counted as dead when the lines became owned, or are empty.
      if ((blk.recs[j] & ownedBit) == 0) blk.dead += endOf(blk, j) - startOf(blk, j);
    }
    // Searched only now, because own above may have inserted into this list and invalidated
    // iterators.
    auto lo = std::lower_bound(blk.owned.begin(), blk.owned.end(), off,
                               [](const auto& e, std::uint32_t k) { return e.first < k; });
    auto hi = lo;
    while (hi != blk.owned.end() && hi->first < next) {
      blk.loose -= packable(hi->second) ? 1 : 0;
      ++hi;
    }
    for (auto later = hi; later != blk.owned.end(); ++later) later->first -= take;
    blk.owned.erase(lo, hi);
    blk.recs.erase(off, next);
    shrunk.emplace_back(b, take);
    count -= take;
    // The first block stays for now even when empty, so that its index remains valid for the steps
    // below.
    if (blk.recs.empty() && b != first) {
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
  bool restructured = emptied > 0;
  // Erasing 2000 lines from index 500 of three blocks of 1000 leaves 500 and 500, which fit in
  // 1024 and are joined into one.
  if (first + 1 < blocks_.size() && blocks_[first].recs.size() + blocks_[first + 1].recs.size() <= blockLines) {
    std::vector<block> joined = repack(&blocks_[first], 2, maxBlockLines);
    freeBlock(blocks_[first]);
    freeBlock(blocks_[first + 1]);
    blocks_[first] = std::move(joined[0]);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    restructured = true;
  }
  if (blocks_[first].recs.empty() && blocks_.size() > 1) {
    freeBlock(blocks_[first]);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first));
    restructured = true;
  }
  // The block numbers in shrunk hold only while no block was removed; after that the tree is
  // rebuilt instead.
  if (restructured) {
    reindex();
  } else {
    for (const auto& [k, lost] : shrunk) grew(k, -static_cast<std::ptrdiff_t>(lost));
  }
  // When the dropped block was the last one, first is now past the end.
  if (first < blocks_.size()) packIfNeeded(first);
}

// ---- Loading.

void LineStore::Adopt(Storage s) { storage_.push_back(std::move(s)); }

// Takes the lines that the inline AppendLoaded cannot: the first of a block, decoded ones, and
// those in blocks with wide records.
void LineStore::appendLoaded(const char* p, std::size_t n, unsigned ending, Line* decoded) {
  assert(ending <= 2);
  const auto* at = reinterpret_cast<const unsigned char*>(p);
  const std::size_t place = n + ending;
  loading_ = true;
  loadNext_ = nullptr;
  if (place > maxSpan / 2) {
    // Too long for a place: an owned line in a block of its own.
    Line l = decoded != nullptr ? std::move(*decoded) : Line::FromUTF8(std::string_view(p, n));
    l.SetEndsCRLF(ending == 2);
    if (!blocks_.empty()) seal(blocks_.size() - 1);
    blocks_.emplace_back();
    insertOwned(blocks_.back(), 0, &l, 1);
    ++size_;
    return;
  }
  bool fresh = blocks_.empty();
  if (!fresh) {
    const block& last = blocks_.back();
    const std::uint32_t span = last.recs.empty() ? 0 : endOf(last, static_cast<std::uint32_t>(last.recs.size() - 1));
    // A line joins the last block only if it starts exactly where that block's places end, its end
    // fits the records, and it needs the same record width. After 8000 bytes of short lines, a
    // place of 300 would end at 8300, past 8191, and opens a new block.
    fresh = last.packed || last.bytes == nullptr || last.recs.size() >= blockLines || last.bytes + span != at ||
            span + place > spanLimit(last) || last.recs.wide() != (place > maxShortSpan);
  }
  if (fresh) {
    if (!blocks_.empty()) seal(blocks_.size() - 1);
    block nb;
    nb.recs = recordList(place > maxShortSpan);
    nb.recs.reserve(blockLines / 2);  // trimmed when the block is sealed
    nb.bytes = at;
    blocks_.push_back(std::move(nb));
  }
  block& blk = blocks_.back();
  const auto end = static_cast<std::uint32_t>(static_cast<std::size_t>(at - blk.bytes) + place);
  // No CR LF flag is needed for a line read in place, as view finds the ending in the bytes: "abc"
  // with CR LF is stored as 5 << 3 = 40.
  std::uint32_t rec = end << endShift;
  const auto j = static_cast<std::uint32_t>(blk.recs.size());
  if (decoded != nullptr) {
    decoded->SetEndsCRLF(ending == 2);
    rec |= ownedBit;
    // The place keeps the undecoded bytes so that the next line still starts right, but nothing
    // reads them.
    blk.dead += static_cast<std::uint32_t>(place);
    blk.loose += packable(*decoded) ? 1 : 0;
    blk.owned.emplace_back(j, std::move(*decoded));
  }
  blk.recs.push_back(rec);
  ++size_;
  // The inline path checks only the narrow limit, so it is opened for narrow blocks alone.
  if (!blk.recs.wide()) {
    loadBase_ = blk.bytes;
    loadNext_ = at + place;
  }
}

bool LineStore::AppendPacked(const LineView& chars) {
  assert(chars.Unit() <= 2);
  if (!packable(chars)) {
    Line l(chars);
    AppendOwned(std::move(l));
    return false;
  }
  loading_ = true;
  // Closes the inline path of AppendLoaded, which would otherwise add a line with its ending to a
  // block of packed ones.
  loadNext_ = nullptr;
  assert(chars.Contiguous());
  const unsigned char* at = chars.RunsOf().First.Chars;
  const std::size_t bytes = chars.StorageBytes();
  bool fresh = blocks_.empty();
  if (!fresh) {
    const block& last = blocks_.back();
    const std::uint32_t span = last.recs.empty() ? 0 : endOf(last, static_cast<std::uint32_t>(last.recs.size() - 1));
    fresh = last.own || !last.packed || last.recs.size() >= blockLines || last.bytes + span != at ||
            span + bytes > maxSpan;
  }
  if (fresh) {
    if (!blocks_.empty()) seal(blocks_.size() - 1);
    block nb;
    nb.recs = recordList(true);
    nb.recs.reserve(blockLines / 2);  // trimmed when the block is sealed
    nb.bytes = at;
    nb.packed = true;
    blocks_.push_back(std::move(nb));
  }
  block& blk = blocks_.back();
  const auto end = static_cast<std::uint32_t>(static_cast<std::size_t>(at - blk.bytes) + bytes);
  // Three two-byte characters with CR LF at the block's start give 6 << 3 | 2 | 4 = 54.
  blk.recs.push_back((end << endShift) | (chars.EndsCRLF() ? crlfBit : 0) | (chars.Unit() == 2 ? halfBit : 0));
  ++size_;
  return true;
}

void LineStore::AppendOwned(Line l) {
  loading_ = true;
  // A block with bytes of its own cannot be continued by lines lying in storage, so it is not
  // extended here.
  const bool fresh = blocks_.empty() || blocks_.back().own || blocks_.back().recs.size() >= blockLines;
  if (fresh) {
    if (!blocks_.empty()) seal(blocks_.size() - 1);
    blocks_.emplace_back();
    loadNext_ = nullptr;
  }
  // The empty place lies where the block's places end, so later lines read
  // where they lie may still follow in the same block.
  block& blk = blocks_.back();
  insertOwned(blk, static_cast<std::uint32_t>(blk.recs.size()), &l, 1);
  ++size_;
}

void LineStore::Append(LineStore&& piece) {
  loading_ = true;
  loadNext_ = loadBase_ = nullptr;
  lastBlock_ = npos;
  if (!blocks_.empty()) seal(blocks_.size() - 1);
  // The blocks change hands as they are: their bytes stay where they are,
  // so the piece must forget them rather than free them.
  for (block& b : piece.blocks_) blocks_.push_back(std::move(b));
  // Moving a block copies its plain pointer and flag, so the piece's release would free bytes this
  // store now uses. Dropping the vector frees only the emptied lists.
  std::vector<block>().swap(piece.blocks_);
  // Blocks point into this memory, so it has to move with them.
  for (Storage& s : piece.storage_) storage_.push_back(std::move(s));
  piece.storage_.clear();
  size_ += std::exchange(piece.size_, 0);
  piece.index_.clear();
  piece.lastBlock_ = npos;
  piece.loading_ = false;
  piece.loadNext_ = piece.loadBase_ = nullptr;
}

// Owned lines pile up unchecked while a block is loading; they are packed here at once, not after
// every append.
void LineStore::seal(std::size_t b) {
  blocks_[b].recs.shrink();
  blocks_[b].owned.shrink_to_fit();
  packIfNeeded(b);
}

void LineStore::EndLoad() {
  loadNext_ = nullptr;
  // Sealed while loading_ is still set, so packIfNeeded leaves the tree alone and reindex builds
  // it once below.
  if (!blocks_.empty()) seal(blocks_.size() - 1);
  loading_ = false;
  reindex();
}

}  // namespace buffer
