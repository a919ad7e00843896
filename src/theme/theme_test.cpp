/*
 * Checks the built-in themes and the rules by which theme files are loaded, combined and listed.
 * The built-in group loads embedded files and compares names, colours and contrast with fixed
 * expectations. The colour group feeds words straight to ParseColor. The remaining tests write
 * small TOML files into a temporary directory of their own and pass that directory to the loading
 * functions, so user files can shadow, extend or break the embedded ones. Many compare complete
 * error messages, so a change in wording or in the order of wrapping shows up here.
 */
#include "theme/theme.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/text.h"
#include "profile/profile.h"

namespace theme {
namespace {

using tty::Color;
using tty::Style;

constexpr Color P(std::uint8_t i) { return Color::Palette(i); }
// Builds a complete expected style. Comparing with it also checks the attributes, so leaving out
// the last argument asks for a style with none.
constexpr Style S(Color fg, Color bg, std::uint16_t attrs = tty::AttrNone) {
  return Style{}.Foreground(fg).Background(bg).With(attrs);
}

// Gives each test an empty directory of its own, since the framework builds a new fixture for each
// test.
class ThemeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array: mkdtemp replaces the X characters in place with the name it
    // created.
    char tmpl[] = "/tmp/theme_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next Load. Writing to an existing name replaces the content, which several tests use to swap a
  // theme halfway.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  std::string dir;
};

// --- built-in themes ---

TEST(BuiltIn, ElevenThemesEachSetEveryKey) {
  // Must be in sorted order, as it is compared element by element with the sorted result of
  // EmbeddedNames.
  const std::vector<std::string> want = {"cappuccino",    "catppuccin-frappe", "catppuccin-latte", "cobalt",
                                         "darcula",       "intellij-light",    "monochrome-dark",  "monochrome-light",
                                         "quimset-light", "zavro-classic",     "zavro-dark"};
  ASSERT_EQ(EmbeddedNames(), want);
  ASSERT_EQ(StyleKeys().size(), 68u);
  for (const std::string& name : want) {
    SCOPED_TRACE(name);
    auto t = Load(name, "");
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_FALSE((*t)->Description().empty());
    // Every key is set by the file itself: loading it without its parent
    // gives the same table.
    for (std::string_view key : StyleKeys()) {
      EXPECT_TRUE((*t)->Styles().contains(key)) << key;
    }
    // Together with the loop above, this shows that the table holds no key outside the vocabulary.
    EXPECT_EQ((*t)->Styles().size(), 68u);
  }
}

// Has a row for each built-in theme but zavro-classic, which has no row because its colours are
// mostly palette entries and it is checked in a test of its own.
TEST(BuiltIn, NamesParentsAndTellingRows) {
  // The numbers are foreground and background pairs for "default", "menu.selected", "button" and
  // "editor.selection", followed by the keyword foreground.
  struct Row {
    std::string file, display, parent;
    std::uint32_t defFg, defBg, selFg, selBg, btnFg, btnBg, edFg, edBg, kw;
    bool kwBold;
  };
  const Row rows[] = {
      {"zavro-dark", "Zavro Dark", "zavro-classic", 0xc6c6c6, 0x1c1c1c, 0x1c1c1c, 0x5fafd7, 0x1c1c1c, 0x5fafd7,
       0x1c1c1c, 0x87afd7, 0xff87d7, false},
      {"quimset-light", "Quimset Light", "zavro-classic", 0x3a3a3a, 0xeeeeee, 0xffffff, 0x005f87, 0xffffff, 0x005f87,
       0xffffff, 0x0087af, 0x8700af, true},
      {"cappuccino", "Cappuccino", "zavro-classic", 0xe8d9c5, 0x2b211a, 0x2b211a, 0xd2956b, 0x2b211a, 0xd2956b,
       0x2b211a, 0xc9a98a, 0xd98a72, false},
      {"catppuccin-frappe", "Catppuccin Frappé", "zavro-classic", 0xc6d0f5, 0x303446, 0x303446, 0x8caaee, 0x232634,
       0x8caaee, 0xc6d0f5, 0x626880, 0xca9ee6, false},
      {"catppuccin-latte", "Catppuccin Latte", "zavro-classic", 0x4c4f69, 0xeff1f5, 0xeff1f5, 0x1e66f5, 0xeff1f5,
       0x1e66f5, 0x4c4f69, 0xbcc0cc, 0x8839ef, false},
      {"cobalt", "Cobalt", "zavro-classic", 0xffffff, 0x193549, 0x193549, 0xffc600, 0x193549, 0xffc600, 0xffffff,
       0x0050a4, 0xff9d00, false},
      {"darcula", "Darcula", "zavro-dark", 0xa9b7c6, 0x2b2b2b, 0xffffff, 0x2f65ca, 0xbbbbbb, 0x4c5052, 0xa9b7c6,
       0x214283, 0xcc7832, false},
      {"intellij-light", "IntelliJ Light", "quimset-light", 0x080808, 0xffffff, 0xffffff, 0x0033b3, 0x080808, 0xdfdfdf,
       0x080808, 0xa6d2ff, 0x0033b3, true},
      {"monochrome-dark", "Monochrome Dark", "zavro-classic", 0xb2b2b2, 0x121212, 0x121212, 0xd0d0d0, 0x121212,
       0xb2b2b2, 0x121212, 0x9e9e9e, 0xffffff, true},
      {"monochrome-light", "Monochrome Light", "zavro-classic", 0x4e4e4e, 0xeeeeee, 0xeeeeee, 0x303030, 0xeeeeee,
       0x4e4e4e, 0xeeeeee, 0x626262, 0x000000, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    auto t = Load(r.file, "");
    ASSERT_TRUE(t) << t.error().Message();
    const Theme& th = **t;
    EXPECT_EQ(th.Name(), r.display);
    auto pair = [&](std::string_view key, std::uint32_t fg, std::uint32_t bg) {
      EXPECT_EQ(th.Style(key).Fg, Color::Hex(fg)) << key;
      EXPECT_EQ(th.Style(key).Bg, Color::Hex(bg)) << key;
    };
    pair("default", r.defFg, r.defBg);
    pair("menu.selected", r.selFg, r.selBg);
    pair("button", r.btnFg, r.btnBg);
    pair("editor.selection", r.edFg, r.edBg);
    EXPECT_EQ(th.Style("syntax.keyword").Fg, Color::Hex(r.kw));
    EXPECT_EQ(th.Style("syntax.keyword").Has(tty::AttrBold), r.kwBold);
    // The parent is the one the table names: a broken user file of the
    // parent's name breaks the load through it.
    char tmpl[] = "/tmp/theme_parent.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The directory holds just the parent's file, so the theme under test still loads from the
    // embedded copy while its parent is taken from here. "nope" is no colour word, so that parent
    // fails.
    std::ofstream(dir + "/" + r.parent + ".toml") << "[colors]\ndefault = { fg = \"nope\" }\n";
    auto broken = Load(r.file, dir);
    // Removed before the assertions, so a failing row does not leave its directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(broken);
    // The complete text shows the route: the embedded child, the parent it names, then the file
    // that was found under that name.
    EXPECT_EQ(broken.error().Message(), "theme: embedded " + r.file + ": inherits \"" + r.parent + "\": theme: " + dir +
                                            "/" + r.parent + ".toml: colors.\"default\": fg: unknown colour \"nope\"");
  }
}

// The relative luminance of WCAG: each channel is scaled to 0..1, made linear and weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(Color c) {
  auto f = [](double v) {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * f(c.R()) + 0.7152 * f(c.G()) + 0.0722 * f(c.B());
}

// Dividing the lighter by the darker makes the order of arguments irrelevant. Equal colours give
// 1, and black with white gives 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above
// zero.
double contrast(Color a, Color b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Applies to each resolved entry, inherited ones included, so a palette colour that came through
// from zavro-classic would fail here as well.
TEST(BuiltIn, HouseRulesOfTheTwentyFourBitThemes) {
  for (const std::string& name : EmbeddedNames()) {
    // Most of this theme's colours are palette entries. The terminal decides how those look, so no
    // contrast can be computed for them.
    if (name == "zavro-classic") continue;
    SCOPED_TRACE(name);
    const ThemePtr t = *Load(name, "");
    const bool mono = name.starts_with("monochrome");
    for (const auto& [key, st] : t->Styles()) {
      SCOPED_TRACE(key);
      EXPECT_EQ(st.Fg.GetKind(), Color::Kind::RGB);
      EXPECT_EQ(st.Bg.GetKind(), Color::Kind::RGB);
      // One mask tests all three attributes; any of them being set fails the check.
      EXPECT_FALSE(st.Attrs & (tty::AttrReverse | tty::AttrDim | tty::AttrBlink));
      if (mono) {
        // A grey has three equal channels, as in 0x9e9e9e.
        for (Color c : {st.Fg, st.Bg}) EXPECT_TRUE(c.R() == c.G() && c.G() == c.B()) << "not a grey";
      }
      // These keys are exempt from the contrast rule, though the colour checks above still apply
      // to them.
      if (key == "desktop" || key == "shadow" || key.starts_with("scrollbar")) continue;
      // Text drawn in the syntax and diagnostic keys stands on the editing
      // view's background and on its current line.
      if (key.starts_with("syntax.") || key.starts_with("diagnostic.")) {
        // Compares with the backgrounds of the editor keys and not with st.Bg, so a theme has to
        // pass on both.
        EXPECT_GE(contrast(st.Fg, t->Style("editor.text").Bg), 3.0);
        EXPECT_GE(contrast(st.Fg, t->Style("editor.currentline").Bg), 3.0);
      } else {
        EXPECT_GE(contrast(st.Fg, st.Bg), 3.0);
      }
    }
    EXPECT_TRUE(t->Style("syntax.comment").Has(tty::AttrItalic));
    if (mono) {
      EXPECT_TRUE(t->Style("diagnostic.error").Has(tty::AttrBold | tty::AttrUnderline));
    }
  }
}

// Compares whole styles, so an extra attribute or a wrong background fails as well as a wrong
// foreground.
TEST(BuiltIn, ClassicTakesThePaletteValues) {
  const ThemePtr t = *Load("zavro-classic", "");
  EXPECT_EQ(t->Name(), "Zavro Classic");
  struct Want {
    std::string_view key;
    Style st;
  };
  const Want want[] = {
      {"default", S(P(7), P(4))},
      {"desktop", S(P(12), P(4))},
      {"menu.selected", S(P(0), P(2))},
      {"window.title.active", S(P(11), P(4), tty::AttrBold)},
      {"editor.currentline", S(P(7), Color::Hex(0x00005f))},
      {"syntax.comment", S(Color::Hex(0x8f8f8f), P(4))},
      {"syntax.keyword", S(P(15), P(4), tty::AttrBold)},
      {"syntax.link", S(P(14), P(4), tty::AttrUnderline)},
      {"diagnostic.error", S(P(9), P(4), tty::AttrBold)},
  };
  for (const Want& w : want) EXPECT_EQ(t->Style(w.key), w.st) << w.key;
  // Adding a comparison counts 1 for true. The two RGB colours expected in the end are the
  // background of "editor.currentline" and the foreground of "syntax.comment" in the list above.
  int hex = 0;
  for (const auto& [key, st] : t->Styles()) {
    hex += st.Fg.GetKind() == Color::Kind::RGB;
    hex += st.Bg.GetKind() == Color::Kind::RGB;
  }
  EXPECT_EQ(hex, 2);
}

// --- colour words ---

TEST(ParseColor, Words) {
  // Changes with each row added to or removed from the colour table.
  EXPECT_EQ(ColorNameCount(), 146u);
  // An empty want means that the text must be refused.
  struct Case {
    std::string_view text;
    std::optional<Color> want;
  };
  // The refused cases each miss by one rule. "Navy" shows that names are case-sensitive although
  // hex digits are not. "#abcdeg" has the right length but a bad last digit, "#1234567" is one
  // character too long and "#abc" is too short. "default" is handled by the theme loader and is no
  // colour here.
  const Case cases[] = {
      {"black", P(0)},
      {"maroon", P(1)},
      {"navy", P(4)},
      {"silver", P(7)},
      {"gray", P(8)},
      {"grey", P(8)},
      {"red", P(9)},
      {"fuchsia", P(13)},
      {"aqua", P(14)},
      {"white", P(15)},
      {"darkgray", Color::Hex(0xa9a9a9)},
      {"rebeccapurple", Color::Hex(0x663399)},
      {"yellowgreen", Color::Hex(0x9acd32)},
      {"aliceblue", Color::Hex(0xf0f8ff)},
      {" red\t", P(9)},
      {"#A0b1C2", Color::Hex(0xa0b1c2)},
      {"#000000", Color::Hex(0)},
      {"cyan", std::nullopt},
      {"magenta", std::nullopt},
      {"Navy", std::nullopt},
      {"#abc", std::nullopt},
      {"#abcdeg", std::nullopt},
      {"#1234567", std::nullopt},
      {"", std::nullopt},
      {"default", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ParseColor(c.text);
    if (c.want) {
      // Stops the test here on failure, because the next line reads the value.
      ASSERT_TRUE(got) << base::Quote(c.text) << ": " << got.error().Message();
      EXPECT_EQ(*got, *c.want) << base::Quote(c.text);
    } else {
      ASSERT_FALSE(got) << base::Quote(c.text);
      EXPECT_EQ(got.error().Message(), "unknown colour " + base::Quote(c.text));
    }
  }
}

// --- loading, inheritance and failures ---

TEST_F(ThemeDir, FailureMessages) {
  // Each file below has one fault, so each message can be traced to one stage: parsing, decoding,
  // resolving colours or loading a parent.
  Write("badtoml.toml", "name = \n");
  Write("wrongtype.toml", "name = 5\n");
  Write("wrongentry.toml", "[colors]\ndefault = \"white\"\n");
  Write("badcolour.toml", "[colors]\n\"menu.bar\" = { fg = \"Navy\" }\n");
  // The leading blank matters. The word is not taken for "default", because that comparison does
  // not trim, and ParseColor trims it but knows no such colour.
  Write("badbg.toml", "[colors]\nbutton = { fg = \"white\", bg = \" default\" }\n");
  Write("badparent.toml", "inherits = \"nosuch\"\n");
  Write("slashparent.toml", "inherits = \"../x\"\n");
  Write("brokenparent.toml", "inherits = \"badcolour\"\n");
  // A directory whose name looks like a theme file. It must be reported as unreadable, not skipped
  // in favour of the built-in themes.
  std::filesystem::create_directory(dir + "/adir.toml");
  struct Case {
    std::string name, want;
  };
  // Among the expected texts, wrong types are reported under "invalid TOML" because decoding finds
  // them, while bad colours are not because they are found later. The decoder leaves bare keys
  // unquoted (colors.default), whereas the resolver quotes each key (colors."button").
  const Case cases[] = {
      {"", "theme: not found: empty name"},
      {"../x", "theme: not found: \"../x\" is not a plain theme name"},
      {"a/b", "theme: not found: \"a/b\" is not a plain theme name"},
      {"a\\b", "theme: not found: \"a\\\\b\" is not a plain theme name"},
      {"nosuch", "theme: not found: \"nosuch\""},
      {"wrongtype", "theme: " + dir + "/wrongtype.toml: invalid TOML: name: want a string, got an integer"},
      {"wrongentry", "theme: " + dir + "/wrongentry.toml: invalid TOML: colors.default: want a table, got a string"},
      {"badcolour", "theme: " + dir + "/badcolour.toml: colors.\"menu.bar\": fg: unknown colour \"Navy\""},
      {"badbg", "theme: " + dir + "/badbg.toml: colors.\"button\": bg: unknown colour \" default\""},
      {"badparent", "theme: " + dir + "/badparent.toml: inherits \"nosuch\": theme: not found: \"nosuch\""},
      {"slashparent",
       "theme: " + dir + "/slashparent.toml: inherits \"../x\": theme: not found: \"../x\" is not a plain theme name"},
      {"brokenparent", "theme: " + dir + "/brokenparent.toml: inherits \"badcolour\": theme: " + dir +
                           "/badcolour.toml: colors.\"menu.bar\": fg: unknown colour \"Navy\""},
      {"adir", "theme: read " + dir + "/adir.toml: not a regular file: " + dir + "/adir.toml"},
  };
  for (const Case& c : cases) {
    auto t = Load(c.name, dir);
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().Message(), c.want) << c.name;
  }
  // Checks the kind of error apart from its text: the added detail must not hide ErrNotFound.
  EXPECT_TRUE(Load("", dir).error().Is(ErrNotFound));
  EXPECT_TRUE(Load("../x", dir).error().Is(ErrNotFound));
  EXPECT_TRUE(Load("nosuch", dir).error().Is(ErrNotFound));
  auto bad = Load("badtoml", dir);
  ASSERT_FALSE(bad);
  // Stops comparing at the line number, as the rest of the text is the TOML library's own.
  EXPECT_TRUE(bad.error().Message().starts_with("theme: " + dir + "/badtoml.toml: invalid TOML: line 1"))
      << bad.error().Message();
}

TEST_F(ThemeDir, SelfInheritanceStopsAtTheDepthLimit) {
  Write("loop.toml", "inherits = \"loop\"\n");
  auto t = Load("loop", dir);
  ASSERT_FALSE(t);
  std::string want;
  // Depths 0 to 15 each go on to load the parent and so add one prefix, sixteen in all. The load
  // at depth 16 finds another parent and gives the final message.
  for (int i = 0; i < 16; ++i) want += "theme: " + dir + "/loop.toml: inherits \"loop\": ";
  want += "theme: " + dir + "/loop.toml: inherits: chain deeper than 16, probably a loop";
  EXPECT_EQ(t.error().Message(), want);

  // Sixteen ancestors are still fine.
  for (int i = 0; i < 16; ++i)
    Write("c" + std::to_string(i) + ".toml", "inherits = \"c" + std::to_string(i + 1) + "\"\n");
  // c0 is loaded at depth 0 and c16 at depth 16. c16 names no parent, so the limit does not stop
  // it.
  Write("c16.toml", "[colors]\ndefault = { fg = \"red\" }\n");
  auto deep = Load("c0", dir);
  ASSERT_TRUE(deep) << deep.error().Message();
  // No file sets "x", so the lookup ends at "default", whose red has come down through sixteen
  // levels.
  EXPECT_EQ((*deep)->Style("x").Fg, P(9));
  // Adds a seventeenth ancestor. c17 is empty and valid, so the depth is what makes the load fail.
  Write("c16.toml", "inherits = \"c17\"\n");
  Write("c17.toml", "");
  EXPECT_FALSE(Load("c0", dir));
}

TEST_F(ThemeDir, UserFileShadowsBuiltInAlsoAsParent) {
  Write("zavro-classic.toml", "name = \"Mine\"\n[colors]\ndefault = { fg = \"red\", bg = \"black\" }\n");
  auto t = Load("zavro-classic", dir);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->Name(), "Mine");
  // The user's file does not set "menu.bar" and inherits nothing, so the lookup falls to its
  // "default". The built-in entry of that key must not show through.
  EXPECT_EQ((*t)->Style("menu.bar"), S(P(9), P(0)));
  // cobalt sets every key, so the shadowed parent shows through nowhere,
  // but it is the parent that gets loaded.
  Write("zavro-classic.toml", "inherits = \"zavro-classic\"\n");
  // The user's zavro-classic now names itself as parent, which finds the same file again and ends
  // at the depth limit. Cobalt can fail only if it really loads that file.
  auto c = Load("cobalt", dir);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Message().starts_with("theme: embedded cobalt: inherits \"zavro-classic\": theme: " + dir))
      << c.error().Message();
}

TEST_F(ThemeDir, BrokenUserDefaultFallsBackToTheBuiltIn) {
  Write("zavro-classic.toml", "this is not toml");
  const ThemePtr t = Default(dir);
  EXPECT_EQ(t->Name(), "Zavro Classic");
  // The full table shows that the embedded theme was used and not the bare table with just
  // "default".
  EXPECT_EQ(t->Styles().size(), 68u);
  EXPECT_EQ(t->Style("menu.selected"), S(P(0), P(2)));
  // The broken file is still listed, and so is every built-in theme.
  const auto names = Available(dir);
  // Eleven and not twelve, because the user's file has the name of a built-in theme and the
  // duplicate is dropped.
  EXPECT_EQ(names.size(), 11u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // A good user default is used.
  Write("zavro-classic.toml", "[colors]\ndefault = { fg = \"lime\" }\n");
  // The new file sets only "default", so "button" falls back to it; lime is palette colour 10.
  EXPECT_EQ(Default(dir)->Style("button").Fg, P(10));
}

TEST_F(ThemeDir, ListingAndNames) {
  Write("zeta.toml", "[colors]\n");
  Write("cobalt.toml", "inherits = \"zavro-classic\"\n");
  Write("notes.txt", "");
  Write(".toml", "");
  std::filesystem::create_directory(dir + "/sub.toml");
  // A named pipe exists and ends in ".toml" but is no regular file. Opening one to read would
  // normally wait for a writer, so listing and loading must both notice it beforehand.
  ASSERT_EQ(mkfifo((dir + "/pipe.toml").c_str(), 0600), 0);
  std::vector<std::string> want = EmbeddedNames();
  want.push_back("zeta");
  std::sort(want.begin(), want.end());
  // "zeta" is the one new name. "cobalt" is already built in, and the text file, the bare ".toml",
  // the directory and the pipe are all left out.
  EXPECT_EQ(Available(dir), want);
  EXPECT_EQ(Available(""), EmbeddedNames());
  // A missing directory counts as having no themes and is not an error.
  EXPECT_EQ(Available(dir + "/missing"), EmbeddedNames());
  auto z = Load("zeta", dir);
  ASSERT_TRUE(z);
  // The file has no name key, so the theme takes its name from the file.
  EXPECT_EQ((*z)->Name(), "zeta");
  EXPECT_EQ((*z)->Description(), "");
  // A FIFO named like a theme fails at once instead of blocking.
  auto p = Load("pipe", dir);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "theme: read " + dir + "/pipe.toml: not a regular file: " + dir + "/pipe.toml");
}

TEST_F(ThemeDir, RetiredNameLoadsItsSuccessorUnlessShadowed) {
  auto m = Load("monochrome", "");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->Name(), "Monochrome Dark");
  Write("monochrome.toml", "name = \"Old\"\n");
  // The user's directory is searched before the old name is translated, so a file with that name
  // wins.
  EXPECT_EQ((*Load("monochrome", dir))->Name(), "Old");
  for (const std::string& n : Available(dir)) EXPECT_NE(n, "monochrome-x");
  std::filesystem::remove(dir + "/monochrome.toml");
  const auto names = Available(dir);
  // A retired name can still be loaded but is not offered in the list.
  EXPECT_EQ(std::count(names.begin(), names.end(), "monochrome"), 0);
}

