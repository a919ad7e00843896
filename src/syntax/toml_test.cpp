/*
 * Checks the TOML scanner from several sides. Fixed texts are compared span by span, written as
 * class:text with blanks left out and one expected string per line. The carry between lines is
 * checked for nesting, for its depth limit and for surviving Pack and Unpack. The rest runs the
 * highlighter over TOML files found on the machine and puts the cached scan through edits.
 */
#include "syntax/toml.h"

#include <gtest/gtest.h>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

using testing::RunCases;

// The same digits change class with their place. In "3.14 = 1" the 3 starts the line and a dot
// follows, so it is a key part; in "pi = 3.14" the "=" has turned keys off, so it is a number. "[
// servers ]" gives an identifier because a blank parts the name from its bracket, and +inf stays
// an identifier because a sign makes a number only before a digit.
TEST(TOMLScannerTest, KeysHeadersAndValues) {
  RunCases(
      highlightTOML,
      {
          {"[servers.alpha]", {"punctuation:[ | type:servers | punctuation:. | identifier:alpha | punctuation:]"}},
          {"[ servers ]", {"punctuation:[ | identifier:servers | punctuation:]"}},
          {"[[fruits.1]]",
           {"punctuation:[ | punctuation:[ | type:fruits | punctuation:. | identifier:1 | punctuation:] | "
            "punctuation:]"}},
          {"name = \"x\" # note", {"identifier:name | operator:= | string:\"x\" | comment:# note"}},
          {"a.b = 1", {"identifier:a | punctuation:. | identifier:b | operator:= | number:1"}},
          {"pi = 3.14", {"identifier:pi | operator:= | number:3 | punctuation:. | number:14"}},
          {"t = 07:32:00.999", {"identifier:t | operator:= | number:07:32:00 | punctuation:. | number:999"}},
          {"d = 1979-05-27T07:32:00Z", {"identifier:d | operator:= | number:1979-05-27T07:32:00Z"}},
          {"x = [+inf, inf, -1, nan, true]",
           {"identifier:x | operator:= | punctuation:[ | identifier:+inf | punctuation:, | number:inf | punctuation:, "
            "| number:-1 | punctuation:, | number:nan | punctuation:, | constant:true | punctuation:]"}},
          {"p = { x = 1.5, y.z = 2 }",
           {"identifier:p | operator:= | punctuation:{ | identifier:x | operator:= | number:1 | punctuation:. | "
            "number:5 | punctuation:, | identifier:y | punctuation:. | identifier:z | operator:= | number:2 | "
            "punctuation:}"}},
          {"'lit' = 'C:\\' # c", {"string:'lit' | operator:= | string:'C:\\' | comment:# c"}},
          {"s = \"a\\\"b\"", {"identifier:s | operator:= | string:\"a\\\"b\""}},
          {"3.14 = 1",
           {"identifier:3 | punctuation:. | identifier:14 | operator:= | number:1"}},  // a dotted key of digits
      });
}

