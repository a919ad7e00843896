/*
 * Runs the program's real option set through the parser and compares the stored values, the
 * leftover files, the outcome and the exact text written. Each parse builds a fresh record and a
 * fresh set bound to it, so no case sees values from another. The expected usage text is spelled
 * out once and shared: it is the whole output of a help request and the tail of every complaint.
 * ParseBool is also called directly, to show that it leaves its target alone when it refuses a
 * word.
 */
#include "flags.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "options.h"

namespace {

// The program's own options, bound to one record per parse.
struct Parsed : ProgramOptions {
  flags::Outcome outcome = flags::Outcome::Parsed;
  std::string err;
};

// The returned set keeps pointers into p, so p must stay alive and in place for as long as the set
// is parsed with.
flags::FlagSet newSet(Parsed& p, const std::string& program = "zp") {
  flags::FlagSet set(program);
  RegisterOptions(set, p);
  return set;
}

Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  flags::FlagSet set = newSet(p);
  std::ostringstream err;
  p.outcome = set.Parse(args, err);
  p.err = err.str();
  // Copied, because Args() refers to a member of the set, which is destroyed when this function
  // returns.
  p.files = set.Args();
  return p;
}

// The brackets make empty arguments visible: "-no-lsp" followed by an empty one shows as
// [-no-lsp][].
std::string show(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// The options stand in name order whatever the order of registration, and "string" follows only
// those that take text. A changed option or help text in the program must be changed here too.
const std::string usage =
    "Usage of zp:\n"
    "  -list-themes\n"
    "    \tprint the available themes and exit\n"
    "  -load-config string\n"
    "    \tcopy the .zavro-python directory found at this repository URL into the working directory, then exit\n"
    "  -no-lsp\n"
    "    \tdo not start a language server\n"
    "  -theme string\n"
    "    \tcolour theme to start with (default from the project, else zavro-classic)\n"
    "  -version\n"
    "    \tprint the version and exit\n";

TEST(Flags, UsageText) {
  Parsed p;
  EXPECT_EQ(newSet(p).Usage(), usage);
  // With no program name the heading loses its "of" part. The lengths cut out just the heading
  // line: 7 characters here, and 39 below, which are 9 for "Usage of ", 28 for the path and 2 for
  // the colon and newline.
  EXPECT_EQ(newSet(p, "").Usage().substr(0, 7), "Usage:\n");
  EXPECT_EQ(newSet(p, "./build/release/zavro-python").Usage().substr(0, 39),
            "Usage of ./build/release/zavro-python:\n");
}

TEST(Flags, Accepted) {
  struct Case {
    std::vector<std::string> args;
    std::string theme;
    bool listThemes, noLSP, version;
    std::string loadConfig;
    std::vector<std::string> files;
  };
  // The three truth values of a row are listThemes, noLSP and version, in that order; the text
  // before them is the theme and the one after them is loadConfig.
  const Case cases[] = {
      {{}, "", false, false, false, "", {}},
      {{"a.py", "b.py"}, "", false, false, false, "", {"a.py", "b.py"}},
      {{"-theme", "cobalt", "a.py"}, "cobalt", false, false, false, "", {"a.py"}},
      {{"--theme", "cobalt"}, "cobalt", false, false, false, "", {}},
      {{"-theme=cobalt"}, "cobalt", false, false, false, "", {}},
      {{"--theme=a=b"}, "a=b", false, false, false, "", {}},
      {{"-theme="}, "", false, false, false, "", {}},
      {{"-theme", "-version"}, "-version", false, false, false, "", {}},  // the next argument, whatever it is
      {{"-theme", "a", "-theme", "b"}, "b", false, false, false, "", {}},  // the last one counts
      {{"-version"}, "", false, false, true, "", {}},
      {{"--no-lsp", "-list-themes"}, "", true, true, false, "", {}},
      {{"-version=false"}, "", false, false, false, "", {}},
      {{"-version", "false"}, "", false, false, true, "", {"false"}},  // a flag never takes the next argument
      {{"-load-config", "https://example.com/r.git"}, "", false, false, false, "https://example.com/r.git", {}},
      {{"-load-config="}, "", false, false, false, "", {}},
      {{"a.py", "-version"}, "", false, false, false, "", {"a.py", "-version"}},  // options end at a file
      {{"--", "-version"}, "", false, false, false, "", {"-version"}},
      {{"-no-lsp", "--", "--", "x"}, "", false, true, false, "", {"--", "x"}},
      {{"-", "-version"}, "", false, false, false, "", {"-", "-version"}},  // "-" alone is a file
      {{"-no-lsp", ""}, "", false, true, false, "", {""}},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(show(c.args));
    // A failed ASSERT leaves the whole test, so the later rows are not run; the values of a
    // refused command line would say little.
    ASSERT_EQ(p.outcome, flags::Outcome::Parsed) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.theme, c.theme);
    EXPECT_EQ(p.listThemes, c.listThemes);
    EXPECT_EQ(p.noLSP, c.noLSP);
    EXPECT_EQ(p.version, c.version);
    EXPECT_EQ(p.loadConfig, c.loadConfig);
    EXPECT_EQ(p.files, c.files);
  }
}

