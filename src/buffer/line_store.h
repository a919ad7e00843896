#pragma once
// The lines of a buffer, kept in blocks of up to about a thousand so that
// inserting or removing lines in the middle of a large file moves only the
// lines of one block, never every line after the edit. Lines are found by
// index through the blocks' line counts.
//
// A block keeps one record per line (two bytes while the block's bytes are
// short, four otherwise). The lines of a block whose characters take one or
// two bytes each lie one after another in the block's bytes, each record
// holding where its line ends there and which of the two it is, so a line
// costs its characters and its record: Chinese text costs two bytes a
// character, two thirds of its UTF-8. The bytes of a file just read are the
// block bytes themselves: an ASCII line is read where it lies, followed by
// the line ending it was read with (which tells where its characters end).
// The lines of a piece read that is mostly not ASCII are decoded into the
// very bytes they were read from, packed as an edit's lines are: each line
// in its unit, the records telling which. Every other line (not ASCII, very
// long, or put in by an edit) is a Line of its own in the block's short
// list of owned lines, and holds its place in the bytes (the bytes it was
// read from, or none) so that the records stay in order. A block whose owned lines or unused bytes grow too many is
// packed again into bytes of its own, which keeps every edit as cheap as the
// line it changes and the memory close to the text's size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "buffer/line.h"

namespace buffer {

class LineStore {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Memory that lines appended by AppendLoaded lie in: from malloc, or a
  // mapping of its own of `mapped` bytes.
  struct storageFree {
    std::size_t mapped = 0;
    void operator()(char* p) const noexcept;
  };
  using Storage = std::unique_ptr<char[], storageFree>;

  LineStore() = default;
  LineStore(LineStore&& other) noexcept;
  LineStore& operator=(LineStore&& other) noexcept;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;
  ~LineStore();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Line i (below size()); the view stays valid until the next change.
  LineView operator[](std::size_t i) const;
  // Replaces line i (below size()).
  void Set(std::size_t i, Line l);
  // Replaces characters [from, to) of line i with those of ins where they
  // lie (see Line::Splice), when line i is an owned line; false, and
  // nothing changed, otherwise.
  bool SpliceInPlace(std::size_t i, std::size_t from, std::size_t to, const LineView& ins);

  void push_back(Line l);
  void clear();
  // Moves lines [from, to) of src in before index pos (pos <= size()).
  void insert(std::size_t pos, std::vector<Line>& src, std::size_t from, std::size_t to);
  // Removes count lines from index pos.
  void erase(std::size_t pos, std::size_t count);

  // ---- Loading. The store keeps storage from now on; lines appended later
  // may lie in it.
  void Adopt(Storage s);
  // Appends a line whose place in adopted storage is the n bytes at p
  // followed by its line ending: `ending` bytes, "\n" or "\r\n" (a CR just
  // before the line feed is always part of the ending), or none for a last
  // line. Without `decoded`
  // the n bytes are ASCII and are the line's characters where they lie;
  // otherwise decoded holds its characters. Lines appended one after the
  // other in the same storage share a block.
  void AppendLoaded(const char* p, std::size_t n, unsigned ending, Line* decoded) {
    // Most lines are ASCII and follow the last one in its block.
    const auto* at = reinterpret_cast<const unsigned char*>(p);
    if (decoded == nullptr && loadNext_ != nullptr && at == loadNext_ && blocks_.back().recs.size() < blockLines) {
      const std::size_t end = static_cast<std::size_t>(at - loadBase_) + n + ending;
      if (end <= maxShortSpan) {
        blocks_.back().recs.push_back(static_cast<std::uint32_t>(end) << endShift);
        loadNext_ = at + n + ending;
        ++size_;
        return;
      }
    }
    appendLoaded(p, n, ending, decoded);
  }
  // Room for the blocks of about `bytes` bytes of loaded lines: a load that
  // knows its size allocates its block list once.
  void ReserveFor(std::size_t bytes) { blocks_.reserve(blocks_.size() + bytes / (maxShortSpan + 1) + 8); }
  // Appends the line `chars` reads, whose characters (of one or two bytes
  // each) lie in adopted storage where they are to stay: lines packed one
  // right after the other share a block. A line too long for a block's
  // bytes is copied into an owned line instead, with an empty place; false
  // then.
  bool AppendPacked(const LineView& chars);
  // Appends an owned line with no place in the storage: a line whose bytes
  // do not lie in one piece of it.
  void AppendOwned(Line l);
  // Appends the lines of a store loaded on its own (EndLoad done), with its
  // storage; piece is left empty.
  void Append(LineStore&& piece);
  // After the last AppendLoaded: packs what the load left loose.
  void EndLoad();

