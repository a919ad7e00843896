#pragma once
// A Line is one line of a buffer's text, without its line ending, indexed by
// character (code point). It is stored compactly: one byte per character
// while every character is below U+0100, two while every one is below
// U+10000, four once one is not. A line that is rebuilt takes the narrowest
// form its characters allow; one edited where it lies keeps its form unless
// a character typed needs a wider one. Callers see characters, and, to
// read them where they lie, the runs they lie in and their unit.
//
// A LineView reads the characters of a line that lies elsewhere (in a Line,
// or in the line store's shared storage); a Line is a LineView that owns its
// characters.
//
// A line of many kilobytes edited in its middle keeps room inside itself,
// at the place of the edit: the next keystroke there moves none of its
// characters, where closing the line up would move all those after it, up
// to megabytes a key. Its characters then lie in two runs, before the room
// and after it; readers that take characters where they lie ask for the
// runs (RunsOf).
//
// A line also carries the kind of line ending it was read with or given
// (LF or CR LF), so that a file whose endings are mixed is written back
// line by line as it was. The ending is not a character of the line.
//
// A character may be one of base's raw-byte characters (base::IsRawByte):
// it stands for a byte of the file that was not valid UTF-8 and is written
// back as that byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

namespace buffer {

class LineView {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  LineView() noexcept = default;
  // n characters of unit bytes each (1, 2 or 4, any alignment) at p.
  LineView(const unsigned char* p, std::size_t n, std::size_t unit, bool crlf = false) noexcept
      : data_(const_cast<unsigned char*>(p)), meta_(metaFor(n, unit) | (crlf ? crlfBit : 0)) {}

  std::size_t Size() const noexcept { return static_cast<std::size_t>(meta_ >> sizeShift); }
  bool Empty() const noexcept { return Size() == 0; }
  // The character at col; col must be below Size().
  char32_t At(std::size_t col) const noexcept {
    if ((meta_ & gapBit) != 0) col = pastGap(col);
    return CharIn(data_, Unit(), col);
  }
  // A copy of the characters from `from` on, at most n of them (clipped to
  // the line).
  std::u32string Substr(std::size_t from, std::size_t n = npos) const;
  std::u32string Runes() const { return Substr(0); }
  // Appends the characters [from, from+n) (clipped) to out.
  void AppendRunes(std::u32string& out, std::size_t from = 0, std::size_t n = npos) const;

  // The line as UTF-8 (raw-byte characters as their bytes).
  std::string UTF8() const;
  // Appends the characters [from, to) (clipped) as UTF-8 to out.
  void AppendUTF8(std::string& out, std::size_t from = 0, std::size_t to = npos) const;

  // Characters that lie one after another: Size of them, of Unit() bytes
  // each, from Chars on.
  struct Run {
    const unsigned char* Chars = nullptr;
    std::size_t Size = 0;
  };
  // The characters [from, to) (clipped) as they lie: First, then Second,
  // which is empty unless the line keeps room inside itself between them.
  struct Runs {
    Run First, Second;
  };
  Runs RunsOf(std::size_t from = 0, std::size_t to = npos) const noexcept;
  // Character i of characters of unit bytes each (1, 2 or 4, any
  // alignment) at p: of a run, say.
  static char32_t CharIn(const unsigned char* p, std::size_t unit, std::size_t i) noexcept {
    switch (unit) {
      case 1: return p[i];
      case 2: {
        std::uint16_t c;
        std::memcpy(&c, p + 2 * i, 2);
        return c;
      }
      default: {
        char32_t c;
        std::memcpy(&c, p + 4 * i, 4);
        return c;
      }
    }
  }
  // The characters lie in one run.
  bool Contiguous() const noexcept { return (meta_ & gapBit) == 0; }
  // Calls f(run, col) for each run of the characters [from, to) (clipped)
  // that holds any, col being the column of its first character.
  template <class F>
  void ForEachRun(std::size_t from, std::size_t to, F&& f) const {
    const Runs r = RunsOf(from, to);
    const std::size_t col = std::min(from, std::min(to, Size()));
    if (r.First.Size > 0) f(r.First, col);
    if (r.Second.Size > 0) f(r.Second, col + r.First.Size);
  }
  // Copies the characters as stored, one run after the other
  // (StorageBytes() bytes), to out.
  void CopyStorage(unsigned char* out) const noexcept;