TEST(Flags, TruthWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    const Parsed p = parse({std::string("-version=") + word});
    EXPECT_EQ(p.outcome, flags::Outcome::Parsed) << word;
    EXPECT_TRUE(p.version) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    // The bare "-version" sets the flag to true first, so the false expected below must come from
    // the word and not from the initial value.
    const Parsed p = parse({"-version", std::string("--version=") + word});
    EXPECT_EQ(p.outcome, flags::Outcome::Parsed) << word;
    EXPECT_FALSE(p.version) << word;
  }
}

TEST(Flags, Help) {
  // "-help=false" still asks for help, since the value is cut off before the name is compared and
  // is then ignored. The row with "-theme" shows help found after an option that was already
  // stored.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-help"}, {"--help"}, {"--h"}, {"-theme", "x", "-h", "a.py"}, {"-help=false"}}) {
    const Parsed p = parse(args);
    EXPECT_EQ(p.outcome, flags::Outcome::Help) << show(args);
    // Equality with the bare usage text also proves that no complaint line comes before it.
    EXPECT_EQ(p.err, usage) << show(args);
  }
  EXPECT_EQ(flags::ExitStatus(flags::Outcome::Help), 0);
  // Once the options have ended, -h is a file like any other.
  const Parsed p = parse({"a.py", "-h"});
  EXPECT_EQ(p.outcome, flags::Outcome::Parsed);
  EXPECT_EQ(p.files, (std::vector<std::string>{"a.py", "-h"}));
}

TEST(Flags, Complaints) {
  // Complaints about a known or unknown name print it with one dash and without its value, so
  // "--bogus=1" is reported as -bogus, while bad syntax repeats the argument as typed. A refused
  // truth word is quoted, with its own quotes escaped.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1", "a.py"}, "flag provided but not defined: -bogus"},
      {{"-Version"}, "flag provided but not defined: -Version"},
      {{"-theme"}, "flag needs an argument: -theme"},
      {{"-version", "--load-config"}, "flag needs an argument: -load-config"},
      {{"-version=yes"}, "invalid boolean value \"yes\" for -version: parse error"},
      {{"-no-lsp="}, "invalid boolean value \"\" for -no-lsp: parse error"},
      {{"-no-lsp=\"1\""}, "invalid boolean value \"\\\"1\\\"\" for -no-lsp: parse error"},
      {{"---theme"}, "bad flag syntax: ---theme"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& [args, complaint] : cases) {
    const Parsed p = parse(args);
    EXPECT_EQ(p.outcome, flags::Outcome::Failed) << show(args);
    EXPECT_EQ(p.err, complaint + "\n" + usage) << show(args);
  }
  EXPECT_EQ(flags::ExitStatus(flags::Outcome::Failed), 2);
}

TEST(Flags, ParseBool) {
  // Starts as the opposite of what "F" stands for, so each of the two accepted words has to change
  // it for its check to pass.
  bool v = true;
  EXPECT_TRUE(flags::ParseBool("F", &v));
  EXPECT_FALSE(v);
  EXPECT_TRUE(flags::ParseBool("True", &v));
  EXPECT_TRUE(v);
  for (const char* bad : {"", "yes", "no", "tRUE", "on", "2", " true", "truE"}) {
    bool w = true;
    EXPECT_FALSE(flags::ParseBool(bad, &w)) << bad;
    EXPECT_TRUE(w) << bad;  // untouched
  }
}

}  // namespace