  // Calls f(i, line) for the lines i of [from, to) in order, until f
  // returns true; the index of that line, or to.
  template <class F>
  std::size_t findForward(std::size_t from, std::size_t to, F&& f) const {
    if (from >= to) return to;
    return findForwardAt(PlaceOf(from), from, to, f);
  }
  // Where line i lies: found with the store's memory of the last place, on
  // the one thread that may change or read the store that way; then a scan
  // from it may run on any thread while the store stays as it is.
  struct Place {
    std::size_t block = 0;
    std::size_t first = 0;  // the index of the block's first line
  };
  Place PlaceOf(std::size_t i) const {
    std::size_t off = 0;
    const std::size_t b = locate(i, off);
    return {b, i - off};
  }
  // As findForward, from the place of line from.
  template <class F>
  std::size_t findForwardAt(Place at, std::size_t from, std::size_t to, F&& f) const {
    std::size_t b = at.block;
    std::size_t i = from, start = at.first;
    for (; b < blocks_.size() && i < to; ++b) {
      const block& blk = blocks_[b];
      const std::size_t end = std::min(to, start + blk.recs.size());
      for (; i < end; ++i) {
        if (f(i, view(blk, static_cast<std::uint32_t>(i - start)))) return i;
      }
      start += blk.recs.size();
    }
    return to;
  }
  // As findForward, from to - 1 down to from; the index found, or npos.
  template <class F>
  std::size_t findBackward(std::size_t from, std::size_t to, F&& f) const {
    if (from >= to) return npos;
    std::size_t off = 0;
    std::size_t b = locate(to - 1, off);
    std::size_t i = to, first = to - 1 - off;  // the block's first line
    for (;;) {
      const block& blk = blocks_[b];
      for (const std::size_t stop = std::max(first, from); i > stop; --i) {
        if (f(i - 1, view(blk, static_cast<std::uint32_t>(i - 1 - first)))) return i - 1;
      }
      if (b == 0 || i == from) return npos;
      --b;
      first -= blocks_[b].recs.size();
    }
  }

  // Visits every line in order, as stretches: asRead(first, count, p, n)
  // for a run of count lines from index first that lie in adopted storage as
  // they were read, the n bytes at p holding their characters and line
  // endings (a run ends after a line without an ending: the last line of a
  // file), and other(i, line) for every other line i. Writing the text out
  // then costs one piece per run, not one per line.
  template <class AsRead, class Other>
  void forEachStretch(AsRead&& asRead, Other&& other) const {
    std::size_t first = 0;
    for (const block& b : blocks_) {
      const auto n = static_cast<std::uint32_t>(b.recs.size());
      const bool asLoaded = !b.packed && b.bytes != nullptr;
      for (std::uint32_t j = 0; j < n;) {
        if (!asLoaded || (b.recs[j] & ownedBit) != 0) {
          other(first + j, view(b, j));
          ++j;
          continue;
        }
        const std::uint32_t start = startOf(b, j);
        std::uint32_t k = j;
        for (;;) {
          const std::uint32_t end = endOf(b, k);
          ++k;
          if (end == startOf(b, k - 1) || b.bytes[end - 1] != '\n') break;
          if (k == n || (b.recs[k] & ownedBit) != 0) break;
        }
        asRead(first + j, std::size_t{k - j}, reinterpret_cast<const char*>(b.bytes + start),
               std::size_t{endOf(b, k - 1) - start});
        j = k;
      }
      first += n;
    }
  }

