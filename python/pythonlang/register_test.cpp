/*
 * Checks that Python, registered beside the built-in languages, is found by extension or
 * interpreter line and can then be highlighted and cached by name.
 */
#include "pythonlang/register.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/text_lines.h"

namespace pythonlang {
namespace {

TEST(RegisterTest, PythonIsDetectedAndColoured) {
  syntax::RegisterBuiltins();
  Register();
  std::vector<std::string> names;
  for (const auto& l : syntax::Registered()) names.push_back(l.Name);
  // Python is registered last but expected between markdown and toml, so the list must come back
  // sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "dockerfile", "html", "javascript", "markdown", "python", "toml",
                                             "xml", "yaml"}));
  for (const char* path : {"a.py", "b.PYI", "c.pyw"}) EXPECT_EQ(syntax::LanguageOf(path, "").Name, "python") << path;
  EXPECT_EQ(syntax::LanguageOf("tool", "#!/usr/bin/env python3").Name, "python");
  EXPECT_EQ(syntax::LanguageOf("tool", "#!/usr/bin/python -u").Name, "python");

  const auto spans = syntax::Highlight("python", "def f():\r\n    pass");
  // The \r\n counts as a single line break.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].front(), (syntax::Span{0, 3, syntax::ClassKeyword}));
  EXPECT_EQ(spans[1], (syntax::SpanList{{4, 8, syntax::ClassKeyword}}));

  syntax::TextLines text("'''doc\nstill'''\nx");
  syntax::Cache cache("python");
  cache.Update(text, 1, 1);
  EXPECT_EQ(cache.Line(1), (syntax::SpanList{{0, 8, syntax::ClassString}}));
}

}  // namespace
}  // namespace pythonlang