TEST_F(ThemeDir, ResolutionRules) {
  // No parent, only default and syntax: every token class alike.
  Write("plain.toml", "[colors]\ndefault = { fg = \"white\", bg = \"black\" }\nsyntax = { fg = \"yellow\" }\n");
  const ThemePtr plain = *Load("plain", dir);
  // There is no entry for "syntax.keyword", so "syntax" answers: yellow is palette 11, and its
  // background is the black of "default".
  EXPECT_EQ(plain->Style("syntax.keyword"), S(P(11), P(0)));
  EXPECT_EQ(plain->Style("syntax.string"), S(P(11), P(0)));
  EXPECT_EQ(plain->Style("menu.bar"), S(P(15), P(0)));
  // The same entry over zavro-classic changes nothing.
  Write("over.toml", "inherits = \"zavro-classic\"\n[colors]\nsyntax = { fg = \"yellow\" }\n");
  const ThemePtr over = *Load("over", dir);
  const ThemePtr classic = *Load("zavro-classic", "");
  // zavro-classic has its own "syntax.keyword" in the inherited table. That entry is found first,
  // so the new "syntax" entry is not consulted.
  EXPECT_EQ(over->Style("syntax.keyword"), classic->Style("syntax.keyword"));
  EXPECT_EQ(over->Style("syntax.string"), classic->Style("syntax.string"));
  // A button with only fg takes the theme's own background.
  Write("paper.toml", "[colors]\ndefault = { fg = \"black\", bg = \"white\" }\nbutton = { fg = \"red\" }\n");
  // "button.focused" falls back to "button", which took its white background, palette 15, from
  // "default" when it was resolved.
  EXPECT_EQ((*Load("paper", dir))->Style("button.focused"), S(P(9), P(15)));
  // Attributes only add.
  Write("bold.toml",
        "[colors]\ndefault = { fg = \"-\", bold = true }\n\"menu.bar\" = { bold = false, fg = \"DEFAULT\" }\n");
  const ThemePtr bold = *Load("bold", dir);
  EXPECT_TRUE(bold->Style("menu.bar").Has(tty::AttrBold));
  // Both "-" and "DEFAULT" keep the colour below them. The white of fallbackStyle, palette 15,
  // therefore passes through "default" into "menu.bar".
  EXPECT_EQ(bold->Style("menu.bar").Fg, P(15));
  // A key builds on its own ancestor set by the same file, never on the
  // parent's entry of the same key; unknown keys are ignored.
  Write("child.toml",
        "author = \"me\"\ninherits = \"zavro-classic\"\n[colors]\n\"menu.bar\" = { bg = \"red\", strike = true }\n"
        "menu = { fg = \"lime\" }\n");
  const ThemePtr child = *Load("child", dir);
  // "menu" is resolved before "menu.bar" although it stands later in the file, so its lime
  // foreground (10) joins the red background (9).
  EXPECT_EQ(child->Style("menu.bar"), S(P(10), P(9)));
  // The inherited "menu.item" entry stays as it was, since setting "menu" does not rewrite keys
  // below it that are already in the table.
  EXPECT_EQ(child->Style("menu.item"), classic->Style("menu.item"));
  // Lookup falls back along the dots.
  EXPECT_EQ(child->Style("menu.bar.extra.deep"), child->Style("menu.bar"));
  EXPECT_EQ(child->Style("nothing"), classic->Style("default"));
  const Theme empty("e", "", {});
  // Without even a "default" entry the lookup still returns a style, the plain one.
  EXPECT_EQ(empty.Style("x.y"), Style{});
}

