/*
 * Checks the bracket scan on its own and through Decode, which has to agree with it on each text.
 * The first test builds texts from repeated brackets at the bound, just over it and far over it,
 * and adds strings whose contents look like nesting. The second feeds in broken JSON and expects a
 * refusal that is not ErrTooDeep.
 */
#include "jsonrpc/nesting.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "jsonrpc/conn.h"

namespace jsonrpc {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string arrays(int depth) { return repeat("[", depth) + repeat("]", depth); }
std::string objects(int depth) { return repeat("{\"a\":", depth) + "1" + repeat("}", depth); }
// Arrays and objects by turns: [{"k":[{"k": ... }]}].
std::string mixed(int pairs) { return repeat("[{\"k\":", pairs) + "null" + repeat("}]", pairs); }

TEST(Nesting, MessagesDeeperThanTheBoundAreRefusedBeforeTheyAreBuilt) {
  struct tc {
    std::string name;
    std::string text;
    bool refused;
  };
  // This comes to 6000 opening brackets, six times the bound, so a scan that counted even one of
  // these strings as structure would refuse the text.
  const std::string brackets = repeat("[{", 3 * maxDepth);
  // The outer array counts as a level too: mixed(500) opens exactly 1000, and one more "[" around
  // it makes 1001. The siblings close before the next opens, so 100000 of them never go past three
  // levels.
  const tc cases[] = {
      {"arrays at the bound", arrays(maxDepth), false},
      {"arrays one over", arrays(maxDepth + 1), true},
      {"arrays far over", arrays(100000), true},
      {"objects at the bound", objects(maxDepth), false},
      {"objects one over", objects(maxDepth + 1), true},
      {"objects far over", objects(100000), true},
      {"mixed at the bound", mixed(maxDepth / 2), false},
      {"mixed one over", "[" + mixed(maxDepth / 2) + "]", true},
      {"many siblings", "[" + repeat("[[]],", 100000) + "[]]", false},
      {"strings full of brackets", "[\"" + brackets + "\",{\"" + brackets + "\":\"" + brackets + "\"}]", false},
      {"an escaped quote does not end a string", "[\"\\\"" + brackets + "\"]", false},
      {"an escaped backslash does", "[\"\\\\\"," + arrays(maxDepth) + "]", true},
      {"three backslashes and a quote do not", "[\"\\\\\\\"" + arrays(maxDepth) + "\"]", false},
      {"non-ASCII text in strings", "[\"é[[[\",\"\xe2\x80\x94{{{\"]", false},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(NestsDeeperThan(c.text, maxDepth), c.refused) << c.name;
    auto j = Decode(c.text);
    if (c.refused) {
      ASSERT_FALSE(j) << c.name;
      EXPECT_TRUE(j.error().Is(ErrTooDeep)) << c.name << ": " << j.error().Message();
      // The number is spelled out here, so a change to maxDepth has to change this text as well.
      EXPECT_EQ(j.error().Message(), "nested more than 1000 levels deep") << c.name;
    } else {
      EXPECT_TRUE(j) << c.name << ": " << j.error().Message();
    }
  }
}

// Text that is not JSON is the parser's to refuse, whatever its brackets.
TEST(Nesting, GarbageIsLeftToTheParser) {
  for (const std::string& text : {std::string("]]]]"), "\"no end" + repeat("[", 5000), repeat("}", 10) + "[[]"}) {
    EXPECT_FALSE(NestsDeeperThan(text, maxDepth)) << base::Quote(text.substr(0, 20));
    auto j = Decode(text);
    ASSERT_FALSE(j);
    EXPECT_FALSE(j.error().Is(ErrTooDeep)) << j.error().Message();
  }
}

}  // namespace
}  // namespace jsonrpc
