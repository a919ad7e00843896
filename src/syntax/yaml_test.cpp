/*
 * Tests the YAML scanner at three levels: exact spans for small sources, the packing of the carry
 * into an integer, and longer runs over YAML files found on the machine and over random edits. The
 * exact cases pin down the rules; the longer runs look for input the cases did not foresee.
 */
#include "syntax/yaml.h"

#include <gtest/gtest.h>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

using testing::RunCases;

// Each case pairs a source with one string per line, listing its spans as class:text joined by " |
// ". So "punctuation::" is a ":" classed as punctuation, and runes without a span, such as blanks,
// do not appear.
TEST(YAMLScannerTest, Lines) {
  RunCases(
      highlightYAML,
      {
          {"key: value", {"identifier:key | punctuation:: | identifier:value"}},
          {"key: yes\nk: Yes\nn: NULL",
           {"identifier:key | punctuation:: | constant:yes", "identifier:k | punctuation:: | constant:Yes",
            "identifier:n | punctuation:: | constant:NULL"}},
          {"- name: x", {"punctuation:- | identifier:name | punctuation:: | identifier:x"}},
          {"- - a", {"punctuation:- | punctuation:- | identifier:a"}},
          {"url: https://example.com/a/b", {"identifier:url | punctuation:: | identifier:https://example.com/a/b"}},
          {"at: 12:30 # c\nx: a#b",
           {"identifier:at | punctuation:: | number:12:30 | comment:# c",
            "identifier:x | punctuation:: | identifier:a | identifier:b"}},  // a "#" glued to a word is no comment
          {"# only\n---\n...", {"comment:# only", "punctuation:---", "punctuation:..."}},
          {"\"q k\": 'it''s' \"a\\\"b\"",
           {"identifier:\"q k\" | punctuation:: | string:'it' | string:'s' | string:\"a\\\"b\""}},
          {"p: 'C:\\' x", {"identifier:p | punctuation:: | string:'C:\\' | identifier:x"}},
          {"v: !!str &anc *ref",
           {"identifier:v | punctuation:: | type:!!str | builtin:& | builtin:anc | builtin:* | builtin:ref"}},
          {"f: {a: 1, b: [-2, 3.5e+1]}",
           {"identifier:f | punctuation:: | punctuation:{ | identifier:a | punctuation:: | number:1 | punctuation:, | "
            "identifier:b | punctuation:: | punctuation:[ | number:-2 | punctuation:, | number:3.5e+1 | punctuation:] "
            "| punctuation:}"}},
          {"http://x: 1", {"identifier:http://x | punctuation:: | number:1"}},
          {"   \n\t", {"", ""}},
      });
}

// The first case holds the depth rule: the body starts at indent 2, so the "#" line at 2 is still
// text and "next" at 0 ends the block. In the "not: in block" case the next line is no deeper than
// its key, so the block is empty and that line is read as a key.
TEST(YAMLScannerTest, BlockScalars) {
  RunCases(highlightYAML,
           {
               {"run: |\n  echo a: b\n\n    deeper\n  # still text\nnext: 1",
                {"identifier:run | punctuation:: | operator:|", "string:  echo a: b", "", "string:    deeper",
                 "string:  # still text", "identifier:next | punctuation:: | number:1"}},
               {"a: >-  # folded\n    x\n  y: 1",
                {"identifier:a | punctuation:: | operator:>-  # folded", "string:    x",
                 "identifier:y | punctuation:: | number:1"}},
               {"- |2\n  text\n- b", {"punctuation:- | operator:|2", "string:  text", "punctuation:- | identifier:b"}},
               {"k: |\nnot: in block",
                {"identifier:k | punctuation:: | operator:|",
                 "identifier:not | punctuation:: | identifier:in | identifier:block"}},
               {"k: | x", {"identifier:k | punctuation:: | identifier:x"}},  // not a block header
           });
}

TEST(YAMLScannerTest, CarryPacks) {
  EXPECT_EQ(yamlCarry{}.Pack(), 0u);
  // Leftover fields of a closed carry must not show, or equal states would pack to different
  // numbers.
  EXPECT_EQ((yamlCarry{false, 7, true}).Pack(), 0u);
  // An open block at indent 0 packs to 1, distinct from the 0 of no block; the second value packs
  // to 1 + 2 + 12 * 4 = 51.
  for (yamlCarry c : {yamlCarry{true, 0, false}, yamlCarry{true, 12, true}}) EXPECT_EQ(yamlCarry::Unpack(c.Pack()), c);
}

TEST(YAMLScannerTest, InstalledFilesSweep) {
  const auto files = testing::FindFiles({"/usr", "/etc"}, {"*.yaml", "*.yml"}, 300);
  // Having no such files says nothing about the scanner, so the test is skipped, not failed.
  if (files.empty()) GTEST_SKIP() << "no YAML files under /usr";
  EXPECT_GT(testing::Sweep(highlightYAML, files), 0u);
}

TEST(YAMLCacheTest, RandomEditsMatchAFullRescan) {
  RegisterBuiltins();
  // The fragments open and close block scalars, change indentation and leave quotes unclosed, so a
  // single edit can change the carry, and with it the spans, of many lines below.
  testing::RandomEditsMatchAFullRescan(
      "yaml", {U"k: ", U"|", U">-", U"  ", U"    ", U"- ", U"'", U"\"", U"#", U"x", U": "}, U" |>:-#x");
  const auto files = testing::FindFiles({"/usr", "/etc"}, {"*.yaml", "*.yml"}, 3);
  // The text "k: |" is a block header when it stands on a line of its own. With no files found
  // this loop does nothing, and the random edits above still count.
  for (const auto& p : files) testing::RealFileThroughCache("yaml", p, U"k: |");
}

}  // namespace
}  // namespace syntax