  template <class F>
  void forEach(F&& f) const {
    for (const auto& b : blocks_) {
      for (std::uint32_t i = 0; i < b.recs.size(); ++i) f(view(b, i));
    }
  }

  // Lines whose characters take more bytes are kept as owned lines: a
  // block's bytes stay small.
  static constexpr std::size_t maxPackedLine = 64 << 10;

 private:
  static constexpr std::uint32_t blockLines = 1024;
  static constexpr std::uint32_t maxBlockLines = 2 * blockLines;
  // A block packs again past this many owned lines that packing would take
  // in, or past this many unused bytes (and more than it uses).
  static constexpr std::uint32_t maxLoose = 32;
  static constexpr std::uint32_t maxDeadBytes = 16 << 10;

  // A record: the end of the line's place in the block's bytes, a flag for
  // an owned line, one for a packed line that ends in CR LF (a place read
  // from a file holds its ending; an owned line knows its own), and one for
  // a packed line of two bytes a character. A block whose bytes are short
  // keeps its records in two bytes each.
  static constexpr unsigned endShift = 3;
  static constexpr std::uint32_t ownedBit = 1;
  static constexpr std::uint32_t crlfBit = 2;
  static constexpr std::uint32_t halfBit = 4;
  static constexpr std::size_t maxShortSpan = (std::size_t{1} << (16 - endShift)) - 1;
  static constexpr std::size_t maxSpan = (std::size_t{1} << (32 - endShift)) - 1;

  class recordList {
   public:
    recordList() = default;
    explicit recordList(bool wide) : wide_(wide) {}
    bool wide() const { return wide_; }
    std::size_t size() const { return wide_ ? raw_.size() / 2 : raw_.size(); }
    bool empty() const { return raw_.empty(); }
    std::uint32_t operator[](std::size_t j) const {
      if (!wide_) return raw_[j];
      return raw_[2 * j] | (std::uint32_t{raw_[2 * j + 1]} << 16);
    }
    void set(std::size_t j, std::uint32_t r) {
      if (!wide_) {
        raw_[j] = static_cast<std::uint16_t>(r);
      } else {
        raw_[2 * j] = static_cast<std::uint16_t>(r);
        raw_[2 * j + 1] = static_cast<std::uint16_t>(r >> 16);
      }
    }
    void reserve(std::size_t n) { raw_.reserve(wide_ ? 2 * n : n); }
    void shrink() { raw_.shrink_to_fit(); }
    void push_back(std::uint32_t r) {
      raw_.push_back(static_cast<std::uint16_t>(r));
      if (wide_) raw_.push_back(static_cast<std::uint16_t>(r >> 16));
    }
    void insert(std::size_t at, std::size_t n, std::uint32_t r) {
      const std::size_t unit = wide_ ? 2 : 1;
      raw_.insert(raw_.begin() + static_cast<std::ptrdiff_t>(at * unit), n * unit, 0);
      for (std::size_t k = 0; k < n; ++k) set(at + k, r);
    }
    void erase(std::size_t from, std::size_t to) {
      const std::size_t unit = wide_ ? 2 : 1;
      raw_.erase(raw_.begin() + static_cast<std::ptrdiff_t>(from * unit),
                 raw_.begin() + static_cast<std::ptrdiff_t>(to * unit));
    }

   private:
    std::vector<std::uint16_t> raw_;
    bool wide_ = false;
  };

