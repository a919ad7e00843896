#include "buffer/line.h"
#include "buffer/line_store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "buffer/encoding.h"
#include "buffer/sha256.h"

namespace {

using buffer::Line;

TEST(Line, LayoutFollowsTheWidestCharacter) {
  struct Case {
    std::string bytes;
    std::size_t unit;  // bytes a character
    std::u32string chars;
  };
  const Case cases[] = {
      {"", 1, U""},
      {"plain ascii", 1, U"plain ascii"},
      {"caf\xC3\xA9", 1, U"caf\u00E9"},                    // é is below U+0100: still one byte each
      {"caf\xE9", 2, std::u32string(U"caf") + char32_t(0xDCE9)},  // a raw byte is not é
      {"\xD0\x96", 2, U"\u0416"},
      {"\xEF\xBF\xBF \xE2\x86\x92", 2, U"\uFFFF \u2192"},  // the last of two bytes
      {"a\xF0\x9F\x98\x80", 4, U"a\U0001F600"},
      {"\xE2\x86\x92 \xF0\x90\x80\x80", 4, U"\u2192 \U00010000"},  // the first of four
      {std::string("a\0b", 3), 1, std::u32string(U"a\0b", 3)},
      {"\xE4\xB8\xAD\xE6\x96\x87 x", 2, U"\u4E2D\u6587 x"},
      // Three bytes that make no character: overlong, a surrogate, cut off.
      {"\xE0\x80\xAF", 2, {0xDCE0, 0xDC80, 0xDCAF}},
      {"\xED\xA0\x80", 2, {0xDCED, 0xDCA0, 0xDC80}},
      {"a\xE2\x82", 2, {U'a', 0xDCE2, 0xDC82}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.bytes));
    // Decoded in the narrowest unit of at most two bytes, as a piece read
    // packs its lines: the same characters, or none for four bytes.
    std::vector<unsigned char> packed(2 * c.bytes.size() + 1);
    std::size_t chars = 0;
    const std::size_t unit = buffer::DecodeNarrowest(c.bytes, packed.data(), chars);
    EXPECT_EQ(unit, c.unit == 4 ? 0 : c.unit);
    if (unit != 0) {
      EXPECT_EQ(buffer::LineView(packed.data(), chars, unit).Runes(), c.chars);
    }
    const Line l = Line::FromUTF8(c.bytes);
    EXPECT_EQ(l.IsWide(), c.unit > 1);
    EXPECT_EQ(l.Unit(), c.unit);
    EXPECT_EQ(l.Runes(), c.chars);
    EXPECT_EQ(l.Size(), c.chars.size());
    for (std::size_t i = 0; i < c.chars.size(); ++i) EXPECT_EQ(l.At(i), c.chars[i]) << i;
    EXPECT_EQ(l.StorageBytes(), c.unit * c.chars.size());
    EXPECT_EQ(l.UTF8(), c.bytes);
    EXPECT_EQ(Line(c.chars), l);
  }
}

TEST(Line, SubstrClipsToTheLine) {
  const Line l(U"h\u00E9llo");
  EXPECT_EQ(l.Substr(1, 3), U"\u00E9ll");
  EXPECT_EQ(l.Substr(3), U"lo");
  EXPECT_EQ(l.Substr(9), U"");
  EXPECT_EQ(l.Substr(4, 100), U"o");
  EXPECT_EQ(l.At(1), U'\u00E9');
}

TEST(Line, ConcatNarrowsWhenTheWideCharactersAreCutAway) {
  const Line a(U"ab\u0416cd");
  const Line b(U"xy");
  const Line narrow = Line::Concat({{a, 0, 2}, {b, 0, Line::npos}, {a, 3, Line::npos}});
  EXPECT_EQ(narrow.Runes(), U"abxycd");
  EXPECT_FALSE(narrow.IsWide());
  const Line wide = Line::Concat({{b, 0, 1}, {a, 2, 3}});
  EXPECT_EQ(wide.Runes(), U"x\u0416");
  EXPECT_TRUE(wide.IsWide());
  const Line empty = Line::Concat({{a, 4, 2}});
  EXPECT_TRUE(empty.Empty());
  // Pieces of every width make a line of the widest they hold.
  const Line astral(U"\U0001F600!");
  const Line mixed = Line::Concat({{b, 0, 1}, {a, 2, 3}, {astral, 0, 1}});
  EXPECT_EQ(mixed.Runes(), U"x\u0416\U0001F600");
  EXPECT_EQ(mixed.Unit(), 4u);
  const Line back = Line::Concat({{mixed, 0, 2}, {astral, 1, 2}});
  EXPECT_EQ(back.Runes(), U"x\u0416!");
  EXPECT_EQ(back.Unit(), 2u);
  EXPECT_EQ(back, Line(U"x\u0416!"));
}