// Each case depends on what the line before left open. A string ends only at its own delimiter, so
// ''' is plain text inside """, and a backslash does not hold back a closing '''. After a comma in
// an inline table the next line may start with a key, as "b = 2 }" does; in an array it may not,
// so 3.14 stays a number.
TEST(TOMLScannerTest, MultiLineStringsAndArrays) {
  RunCases(highlightTOML,
           {
               {"s = \"\"\"text\nmore \" ''' \n end\"\"\" # c\nk = 1",
                {"identifier:s | operator:= | string:\"\"\"text", "string:more \" ''' ",
                 "string: end\"\"\" | comment:# c", "identifier:k | operator:= | number:1"}},
               {"l = '''a\\'''\nk = 1",
                {"identifier:l | operator:= | string:'''a\\'''", "identifier:k | operator:= | number:1"}},
               // Inside a multi-line array every line holds values, never keys or
               // table names.
               {"a = [\n  3.14,\n  [1, 2.5],\n  [1, 2],\n  x.y,\n]\nb.c = 2",
                {"identifier:a | operator:= | punctuation:[", "number:3 | punctuation:. | number:14 | punctuation:,",
                 "punctuation:[ | number:1 | punctuation:, | number:2 | punctuation:. | number:5 | punctuation:] | "
                 "punctuation:,",
                 "punctuation:[ | number:1 | punctuation:, | number:2 | punctuation:] | punctuation:,",
                 "identifier:x | punctuation:. | identifier:y | punctuation:,", "punctuation:]",
                 "identifier:b | punctuation:. | identifier:c | operator:= | number:2"}},
               {"a = [\n  { k = 1 },\n  \"\"\"s\n  = \"\"\", 2\n]",
                {"identifier:a | operator:= | punctuation:[",
                 "punctuation:{ | identifier:k | operator:= | number:1 | punctuation:} | punctuation:,",
                 "string:\"\"\"s", "string:  = \"\"\" | punctuation:, | number:2", "punctuation:]"}},
               {"t = {\n  a = 1,\n  b = 2 }\nc = 3",
                {"identifier:t | operator:= | punctuation:{", "identifier:a | operator:= | number:1 | punctuation:,",
                 "identifier:b | operator:= | number:2 | punctuation:}", "identifier:c | operator:= | number:3"}},
               {"]\nk = 1", {"punctuation:]", "identifier:k | operator:= | number:1"}},  // a stray closer is harmless
           });
}

TEST(TOMLScannerTest, CarryPacksAndNests) {
  EXPECT_EQ(tomlCarry{}.Pack(), 0u);
  // The leading "a = " keeps the brackets from being read as a table header, where they are not
  // counted. Level 2 is the only inline table, so tables is 4 and depth 4; InTable looks at level
  // 3, an array, and is false. Packed, that is 4 << 3 plus 4 << 9, or 2080.
  LineScanner s(U"a = [[{[");
  const tomlCarry c = scanTOMLLine(s, {});
  EXPECT_EQ(c.depth, 4);
  EXPECT_FALSE(c.InTable());
  EXPECT_EQ(tomlCarry::Unpack(c.Pack()), c);
  const std::u32string opens(200, U'['), closes(300, U']');
  LineScanner deep(opens);  // far past what is kept exactly
  // Starting at depth 1 keeps the line from being a header. The first 62 brackets bring the depth
  // to 63, the largest value its six bits hold, and the other 138 leave it there.
  tomlCarry d = scanTOMLLine(deep, tomlCarry{noMultiline, false, 1, 0});
  EXPECT_EQ(d.depth, tomlCarry::depthLimit);
  EXPECT_EQ(tomlCarry::Unpack(d.Pack()), d);
  LineScanner close(closes);
  // 63 closers reach depth 0 and clear the table bits on the way; the rest change nothing.
  EXPECT_EQ(scanTOMLLine(close, d).Pack(), 0u);
}

TEST(TOMLScannerTest, InstalledFilesSweep) {
  const auto files = testing::FindFiles({"/usr", "/etc"}, {"*.toml"}, 300);
  if (files.empty()) GTEST_SKIP() << "no TOML files under /usr";
  EXPECT_GT(testing::Sweep(highlightTOML, files), 0u);
}

TEST(TOMLCacheTest, RandomEditsMatchAFullRescan) {
  RegisterBuiltins();
  // The triple quotes and brackets among these fragments alter the carried state, so one small
  // edit can recolour many lines below it.
  testing::RandomEditsMatchAFullRescan(
      "toml", {U"\"\"\"", U"'''", U"\"", U"[", U"]", U"{", U"}", U",", U"a = ", U"3.14", U"#", U" x.y"},
      U"\"'[]{},=.# ");
  const auto files = testing::FindFiles({"/usr", "/etc"}, {"*.toml"}, 3);
  // This text leaves a string open at the end of its line, so the lines after it read as string up
  // to the next triple quote.
  for (const auto& p : files) testing::RealFileThroughCache("toml", p, U"s = \"\"\"");
}

}  // namespace
}  // namespace syntax