  struct block {
    const unsigned char* bytes = nullptr;  // owned by the block when `own`
    bool own = false;
    // Its places hold characters packed, as the records tell, not bytes as
    // they were read; so always when `own`.
    bool packed = false;
    std::uint32_t loose = 0;  // owned narrow lines that packing would take in
    std::uint32_t dead = 0;   // bytes of places no character is read from
    recordList recs;
    // The owned lines by their index in the block, in order.
    std::vector<std::pair<std::uint32_t, Line>> owned;
  };

  static std::uint32_t endOf(const block& b, std::uint32_t j) { return b.recs[j] >> endShift; }
  static std::size_t spanLimit(const block& b) { return b.recs.wide() ? maxSpan : maxShortSpan; }
  static std::uint32_t startOf(const block& b, std::uint32_t j) { return j == 0 ? 0 : endOf(b, j - 1); }
  static LineView view(const block& b, std::uint32_t j) {
    const std::uint32_t r = b.recs[j];
    if ((r & ownedBit) != 0) return *ownedLine(b, j);
    const std::uint32_t s = startOf(b, j);
    std::uint32_t e = r >> endShift;
    bool crlf = (r & crlfBit) != 0;
    // A packed line of two bytes a character holds no ending (its bytes may
    // well hold a line feed's value).
    if ((r & halfBit) != 0) return LineView(b.bytes + s, (e - s) / 2, 2, crlf);
    // A place read from a file ends in its line ending; a line's characters
    // never hold a line feed, and a CR before the line feed belongs to it.
    if (e > s && b.bytes[e - 1] == '\n') {
      crlf = e - 1 > s && b.bytes[e - 2] == '\r';
      e -= crlf ? 2 : 1;
    }
    return LineView(b.bytes + s, e - s, 1, crlf);
  }
  static const Line* ownedLine(const block& b, std::uint32_t j);
  // Lines of one or two bytes a character lie in a block's bytes; a line of
  // four, or a very long one, is an owned line.
  static bool packable(const LineView& l) { return l.Unit() <= 2 && l.StorageBytes() <= maxPackedLine; }

  // The block holding line i and the line's offset in it; the last block
  // and its size when i == size().
  std::size_t locate(std::size_t i, std::size_t& off) const;
  // The line counts of the blocks, summed in a Fenwick tree: finding a line
  // and changing a block's count cost the logarithm of the block count.
  void reindex();
  void grew(std::size_t b, std::ptrdiff_t delta);
  // Line j of b becomes an owned line, keeping its place.
  void own(block& b, std::uint32_t j, Line l);
  // Puts n owned lines before index off of b, with empty places.
  void insertOwned(block& b, std::uint32_t off, Line* src, std::size_t n);
  // New blocks holding the lines of the given blocks, in order, packed. The
  // owned lines move over: the given blocks are to be freed.
  std::vector<block> repack(block* from, std::size_t count, std::uint32_t perBlock);
  void appendLoaded(const char* p, std::size_t n, unsigned ending, Line* decoded);
  void packIfNeeded(std::size_t b);
  // A loaded block is complete: its lists lose their spare room.
  void seal(std::size_t b);
  static void freeBlock(block& b) noexcept;
  void release() noexcept;

  std::vector<block> blocks_;
  std::vector<std::size_t> index_;  // the Fenwick tree, from 1; stale while loading_
  bool loading_ = false;
  // While loading: where a line must start to join the last block, when that
  // is a block with short records, and where that block's bytes start.
  const unsigned char* loadNext_ = nullptr;
  const unsigned char* loadBase_ = nullptr;
  // The block last found and its first line: edits and reads come in runs
  // on one place. Forgotten whenever a line count changes. Being kept by
  // reads, it makes even reading the store a matter of one thread at a
  // time, as the buffer is.
  mutable std::size_t lastBlock_ = npos;
  mutable std::size_t lastFirst_ = 0;
  std::vector<Storage> storage_;
  std::size_t size_ = 0;
};

}  // namespace buffer
