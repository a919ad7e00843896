// The terminal input decoder fed whole, byte by byte and split at a point
// the input chooses: the events must not depend on how the bytes arrived,
// and each event must come from bytes that were given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "check.h"
#include "tty/event.h"
#include "tty/input.h"

namespace {

// Feeds the pieces, then flushes as a timeout would; a paste left open is
// given up on only after the events that the bytes made are counted.
std::vector<tty::Event> decode(const std::vector<std::string_view>& pieces, std::size_t& fromBytes) {
  tty::InputDecoder d;
  std::vector<tty::Event> out;
  for (const auto piece : pieces) {
    d.Feed(piece);
    while (auto e = d.Next()) out.push_back(*e);
  }
  d.Flush();
  while (auto e = d.Next()) out.push_back(*e);
  fromBytes = out.size();
  if (d.InPaste()) {
    d.EndPaste();
    d.Flush();
    while (auto e = d.Next()) out.push_back(*e);
  }
  FUZZ_CHECK(!d.Incomplete());
  FUZZ_CHECK(!d.InPaste());
  return out;
}

void checkEvent(const tty::Event& e, std::string_view input) {
  FUZZ_CHECK(!std::holds_alternative<tty::ResizeEvent>(e));
  FUZZ_CHECK(!std::holds_alternative<tty::InterruptEvent>(e));
  if (const auto* k = std::get_if<tty::KeyEvent>(&e)) {
    if (k->Code != tty::Key::Rune) {
      FUZZ_CHECK(k->Ch == 0);
      return;
    }
    const char32_t c = k->Ch;
    if (base::IsRawByte(c)) {
      FUZZ_CHECK(input.find(static_cast<char>(c - 0xDC00)) != std::string_view::npos);
      return;
    }
    FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
    // A character comes from its own encoding in the input.
    std::string enc;
    base::AppendUTF8(enc, c);
    FUZZ_CHECK(input.find(enc) != std::string_view::npos);
  } else if (const auto* m = std::get_if<tty::MouseEvent>(&e)) {
    FUZZ_CHECK(m->X >= 0 && m->Y >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::size_t wholeCount = 0;
  const auto whole = decode({input}, wholeCount);
  // Every event takes at least one byte of its own.
  FUZZ_CHECK(wholeCount <= size);
  for (const auto& e : whole) checkEvent(e, input);

  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(input.substr(i, 1));
  std::size_t n = 0;
  FUZZ_CHECK(decode(bytes, n) == whole);
  FUZZ_CHECK(n == wholeCount);

  if (size > 1) {
    const std::size_t cut = data[0] % size;
    FUZZ_CHECK(decode({input.substr(0, cut), input.substr(cut)}, n) == whole);
  }
  return 0;
}