// An edit inside a line changes it in its own unit; only characters that
// need a wider one widen it, and it keeps its ending either way.
TEST(Line, SpliceKeepsTheUnitUnlessTheInsertNeedsAWiderOne) {
  struct Case {
    std::u32string line;
    std::size_t from, to;
    std::u32string ins;
    std::u32string want;
    std::size_t unit;
  };
  const Case cases[] = {
      {U"abcdef", 2, 4, U"XY", U"abXYef", 1},
      {U"abc", 3, 3, U"é", U"abcé", 1},
      {U"abc", 1, 1, U"Ж", U"aЖbc", 2},                  // narrow to two bytes
      {U"abc", 0, 0, U"😀", U"😀abc", 4},          // narrow to four
      {U"中文", 1, 1, U"x", U"中x文", 2},          // a narrow insert keeps two
      {U"中文", 2, 2, U"😀", U"中文😀", 4},  // two to four
      {U"中文", 0, 2, U"", U"", 2},                        // emptied, still two
      {U"x😀y", 1, 2, U"é", U"xéy", 4},          // stays four
      {U"", 0, 0, U"ਊ", U"ਊ", 2},
      {U"ab", 5, 9, U"c", U"abc", 1},                              // clipped to the line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::EncodeUTF8(c.line) + " <- " + base::EncodeUTF8(c.ins));
    Line l(c.line);
    l.SetEndsCRLF(true);
    l.Splice(c.from, c.to, Line(c.ins));
    EXPECT_EQ(l.Runes(), c.want);
    EXPECT_EQ(l.Unit(), c.unit);
    EXPECT_TRUE(l.EndsCRLF());
    EXPECT_EQ(l, Line(c.want));
  }
  // Many edits at the start of a long two-byte line, then cut away again.
  Line l(std::u32string(100000, U'中'));
  for (int i = 0; i < 50; ++i) l.Splice(0, 0, Line(U"文"));
  l.Splice(10, 100040, Line(U"."));
  EXPECT_EQ(l.Runes(), std::u32string(10, U'文') + U"." + std::u32string(10, U'中'));
}

// Lines of megabytes have storage of their own: it must keep every
// character as the line grows past its room, widens, shrinks and is copied.
TEST(Line, ALineOfMegabytesKeepsItsCharactersThroughEdits) {
  std::u32string want(5 << 20, U'a');
  Line l(want);
  const auto splice = [&](std::size_t from, std::size_t to, const std::u32string& ins) {
    l.Splice(from, to, Line(ins));
    want.replace(from, to - from, ins);
    ASSERT_TRUE(l.Runes() == want) << "after replacing [" << from << ", " << to << ")";
  };
  splice(want.size(), want.size(), std::u32string(3 << 20, U'b'));  // past a huge page
  splice(7, 7, U"é");
  splice(want.size() / 2, want.size() / 2, U"中");  // to two bytes a character
  splice(0, 0, U"😀");                             // to four
  const Line copy = l;
  splice(10, want.size() - 10, U"z");  // cut to a few characters
  EXPECT_EQ(l.Unit(), 4u);
  EXPECT_EQ(copy.Size(), (8u << 20) + 3);
  l = copy;
  EXPECT_TRUE(l == copy);
}

