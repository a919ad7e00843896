/*
 * Tests the HTML and XML scanners at three levels: small texts with their expected spans, the
 * state returned at the end of a line, and whole files or random edits through the shared testing
 * helpers. The tests that need installed files skip themselves when none are found.
 */
#include "syntax/html.h"

#include <gtest/gtest.h>

#include "syntax/registry.h"
#include "syntax/scanner_testing.h"
#include "syntax/xml.h"

namespace syntax {
namespace {

using testing::RunCases;

// Each case pairs a text with one expected string per line, its spans written as "class:text" and
// joined by " | "; characters without a span do not appear. In the tag broken over two lines the
// second line is expected empty, because an unfinished tag is not carried over.
TEST(HTMLScannerTest, Lines) {
  RunCases(
      highlightHTML,
      {
          {"<p class=\"a\">Hi", {"tag:<p | attribute:class | operator:= | string:\"a\" | tag:>"}},
          {"<!-- a\nmiddle\nb --> <br/>", {"comment:<!-- a", "comment:middle", "comment:b --> | tag:<br | tag:/>"}},
          {"<!---->x<!-- -->", {"comment:<!----> | comment:<!-- -->"}},
          {"&amp; &#169; & x &aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", {"constant:&amp; | constant:&#169;"}},
          {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
           {"constant:&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"}},  // 31 letters: within reach
          {"a < b and c", {"tag:< | attribute:b | attribute:and | attribute:c"}},
          {"<a href='x\"y'\n title=\"t\">", {"tag:<a | attribute:href | operator:= | string:'x\"y'", ""}},
          {"<a title=\"C:\\\" id=x>",
           {"tag:<a | attribute:title | operator:= | string:\"C:\\\" | attribute:id | operator:= | attribute:x | "
            "tag:>"}},
          {"<!DOCTYPE html><html lang=en>",
           {"keyword:<!DOCTYPE html> | tag:<html | attribute:lang | operator:= | attribute:en | tag:>"}},
          {"</div><x-y @click=\"f\" v-on:k.up=1>",
           {"tag:</div | tag:> | tag:<x-y | attribute:@click | operator:= | string:\"f\" | attribute:v-on:k.up | "
            "operator:= | attribute:1 | tag:>"}},
          {"<!doctype", {"keyword:<!doctype"}},
      });
}

// A backslash does not escape a quote here, so the value "\" is complete and the ">" after it
// still closes the tag. In "&a<b;" the "<" breaks off the reference, which gets no span, and
// starts a tag.
TEST(XMLScannerTest, Lines) {
  RunCases(highlightXML,
           {
               {"<?xml version=\"1.0\" encoding='UTF-8'?>",
                {"keyword:<?xml | attribute:version | operator:= | string:\"1.0\" | attribute:encoding | operator:= | "
                 "string:'UTF-8' | keyword:?>"}},
               {"<![CDATA[ a\n<b>\nc ]]><d/>", {"string:<![CDATA[ a", "string:<b>", "string:c ]]> | tag:<d | tag:/>"}},
               {"<!-- x\n--> &lt;", {"comment:<!-- x", "comment:--> | constant:&lt;"}},
               {"<a:b.c x:y=\"1\">t</a:b.c>",
                {"tag:<a:b.c | attribute:x:y | operator:= | string:\"1\" | tag:> | tag:</a:b.c | tag:>"}},
               {"&no semicolon; &abcdefghijklmnopqrstuvwxyzabcdefgh; &a<b;", {"tag:<b"}},
               {"<!DOCTYPE note SYSTEM \"n.dtd\">", {"keyword:<!DOCTYPE note SYSTEM \"n.dtd\">"}},
               {"<?pi a > b?>", {"keyword:<?pi | attribute:a"}},  // a lone ">" ends it
               {"< x", {"tag:< | attribute:x"}},
               {"<e a=\"\\\">", {"tag:<e | attribute:a | operator:= | string:\"\\\" | tag:>"}},
           });
}

// Checks the returned state itself, which the span cases show only through the following line. The
// second scanner closes one comment and opens another, so it ends in the state it began in; in the
// third, "-->" after the closed CDATA section is plain text.
TEST(XMLScannerTest, CarryAfterOpenBlocks) {
  LineScanner a(U"<![CDATA[ x");
  EXPECT_EQ(scanXMLLine(a, xmlGround), xmlInCDATA);
  LineScanner b(U"--> <!--");
  EXPECT_EQ(scanXMLLine(b, xmlInComment), xmlInComment);
  LineScanner c(U"]]> -->");
  EXPECT_EQ(scanXMLLine(c, xmlInCDATA), xmlGround);
  LineScanner d(U"x --> y");
  EXPECT_EQ(scanHTMLLine(d, htmlInComment), htmlGround);
}

TEST(HTMLScannerTest, InstalledDocumentationSweep) {
  const auto files = testing::FindFiles(
      {"/usr/share/doc", "/usr/share/gtk-doc", "/usr/share/xml", "/usr/share/javascript", "/usr/lib/python3"},
      {"*.html", "*.htm"}, 100);
  if (files.empty()) GTEST_SKIP() << "no HTML files under /usr/share/doc";
  // A sweep that yields nothing fails, so the test cannot pass without having done any work.
  EXPECT_GT(testing::Sweep(highlightHTML, files), 0u);
}

TEST(XMLScannerTest, InstalledFilesSweep) {
  const auto files =
      testing::FindFiles({"/usr/share/xml", "/usr/share/doc", "/usr/share/gtk-doc", "/usr/share", "/etc"},
                         {"*.xml", "*.xsd", "*.xsl", "*.xslt", "*.svg", "*.plist"}, 300);
  if (files.empty()) GTEST_SKIP() << "no XML files under /usr/share";
  EXPECT_GT(testing::Sweep(highlightXML, files), 0u);
}

TEST(MarkupCacheTest, RandomEditsMatchAFullRescan) {
  // The cache looks languages up by name, so the built-in ones must be registered first. The
  // pieces include both openers and closers of comments and CDATA sections, so that edits can
  // change the state of the lines below.
  RegisterBuiltins();
  testing::RandomEditsMatchAFullRescan("html", {U"<!--", U"-->", U"<p ", U">", U"=\"", U"'", U"&amp;", U"<!x", U" a"},
                                       U"<>-!\"&; ");
  testing::RandomEditsMatchAFullRescan(
      "xml", {U"<!--", U"-->", U"<![CDATA[", U"]]>", U"<?xml ", U"?>", U"<a ", U"/>", U"\"", U"&lt;"}, U"<>-![]?\"& ");
}

TEST(MarkupCacheTest, RealFilesThroughTheCache) {
  RegisterBuiltins();
  const auto html = testing::FindFiles({"/usr/share/doc"}, {"*.html"}, 3);
  // The text handed over opens a comment and never closes it, the case in which a state reaches
  // past its own line; the XML loop does the same with a CDATA section.
  for (const auto& p : html) testing::RealFileThroughCache("html", p, U"<!-- opened here");
  const auto xml = testing::FindFiles({"/usr/share/xml", "/usr/share"}, {"*.xml"}, 3);
  for (const auto& p : xml) testing::RealFileThroughCache("xml", p, U"<![CDATA[ opened here");
  // Skips only when both lists are empty: one kind of file is enough for the test to count, and
  // the loop over an empty list does nothing.
  if (html.empty() && xml.empty()) GTEST_SKIP() << "no HTML or XML files under /usr/share";
}

}  // namespace
}  // namespace syntax
