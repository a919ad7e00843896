/*
 * Pins down the Markdown scanner's spans, its file extensions and its behaviour under incremental
 * edits. Block cases cover what the start of a line or an open fence decides; inline cases cover
 * code spans, links and emphasis. Text without a span is left out of the expected strings, so an
 * empty string means a line with no colour.
 */
#include "syntax/markdown.h"

#include <gtest/gtest.h>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"

namespace syntax {
namespace {

using testing::RunCases;

// A fence closes only on its own character, at least three times, with nothing but blanks after
// it. So within "~~~" the lines "```", "~~~ x" and "~~" stay content, while "~~~~~ " closes. List
// markers need a space after them: "1. item" has one and "1.item" has none.
TEST(MarkdownScannerTest, Blocks) {
  RunCases(highlightMarkdown,
           {
               {"```python\nx = 1\n  y\n```\n*a*",
                {"string:```python", "string:x = 1", "string:  y", "string:```", "emphasis:*a*"}},
               {"~~~\na\n```\n~~~~~ \nb", {"string:~~~", "string:a", "string:```", "string:~~~~~ ", ""}},
               {"~~~\n~~~ x\n~~\n~~~", {"string:~~~", "string:~~~ x", "string:~~", "string:~~~"}},
               {"```\n\nopen", {"string:```", "", "string:open"}},
               {"## Title", {"heading:## Title"}},
               {"   #x", {"heading:#x"}},
               {"---\n* * *\n--\n_ _\t_", {"punctuation:---", "punctuation:* * *", "", "punctuation:_ _\t_"}},
               // A rule needs three markers, not three characters.
               {"-  \n**  \n-  item", {"punctuation:-", "", "punctuation:-"}},
               {"1. item\n1.item\n- item\n12) x\n+ y",
                {"punctuation:1.", "", "punctuation:-", "punctuation:12)", "punctuation:+"}},
               {"> quote *e*", {"punctuation:> | emphasis:*e*"}},
           });
}

// Emphasis closes on a run of exactly the opening length. In "*a **b** c*" the double runs are
// skipped and the last star closes; "**a*" finds no pair and gets no span. "[a *b*](" lacks a
// closing parenthesis, so only its bracket is passed and the emphasis inside is still found.
TEST(MarkdownScannerTest, Inline) {
  RunCases(highlightMarkdown,
           {
               {"see [text](http://x) and ![img](a.png)", {"link:[text](http://x) | link:![img](a.png)"}},
               {"[not a link] *e*", {"emphasis:*e*"}},
               {"[a *b*](", {"emphasis:*b*"}},
               {"**bold** __u__", {"emphasis:**bold** | emphasis:__u__"}},
               {"**a*", {""}},
               {"*a **b** c*", {"emphasis:*a **b** c*"}},
               {"snake_case_name", {"emphasis:_case_"}},
               {"`code` and ` alone", {"string:`code`"}},
               {"`a*b` *c*", {"string:`a*b` | emphasis:*c*"}},
           });
}

TEST(MarkdownScannerTest, Registered) {
  RegisterBuiltins();
  EXPECT_EQ(LanguageOf("README.md", "").Name, "markdown");
  EXPECT_EQ(LanguageOf("x.MARKDOWN", "").Name, "markdown");
}

TEST(MarkdownScannerTest, InstalledFilesSweep) {
  const auto files = testing::FindFiles({"/usr/share/doc", "/usr/lib/node_modules", "/usr/share/nodejs", "/usr/share"},
                                        {"*.md", "*.markdown"}, 100);
  // Without any such files there is nothing to check, so the test is skipped, not failed.
  if (files.empty()) GTEST_SKIP() << "no Markdown files under /usr/share";
  EXPECT_GT(testing::Sweep(highlightMarkdown, files), 0u);
}

TEST(MarkdownCacheTest, RandomEditsMatchAFullRescan) {
  RegisterBuiltins();
  // The pieces can join into new meanings: "``" next to another backtick makes a fence, which
  // changes the state carried into later lines.
  testing::RandomEditsMatchAFullRescan(
      "markdown", {U"```", U"~~~", U"``", U"  ", U"# ", U"*", U"_", U"[a](b)", U"- ", U"x"}, U"`~*_ -#");
  const auto files = testing::FindFiles({"/usr/share/doc", "/usr/share"}, {"*.md"}, 3);
  // One added or removed fence line can turn all text up to the next closing fence from prose into
  // string.
  for (const auto& p : files) testing::RealFileThroughCache("markdown", p, U"```");
}

}  // namespace
}  // namespace syntax
