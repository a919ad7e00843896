// What every built-in scanner must do whatever the text: one span list per
// line, spans in order inside their line, and one pass over a long line
// even when it is made of openers that never close.

#include <gtest/gtest.h>

#include <string>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

constexpr const char* builtins[] = {"bash", "dockerfile", "html", "javascript", "markdown", "toml", "xml", "yaml"};

TEST(LanguagesTest, AllRegisteredWithALineStep) {
  RegisterBuiltins();
  for (const char* name : builtins) {
    const Definition* d = Lookup(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->Highlight && d->ScanLine) << name;
    EXPECT_EQ(Highlight(name, "").size(), 1u) << name;
    EXPECT_EQ(Highlight(name, "a\r\nb\n").size(), 3u) << name;
  }
}

// Long lines of repeated openers, brackets and quotes: a scanner that
// searched the rest of the line from each of them would take far longer than the rest of the tests here.
TEST(LanguagesTest, LongLinesOfOpenersScanInOnePass) {
  RegisterBuiltins();
  const char* units[] = {"[", "[x]", "*",  "* ", "_a", "`",  "<", "< a=", "&",   "&a", "\"",    "'",      "${", "$(",
                         "{", "/*",  "<!", "<?", "![", "](", "|", "- ",   "a: ", "#",  "x = [", "\"\"\"", "\\", "  "};
  for (const char* name : builtins) {
    const Definition* d = Lookup(name);
    ASSERT_NE(d, nullptr) << name;
    for (const char* unit : units) {
      std::string line;
      while (line.size() < 30000) line += unit;
      testing::CheckSpans(d->Highlight, line, std::string(name) + " line of " + unit);
    }
  }
}

// Bytes that are not UTF-8, control characters and characters beyond ASCII
// colour without a fault, with columns counted in characters.
TEST(LanguagesTest, ArbitraryBytes) {
  RegisterBuiltins();
  std::string text;
  for (int i = 0; i < 4096; ++i) text += static_cast<char>((i * 7919) % 256);
  text += "\xc3\xa9\"\xe2\x82\xac<\xf0\x9f\x98\x80`*x*`\n";
  for (const char* name : builtins) testing::CheckSpans(Lookup(name)->Highlight, text, name);
}

}  // namespace
}  // namespace syntax
