/*
 * Exercises the settings functions, mostly with tables of cases run in a loop. Durations, quote
 * and replaceKey are tried on plain values, while Load, Create and SetTheme work on real files in
 * a TempDir, written by put and read back by read. The file tests take their profile from sample,
 * whose slug names the settings folder. Error cases compare the start of the message and often the
 * file's bytes as well, because a refused call must leave the file alone.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace {

using testutil::TempDir;

using namespace std::chrono_literals;



// The template's two %q are filled by position: Create passes the theme name first and the delay
// text second.
profile::Profile sample() {
  profile::Profile p;
  p.Name = "Zavro Python";
  p.Slug = "zavro-python";
  p.Templates.Settings = "# settings\n[editor]\ntheme = %q\nautosave = true\nautosave_delay = %q\n";
  return p;
}

// The mode is set by chmod after the write, so the process's umask has no say in it.
void put(const std::string& path, std::string_view data, mode_t mode = 0644) {
  // ASSERT_TRUE returns from put alone; the calling test goes on even when the folder could not be
  // made.
  ASSERT_TRUE(base::MkdirAll(base::DirName(path), 0755));
  // The unnamed stream is closed at the end of this statement, so the data is in the file before
  // its mode changes.
  std::ofstream(path, std::ios::binary) << data;
  ::chmod(path.c_str(), mode);
}

// A failed read comes back as marker text, so a comparison in the caller fails and prints the
// reason.
std::string read(const std::string& path) {
  auto r = base::ReadFile(path);
  return r ? *r : "<unreadable: " + r.error().Message() + ">";
}

TEST(Duration, Parse) {
  struct Case {
    std::string text;
    settings::Duration want;
  };
  // "1h2m3s4ms" makes the parser tell "m" from "ms" and adds up to 3723.004 seconds;
  // "0.000000001s" is one nanosecond, the smallest step a Duration holds.
  const Case ok[] = {
      {"500ms", 500ms},   {"2s", 2s},         {"1m30s", 90s},       {"1.5h", 90min},    {"0", 0s},
      {"-1s", -1s},       {"+2s", 2s},        {".5s", 500ms},       {"1.s", 1s},        {"10us", 10us},
      {"10\u00b5s", 10us}, {"3ns", 3ns},      {"1h2m3s4ms", 1h + 2min + 3s + 4ms}, {"0.000000001s", 1ns},
  };
  for (const auto& c : ok) {
    auto d = settings::ParseDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Message();
    EXPECT_EQ(d->count(), c.want.count()) << c.text;
  }
  // "9999999999h" has the right form but overflows: 64-bit nanoseconds end near 2.56 million
  // hours. The others lack a unit or digits, or hold something the grammar has no place for, such
  // as an exponent or a blank.
  for (std::string bad : {"", "2", "s", "1x", ".", "-", "1e3s", "2 s", "9999999999h", "1.5", "+"}) {
    EXPECT_FALSE(settings::ParseDuration(bad)) << base::Quote(bad);
  }
}

TEST(Duration, FormatRoundTrips) {
  struct Case {
    settings::Duration d;
    std::string want;
  };
  // From one minute up the smaller units are written even when zero, so 1h gives "1h0m0s". Below a
  // second a single unit with a fraction is used: 1500us gives "1.5ms".
  const Case cases[] = {{2s, "2s"},         {90s, "1m30s"},    {1500us, "1.5ms"}, {0s, "0s"},     {1h, "1h0m0s"},
                        {1ns, "1ns"},       {-2s, "-2s"},      {2500ns, "2.5\u00b5s"}, {61500ms, "1m1.5s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(settings::FormatDuration(c.d), c.want);
    // Parses the expected text, not the formatted one, so a wrong format cannot hide a parser
    // error or the reverse.
    auto back = settings::ParseDuration(c.want);
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(back->count(), c.d.count()) << c.want;
  }
}

TEST(Load, MissingFileIsNotFound) {
  TempDir d;
  const auto p = sample();
  auto s = settings::Load(p, d.Path());
  ASSERT_FALSE(s);
  // Is must still find ErrNotFound after Load has added the path to the message, since callers
  // choose the defaults by it.
  EXPECT_TRUE(s.error().Is(settings::ErrNotFound));
  EXPECT_EQ(s.error().Message(), "settings: no project settings file: " + settings::Path(p, d.Path()));
  EXPECT_FALSE(settings::Exists(p, d.Path()));
}

TEST(Load, Values) {
  const auto p = sample();
  struct Case {
    std::string text;
    std::string theme;
    bool autosave;
    settings::Duration delay;
  };
  // The first case is an empty file, which loads as the defaults, whereas a missing file is an
  // error. Dotted and inline forms must give the same values as a [editor] header, because parse
  // works on the tree and not on lines.
  const Case cases[] = {
      {"", "", false, 2s},
      {"[editor]\ntheme = \"cobalt\"\nautosave = true\nautosave_delay = \"1m30s\"\n", "cobalt", true, 90s},
      // Other keys and tables are no concern of the editor.
      {"top = 1\n[editor]\nfont = 'x'\nautosave_delay = '500ms'\n[other]\ntheme = 'no'\n", "", false, 500ms},
      // Nor are tables inside the editor's, or a key of a newer version.
      {"[editor]\ntab_width = 4\nautosave = true\n[editor.keys]\nsave = 'F2'\n[lsp]\nserver = 'x'\n", "", true, 2s},
      {"editor.theme = 'dotted'\n", "dotted", false, 2s},
      {"editor = { autosave = true }\n", "", true, 2s},
  };
  for (const auto& c : cases) {
    TempDir d;
    put(settings::Path(p, d.Path()), c.text);
    EXPECT_TRUE(settings::Exists(p, d.Path()));
    auto s = settings::Load(p, d.Path());
    ASSERT_TRUE(s) << c.text << ": " << s.error().Message();
    EXPECT_EQ(s->Theme, c.theme) << c.text;
    EXPECT_EQ(s->Autosave, c.autosave) << c.text;
    EXPECT_EQ(s->AutosaveDelay.count(), std::chrono::nanoseconds(c.delay).count()) << c.text;
  }
}

TEST(Load, Errors) {
  const auto p = sample();
  struct Case {
    std::string text;
    std::string want;  // the message after "reading PATH: "
  };
  // The two syntax errors stop at "column ", which leaves the parser's own position and wording
  // out of the test. Both "0" and "0s" are listed because they parse as zero and must then fail
  // the check for a positive delay.
  const Case cases[] = {
      {"[editor]\ntheme = \n", "toml: line 2, column "},
      {"[editor]\ntheme = 3\n", "toml: line 2: editor.theme must be a string, not an integer"},
      {"[editor]\nautosave = \"yes\"\n", "toml: line 2: editor.autosave must be a boolean, not a string"},
      {"[editor]\nautosave_delay = 5\n", "toml: line 2: editor.autosave_delay must be a string, not an integer"},
      {"editor = 3\n", "toml: line 1: editor must be a table, not an integer"},
      {"[editor]\nautosave_delay = \"2\"\n", "autosave_delay \"2\" is not a duration such as \"2s\""},
      {"[editor]\nautosave_delay = \"\"\n", "autosave_delay \"\" is not a duration such as \"2s\""},
      {"[editor]\nautosave_delay = \"0s\"\n", "autosave_delay must be positive, not \"0s\""},
      {"[editor]\nautosave_delay = \"0\"\n", "autosave_delay must be positive, not \"0\""},
      {"[editor]\nautosave_delay = \"-1s\"\n", "autosave_delay must be positive, not \"-1s\""},
      {"\xff = 1\n", "toml: line 1, column "},
  };
  for (const auto& c : cases) {
    TempDir d;
    const std::string path = settings::Path(p, d.Path());
    put(path, c.text);
    auto s = settings::Load(p, d.Path());
    ASSERT_FALSE(s) << c.text;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(s.error().Message().rfind("reading " + path + ": " + c.want, 0), 0u)
        << base::Quote(c.text) << " gave " << s.error().Message();
    // A broken file taken for a missing one would make the caller fall back to the defaults
    // without a word.
    EXPECT_FALSE(s.error().Is(settings::ErrNotFound));
    EXPECT_EQ(read(path), c.text) << "the file must stay as it was";
  }
}

TEST(Load, NotARegularFile) {
  TempDir d;
  const auto p = sample();
  // Makes settings.toml itself a folder: the path is there, yet Exists must say no and Load must
  // give a reading error, not ErrNotFound.
  ASSERT_TRUE(base::MkdirAll(settings::Path(p, d.Path()), 0755));
  EXPECT_FALSE(settings::Exists(p, d.Path()));
  auto s = settings::Load(p, d.Path());
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(settings::ErrNotFound));
  EXPECT_EQ(s.error().Message().rfind("reading " + settings::Path(p, d.Path()) + ": ", 0), 0u);
}

TEST(Create, WritesTemplateOnce) {
  TempDir d;
  const auto p = sample();
  auto [path, st] = settings::Create(p, d.Path(), "cobalt");
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(path, d.Path() + "/.zavro-python/settings.toml");
  EXPECT_EQ(read(path), "# settings\n[editor]\ntheme = \"cobalt\"\nautosave = true\nautosave_delay = \"2s\"\n");
  EXPECT_EQ(base::Stat(path)->Mode, 0644u);
  auto s = settings::Load(p, d.Path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Theme, "cobalt");

  // The new content differs from the template, so a second Create that wrote anything would show
  // in the last check.
  put(path, "mine");
  auto [again, st2] = settings::Create(p, d.Path(), "other");
  EXPECT_EQ(again, path);
  ASSERT_FALSE(st2);
  EXPECT_TRUE(st2.error().Is(settings::ErrExists));
  EXPECT_EQ(st2.error().Message(), "settings: project settings already exist: " + path);
  EXPECT_EQ(read(path), "mine");
}

TEST(Rewrite, Quote) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},       {"a\"b\\c", "\"a\\\"b\\\\c\""}, {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
      {"\x01\x1f", "\"\\u0001\\u001F\""}, {"del\x7f", "\"del\\u007F\""}, {"bad\xff", "\"bad\xEF\xBF\xBD\""},
      {"\u00e9\U0001F389", "\"\u00e9\U0001F389\""}, {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::quote(c.in), c.want) << base::Quote(c.in);
}

TEST(Rewrite, ReplaceKey) {
  struct Case {
    std::string in, want;
  };
  // Text up to the "=" stays as it is; after it come one blank, the value, one blank and the
  // trimmed comment, so "   #   note  " ends as " #   note". An appended table gets a blank line
  // before it unless the text holds only white space: "a = 1" needs one break to end its line and
  // a second for the gap. [editor.colors] does not count as a definition of editor through dotted
  // keys, so a header may still be added.
  const Case cases[] = {
      // The key's line alone changes; a trailing comment stays.
      {"[editor]\ntheme = \"a\" # note\nx = 1\n", "[editor]\ntheme = \"b\" # note\nx = 1\n"},
      {"[editor]\ntheme = \"a#b\"   #   note  \n", "[editor]\ntheme = \"b\" #   note\n"},
      {"[editor]\ntheme = \"a\\\"#x\" # c\n", "[editor]\ntheme = \"b\" # c\n"},
      {"[editor]\ntheme = 'a'\n", "[editor]\ntheme = \"b\"\n"},
      {"[editor]\n  \"theme\"   =   'a'\n", "[editor]\n  \"theme\"   = \"b\"\n"},
      // No key in the table: inserted after its header.
      {"[editor]\nautosave = true\n", "[editor]\ntheme = \"b\"\nautosave = true\n"},
      {"  [ editor ]  \nx = 1", "  [ editor ]  \ntheme = \"b\"\nx = 1"},
      {"[editor] # mine\nx = 1\n", "[editor] # mine\ntheme = \"b\"\nx = 1\n"},
      {"[editor]\nthemes = 1\n# theme = \"old\"\n", "[editor]\ntheme = \"b\"\nthemes = 1\n# theme = \"old\"\n"},
      // No table: appended.
      {"", "[editor]\ntheme = \"b\"\n"},
      {"a = 1", "a = 1\n\n[editor]\ntheme = \"b\"\n"},
      {"a = 1\n", "a = 1\n\n[editor]\ntheme = \"b\"\n"},
      {"\n\n", "\n\n[editor]\ntheme = \"b\"\n"},
      {"theme = \"root\"\n[other]\ntheme = \"o\"\n", "theme = \"root\"\n[other]\ntheme = \"o\"\n\n[editor]\ntheme = \"b\"\n"},
      // CR LF and tab-indented files are rewritten in place too.
      {"[editor]\r\ntheme = \"a\"\r\nautosave = true\r\n", "[editor]\r\ntheme = \"b\"\r\nautosave = true\r\n"},
      {"[editor]\r\ntheme = \"a\" # c \r\n", "[editor]\r\ntheme = \"b\" # c\r\n"},
      {"\t[editor]\t\r\n\ttheme\t=\t\"a\"\t# c\r\n", "\t[editor]\t\r\n\ttheme\t= \"b\" # c\r\n"},
      {"[editor]\r\nx = 1\r\n", "[editor]\r\ntheme = \"b\"\r\nx = 1\r\n"},
      {"a = 1\r\n", "a = 1\r\n\r\n[editor]\r\ntheme = \"b\"\r\n"},
      // The table defined through dotted keys gets no second definition.
      {"editor.theme = \"a\"\n", "editor.theme = \"b\"\n"},
      {"x = 1\neditor.autosave = true\ny = 2\n", "x = 1\neditor.autosave = true\neditor.theme = \"b\"\ny = 2\n"},
      {"[editor.colors]\nbg = 1\n", "[editor.colors]\nbg = 1\n\n[editor]\ntheme = \"b\"\n"},
  };
  for (const auto& c : cases) {
    // Calls replaceKey directly, so checkRewrite does not stand behind these results.
    EXPECT_EQ(settings::replaceKey(c.in, "editor", "theme", "b"), c.want) << base::Quote(c.in);
  }
}

// A file with comments, unknown keys and odd spacing keeps every byte but the
// theme's value.
TEST(SetTheme, KeepsTheRestOfTheFile) {
  TempDir d;
  const auto p = sample();
  const std::string path = settings::Path(p, d.Path());
  // "  3]" continues an array and must be read neither as a header nor as a key, and the theme
  // under [tools] must survive because findKey tracks the current table.
  const std::string before =
      "# Project settings\n"
      "unknown = [1, 2,\n  3]\n"
      "\n"
      "[editor]   # the editor\n"
      "\tautosave=true\n"
      "   theme    =   \"old\"    # chosen by hand\n"
      "autosave_delay = '3s'\n"
      "\n"
      "[tools]\n"
      "theme = \"not this one\"\n";
  put(path, before, 0600);
  ASSERT_TRUE(settings::SetTheme(path, "new"));
  std::string want = before;
  // Not a plain swap of the value: the blanks after "=" and before "#" shrink to one each, while
  // those before "=" stay.
  want.replace(want.find("   theme"), std::string("   theme    =   \"old\"    # chosen by hand").size(),
               "   theme    = \"new\" # chosen by hand");
  EXPECT_EQ(read(path), want);
  EXPECT_EQ(base::Stat(path)->Mode, 0644u);
  auto s = settings::Load(p, d.Path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Theme, "new");
  EXPECT_TRUE(s->Autosave);
  EXPECT_EQ(s->AutosaveDelay.count(), std::chrono::nanoseconds(3s).count());
}

TEST(SetTheme, AwkwardNamesReadBack) {
  TempDir d;
  const auto p = sample();
  const std::string path = settings::Path(p, d.Path());
  // A raw line break would split the setting over two lines, so this passes only if quote escapes
  // it and the parser turns it back. The file is reset each round, so a name left from the round
  // before cannot pass.
  for (std::string name : {"a\"b", "back\\slash", "tab\there", "bell\x07", "line\nbreak", "\u00e9t\u00e9"}) {
    put(path, "[editor]\ntheme = \"x\"\n");
    ASSERT_TRUE(settings::SetTheme(path, name)) << base::Quote(name);
    auto s = settings::Load(p, d.Path());
    ASSERT_TRUE(s) << base::Quote(name) << ": " << s.error().Message();
    EXPECT_EQ(s->Theme, name);
  }
}

TEST(SetTheme, Failures) {
  TempDir d;
  const auto p = sample();
  const std::string path = settings::Path(p, d.Path());

  // Runs before the first put, while the path does not exist; SetTheme must not create the file.
  auto missing = settings::SetTheme(path, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind("reading " + path + ": ", 0), 0u);
  EXPECT_FALSE(base::Stat(path));

  // An inline table cannot take a line of its own: refused, file untouched.
  const std::string inlineTable = "editor = { autosave = true }\n";
  // The line sets the key "editor", not "editor.theme", so replaceKey finds no place and appends a
  // [editor] header. That defines the table twice, the new text does not parse, and checkRewrite
  // refuses it.
  put(path, inlineTable);
  auto st = settings::SetTheme(path, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("writing " + path + ": cannot set editor.theme", 0), 0u)
      << st.error().Message();
  EXPECT_EQ(read(path), inlineTable);

  // A multi-line value whose line looks like a header is not taken for one.
  const std::string tricky = "m = [\n  [1, 2]\n]\n[editor]\n";
  // tableHeader does return a name for "  [1, 2]", namely "1, 2"; it does no harm here because
  // that is not "editor" and the real header follows.
  put(path, tricky);
  ASSERT_TRUE(settings::SetTheme(path, "x"));
  EXPECT_EQ(read(path), "m = [\n  [1, 2]\n]\n[editor]\ntheme = \"x\"\n");
  auto s = settings::Load(p, d.Path());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Theme, "x");

  // A file that does not parse is not written into: its error comes back.
  put(path, "[editor]\ntheme = \"a\"\nbroken = \n");
  // The theme line alone could be rewritten, but the old text is parsed first and fails there.
  auto broken = settings::SetTheme(path, "b");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("reading " + path + ": ", 0), 0u) << broken.error().Message();
  EXPECT_EQ(read(path), "[editor]\ntheme = \"a\"\nbroken = \n");

  // A read-only configuration folder (permission bits do not stop root).
  if (::geteuid() != 0) {
    put(path, "[editor]\ntheme = \"kept\"\n");
    // The file itself keeps mode 0644; 0555 only stops entries from being created or renamed in
    // its folder, and that must be enough to make the write fail.
    ASSERT_EQ(::chmod(base::DirName(path).c_str(), 0555), 0);
    // The result is checked only after the folder is writable again, since a failing ASSERT would
    // leave the test with it locked.
    auto ro = settings::SetTheme(path, "x");
    ::chmod(base::DirName(path).c_str(), 0755);
    ASSERT_FALSE(ro);
    EXPECT_EQ(ro.error().Message().rfind("writing " + path + ": ", 0), 0u) << ro.error().Message();
    EXPECT_EQ(read(path), "[editor]\ntheme = \"kept\"\n");
  }

  // A file that is no settings file at all is left alone.
  auto proc = settings::SetTheme("/proc/self/comm", "x");
  ASSERT_FALSE(proc);
  // The "reading" prefix shows that SetTheme gave up before replaceKey ran.
  EXPECT_EQ(proc.error().Message().rfind("reading /proc/self/comm: ", 0), 0u) << proc.error().Message();
}

}  // namespace