// Every way a line is read, against the characters it must hold: a line
// edited inside keeps room there, and its characters lie in two runs. The
// readers of ranges are tried near the edit, across the room, and (with
// whole) over the whole line, as are those of whole lines.
void expectReadsAs(const Line& l, const std::u32string& want, std::size_t near, bool whole, const std::string& what) {
  ASSERT_EQ(l.Size(), want.size()) << what;
  const std::size_t n = want.size();
  const std::size_t at = std::min(near, n);
  for (std::size_t i = at >= 70 ? at - 70 : 0; i < std::min(n, at + 70); ++i) {
    ASSERT_EQ(l.At(i), want[i]) << what << ", character " << i;
  }
  for (std::size_t i = 0; i < n; i += 1 + n / 97) ASSERT_EQ(l.At(i), want[i]) << what << ", character " << i;
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {
      {at - std::min<std::size_t>(at, 3), std::min(n, at + 5)}, {at, at}, {at - std::min<std::size_t>(at, 70), at},
      {at, std::min(n, at + 70)}, {n - std::min<std::size_t>(n, 2), n + 10}};
  if (whole) ranges.insert(ranges.end(), {{0, at}, {at, n + 10}});
  for (const auto& [from, to] : ranges) {
    const std::size_t end = std::min(to, n);
    const std::string part = base::EncodeUTF8(want.substr(from, end - from));
    const std::string where = fmt::format("{}, [{}, {})", what, from, to);
    std::string got;
    l.AppendUTF8(got, from, to);
    ASSERT_EQ(got, part) << where;
    ASSERT_TRUE(l.Substr(from, end - from) == want.substr(from, end - from)) << where;
    ASSERT_EQ(buffer::EncodedSize(l, from, end), part.size()) << where;
    std::string out(4 * (end - from) + 1, '\0');
    out.resize(buffer::EncodeRange(l, from, end, out.data()));
    ASSERT_EQ(out, part) << where;
    const Line::Runs r = l.RunsOf(from, to);
    ASSERT_EQ(r.First.Size + r.Second.Size, end - from) << where;
  }
  if (!whole) return;
  ASSERT_TRUE(l.Runes() == want) << what;
  ASSERT_EQ(l.UTF8(), base::EncodeUTF8(want)) << what;
  const Line made(want);
  ASSERT_TRUE(l == made && made == l) << what;
  const Line copy = l;
  ASSERT_TRUE(copy.Contiguous() && copy == l && l == copy) << what;
  std::vector<unsigned char> stored(l.StorageBytes() + 1);
  l.CopyStorage(stored.data());
  ASSERT_TRUE(buffer::LineView(stored.data(), n, l.Unit()) == l) << what;
}