  // Memory held for the characters (one, two or four bytes each); for
  // accounting.
  std::size_t StorageBytes() const noexcept { return Unit() * Size(); }
  // Not narrow: some character is U+0100 or above.
  bool IsWide() const noexcept { return (meta_ & wideBit) != 0; }
  // The bytes of one character as stored: 1, 2 or 4.
  std::size_t Unit() const noexcept { return !IsWide() ? 1 : (meta_ & halfBit) != 0 ? 2 : 4; }
  // The line ending is CR LF (else LF). Copies keep it; Concat and the
  // constructors from characters give LF.
  bool EndsCRLF() const noexcept { return (meta_ & crlfBit) != 0; }
  friend bool operator==(const LineView& a, const LineView& b) noexcept;

 protected:
  unsigned char* data_ = nullptr;
  // halfBit: a wide line of two bytes a character. A Line's storage may be
  // headed (headBit): a head lies just before its characters, saying how
  // long the storage is and where room lies inside it, if it does
  // (gapBit); and it may be a mapping of its own (mappedBit). See line.cpp.
  static constexpr std::uint64_t wideBit = 1, crlfBit = 2, halfBit = 4, mappedBit = 8, headBit = 16, gapBit = 32;
  static constexpr int sizeShift = 6;
  static constexpr std::uint64_t metaFor(std::size_t n, std::size_t unit) noexcept {
    return (static_cast<std::uint64_t>(n) << sizeShift) | (unit > 1 ? wideBit : 0) | (unit == 2 ? halfBit : 0);
  }
  std::uint64_t meta_ = 0;  // Size() << sizeShift | gapBit | headBit | mappedBit | halfBit | crlfBit | wideBit

  // The head of headed storage.
  struct head {
    std::size_t length;    // of the whole storage, head included
    std::size_t gapAt;     // with gapBit: the character the room is before
    std::size_t gapChars;  // with gapBit: characters of room there (> 0)
  };
  static constexpr std::size_t headBytes = 64;
  head headOf() const noexcept {
    head h;
    std::memcpy(&h, data_ - headBytes, sizeof h);
    return h;
  }
  // Where character col lies in the storage, counting room as characters.
  std::size_t pastGap(std::size_t col) const noexcept {
    const head h = headOf();
    return col < h.gapAt ? col : col + h.gapChars;
  }
};

class LineBuilder;

class Line : public LineView {
 public:
  Line() noexcept = default;
  explicit Line(std::u32string_view chars);
  // A copy of the characters a view reads.
  explicit Line(const LineView& v);
  // The line decoded from UTF-8 without loss (see base/utf8.h).
  static Line FromUTF8(std::string_view bytes);

  Line(const Line& other) : Line(static_cast<const LineView&>(other)) {}
  Line& operator=(const Line& other);
  Line(Line&& other) noexcept : LineView(other) {
    other.data_ = nullptr;
    other.meta_ = 0;
  }
  Line& operator=(Line&& other) noexcept;
  ~Line() { release(); }

  void SetEndsCRLF(bool crlf) noexcept { meta_ = crlf ? (meta_ | crlfBit) : (meta_ & ~crlfBit); }

  // A part of a line, for Concat.
  struct Piece {
    LineView From;
    std::size_t Start;
    std::size_t End;  // excluded; clipped to the line
  };
  // One line made of the pieces in order, in the narrowest form that holds
  // their characters.
  static Line Concat(std::initializer_list<Piece> pieces);
  // Replaces the characters [from, to) (clipped) with those of ins where
  // they lie, in the line's unit. A short line moves the characters after
  // the edit; a long one moves only those between the room it keeps and
  // the edit, and keeps the room there, so keys typed or deleted in one
  // place of a line of megabytes move next to none. Only when ins needs a
  // wider unit than the line has is the line widened first, once. ins must
  // not read this line's characters.
  void Splice(std::size_t from, std::size_t to, const LineView& ins);
  // Characters of room the line keeps inside itself (0 when its characters
  // lie in one run); for tests and accounting.
  std::size_t RoomInside() const noexcept { return Contiguous() ? 0 : headOf().gapChars; }