TEST_F(ThemeDir, TheProfileNamesTheThemeDirectory) {
  profile::Profile p;
  // The variables set below contain this slug in capitals with '_' in place of '-'.
  p.Slug = "zavro-python";
  const std::string home = dir + "/config";
  std::filesystem::create_directories(home + "/themes");
  // The same theme name is put in two places with different contents, so the loaded name tells
  // which directory was used.
  std::ofstream(home + "/themes/mine.toml") << "name = \"From the user dir\"\n";
  Write("mine.toml", "name = \"From the theme dir\"\n");
  ASSERT_EQ(setenv("ZAVRO_PYTHON_DIR", home.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZAVRO_PYTHON_THEME_DIR", dir.c_str(), 1), 0);
  // Both variables are set here, and the one that names the theme directory directly takes
  // precedence.
  EXPECT_EQ((*Load("mine", p.ThemeDir()))->Name(), "From the theme dir");
  ASSERT_EQ(unsetenv("ZAVRO_PYTHON_THEME_DIR"), 0);
  // With that variable gone, the "themes" folder below the other directory is used. The same
  // profile object is asked again, so ThemeDir must reflect the change in the environment.
  EXPECT_EQ((*Load("mine", p.ThemeDir()))->Name(), "From the user dir");
  // The environment belongs to the whole process, so the variable is removed to keep it from
  // reaching later tests.
  ASSERT_EQ(unsetenv("ZAVRO_PYTHON_DIR"), 0);
}

}  // namespace
}  // namespace theme
