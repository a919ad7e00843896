/*
 * Fills the templates the way a caller would, parses the results as TOML and compares every entry
 * with a table of expected values. The small readers at the top turn a missing or mistyped value
 * into a visible marker, so a mismatch is reported instead of stopping the run. Other checks look
 * for phrases in the help comments, which parsing throws away. The Python snippets are also
 * compiled by a real interpreter when there is one, and the commented agent example is uncommented
 * and parsed.
 */
#include "pythonlang/templates.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "base/text.h"

namespace {

namespace fs = std::filesystem;

// Takes the place of the user's path in the templates. Its spaces and parentheses do no harm
// there, since the placeholder sits in a comment.
const char* const noConfig = "(no configuration directory on this system)";

// Parses text as TOML, failing the test with the reader's message and the
// text itself when it is not valid.
toml::table parse(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << "not valid TOML: " << e.description() << " at line " << e.source().begin.line
                  << "\n" << text;
    // ADD_FAILURE lets the function go on to return a value, which a fatal assertion could not do
    // in a function that is not void. The empty table then fails the caller's own checks.
    return {};
  }
}

// Looks at one level only; keys of nested tables are not included.
std::set<std::string> keysOf(const toml::table& t) {
  std::set<std::string> keys;
  for (const auto& [k, v] : t) keys.insert(std::string(k.str()));
  return keys;
}

// Every key of t is one of allowed.
void expectKeysWithin(const toml::table& t, const std::set<std::string>& allowed, const std::string& where) {
  for (const auto& k : keysOf(t)) EXPECT_TRUE(allowed.contains(k)) << where << " has the key " << k;
}

// The marker stands for a missing key and for a value that is not a string alike, and it keeps
// both apart from a string that is present but empty.
std::string str(const toml::table& t, const char* key) { return t[key].value_or(std::string("<absent>")); }

// A missing key gives an empty list, which is how a snippet without languages matches an expected
// {}. An element that is not a string keeps its place as a marker, so the length still counts.
std::vector<std::string> strings(const toml::table& t, const char* key) {
  std::vector<std::string> out;
  if (const auto* a = t[key].as_array()) {
    for (const auto& e : *a) out.push_back(e.value_or(std::string("<not a string>")));
  }
  return out;
}

// The tables of the array key of doc, in order.
std::vector<toml::table> entries(const toml::table& doc, const char* key) {
  std::vector<toml::table> out;
  const auto* a = doc[key].as_array();
  if (a == nullptr) {
    ADD_FAILURE() << "no array of tables " << key;
    return out;
  }
  for (const auto& e : *a) {
    if (const auto* t = e.as_table()) {
      out.push_back(*t);
    } else {
      ADD_FAILURE() << key << " holds something that is not a table";
    }
  }
  return out;
}

TEST(Templates, PlainText) {
  const std::pair<const char*, std::string_view> all[] = {
      {"Settings", pythonlang::Settings},
      {"Snippets", pythonlang::Snippets},
      {"Tools", pythonlang::Tools},
      {"Agents", pythonlang::Agents},
  };
  for (const auto& [name, text] : all) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text.find('\t'), std::string_view::npos) << "a tab in the template";
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    // Fatal, because back() and front() on an empty view are undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.front(), '#') << "starts with its header comment";
  }
}

TEST(Templates, Settings) {
  // The names try an empty value, quotes with a backslash, and a letter outside ASCII: each must
  // survive being quoted by %q and unquoted by the TOML parser.
  const std::string themes[] = {"zavro-classic", "", "cobalt", "odd \"name\" with \\ back", "thème"};
  for (const auto& theme : themes) {
    SCOPED_TRACE(theme);
    const std::string text = base::Sprintf(pythonlang::Settings, {theme, "2s"});
    // Go-style formatting writes "%!" where a placeholder and its argument do not fit together, so
    // its absence shows that the template and the argument list agree.
    EXPECT_EQ(text.find("%!"), std::string::npos) << text;
    const toml::table doc = parse(text);
    EXPECT_EQ(keysOf(doc), (std::set<std::string>{"editor"}));
    const auto* editor = doc["editor"].as_table();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(keysOf(*editor), (std::set<std::string>{"theme", "autosave", "autosave_delay"}));
    EXPECT_EQ(str(*editor, "theme"), theme);
    EXPECT_EQ((*editor)["autosave"].value<bool>(), std::optional<bool>(true));
    EXPECT_EQ(str(*editor, "autosave_delay"), "2s");
  }
  const std::string text = base::Sprintf(pythonlang::Settings, {"x", "2s"});
  EXPECT_NE(text.find("zavro-python -list-themes"), std::string::npos);
  EXPECT_NE(text.find("-theme"), std::string::npos);
  EXPECT_NE(text.find("500ms"), std::string::npos);
}

