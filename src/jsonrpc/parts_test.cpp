#include "jsonrpc/parts.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace jsonrpc {
namespace {

// Keeps every write, and fails the ones after the first `accept`.
class recorder : public Writer {
 public:
  explicit recorder(std::size_t accept = SIZE_MAX) : accept_(accept) {}
  base::Status Write(std::string_view data) override {
    if (writes.size() == accept_) return base::Fail(base::Error("the peer stopped reading"));
    writes.emplace_back(data);
    return base::Ok();
  }
  std::string All() const {
    std::string out;
    for (const std::string& w : writes) out += w;
    return out;
  }
  std::vector<std::string> writes;

 private:
  std::size_t accept_;
};

std::string asJSON(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

// Texts that put every kind of byte the quoting treats apart on both sides
// of a slice's end: multi-byte characters, cut-off and invalid sequences,
// escapes.
TEST(PartsTest, SlicesSayWhatTheWholeTextSays) {
  const std::vector<std::string> atoms = {"a", "\"", "\\", "\n", "\r\n", "\x01", "\xC3\xA9", "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80", "\xE2\x82", "\xFF", "\x80\x80", "\xED\xA0\x80"};
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const std::size_t size = Parts::Slice * (1 + round % 3) + static_cast<std::size_t>(rng() % 64);
    while (text.size() < size) text += atoms[rng() % atoms.size()];
    Parts p;
    p.Raw("{\"text\":").Quoted(text).Raw(",\"more\":").Quoted("x\ty").Raw("}");
    const std::string want = "{\"text\":" + asJSON(text) + ",\"more\":" + asJSON("x\ty") + "}";
    ASSERT_EQ(p.Text(), want) << "round " << round;
    EXPECT_EQ(p.Size(), want.size()) << "round " << round;
    EXPECT_EQ(QuotedSize(text), asJSON(text).size()) << "round " << round;
    recorder r;
    ASSERT_TRUE(p.WriteTo(r).has_value());
    ASSERT_EQ(r.All(), want) << "round " << round;
    EXPECT_GT(r.writes.size(), 1u) << "round " << round;
  }
}

// A peer that takes one slice and then no more costs one slice's work: the
// rest of the text is never quoted or gathered.
TEST(PartsTest, AStoppedPeerGetsOneSlice) {
  const std::string text(16 * Parts::Slice, 'x');
  Parts p;
  p.Raw("{\"text\":").Quoted(text).Raw("}");
  recorder r(1);
  const base::Status st = p.WriteTo(r);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "the peer stopped reading");
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_LE(r.writes[0].size(), Parts::Slice + 8);
}

TEST(PartsTest, AppendKeepsTheOrder) {
  Parts inner;
  inner.Raw("[").Quoted("a\"b").Raw(",").Quoted("").Raw("]");
  Parts outer;
  outer.Raw("{\"x\":").Append(inner).Raw("}");
  EXPECT_EQ(outer.Text(), "{\"x\":[\"a\\\"b\",\"\"]}");
  EXPECT_EQ(outer.Size(), outer.Text().size());
  EXPECT_EQ(Parts().Text(), "");
  EXPECT_EQ(Parts().Size(), 0u);
}

}  // namespace
}  // namespace jsonrpc
