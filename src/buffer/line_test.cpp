#include "buffer/line.h"
#include "buffer/line_store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "buffer/sha256.h"

namespace {

using buffer::Line;

TEST(Line, LayoutFollowsTheWidestCharacter) {
  struct Case {
    std::string bytes;
    bool wide;
    std::u32string chars;
  };
  const Case cases[] = {
      {"", false, U""},
      {"plain ascii", false, U"plain ascii"},
      {"caf\xC3\xA9", false, U"caf\u00E9"},                    // é is below U+0100: still one byte each
      {"caf\xE9", true, std::u32string(U"caf") + char32_t(0xDCE9)},  // a raw byte is not é
      {"\xD0\x96", true, U"\u0416"},
      {"a\xF0\x9F\x98\x80", true, U"a\U0001F600"},
      {std::string("a\0b", 3), false, std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.bytes));
    const Line l = Line::FromUTF8(c.bytes);
    EXPECT_EQ(l.IsWide(), c.wide);
    EXPECT_EQ(l.Runes(), c.chars);
    EXPECT_EQ(l.Size(), c.chars.size());
    EXPECT_EQ(l.StorageBytes(), c.wide ? 4 * c.chars.size() : c.chars.size());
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
  const Line narrow = Line::Concat({{&a, 0, 2}, {&b, 0, Line::npos}, {&a, 3, Line::npos}});
  EXPECT_EQ(narrow.Runes(), U"abxycd");
  EXPECT_FALSE(narrow.IsWide());
  const Line wide = Line::Concat({{&b, 0, 1}, {&a, 2, 3}});
  EXPECT_EQ(wide.Runes(), U"x\u0416");
  EXPECT_TRUE(wide.IsWide());
  const Line empty = Line::Concat({{&a, 4, 2}});
  EXPECT_TRUE(empty.Empty());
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

TEST(LineStore, RandomInsertsAndErasesAgreeWithAVector) {
  std::mt19937 rng(11);
  buffer::LineStore store;
  std::vector<std::u32string> model;
  int next = 0;
  auto make = [&] { return std::u32string(U"line ") + static_cast<char32_t>(U'0' + (next++ % 40)); };
  for (int i = 0; i < 5000; ++i) {
    const auto s = make();
    store.push_back(Line(s));
    model.push_back(s);
  }
  for (int round = 0; round < 250; ++round) {
    const std::size_t pos = rng() % (model.size() + 1);
    if (rng() % 2 == 0 || model.size() < 10) {
      std::vector<Line> add;
      const std::size_t n = (rng() % 4 == 0) ? rng() % 5000 : rng() % 5;
      for (std::size_t i = 0; i < n; ++i) add.emplace_back(make());
      std::vector<std::u32string> runes;
      for (const auto& l : add) runes.push_back(l.Runes());
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), runes.begin(), runes.end());
      store.insert(pos, add, 0, add.size());
    } else {
      const std::size_t count = std::min<std::size_t>(model.size() - std::min(pos, model.size()),
                                                      (rng() % 4 == 0) ? rng() % 6000 : rng() % 5);
      const std::size_t at = std::min(pos, model.size());
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                  model.begin() + static_cast<std::ptrdiff_t>(at + count));
      store.erase(at, count);
    }
    ASSERT_EQ(store.size(), model.size()) << "round " << round;
    for (std::size_t i = 0; i < model.size(); i += 1 + rng() % 7) {
      ASSERT_EQ(store[i].Runes(), model[i]) << "round " << round << " line " << i;
    }
    if (round % 10 != 0) continue;
    std::size_t i = 0;
    bool same = true;
    store.forEach([&](const Line& l) { same = same && l.Runes() == model[i++]; });
    ASSERT_TRUE(same) << "round " << round;
  }
}

TEST(Line, BorrowedLinesReferToTheirBytes) {
  std::string storage = "plain caf\xC3\xA9 \xD0\x96";
  const Line ascii = Line::BorrowUTF8(storage.data(), 5);
  EXPECT_EQ(ascii.Runes(), U"plain");
  const Line latin = Line::BorrowUTF8(storage.data() + 6, 5);
  EXPECT_EQ(latin.Runes(), U"caf\u00E9");
  EXPECT_FALSE(latin.IsWide());
  const Line wide = Line::BorrowUTF8(storage.data() + 12, 2);
  EXPECT_EQ(wide.Runes(), U"\u0416");
  Line copy = ascii;
  storage[0] = 'P';
  EXPECT_EQ(ascii.Runes(), U"Plain");
  EXPECT_EQ(copy.Runes(), U"plain");  // copies own their characters
}

}  // namespace