struct SnippetWant {
  const char* name;
  const char* group;
  std::vector<std::string> languages;
  std::vector<std::string> holds;  // pieces the body must contain
};

TEST(Templates, Snippets) {
  // Compared by position, so the rows must follow the order of the template.
  const std::vector<SnippetWant> want = {
      {"main guard", "Python", {"python"}, {"def main():", "if __name__ == \"__main__\":\n    main()"}},
      {"class", "Python", {"python"}, {"class ", "def __init__(self, name):", "self.name = name"}},
      {"match", "Python", {"python"}, {"match ", "    case \"", "    case _:"}},
      {"try / except", "Python", {"python"}, {"try:", "except ValueError as err:", "raise SystemExit(err) from err"}},
      {"dataclass", "Python", {"python"}, {"@dataclass(frozen=True)", ": str", ": int = 0"}},
      {"test", "Python", {"python"}, {"def test_", "assert 1 + 1 == 2"}},
      {"Hello", "General", {}, {"Hello!!!"}},
      {"Image", "Markdown", {"markdown"}, {"![img](./pictures)"}},
  };
  for (const char* userPath : {"/home/u/.config/zavro-python/snippets.toml", noConfig}) {
    SCOPED_TRACE(userPath);
    const std::string text = base::Sprintf(pythonlang::Snippets, {"General", userPath});
    EXPECT_EQ(text.find("%!"), std::string::npos) << text;
    EXPECT_NE(text.find(userPath), std::string::npos);
    const toml::table doc = parse(text);
    EXPECT_EQ(keysOf(doc), (std::set<std::string>{"snippet"}));
    const auto got = entries(doc, "snippet");
    // Fatal, since the loop and the two checks after it index got without testing its size.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      expectKeysWithin(got[i], {"name", "body", "group", "languages"}, "a snippet");
      EXPECT_EQ(str(got[i], "name"), want[i].name);
      EXPECT_EQ(str(got[i], "group"), want[i].group);
      EXPECT_EQ(strings(got[i], "languages"), want[i].languages);
      const std::string body = str(got[i], "body");
      for (const auto& piece : want[i].holds) EXPECT_NE(body.find(piece), std::string::npos) << piece << " in\n" << body;
      EXPECT_EQ(body.find('\t'), std::string::npos);
    }
    // The loop only looks for pieces of a body. These two one-line bodies, which follow the six
    // Python snippets, are compared whole.
    EXPECT_EQ(str(got[6], "body"), "Hello!!!");
    EXPECT_EQ(str(got[7], "body"), "![img](./pictures)");
  }
}

// The Python snippets are real code: each body compiles.
TEST(Templates, PythonSnippetsCompile) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const toml::table doc = parse(base::Sprintf(pythonlang::Snippets, {"General", noConfig}));
  // A writable array is needed because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/pythonlang-snippets-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::string files;
  int n = 0;
  for (const auto& s : entries(doc, "snippet")) {
    // Leaves out Hello, which names no language, and Image, which names markdown.
    if (strings(s, "languages") != std::vector<std::string>{"python"}) continue;
    std::string stem = str(s, "name");
    for (char& c : stem) {
      // The cast matters because isalnum is undefined for negative char values. Replacing
      // everything else also keeps quotes and spaces out of the shell command built below.
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    // The fourth snippet, "try / except", becomes 3_try___except.py; the number keeps names apart
    // that would turn into the same stem.
    const fs::path file = dir / (std::to_string(n++) + "_" + stem + ".py");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // interpreter reads it.
    std::ofstream(file) << str(s, "body");
    files += " '" + file.string() + "'";
  }
  // Without this, a filter that matched nothing would leave the interpreter no files to check and
  // the test would still pass.
  EXPECT_EQ(n, 6);
  // One interpreter for all of them; a syntax error names the snippet's file.
  const std::string cmd =
      "python3 -c 'import sys\nfor p in sys.argv[1:]: compile(open(p).read(), p, \"exec\")'" + files;
  // compile only parses and translates the code, so none of the snippets runs.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  fs::remove_all(dir);
}

