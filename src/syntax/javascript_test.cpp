/*
 * Pins down the JavaScript scanner's spans, its file extensions and its behaviour under
 * incremental edits. Expected results hold one string per source line, listing class and text of
 * each span in order; blanks between tokens carry no span and so don't appear. The later tests
 * read whatever JavaScript files the machine has, and use the registry, which must be filled by
 * RegisterBuiltins first.
 */
#include "syntax/javascript.h"

#include <gtest/gtest.h>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

using testing::RunCases;

TEST(JavaScriptScannerTest, Lines) {
  RunCases(
      highlightJavaScript,
      {
          {"console.log(x)",
           {"builtin:console | punctuation:. | function:log | punctuation:( | identifier:x | punctuation:)"}},
          {"foo (1)", {"function:foo | punctuation:( | number:1 | punctuation:)"}},
          {"const a = b === 3 ? c : d => e",
           {"keyword:const | identifier:a | operator:= | identifier:b | operator:=== | number:3 | operator:? | "
            "identifier:c | operator:: | identifier:d | operator:=> | identifier:e"}},
          {"s = \"a\\\"b\" + 'c", {"identifier:s | operator:= | string:\"a\\\"b\" | operator:+ | string:'c"}},
          {"'open\nx", {"string:'open", "identifier:x"}},
          {"a / b; /re+/g.test(s)",
           {"identifier:a | operator:/ | identifier:b | punctuation:; | operator:/ | identifier:re | operator:+/ | "
            "identifier:g | punctuation:. | function:test | punctuation:( | identifier:s | punctuation:)"}},
          {"3.toString 1.5e3 0xFF 1e-5",
           {"number:3.toString | number:1.5e3 | number:0xFF | number:1e | operator:- | number:5"}},
          {"$el _private this NaN async",
           {"identifier:$el | identifier:_private | constant:this | constant:NaN | keyword:async"}},
          {"i++// note\nx=/* c */1",
           {"identifier:i | operator:++ | comment:// note", "identifier:x | operator:= | comment:/* c */ | number:1"}},
          {"a /* x\n y\n z */ b", {"identifier:a | comment:/* x", "comment: y", "comment: z */ | identifier:b"}},
      });
}

TEST(JavaScriptScannerTest, TemplateLiterals) {
  RunCases(highlightJavaScript, {
                                    {"t = `a ${b} \\` c\nmiddle\nend` + f()",
                                     {"identifier:t | operator:= | string:`a ${b} \\` c", "string:middle",
                                      "string:end` | operator:+ | function:f | punctuation:( | punctuation:)"}},
                                    {"``x", {"string:`` | identifier:x"}},
                                    {"`a\\\nb`", {"string:`a\\", "string:b`"}},
                                    {"`/*` */", {"string:`/*` | operator:*/"}},
                                });
}

TEST(JavaScriptScannerTest, Registered) {
  RegisterBuiltins();
  // The first line is empty, so the shebang cannot help and the name alone must decide. "b.MJS"
  // matches because the extension is lower-cased before the lookup.
  for (const char* p : {"a.js", "b.MJS", "c.cjs"}) EXPECT_EQ(LanguageOf(p, "").Name, "javascript") << p;
}

TEST(JavaScriptScannerTest, InstalledFilesSweep) {
  const auto files =
      testing::FindFiles({"/usr/share/javascript", "/usr/lib/node_modules", "/usr/share/nodejs", "/usr/lib/python3"},
                         {"*.js", "*.mjs", "*.cjs"}, 200);
  // A machine without such files skips the test instead of failing it.
  if (files.empty()) GTEST_SKIP() << "no JavaScript files under /usr/share/javascript or node_modules";
  EXPECT_GT(testing::Sweep(highlightJavaScript, files), 0u);
}

TEST(JavaScriptCacheTest, RandomEditsMatchAFullRescan) {
  RegisterBuiltins();
  // The fragments open, close or escape the constructs that carry state, so one edit can recolour
  // many later lines. "f(" matters within a line: it turns a name into a function.
  testing::RandomEditsMatchAFullRescan(
      "javascript", {U"/*", U"*/", U"`", U"${", U"}", U"\\", U"'", U"\"", U"//", U"f(", U"x = "}, U"`/*\\'\" x");
  const auto files =
      testing::FindFiles({"/usr/share/javascript", "/usr/lib/node_modules", "/usr/share/nodejs"}, {"*.js"}, 3);
  // A single backtick swaps template text and code for what follows it. With no files found, this
  // loop does nothing.
  for (const auto& p : files) testing::RealFileThroughCache("javascript", p, U"`");
}

}  // namespace
}  // namespace syntax