// Keys typed and deleted in one place of a long line move none of the
// characters after them; every other edit may, and the line must read as
// its characters throughout: on either side of the size from which a line
// keeps room inside, in each unit, grown past its storage, cut away, and
// widened.
TEST(Line, ALongLineEditedInsideReadsAsItsCharacters) {
  struct Case {
    const char* name;
    std::u32string unit;  // repeated to fill the line
    std::size_t chars;
  };
  constexpr std::size_t headed = 64 << 10;  // bytes of characters from which a line keeps room
  const Case cases[] = {
      {"narrow below", U"ab\té", headed - 1},
      {"narrow at", U"ab\té", headed},
      {"narrow of megabytes", U"abcdefgh", (4 << 20) + 5},  // in a mapping of its own
      {"two bytes beside", U"中文x", headed / 2 + 1},
      {"two bytes of megabytes", U"क्षि", (2 << 20) + 3},
      {"four bytes", U"😀a", headed / 4 + 3},
      {"grown long", U"xy", 2000},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(static_cast<unsigned>(c.chars));
    std::u32string want;
    while (want.size() < c.chars) want += c.unit;
    want.resize(c.chars);
    Line l(want);
    int edits = 0;
    const auto edit = [&](std::size_t from, std::size_t to, const std::u32string& ins, const char* how) {
      l.Splice(from, to, Line(ins));
      want.replace(from, to - from, ins);
      // The whole line read after every edit of a short one, and now and
      // then of one of megabytes.
      const bool whole = want.size() < (1 << 20) || edits++ % 16 == 0;
      expectReadsAs(l, want, from + ins.size(), whole, fmt::format("{}: {} at {}", c.name, how, from));
    };
    // A paste makes the short line long enough to keep room.
    if (c.chars < headed) edit(c.chars / 2, c.chars / 2, std::u32string(headed, U'p'), "a paste");
    const std::size_t mid = want.size() / 2;
    edit(mid, mid + 1, U"", "a delete");
    EXPECT_GT(l.RoomInside(), 0u) << c.name;
    // Backspace, Delete and typing there: what lies after the room stays
    // where it is.
    for (int k = 0; k < 40; ++k) {
      const std::size_t at = mid - static_cast<std::size_t>(k);
      if (k % 3 == 2) {
        edit(at, at, std::u32string(1, c.unit[0]), "a key typed");
        edit(at, at + 1, U"", "a Delete");
      }
      const unsigned char* after = l.RunsOf(at).First.Chars;
      edit(at - 1, at, U"", "a Backspace");
      ASSERT_EQ(l.RunsOf(at - 1).First.Chars, after) << c.name << ": the characters after the edit moved";
    }
    // Edits elsewhere and of every size, seeded.
    for (int k = 0; k < 24; ++k) {
      const std::size_t n = want.size();
      const std::size_t from = rng() % (n + 1);
      const std::size_t to = std::min(n, from + (k % 4 == 0 ? rng() % 5000 : rng() % 3));
      std::u32string ins;
      const std::size_t len = k % 5 == 0 ? 3000 + rng() % 70000 : rng() % 4;
      for (std::size_t i = 0; i < len; ++i) ins += c.unit[i % c.unit.size()];
      edit(from, to, ins, "an edit");
    }
    edit(10, want.size() - 10, U"z", "a cut to a few");
    edit(5, 5, std::u32string(headed, U'q'), "a paste into the cut line");
    edit(7, 7, U"😀", "a widening");
    edit(3, 4, U"", "a Backspace in the widened line");
    expectReadsAs(l, want, 3, true, fmt::format("{}: at the end", c.name));
  }
}

// A line built of parts as a file read in pieces gives them: the same
// characters as the whole text decoded at once, whatever the room given.
TEST(LineBuilder, PartsMakeTheLineTheWholeTextDecodesTo) {
  struct Part {
    std::string bytes;
    bool decoded;  // given as a line already made
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
  };
  const std::string big(3 << 20, 'x');
  const Case cases[] = {
      {"ASCII", {{"abc", false}, {"def", true}, {"", false}}},
      {"widens in a part", {{"abc", false}, {"d\xC3\xA9\xE4\xB8\xAD", false}, {"\xF0\x9F\x98\x80", false}}},
      {"widens in a line part", {{"caf\xC3\xA9", false}, {"\xE4\xB8\xADx", true}, {"y", false}}},
      {"raw bytes", {{"a\xFF", false}, {"\x80\xC3", true}, {"\xC3\xA9", false}}},
      {"megabytes", {{big, false}, {big + "\xC3\xA9", true}, {big + "\xE2\x86\x92", false}}},
  };
  for (const auto& c : cases) {
    std::string whole;
    for (const Part& p : c.parts) whole += p.bytes;
    for (const std::size_t room : {std::size_t{0}, std::size_t{2}, whole.size()}) {
      SCOPED_TRACE(fmt::format("{}, room {}", c.name, room));
      buffer::LineBuilder b(room);
      for (const Part& p : c.parts) {
        if (p.decoded) {
          b.Append(Line::FromUTF8(p.bytes));
        } else {
          b.AppendUTF8(p.bytes);
        }
      }
      const Line l = b.Take(true);
      EXPECT_TRUE(l.Runes() == base::DecodeUTF8(whole));
      EXPECT_EQ(l.Unit(), Line(base::DecodeUTF8(whole)).Unit());  // the narrowest
      EXPECT_TRUE(l.EndsCRLF());
      EXPECT_EQ(b.Size(), 0u);
    }
  }
}

TEST(Line, CopiesAreIndependent) {
  Line a(U"one");
  Line b = a;
  a = Line(U"\u0416two");
  EXPECT_EQ(b.Runes(), U"one");
  Line c = std::move(a);
  EXPECT_EQ(c.Runes(), U"\u0416two");
  EXPECT_TRUE(a.Empty());  // NOLINT: moved-from lines are empty
}

