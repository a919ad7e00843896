/*
 * Checks the Python scanner from three sides. Small tables pair a source text with the spans
 * expected on each of its lines, including strings that stay open from one line to the next. A
 * sweep over an installed standard library checks only the shape of the spans, since there is no
 * expected colouring for real files. The cache tests compare incremental results with a full scan,
 * which needs the language registered first. The tests that need a real library skip themselves
 * when none is found.
 */
#include "pythonlang/python_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"
#include "pythonlang/register.h"
#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/scanner.h"
#include "syntax/scanner_testing.h"
#include "syntax/text_lines.h"

namespace pythonlang {
namespace {

using syntax::testing::Case;

// Fixes the scanner under test, so the tables below hold only a text and, for each of its lines,
// the expected spans joined by " | ".
void runCases(const std::vector<Case>& cases) { syntax::testing::RunCases(Highlight, cases); }

// An unclosed single-quoted string stops at the end of its line, so y after 'abc is an identifier
// again, while a triple quote or a trailing backslash carries the string on. A blank line inside a
// triple-quoted string yields an empty span list, but still an entry. Prefixes of one or two
// letters join the string; three letters, as in bru'x', become a word of their own before it.
TEST(PythonScannerTest, Strings) {
  runCases({
      {"x = 'abc\ny", {"identifier:x | operator:= | string:'abc", "identifier:y"}},
      {"f\"{a + b}\" + 1", {"string:f\"{a + b}\" | operator:+ | number:1"}},
      {"s = \"\"\"a\nb\nc\"\"\" + x",
       {"identifier:s | operator:= | string:\"\"\"a", "string:b", "string:c\"\"\" | operator:+ | identifier:x"}},
      {"'''\n\nx'''", {"string:'''", "", "string:x'''"}},
      {"\"\"\"a\\\"\"\"\nb", {"string:\"\"\"a\\\"\"\"", "string:b"}},        // escaped quote + two: still open
      {"\"\"\"a\\\"\"\"\" x", {"string:\"\"\"a\\\"\"\"\" | identifier:x"}},  // a fourth quote closes
      {"'''a\nb'''", {"string:'''a", "string:b'''"}},
      {"\"\"\"x\"\"\"\ny", {"string:\"\"\"x\"\"\"", "identifier:y"}},
      {"'''a\n\"\"\"\nb'''", {"string:'''a", "string:\"\"\"", "string:b'''"}},  // the other quote does not close
      {"s = \"abc\\\ndef\" + 1\nz",
       {"identifier:s | operator:= | string:\"abc\\", "string:def\" | operator:+ | number:1", "identifier:z"}},
      {"s = 'a\\\nbc\nd'", {"identifier:s | operator:= | string:'a\\", "string:bc", "identifier:d | string:'"}},
      {"'a\\\\'b", {"string:'a\\\\' | identifier:b"}},
      {"\"\" ''", {"string:\"\" | string:''"}},
      {"rb'x' Rb\"y\" bb'z' uf\"w\" abc'q' bru'x'",
       {"string:rb'x' | string:Rb\"y\" | string:bb'z' | string:uf\"w\" | identifier:abc | string:'q' | identifier:bru "
        "| string:'x'"}},
      {"b'''x\ny''' z", {"string:b'''x", "string:y''' | identifier:z"}},
  });
}

// A name counts as a function only when the parenthesis follows directly: foo(x) does, foo (x)
// does not, and print stays a builtin. One capital letter is a type, while A1 and _A are
// constants. The word match is a keyword only where it starts a line that ends in a colon, so
// match = 1 and x = match(y): do not qualify. Letters such as é get no span, which splits héllo
// into h and llo.
TEST(PythonScannerTest, Words) {
  runCases({
      {"print(x)", {"builtin:print | punctuation:( | identifier:x | punctuation:)"}},
      {"foo (x)", {"identifier:foo | punctuation:( | identifier:x | punctuation:)"}},
      {"foo(x)", {"function:foo | punctuation:( | identifier:x | punctuation:)"}},
      {"MAX_SIZE _A X __init__ __x Foo self cls True",
       {"constant:MAX_SIZE | constant:_A | type:X | builtin:__init__ | identifier:__x | type:Foo | builtin:self | "
        "builtin:cls | constant:True"}},
      {"__debug__ __all__ ___ A1", {"constant:__debug__ | builtin:__all__ | identifier:___ | constant:A1"}},
      {"async def f() -> int: await g",
       {"keyword:async | keyword:def | function:f | punctuation:( | punctuation:) | operator:-> | type:int | "
        "punctuation:: | keyword:await | identifier:g"}},
      {"match x:", {"keyword:match | identifier:x | punctuation::"}},
      {"    case _:  ", {"keyword:case | identifier:_ | punctuation::"}},
      {"match = 1", {"identifier:match | operator:= | number:1"}},
      {"match(x)", {"function:match | punctuation:( | identifier:x | punctuation:)"}},
      {"x = match(y):",
       {"identifier:x | operator:= | function:match | punctuation:( | identifier:y | punctuation:) | punctuation::"}},
      {"éé = 1", {"operator:= | number:1"}},
      {"héllo", {"identifier:h | identifier:llo"}},
      {"\tx", {"identifier:x"}},
  });
}

// In 0x1e-5 the e is a hexadecimal digit, so the minus is an operator, whereas in 1e+5 the sign
// belongs to the exponent. An @ makes a decorator only as the first thing on its line with a name
// right after it; a @ b, @ x and x = @y all keep it as an operator. The $ gets no span at all.
TEST(PythonScannerTest, NumbersOperatorsDecorators) {
  runCases({
      {"1_000.5e-3", {"number:1_000.5e-3"}},
      {"0x1e-5", {"number:0x1e | operator:- | number:5"}},
      {"1..2", {"number:1. | number:.2"}},
      {".5j + 1e+5", {"number:.5j | operator:+ | number:1e+5"}},
      {"x.y", {"identifier:x | punctuation:. | identifier:y"}},
      {"@property", {"attribute:@property"}},
      {"  @app.route(\"/\")", {"attribute:@app.route | punctuation:( | string:\"/\" | punctuation:)"}},
      {"a @ b", {"identifier:a | operator:@ | identifier:b"}},
      {"@ x", {"operator:@ | identifier:x"}},
      {"x = @y", {"identifier:x | operator:= | operator:@ | identifier:y"}},
      {"x[1:2]", {"identifier:x | punctuation:[ | number:1 | punctuation:: | number:2 | punctuation:]"}},
      {"(y := 2)", {"punctuation:( | identifier:y | operator::= | number:2 | punctuation:)"}},
      {"x **= 2 // 3", {"identifier:x | operator:**= | number:2 | operator:// | number:3"}},
      {"x = 1 + \\", {"identifier:x | operator:= | number:1 | operator:+ | punctuation:\\"}},
      {"x = 1  # note 'q'", {"identifier:x | operator:= | number:1 | comment:# note 'q'"}},
      {"a; b, c $ ?", {"identifier:a | punctuation:; | identifier:b | punctuation:, | identifier:c | operator:?"}},
  });
}

TEST(PythonScannerTest, CarryPacksNothingOpenAsZero) {
  // With nothing open, the leftover quote and flag must not show in the packed value, otherwise
  // two equivalent states would compare as different. Open states have to survive the round trip
  // with every field intact.
  EXPECT_EQ((carry{false, U'"', true}).Pack(), 0u);
  for (carry c : {carry{true, U'"', false}, carry{true, U'\'', true}}) EXPECT_EQ(carry::Unpack(c.Pack()), c);
}

// Gives the first directory found that fits, or an empty string. Directory order is unspecified,
// so with several Python versions installed it may be any one of them.
std::string stdlibDir() {
  // With an error code passed in, a missing /usr/lib gives an empty range instead of an exception,
  // so the callers can skip.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const std::string name = e.path().filename().string();
    // The os.py test passes over version directories that do not hold the library itself.
    if (name.starts_with("python3.") && std::filesystem::exists(e.path() / "os.py")) return e.path().string();
  }
  return "";
}

// Takes only the .py files directly in the library directory, not those in packages below it.
std::vector<std::string> stdlibFiles() {
  std::vector<std::string> out;
  const std::string dir = stdlibDir();
  if (dir.empty()) return out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".py") out.push_back(e.path().string());
  }
  // Iteration order is unspecified; sorting makes the order of the sweep and the choice of
  // files.front() repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The standard library as a corpus: every file colours without a fault,