 private:
  friend class LineBuilder;
  // Allocates storage for n characters of unit bytes each (1, 2 or 4);
  // data_ undefined.
  void allocate(std::size_t n, std::size_t unit);
  std::uint64_t kind() const noexcept { return meta_ & (mappedBit | headBit); }
  void release() noexcept;
  // Storage for `bytes` bytes of characters, of the kind (headBit,
  // mappedBit) that suits that many, which kind tells.
  static unsigned char* newChars(std::size_t bytes, std::uint64_t& kind);
  static void freeChars(unsigned char* p, std::uint64_t kind) noexcept;
  // The storage p of `had` bytes resized for `bytes` bytes, keeping what it
  // holds and its head: it may move. Storage that shrinks gives back what
  // it can, and stays as it was when it cannot; one that cannot grow
  // throws.
  static unsigned char* resizeChars(unsigned char* p, std::uint64_t kind, std::size_t had, std::size_t bytes);
  // The Splice of a line whose storage is headed and of unit bytes a
  // character, ins as narrow as that.
  void spliceHeaded(std::size_t from, std::size_t to, const LineView& ins);
  // Stores c as character i, in the line's unit.
  void put(std::size_t i, char32_t c) noexcept;
  // Stores characters [s, s + n) of v from character at on, in the line's
  // unit (at least v's).
  void putRange(std::size_t at, const LineView& v, std::size_t s, std::size_t n) noexcept;
};

// LineBuilder makes one line of parts that come in order, as a line read in
// pieces comes: UTF-8 bytes, decoded straight into the line's storage, and
// lines already made. The storage is sized once for the room it is given
// (a bound on the characters to come) and grows only past it; what is in it
// moves again only when a part holds a character wider than any before it,
// at most twice.
class LineBuilder {
 public:
  explicit LineBuilder(std::size_t room);
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;
  ~LineBuilder();

  // Appends the characters bytes decode to (see base/utf8.h). The bytes must
  // end where a character of the whole text ends: a character split between
  // two parts would decode as raw bytes.
  void AppendUTF8(std::string_view bytes);
  void Append(const LineView& part);
  std::size_t Size() const noexcept { return size_; }
  // The line made, with its storage cut to its characters; the builder is
  // left empty.
  Line Take(bool crlf = false);

 private:
  // Room for `more` characters after the present ones, in at least unit
  // bytes each.
  void reserve(std::size_t more, std::size_t unit);
  void put(char32_t c) noexcept;

  unsigned char* data_ = nullptr;
  std::uint64_t kind_ = 0;  // the storage's kind, as a Line's meta bits
  std::size_t cap_ = 0;   // characters the storage holds, or is to hold once made
  std::size_t size_ = 0;  // characters in it
  std::size_t unit_ = 1;
};

// Decodes the n bytes of UTF-8 at p where they lie, one byte a character,
// for as long as the characters are below U+0100 (each takes no more bytes
// than it did): the bytes read, all n unless a wider character comes next,
// and the characters written at p.
struct Narrowed {
  std::size_t Read = 0;
  std::size_t Chars = 0;
};
Narrowed DecodeNarrowInPlace(char* p, std::size_t n);

// Decodes UTF-8 bytes as Line::FromUTF8 does into out, which does not
// overlap them and has room for two bytes a byte: in the narrowest unit of
// one or two bytes a character that holds them, which it returns, with the
// characters decoded in chars; 0 when a character needs four bytes.
std::size_t DecodeNarrowest(std::string_view bytes, unsigned char* out, std::size_t& chars);

// True when every byte of s is below 0x80.
bool AllASCII(std::string_view s) noexcept;
// The index of the first byte at or after from (below n) that is not ASCII,
// or n.
std::size_t NextNonASCII(const char* p, std::size_t from, std::size_t n) noexcept;

}  // namespace buffer
