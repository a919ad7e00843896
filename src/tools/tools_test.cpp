/*
 * Checks the tools file through real files in temporary folders, and the placeholder code on Tool
 * values and command strings built in place. The ToolsFile tests share one sample profile: they
 * write TOML where tools::Path says, call Load, and compare menus, names or the error text. The
 * Placeholders tests skip Load and its checks, so they can also cover commands that do not parse,
 * for which the list is empty and Fill gives the command back as it stands.
 */
#include "tools/tools.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include <cstdlib>
#include <fstream>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "tools/placeholder.h"

namespace {

using testutil::TempDir;



// The template's tool names no menu, so Create followed by Load must put it in "Python", the tools
// menu title without its tildes.
profile::Profile sample() {
  profile::Profile p;
  p.Slug = "zavro-python";
  p.ToolsMenu = "~P~ython";
  p.Templates.Tools = "# tools\n[[tool]]\nname = \"~T~est\"\ncommand = \"uv run pytest\"\n";
  return p;
}

void put(const std::string& path, std::string_view data) {
  // A fatal assertion needs a void function and leaves only put, so the calling test still runs on
  // after a failure here.
  ASSERT_TRUE(base::MkdirAll(base::DirName(path), 0755));
  // The temporary stream closes at the end of the statement, so the data is written out before the
  // next Load reads it.
  std::ofstream(path, std::ios::binary) << data;
}

std::string names(const std::vector<tools::Tool>& list) {
  std::string out;
  for (const auto& t : list) out += (out.empty() ? "" : ",") + t.Name;
  return out;
}

TEST(ToolsFile, Missing) {
  TempDir d;
  const auto p = sample();
  EXPECT_EQ(tools::DefaultMenuName(p), "Python");
  EXPECT_FALSE(tools::Exists(p, d.Path()));
  auto l = tools::Load(p, d.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(l->MenuNames(), std::vector<std::string>{"Python"});
  EXPECT_TRUE(l->In("Python").empty());
}

TEST(ToolsFile, MenusAndOutputs) {
  TempDir d;
  const auto p = sample();
  // Tools a and c name no menu and fall into the default one; the unknown key in c and the
  // [elsewhere] table must be passed over without an error.
  put(tools::Path(p, d.Path()),
      "[[tool]]\nname = 'a'\ncommand = 'x'\n"
      "[[tool]]\nname = 'b'\ncommand = 'x'\nmenu = 'Tools'\noutput = 'terminal'\n"
      "[[tool]]\nname = 'c'\ncommand = 'x'\noutput = 'editor'\nunknown = 3\n"
      "[[tool]]\nname = 'd'\ncommand = 'x'\nmenu = 'Build'\noutput = 'popup'\n"
      "[[tool]]\nname = 'e'\ncommand = 'x'\nmenu = 'Tools'\n"
      "[elsewhere]\nname = 1\n");
  auto l = tools::Load(p, d.Path());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ(l->MenuNames(), (std::vector<std::string>{"Python", "Tools", "Build"}));
  EXPECT_EQ(names(l->In("Python")), "a,c");
  EXPECT_EQ(names(l->In("Tools")), "b,e");
  EXPECT_EQ(names(l->In("Build")), "d");
  EXPECT_EQ(names(l->In("python")), "");
  const auto py = l->In("Python");
  EXPECT_EQ(py[0].Where(), "popup");
  EXPECT_EQ(py[0].Menu, "Python");
  EXPECT_EQ(py[1].Where(), "editor");
  EXPECT_EQ(l->In("Tools")[0].Where(), "terminal");
}

TEST(ToolsFile, Errors) {
  const auto p = sample();
  struct Case {
    std::string text;
    std::string want;  // after "reading PATH: "
  };
  const Case cases[] = {
      {"[[tool]]\nname='a'\ncommand='x'\n[[tool]]\ncommand='y'\n", "tool 2 has no name"},
      {"[[tool]]\nname='a'\n", "tool \"a\" has no command"},
      {"[[tool]]\nname='a'\ncommand=\"make\\u0000; rm x\"\n", "tool.command holds a NUL character"},
      {"[[tool]]\nname='a'\ncommand='x'\noutput='Popup'\n",
       "tool \"a\" has output \"Popup\"; want one of popup, terminal, editor"},
      {"[[tool]]\nname='a'\ncommand='echo {{name'\n", "tool \"a\": \"{{name\" is never closed"},
      {"[[tool]]\nname='a'\ncommand='echo {{ }}'\n", "tool \"a\": {{ }} asks for a value but does not say what it is"},
      {"[[tool]]\nname='a'\ncommand='echo {{...}}'\n",
       "tool \"a\": {{...}} asks for a value but does not say what it is"},
      // Only the first failing tool is reported.
      {"[[tool]]\nname='a'\ncommand='x'\noutput='bad'\n[[tool]]\nname=''\n", "tool \"a\" has output \"bad\""},
      {"[[tool]]\nname='a'\ncommand=['x']\n", "toml: line 3: tool[0].command must be a string, not an array"},
      {"[[tool]]\nname='a'\ncommand='x'\nmenu=2\n", "toml: line 4: tool[0].menu must be a string, not an integer"},
      {"tool = 1\n", "toml: line 1: tool must be an array of tables, not an integer"},
      {"[[tool]]\nname = 'a\n", "toml: line 2, column "},
      // A value quoted for the shell inside quotes of the command's own;
      // the tool is named as a menu shows it.
      {"[[tool]]\nname='~S~ay'\ncommand='echo \"{{msg}}\"'\n",
       "placeholder {{msg}} stands inside quotes in tool \"Say\": values are quoted for you"},
      {"[[tool]]\nname='Say \"it\"'\ncommand=\"echo 'x {{msg}} y'\"\n",
       "placeholder {{msg}} stands inside quotes in tool \"Say \\\"it\\\"\": values are quoted for you"},
      {"[[tool]]\nname='Say'\ncommand='echo {{a}} \"{{b}}\"'\n",
       "placeholder {{b}} stands inside quotes in tool \"Say\": values are quoted for you"},
  };
  for (const auto& c : cases) {
    TempDir d;
    const std::string path = tools::Path(p, d.Path());
    put(path, c.text);
    auto l = tools::Load(p, d.Path());
    ASSERT_FALSE(l) << c.text;
    EXPECT_EQ(l.error().Message().rfind("reading " + path + ": " + c.want, 0), 0u)
        << base::Quote(c.text) << " gave " << l.error().Message();
  }
}

TEST(ToolsFile, PlaceholdersOutsideQuotesLoad) {
  const auto p = sample();
  // Quotes that close before the placeholder, escaped quotes, and raw
  // placeholders (which go in as typed) are all fine.
  const std::string commands[] = {
      "echo \"a\" {{msg}}",   "echo 'it' {{msg}} 'done'", "echo \\\" {{msg}}",
      "echo \"{{flags...}}\"", "echo \"it's\" {{msg}}",    "grep -e {{pattern}} \"$x\"",
  };
  // The apostrophe in "it's" must not open a quote, as it stands within double quotes, and the
  // quotes around $x come after the last placeholder, where the scan has ended.
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    TempDir d;
    put(tools::Path(p, d.Path()), "[[tool]]\nname = 'a'\ncommand = " + base::Quote(command) + "\n");
    auto l = tools::Load(p, d.Path());
    EXPECT_TRUE(l) << l.error().Message();
  }
}

TEST(ToolsFile, Create) {
  TempDir d;
  const auto p = sample();
  auto [path, st] = tools::Create(p, d.Path());
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(path, tools::Path(p, d.Path()));
  EXPECT_EQ(*base::ReadFile(path), p.Templates.Tools);
  auto l = tools::Load(p, d.Path());
  ASSERT_TRUE(l);
  EXPECT_EQ(names(l->In("Python")), "~T~est");

  // The content differs from the template, so that an overwrite by the second Create would show in
  // the last check.
  put(path, "mine");
  auto [again, st2] = tools::Create(p, d.Path());
  EXPECT_EQ(again, path);
  ASSERT_FALSE(st2);
  EXPECT_TRUE(st2.error().Is(tools::ErrExists));
  EXPECT_EQ(st2.error().Message(), "tools: project tools already exist: " + path);
  EXPECT_EQ(*base::ReadFile(path), "mine");
}

TEST(Placeholders, Listing) {
  struct Case {
    std::string command;
    std::string want;  // label, "..." when raw, separated by "|"
  };
  // The first appearance of a label settles whether it is listed as raw: x before x... is not,
  // extra flags... before extra flags is. In {{{a}}} the first two braces open and the first }}
  // closes, which leaves "{a" as the label.
  const Case cases[] = {
      {"uv add {{package}}", "package"},
      {"cp {{file}} {{file}}.bak", "file"},
      {"pytest {{ extra flags ... }} {{extra flags}}", "extra flags..."},
      {"a {{x}} {{y...}} {{x...}}", "x|y..."},
      {"awk '{print $1}' | find . -exec rm {} \\;", ""},
      {"echo }} {{a}}", "a"},
      {"echo {{{a}}}", "{a"},
      {"echo {{a", ""},  // does not parse: none
  };
  for (const auto& c : cases) {
    tools::Tool t{"t", c.command, "", ""};
    std::string got;
    for (const auto& p : t.Placeholders()) got += (got.empty() ? "" : "|") + p.Label + (p.Raw ? "..." : "");
    EXPECT_EQ(got, c.want) << c.command;
  }
}

TEST(Placeholders, Fill) {
  struct Case {
    std::string command;
    std::map<std::string, std::string> values;
    std::string want;
  };
  // Each occurrence follows its own form: with v as $HOME, {{v}} gives '$HOME' and {{v...}} gives
  // $HOME. A label with no value still leaves '' so the argument keeps its place.
  const Case cases[] = {
      {"uv add {{package}}", {{"package", "my pkg"}}, "uv add 'my pkg'"},
      {"uv add {{package}}", {{"package", "it's"}}, "uv add 'it'\\''s'"},
      {"uv add {{package}}", {}, "uv add ''"},
      {"pytest {{extra flags...}}", {{"extra flags", "-x -q"}}, "pytest -x -q"},
      {"awk '{print $1}'", {{"x", "y"}}, "awk '{print $1}'"},
      {"cp {{file}} {{file}}.bak", {{"file", "a b"}}, "cp 'a b' 'a b'.bak"},
      {"x {{v}} {{v...}}", {{"v", "$HOME"}}, "x '$HOME' $HOME"},
      {"echo {{name", {{"name", "z"}}, "echo {{name"},
      {"{{a}}{{b}}", {{"a", "1"}, {"b", "2"}}, "'1''2'"},
  };
  for (const auto& c : cases) {
    tools::Tool t{"t", c.command, "", ""};
    EXPECT_EQ(t.Fill(c.values), c.want) << c.command;
  }
}

TEST(Placeholders, ShellQuote) {
  EXPECT_EQ(tools::ShellQuote(""), "''");
  EXPECT_EQ(tools::ShellQuote("plain"), "'plain'");
  // The opening quote closes at once, \' stands for the quote itself, and a new pair '' ends the
  // word.
  EXPECT_EQ(tools::ShellQuote("'"), "''\\'''");
  EXPECT_EQ(tools::ShellQuote("a b$c`d\\e\"f"), "'a b$c`d\\e\"f'");
}

TEST(Placeholders, ParseOffsets) {
  auto p = tools::parsePlaceholders("ab {{ x }} c {{y...}}");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0].Label, "x");
  // Offsets take in the braces and end is one past them: "{{ x }}" is 7 characters from 3, so end
  // is 10. quotedInQuotes needs this to skip a placeholder's text.
  EXPECT_EQ((*p)[0].start, 3u);
  EXPECT_EQ((*p)[0].end, 10u);
  EXPECT_TRUE((*p)[1].Raw);
  EXPECT_EQ((*p)[1].start, 13u);
  EXPECT_EQ((*p)[1].end, 21u);
}

}  // namespace