std::string hex(const buffer::Sha256::Digest& d) {
  std::string out;
  for (auto b : d) out += fmt::format("{:02x}", b);
  return out;
}

TEST(Sha256, KnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (bool portable : {false, true}) {
    buffer::Sha256::UsePortableForTesting(portable);
    for (const auto& [in, want] : cases) {
      SCOPED_TRACE(fmt::format("portable={} size={}", portable, in.size()));
      EXPECT_EQ(hex(buffer::Sha256::Of(in)), want);
    }
  }
  buffer::Sha256::UsePortableForTesting(false);
}

TEST(Sha256, PiecewiseAndAcceleratedAgreeWithPortable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string data(rng() % 3000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    buffer::Sha256::UsePortableForTesting(true);
    const auto want = buffer::Sha256::Of(data);
    buffer::Sha256::UsePortableForTesting(false);
    buffer::Sha256 h;
    std::size_t pos = 0;
    while (pos < data.size()) {
      const std::size_t n = std::min<std::size_t>(rng() % 200, data.size() - pos);
      h.Update(std::string_view(data).substr(pos, n));
      pos += n;
    }
    EXPECT_EQ(hex(h.Final()), hex(want)) << "size " << data.size();
  }
}

}  // namespace

namespace {

// Random characters for store lines: mostly ASCII, some Latin-1, some of
// two bytes (among them characters whose bytes hold a line feed's or a
// carriage return's value), some of four.
std::u32string storeLine(std::mt19937& rng, int serial) {
  std::u32string s = U"line " + base::DecodeUTF8(std::to_string(serial));
  const int kind = static_cast<int>(rng() % 10);
  const std::size_t extra = rng() % 30;
  for (std::size_t i = 0; i < extra; ++i) {
    if (kind == 0) {
      s += static_cast<char32_t>(0xE0 + rng() % 16);
    } else if (kind == 1) {
      s += static_cast<char32_t>(0x410 + rng() % 32);
    } else if (kind == 2) {
      s += static_cast<char32_t>(0xA00 + rng() % 16);
    } else if (kind == 3 && i % 5 == 0) {
      s += static_cast<char32_t>(0x1F600 + rng() % 16);
    } else {
      s += static_cast<char32_t>(U'a' + rng() % 26);
    }
  }
  if (rng() % 500 == 0) s += std::u32string(70000, U'x');  // longer than a block packs
  if (rng() % 500 == 0) s += std::u32string(40000, U'\u4E2D');  // likewise, in two bytes each
  if (rng() % 8 == 0) s += U'\r';  // a carriage return is a character of its line
  return s;
}

// Loads the lines into the store as a file's reader does: where they lie
// in storage the store keeps, each followed by its line ending, in two
// pieces of storage.
void loadLines(buffer::LineStore& store, const std::vector<std::u32string>& lines, std::mt19937& rng) {
  std::vector<std::string> bytes;
  for (const auto& l : lines) bytes.push_back(base::EncodeUTF8(l));
  const std::size_t half = lines.size() / 2;
  for (std::size_t part = 0; part < 2; ++part) {
    const std::size_t from = part == 0 ? 0 : half, to = part == 0 ? half : lines.size();
    std::string text;
    std::vector<std::pair<std::size_t, unsigned>> at;  // start and ending of each line
    for (std::size_t i = from; i < to; ++i) {
      // A CR that ends a line's characters is followed by CR LF, as a
      // reader splits such bytes.
      const bool cr = !lines[i].empty() && lines[i].back() == U'\r';
      const unsigned ending = i + 1 == lines.size() ? 0 : (cr ? 2 : 1 + rng() % 2);
      at.emplace_back(text.size(), ending);
      text += bytes[i];
      text += ending == 2 ? "\r\n" : ending == 1 ? "\n" : "";
    }
    buffer::LineStore::Storage s(static_cast<char*>(std::malloc(text.size() + 1)));
    std::memcpy(s.get(), text.data(), text.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
      const std::string& b = bytes[from + k];
      const char* p = s.get() + at[k].first;
      if (buffer::AllASCII(b)) {
        store.AppendLoaded(p, b.size(), at[k].second, nullptr);
      } else {
        Line l = Line::FromUTF8(b);
        store.AppendLoaded(p, b.size(), at[k].second, &l);
      }
    }
    store.Adopt(std::move(s));
  }
  store.EndLoad();
}

// Loads the lines into the store as a reader packs a piece of mostly wide
// text: the characters of each, in its unit, one line right after the
// other in storage the store keeps; a line of four bytes a character is an
// owned line.
void loadPacked(buffer::LineStore& store, const std::vector<std::u32string>& lines, std::mt19937& rng) {
  std::vector<Line> made;
  std::size_t bytes = 0;
  for (const auto& l : lines) {
    made.emplace_back(l);
    made.back().SetEndsCRLF(rng() % 2 == 0);
    bytes += made.back().StorageBytes();
  }
  buffer::LineStore::Storage s(static_cast<char*>(std::malloc(bytes + 1)));
  auto* at = reinterpret_cast<unsigned char*>(s.get());
  for (const Line& l : made) {
    if (l.Unit() == 4) {
      store.AppendOwned(l);
      continue;
    }
    l.CopyStorage(at);
    if (store.AppendPacked(buffer::LineView(at, l.Size(), l.Unit(), l.EndsCRLF()))) at += l.StorageBytes();
  }
  store.Adopt(std::move(s));
  store.EndLoad();
}

void expectSame(const buffer::LineStore& store, const std::vector<std::u32string>& model, int round) {
  ASSERT_EQ(store.size(), model.size()) << "round " << round;
  std::size_t i = 0;
  bool same = true;
  store.forEach([&](const buffer::LineView& l) { same = same && l.Runes() == model[i++]; });
  ASSERT_TRUE(same) << "round " << round;
  for (std::size_t k = 0; k < model.size(); k += 1 + k % 13) {
    ASSERT_EQ(store[k].Runes(), model[k]) << "round " << round << " line " << k;
  }
  // Walking a range either way visits its lines in order.
  const std::size_t from = model.size() / 3, to = model.size() - model.size() / 4;
  std::size_t next = from;
  store.findForward(from, to, [&](std::size_t k, const buffer::LineView& l) {
    same = same && k == next++ && l.Runes() == model[k];
    return false;
  });
  std::size_t prev = to;
  store.findBackward(from, to, [&](std::size_t k, const buffer::LineView& l) {
    same = same && k == --prev && l.Runes() == model[k];
    return false;
  });
  EXPECT_TRUE(same && next == to && prev == from) << "round " << round;
  // Lines as a save walks them: those that lie as read are their UTF-8
  // with their endings.
  next = 0;
  store.forEachStretch(
      [&](std::size_t first, std::size_t count, const char* p, std::size_t n) {
        std::string_view bytes(p, n);
        for (std::size_t k = 0; k < count; ++k) {
          // A CR before the line feed is the ending's; a line without
          // one ends the text.
          const std::size_t lf = bytes.find('\n');
          std::string_view line = bytes.substr(0, lf);
          bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
          if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
          same = same && first + k == next++ && base::DecodeUTF8(line) == model[first + k];
        }
      },
      [&](std::size_t i, const buffer::LineView& l) { same = same && i == next++ && l.Runes() == model[i]; });
  EXPECT_TRUE(same && next == model.size()) << "round " << round << ": the lines as a save walks them";
}

// A long line edited inside, then cut to a length the store packs, keeps
// its room inside until the block is packed: packing takes its characters
// from both runs.
TEST(LineStore, ALineWithRoomInsideIsPackedAsItsCharacters) {
  for (const char32_t c : {U'a', U'\u4e2d'}) {
    std::u32string want(c == U'a' ? 70000 : 50000, c);
    for (std::size_t i = 0; i < want.size(); i += 7) want[i] = U'0' + static_cast<char32_t>(i % 10);
    buffer::LineStore store;
    store.push_back(Line(want));
    const auto splice = [&](std::size_t from, std::size_t to) {
      ASSERT_TRUE(store.SpliceInPlace(0, from, to, Line(U"")));
      want.erase(from, to - from);
    };
    splice(35000, 35001);
    splice(100, 20100);  // packable now, and the room not yet given back
    ASSERT_FALSE(store[0].Contiguous()) << "the edits left no room inside the line";
    std::vector<std::u32string> model{want};
    for (int i = 0; i < 5000 && !store[0].Contiguous(); ++i) {
      model.push_back(U"short " + std::u32string(1, c) + static_cast<char32_t>(U'a' + i % 26));
      store.push_back(Line(model.back()));
    }
    ASSERT_TRUE(store[0].Contiguous()) << "the block was never packed";
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_TRUE(store[i].Runes() == model[i]) << "line " << i;
  }
}

// A store filled as a file's read fills it, one packed as a piece of
// mostly wide lines is, and one filled line by line: a test each, so that
// ctest runs them side by side.
enum filling { pushed, loaded, packed };
class RandomEdits : public ::testing::TestWithParam<filling> {};

TEST_P(RandomEdits, AgreeWithAVector) {
  const filling how = GetParam();
  std::mt19937 rng(11 + how);
  buffer::LineStore store;
  std::vector<std::u32string> model;
  int serial = 0;
  for (int i = 0; i < 3000; ++i) model.push_back(storeLine(rng, serial++));
  if (how == pushed) {
    for (const auto& l : model) store.push_back(Line(l));
  } else {
    if (how == packed) {
      loadPacked(store, model, rng);
    } else {
      loadLines(store, model, rng);
    }
  }
  expectSame(store, model, -1);
  for (int round = 0; round < 150; ++round) {
    const std::size_t pos = rng() % (model.size() + 1);
    const int op = static_cast<int>(rng() % 4);
    if (op == 3 && pos < model.size()) {
      // Typing into a line where it lies, once it is an owned line.
      for (int k = 0; k < 40; ++k) {
        std::u32string& m = model[pos];
        const std::size_t from = m.empty() ? 0 : rng() % (m.size() + 1);
        const std::size_t to = std::min(m.size(), from + rng() % 3);
        std::u32string ins = storeLine(rng, serial++).substr(0, rng() % 4);
        if (store.SpliceInPlace(pos, from, to, Line(ins))) {
          m.replace(from, to - from, ins);
        } else {
          store.Set(pos, Line(store[pos]));  // a line read in place becomes an owned one
        }
      }
    } else if (op == 0 && pos < model.size()) {
      // Replacing lines, many of them in one block at times.
      const std::size_t n = std::min<std::size_t>(model.size() - pos, rng() % 4 == 0 ? 80 : 1 + rng() % 3);
      for (std::size_t k = 0; k < n; ++k) {
        model[pos + k] = storeLine(rng, serial++);
        store.Set(pos + k, Line(model[pos + k]));
      }
    } else if (op == 1 || model.size() < 10) {
      std::vector<Line> add;
      const std::size_t n = (rng() % 4 == 0) ? rng() % 5000 : rng() % 5;
      std::vector<std::u32string> runes;
      for (std::size_t i = 0; i < n; ++i) {
        runes.push_back(storeLine(rng, serial++));
        add.emplace_back(runes.back());
      }
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), runes.begin(), runes.end());
      store.insert(pos, add, 0, add.size());
    } else {
      const std::size_t at = std::min(pos, model.size());
      const std::size_t count = std::min<std::size_t>(model.size() - at, (rng() % 4 == 0) ? rng() % 6000 : rng() % 5);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                  model.begin() + static_cast<std::ptrdiff_t>(at + count));
      store.erase(at, count);
    }
    if (round % 10 == 0) {
      expectSame(store, model, round);
    } else {
      ASSERT_EQ(store.size(), model.size()) << "round " << round;
      for (std::size_t i = pos >= 3 ? pos - 3 : 0; i < std::min(model.size(), pos + 3); ++i) {
        ASSERT_EQ(store[i].Runes(), model[i]) << "round " << round << " line " << i;
      }
    }
  }
  expectSame(store, model, 150);
}

INSTANTIATE_TEST_SUITE_P(LineStore, RandomEdits, ::testing::Values(pushed, loaded, packed), [](const auto& info) {
  return std::string(info.param == pushed ? "Pushed" : info.param == loaded ? "Loaded" : "Packed");
});

}  // namespace