TEST(Templates, Tools) {
  struct ToolWant {
    const char* name;
    const char* command;
    const char* output;
    const char* menu;  // nullptr: no menu key, the default menu
  };
  const ToolWant want[] = {
      {"~E~nvironment", "uv venv {{directory, usually .venv}}", "popup", nullptr},
      {"~S~ync", "uv sync", "popup", nullptr},
      {"~F~ormat", "uv run ruff format .", "popup", nullptr},
      {"~L~int", "uv run ruff check .", "popup", nullptr},
      {"~T~est", "uv run pytest", "popup", nullptr},
      {"~R~un", "uv run {{script}}", "terminal", nullptr},
      {"~E~cho", "echo 🎉 tada!", "terminal", "Tools"},
  };
  // Parsed without formatting, since this template is used exactly as it stands.
  const toml::table doc = parse(std::string(pythonlang::Tools));
  EXPECT_EQ(keysOf(doc), (std::set<std::string>{"tool"}));
  const auto got = entries(doc, "tool");
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    expectKeysWithin(got[i], {"name", "command", "output", "menu"}, "a tool");
    EXPECT_EQ(str(got[i], "name"), want[i].name);
    EXPECT_EQ(str(got[i], "command"), want[i].command);
    EXPECT_EQ(str(got[i], "output"), want[i].output);
    // A row with nullptr expects the key to be missing altogether, not empty.
    EXPECT_EQ(str(got[i], "menu"), want[i].menu ? want[i].menu : "<absent>");
  }
  const std::string text(pythonlang::Tools);
  // These phrases occur in the header comments, which the parsed table no longer holds, so the raw
  // text is searched.
  for (const char* piece : {"sh -c", "{{label}}", "\"...\"", "popup", "terminal", "editor", "awk"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

TEST(Templates, Agents) {
  for (const char* userPath : {"/home/u/.config/zavro-python/acp.toml", noConfig}) {
    SCOPED_TRACE(userPath);
    const std::string text = base::Sprintf(pythonlang::Agents, {".zavro-python", userPath});
    EXPECT_EQ(text.find("%!"), std::string::npos) << text;
    EXPECT_NE(text.find(userPath), std::string::npos);
    const toml::table doc = parse(text);
    // The agents file refuses keys it does not know, so the template may hold
    // nothing else.
    EXPECT_EQ(keysOf(doc), (std::set<std::string>{"agent"}));
    const auto got = entries(doc, "agent");
    ASSERT_EQ(got.size(), 1u);
    expectKeysWithin(got[0], {"name", "command", "args", "env", "cwd"}, "an agent");
    EXPECT_EQ(str(got[0], "name"), "Local agent");
    EXPECT_EQ(str(got[0], "command"), "docker");
    // Shows the project folder filled into the middle of an argument.
    EXPECT_EQ(strings(got[0], "args"),
              (std::vector<std::string>{"agent", "serve", "acp", ".zavro-python/agent.yaml"}));
    const auto* env = got[0]["env"].as_table();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(keysOf(*env), (std::set<std::string>{"TELEMETRY_ENABLED"}));
    // A bare TOML false would read as "<absent>" here, so this also proves that the value is a
    // quoted string.
    EXPECT_EQ(str(*env, "TELEMETRY_ENABLED"), "false");
  }
  const std::string text = base::Sprintf(pythonlang::Agents, {".zavro-python", noConfig});
  for (const char* piece : {"Alt+A", "Enter", "Alt+Enter", "Tab", "PgUp", "PgDn", "Esc", "Ctrl+W", "Ctrl+C", "Shift",
                            "```", "permission"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece;
  }
}

// The commented second agent is ready to use: uncommenting its lines gives a
// valid file of two agents.
TEST(Templates, AgentsCommentedExample) {
  const std::string text = base::Sprintf(pythonlang::Agents, {".zavro-python", noConfig});
  std::istringstream in(text);
  std::string out, line;
  bool inExample = false;
  while (std::getline(in, line)) {
    // Only this exact line starts the uncommenting; the header mentions [[agent]] within longer
    // lines, which do not match.
    if (line == "# [[agent]]") inExample = true;
    if (inExample && line.rfind("# ", 0) == 0) {
      // Drops the "# ", so # name = "Reviewer" becomes name = "Reviewer".
      out += line.substr(2) + "\n";
      continue;
    }
    // The first line without the prefix, here the blank one after the example, ends it. The
    // comments further down are therefore copied as comments.
    inExample = false;
    out += line + "\n";
  }
  const toml::table doc = parse(out);
  const auto got = entries(doc, "agent");
  // Fatal because got[1] is read next; the rebuilt text is printed to show what was parsed.
  ASSERT_EQ(got.size(), 2u) << out;
  expectKeysWithin(got[1], {"name", "command", "args", "env", "cwd"}, "the second agent");
  EXPECT_EQ(str(got[1], "name"), "Reviewer");
  EXPECT_NE(str(got[1], "command"), "<absent>");
}

}  // namespace
