/*
 * Checks how languages are registered, how a file's language is found, how a whole text is
 * coloured, and how its lines are indexed. Entries go into one registry that the tests share, so
 * what one test registers can still be there for the next. Tests that need the built-ins call
 * registerAll first; repeating it does no harm, because Register replaces an entry of the same
 * name. Made-up languages take names and extensions beginning with "zz" to keep them apart from
 * the real ones. The rest are tables of inputs and expected results run through one loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/registry.h"
#include "syntax/span.h"

namespace syntax {
namespace {

// The built-ins plus a stand-in with python's registration fields, as the
// flavour registers it at start-up.
void registerAll() {
  RegisterBuiltins();
  // Both scanners are null, so python is found by path and "#!" line but has no colours; the
  // highlight test below counts on that.
  Register(Definition{"python", {".py", ".pyi", ".pyw"}, {}, {"python", "python3"}, nullptr, nullptr});
}

TEST(ClassTest, NamesAndStyleKeys) {
  struct Case {
    int value;
    std::string_view name, key;
  } cases[] = {
      {0, "identifier", "syntax.identifier"}, {1, "keyword", "syntax.keyword"},   {2, "type", "syntax.type"},
      {3, "builtin", "syntax.builtin"},       {4, "constant", "syntax.constant"}, {5, "function", "syntax.function"},
      {6, "string", "syntax.string"},         {7, "char", "syntax.char"},         {8, "number", "syntax.number"},
      {9, "comment", "syntax.comment"},       {10, "operator", "syntax.operator"}, {11, "punctuation", "syntax.punctuation"},
      {12, "heading", "syntax.heading"},      {13, "tag", "syntax.tag"},          {14, "attribute", "syntax.attribute"},
      {15, "emphasis", "syntax.emphasis"},    {16, "link", "syntax.link"},
      {17, "unknown", "syntax.identifier"},   {255, "unknown", "syntax.identifier"},
  };
  // The rows for 17 and 255 lie past the last named class: they are named "unknown" but take the
  // identifier's style key, so a stray value still has a style to draw with.
  for (const auto& c : cases) {
    const auto cls = static_cast<Class>(c.value);
    EXPECT_EQ(String(cls), c.name) << c.value;
    EXPECT_EQ(StyleKey(cls), c.key) << c.value;
  }
}

TEST(LanguageTest, String) {
  EXPECT_EQ(Language().String(), "none");
  EXPECT_EQ(Language("toml").String(), "toml");
  EXPECT_TRUE(Language().Empty());
}

// Checks the order and the presence of some names rather than the exact list, since other tests
// may have left entries of their own.
TEST(RegistryTest, RegisteredIsSorted) {
  registerAll();
  std::vector<std::string> names;
  for (const auto& l : Registered()) names.push_back(l.Name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* want : {"bash", "dockerfile", "html", "javascript", "markdown", "python", "toml", "xml", "yaml"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  }
}

// An empty want stands for plain text. The rows fix the order of the tries and what each one
// compares: "run.SH" matches ".sh" whatever its case, "Dockerfile.dev" matches by the part before
// its first dot, and "/usr/bin/env python3" is looked through to python.
TEST(RegistryTest, LanguageOf) {
  registerAll();
  struct Case {
    std::string path, firstLine, want;
  } cases[] = {
      {"run.SH", "", "bash"},
      {"build.sh", "#!/usr/bin/env python3", "bash"},  // the extension is tried first
      {"tool", "#!/usr/bin/env python3", "python"},
      {"tool", "#!python", ""},  // the only field is "#!python"
      {"", "#!/bin/sh", "bash"},
      {".bashrc", "", ""},  // nothing before the first dot
      {"tool", "#!/bin/bash -e", "bash"},
      {"tool", "#!", ""},
      {"tool", "#!/usr/bin/python3\t-u", "python"},
      {"Dockerfile", "", "dockerfile"},
      {"dockerfile", "", "dockerfile"},
      {"Dockerfile.dev", "", "dockerfile"},
      {"src/Containerfile", "", "dockerfile"},
      {"a/b/main.py", "", "python"},
      {"a/b/stub.PYI", "", "python"},
      {"dir/", "", ""},
      {"site/index.HTML", "", "html"},
      {"icon.svg", "", "xml"},
      {"notes.markdown", "", "markdown"},
      {"ci.yml", "", "yaml"},
      {"app.mjs", "", "javascript"},
      {"pyproject.toml", "#!/bin/sh", "toml"},
      {"README", "plain text", ""},
      {"x.py/", "", "python"},  // trailing slashes are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOf(c.path, c.firstLine).Name, c.want) << "path " << c.path << " first line " << c.firstLine;
  }
}

TEST(RegistryTest, RegisterReplacesTheWholeEntry) {
  Register(Definition{"zz-replace", {".zza", ".zzb"}, {"Zzfile"}, {"zz"}, nullptr, nullptr});
  EXPECT_EQ(LanguageOf("x.zzb", "").Name, "zz-replace");
  // The second definition shares only the name with the first. Its lists hold just ".zzc", so
  // ".zzb", "Zzfile" and the interpreter "zz" must all stop matching; merging the two would leave
  // them found.
  Register(Definition{"zz-replace", {".zzc"}, {}, {}, nullptr, nullptr});
  EXPECT_EQ(LanguageOf("x.zzb", "").Name, "");
  EXPECT_EQ(LanguageOf("Zzfile", "").Name, "");
  EXPECT_EQ(LanguageOf("x", "#!/bin/zz").Name, "");
  EXPECT_EQ(LanguageOf("x.zzc", "").Name, "zz-replace");
}

// Both languages claim ".zzx". The winner, zz-ext-b, comes later both in registration and in name
// order.
TEST(RegistryTest, LastExtensionMatchWins) {
  Register(Definition{"zz-ext-a", {".zzx"}, {}, {}, nullptr, nullptr});
  Register(Definition{"zz-ext-b", {".zzx"}, {}, {}, nullptr, nullptr});
  EXPECT_EQ(LanguageOf("f.zzx", "").Name, "zz-ext-b");
}

TEST(HighlightTest, UnregisteredOrUncolouredGivesOneEmptyListPerLine) {
  registerAll();
  struct Case {
    std::string language, src;
    std::size_t lines;
  } cases[] = {
      {"", "", 1},           {"", "a\n", 2},        {"nope", "a\r\nb", 2},
      {"nope", "\n\n\n", 4}, {"python", "a = 1\nb", 2},  // registered above without a highlight function
  };
  for (const auto& c : cases) {
    const auto got = Highlight(c.language, c.src);
    // One list per line even without colours: three LF bytes in "\n\n\n" give four lists, and the
    // empty text gives one.
    EXPECT_EQ(got.size(), c.lines) << c.language << " " << c.src;
    for (const auto& l : got) EXPECT_TRUE(l.empty());
  }
}

TEST(HighlightTest, ScannerNeverSeesTheCarriageReturnBeforeLF) {
  std::vector<std::u32string> seen;
  // Only the line step is given, so Highlight has to colour the text through it. The step holds
  // seen by reference, which ties this entry to the test's own stack.
  Register(Definition{"zz-record", {}, {}, {}, nullptr, [&](std::u32string_view line, LineState s, SpanList& out) {
                        // The line is a view, so its characters are copied to be compared once the
                        // scan is over.
                        seen.emplace_back(line);
                        out.push_back(Span{0, static_cast<int>(line.size()), ClassKeyword});
                        return s;
                      }});
  const auto got = Highlight("zz-record", "a\r\nb\r");
  ASSERT_EQ(got.size(), 2u);
  // The CR of "a\r\n" belongs to the line break and is gone; the CR after "b" has no LF behind it
  // and stays a character of the line.
  EXPECT_EQ(seen, (std::vector<std::u32string>{U"a", U"b\r"}));
  EXPECT_EQ(got[0], (SpanList{{0, 1, ClassKeyword}}));
  Register(Definition{"zz-record", {}, {}, {}, nullptr, nullptr});  // drop the captured reference
}

// Starts count bytes while lengths count characters. In "h\xC3\xA9llo\nx" the first line has six
// bytes and five characters, so the LF is at byte 6 and the next line starts at 7.
TEST(LineIndexTest, CountsAndLengths) {
  struct Case {
    std::string src;
    std::vector<std::size_t> starts;
    std::vector<int> lens;
  } cases[] = {
      {"", {0}, {0}},
      {"a\n", {0, 2}, {1, 0}},
      {"a\r\nb", {0, 3}, {1, 1}},
      {"\r\r\n\r", {0, 3}, {1, 1}},  // one CR before the LF is dropped; the last line keeps its CR
      {"h\xC3\xA9llo\nx", {0, 7}, {5, 1}},
      {"\xFF\xFE\n", {0, 3}, {2, 0}},
  };
  for (const auto& c : cases) {
    // The index does not own its text, so c.src has to outlive ix, as it does within one turn of
    // the loop.
    const LineIndex ix = NewLineIndex(c.src);
    EXPECT_EQ(ix.Count(), static_cast<int>(c.starts.size())) << c.src;
    EXPECT_EQ(ix.starts, c.starts) << c.src;
    EXPECT_EQ(ix.runeLens, c.lens) << c.src;
  }
}

}  // namespace
}  // namespace syntax
