#pragma once
// A Line is one line of a buffer's text, without its line ending, indexed by
// character (code point). It is stored compactly: one byte per character
// while every character is below U+0100, four bytes per character once one
// is not. A line that is rebuilt by an edit takes the narrow form again when
// its characters allow it. Callers see only characters, never the layout.
//
// A line also carries the kind of line ending it was read with or given
// (LF or CR LF), so that a file whose endings are mixed is written back
// line by line as it was. The ending is not a character of the line.
//
// A character may be one of base's raw-byte characters (base::IsRawByte):
// it stands for a byte of the file that was not valid UTF-8 and is written
// back as that byte.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

namespace buffer {

class Line {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Line() noexcept = default;
  explicit Line(std::u32string_view chars);
  // The line decoded from UTF-8 without loss (see base/utf8.h).
  static Line FromUTF8(std::string_view bytes);
  // As FromUTF8, but a line of ASCII bytes refers to them where they lie
  // instead of owning a copy, so that the storage must outlive the line and
  // every line moved from it. The bytes are never written. Copies of such a
  // line own their characters. For loading files.
  static Line BorrowUTF8(const char* bytes, std::size_t n);

  Line(const Line& other);
  Line& operator=(const Line& other);
  Line(Line&& other) noexcept : data_(other.data_), meta_(other.meta_) {
    other.data_ = nullptr;
    other.meta_ = 0;
  }
  Line& operator=(Line&& other) noexcept;
  ~Line() {
    if (!borrowed()) ::operator delete(data_);
  }

  std::size_t Size() const noexcept { return static_cast<std::size_t>(meta_ >> sizeShift); }
  bool Empty() const noexcept { return Size() == 0; }
  // The character at col; col must be below Size().
  char32_t At(std::size_t col) const noexcept {
    return wide() ? reinterpret_cast<const char32_t*>(data_)[col] : data_[col];
  }
  // A copy of the characters from `from` on, at most n of them (clipped to
  // the line).
  std::u32string Substr(std::size_t from, std::size_t n = npos) const;
  std::u32string Runes() const { return Substr(0); }
  // Appends the characters [from, from+n) (clipped) to out.
  void AppendRunes(std::u32string& out, std::size_t from = 0, std::size_t n = npos) const;

  // The line as UTF-8 (raw-byte characters as their bytes).
  std::string UTF8() const;
  void AppendUTF8(std::string& out) const;

  // Memory held for the characters (Size() or 4 * Size()); for accounting.
  std::size_t StorageBytes() const noexcept { return wide() ? 4 * Size() : Size(); }
  bool IsWide() const noexcept { return wide(); }

  // The line ending is CR LF (else LF). Copies and moves keep it; Concat
  // and the constructors give LF.
  bool EndsCRLF() const noexcept { return (meta_ & crlfBit) != 0; }
  void SetEndsCRLF(bool crlf) noexcept { meta_ = crlf ? (meta_ | crlfBit) : (meta_ & ~crlfBit); }

  // A part of a line, for Concat.
  struct Piece {
    const Line* From;
    std::size_t Start;
    std::size_t End;  // excluded; clipped to the line
  };
  // One line made of the pieces in order, in the narrowest form that holds
  // their characters.
  static Line Concat(std::initializer_list<Piece> pieces);

  friend bool operator==(const Line& a, const Line& b) noexcept;

 private:
  bool wide() const noexcept { return (meta_ & wideBit) != 0; }
  bool borrowed() const noexcept { return (meta_ & borrowedBit) != 0; }
  void reset() noexcept;
  // Allocates storage for n characters of the given width; data_ undefined.
  void allocate(std::size_t n, bool wide);

  static constexpr std::uint64_t wideBit = 1, borrowedBit = 2, crlfBit = 4;
  static constexpr int sizeShift = 3;

  unsigned char* data_ = nullptr;
  std::uint64_t meta_ = 0;  // Size() << sizeShift | crlfBit | borrowedBit | wideBit
};

}  // namespace buffer