// with one span list per line and every span non-empty, inside its line,
// in order and apart from the others.
TEST(PythonScannerTest, StandardLibrarySweep) {
  const auto files = stdlibFiles();
  if (files.empty()) GTEST_SKIP() << "no Python standard library under /usr/lib";
  // Keeps a nearly empty directory from passing as a corpus.
  EXPECT_GT(files.size(), 50u);
  std::size_t spansSeen = 0;
  for (const auto& path : files) {
    const auto text = base::ReadFile(path);
    ASSERT_TRUE(text.has_value()) << path;
    const auto lines = syntax::splitLines(*text);
    const auto spans = Highlight(*text);
    // Must be fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), spans.size()) << path;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      int end = 0;
      for (const auto& s : spans[i]) {
        // Spans may touch but not overlap: after one ending at column 3, the next may start at 3
        // but not at 2.
        ASSERT_TRUE(s.Start >= end && s.Start < s.End && s.End <= static_cast<int>(lines[i].size()))
            << path << ":" << i + 1 << " span " << s << " after column " << end;
        ASSERT_LT(static_cast<int>(s.Class), syntax::classCount) << path << ":" << i + 1;
        end = s.End;
      }
      spansSeen += spans[i].size();
    }
  }
  // Empty span lists would satisfy every check in the loop, so the total proves that something was
  // coloured.
  EXPECT_GT(spansSeen, 100'000u);
}

// Random edits of Python text, with quotes that open and close strings
// across lines: the cache must always give what a full rescan gives.
TEST(PythonCacheTest, RandomEditsMatchAFullRescan) {
  // The cache finds the scanner by the name "python", so registration has to come first.
  Register();
  syntax::testing::RandomEditsMatchAFullRescan(
      "python", {U"\"\"\"", U"'''", U"'", U"\"", U"\\", U"#", U"x = ", U"f(", U")", U" ", U"def", U"1.5", U"@d"},
      U"\"'\\#x ", 30, 120);
}

// A real file read through the cache screen by screen, edited in the
// middle, then read again: always the spans of a full scan.
TEST(PythonCacheTest, RealFileScreenByScreen) {
  Register();
  const auto files = stdlibFiles();
  if (files.empty()) GTEST_SKIP() << "no Python standard library under /usr/lib";
  // Falls back to the first file in sorted order, which exists because an empty list was skipped
  // above.
  const auto it =
      std::find_if(files.begin(), files.end(), [](const std::string& p) { return p.ends_with("/typing.py"); });
  // The edit opens a string that runs to the next triple quote.
  syntax::testing::RealFileThroughCache("python", it != files.end() ? *it : files.front(), U"x = '''");
}

}  // namespace
}  // namespace pythonlang
