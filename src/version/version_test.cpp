/*
 * Checks how the program works out its version, from the pure text helpers up to the build step
 * that feeds them. Tables of inputs go through version::resolve, the pseudo-version and trimming
 * helpers and the two formatters of Info, so those tests don't depend on how the test binary was
 * built. One test then compares version::Current with the inputs compiled into this very binary.
 * The last group runs the CMake stamp script on a temporary source tree and searches the C++ text
 * it generates. Its fixture gives each test its own directory and removes it afterwards.
 */
#include "version/version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "version/internal.h"

namespace {

namespace fs = std::filesystem;
using version::BuildInfo;
using version::Info;

// Forty hex digits, like a full git hash. Its first seven are the 8d00593 expected as the short
// commit, and its first twelve end the pseudo-versions in the tables.
const char* const sampleRevision = "8d00593a1b2c3d4e5f60718293a4b5c6d7e8f901";

// Passing std::nullopt leaves a setting out altogether, which is not the same as passing an empty
// string: an empty revision is still recorded, and the table below expects "devel" for it.
BuildInfo record(std::string mainVersion, std::optional<std::string> revision, std::optional<std::string> modified) {
  BuildInfo info{std::move(mainVersion), {{"vcs", "git"}}};
  if (revision) info.Settings.push_back({"vcs.revision", *revision});
  if (modified) info.Settings.push_back({"vcs.modified", *modified});
  return info;
}

TEST(Version, Resolve) {
  struct Case {
    const char* name;
    std::string stamp, commit, built;
    std::optional<BuildInfo> info;
    Info want;
  };
  // A non-empty stamp decides everything: the record is then ignored, even for a commit the stamp
  // lacks. Without a stamp the commit and build time arguments are dropped too, as the last case
  // shows. From a record, a real module version such as v1.4.0 is kept even when modified is
  // "true", while "(devel)", an empty version or a pseudo-version gives devel or devel-dirty if a
  // revision setting exists, and the pseudo-version without one gives unknown.
  const Case cases[] = {
      {"release stamp", "v1.0.3", sampleRevision, "2026-09-20T07:28:58Z", std::nullopt,
       {"1.0.3", "8d00593", "2026-09-20T07:28:58Z"}},
      {"stamp wins over the record", "v1.0.3", "", "", record("(devel)", sampleRevision, "true"), {"1.0.3", "", ""}},
      {"v not before a digit", "version-2", "", "", std::nullopt, {"version-2", "", ""}},
      {"v alone", "v", "abc", "", std::nullopt, {"v", "abc", ""}},
      {"devel dirty", "", "", "", record("(devel)", sampleRevision, "true"), {"devel-dirty", "8d00593", ""}},
      {"devel clean", "", "", "", record("(devel)", sampleRevision, "false"), {"devel", "8d00593", ""}},
      {"empty revision still devel", "", "", "", record("(devel)", "", std::nullopt), {"devel", "", ""}},
      {"empty module version", "", "", "", record("", sampleRevision, "false"), {"devel", "8d00593", ""}},
      {"modified only exactly true", "", "", "", record("(devel)", sampleRevision, "TRUE"), {"devel", "8d00593", ""}},
      {"release module version", "", "", "", record("v1.4.0", sampleRevision, "true"), {"1.4.0", "8d00593", ""}},
      {"pseudo-version without vcs", "", "", "", record("v0.0.0-20260920072858-8d00593a1b2c", std::nullopt, std::nullopt),
       {"unknown", "", ""}},
      {"pseudo-version with metadata", "", "", "",
       record("v1.2.4-0.20260920072858-8d00593a1b2c+dirty", sampleRevision, "true"), {"devel-dirty", "8d00593", ""}},
      {"no stamp, no record", "", sampleRevision, "2026-09-20T07:28:58Z", std::nullopt, {"unknown", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Info got = version::resolve(c.stamp, c.commit, c.built, c.info);
    EXPECT_EQ(got.Number, c.want.Number);
    EXPECT_EQ(got.Commit, c.want.Commit);
    EXPECT_EQ(got.Built, c.want.Built);
  }
}

// The tail is 28 characters: a dash or dot, 14 digits, a dash and 12 lower-case hex digits.
// Something must precede it, so the bare tail is refused. The +incompatible case passes because
// build metadata doesn't count towards the tail.
TEST(Version, PseudoVersions) {
  const std::pair<const char*, bool> cases[] = {
      {"v0.0.0-20260920072858-8d00593a1b2c", true},
      {"0.0.0-20260920072858-8d00593a1b2c", true},
      {"v1.2.4-0.20260920072858-8d00593a1b2c", true},
      {"v1.2.3-pre.0.20260920072858-8d00593a1b2c", true},
      {"v1.2.4-0.20260920072858-8d00593a1b2c+incompatible", true},
      {"-20260920072858-8d00593a1b2c", false},            // exactly the tail: not longer than it
      {"v0.0.0-20260920072858-8D00593A1B2C", false},      // upper-case hex
      {"v0.0.0-2026092007285x-8d00593a1b2c", false},      // not a timestamp
      {"v0.0.0_20260920072858-8d00593a1b2c", false},      // wrong separator
      {"v0.0.0-20260920072858_8d00593a1b2c", false},
      {"v1.4.0", false},
      {"(devel)", false},
      {"", false},
  };
  for (const auto& [number, want] : cases) {
    EXPECT_EQ(version::isPseudoVersion(number), want) << number;
  }
  // The cut is at the first plus, so later ones go with it.
  EXPECT_EQ(version::withoutBuildMetadata("1.0+meta+more"), "1.0");
  EXPECT_EQ(version::withoutBuildMetadata("1.0"), "1.0");
}

// The v is dropped only when a digit follows, which leaves "v" and "vx" whole.
TEST(Version, TrimAndShorten) {
  EXPECT_EQ(version::trimV("v1.0.3"), "1.0.3");
  EXPECT_EQ(version::trimV("v"), "v");
  EXPECT_EQ(version::trimV("vx"), "vx");
  EXPECT_EQ(version::trimV("1.0"), "1.0");
  EXPECT_EQ(version::shorten(sampleRevision), "8d00593");
  EXPECT_EQ(version::shorten("abc"), "abc");
  EXPECT_EQ(version::shorten(""), "");
  // Each é takes two bytes in UTF-8, so the seven kept characters are 14 bytes; cutting at seven
  // bytes would split the fourth one.
  EXPECT_EQ(version::shorten("ééééééééé"), "ééééééé");  // cut by characters
}

TEST(Version, String) {
  const std::pair<Info, const char*> cases[] = {
      {{"1.0.3", "8d00593", "2026-09-20T07:28:58Z"}, "1.0.3 (8d00593, built 2026-09-20T07:28:58Z)"},
      {{"devel", "8d00593", ""}, "devel (8d00593)"},
      {{"1.0.3", "", "2026-09-20T07:28:58Z"}, "1.0.3 (built 2026-09-20T07:28:58Z)"},
      {{"unknown", "", ""}, "unknown"},
  };
  for (const auto& [info, want] : cases) {
    EXPECT_EQ(info.String(), want) << want;
    const Info& ref = info;
    EXPECT_EQ(ref.String(), want);
  }
}

// The offset is subtracted to reach UTC: 01:15 at -05:30 becomes 06:45. Seconds are cut off, not
// rounded: 23:59:59.999999999 at -00:01 moves on one minute to 00:00:59 on 1 March and prints as
// 00:00. Text that fails the strict parse comes back exactly as given.
TEST(Version, BuiltAt) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"2026-09-20T07:28:58Z", "2026-09-20 07:28 UTC"},
      {"2026-09-20T09:28:58+02:00", "2026-09-20 07:28 UTC"},
      {"2026-09-20T01:15:00-05:30", "2026-09-20 06:45 UTC"},
      {"2026-01-01T00:30:00+01:00", "2025-12-31 23:30 UTC"},  // back over a year
      {"2024-02-29T23:59:59.999999999-00:01", "2024-03-01 00:00 UTC"},
      {"2026-09-20T07:28:58.5Z", "2026-09-20 07:28 UTC"},
      {"yesterday", "yesterday"},
      {"2026-09-20 07:28:58Z", "2026-09-20 07:28:58Z"},    // a blank for the T
      {"2026-09-20T07:28:58", "2026-09-20T07:28:58"},      // no zone
      {"2026-09-20T07:28:58.Z", "2026-09-20T07:28:58.Z"},  // empty fraction
      {"2026-02-30T07:28:58Z", "2026-02-30T07:28:58Z"},    // no such day
      {"2025-02-29T07:28:58Z", "2025-02-29T07:28:58Z"},
      {"2026-09-20T24:00:00Z", "2026-09-20T24:00:00Z"},
      {"2026-09-20T07:28:58+0200", "2026-09-20T07:28:58+0200"},
      {"2026-09-20T07:28:58Zjunk", "2026-09-20T07:28:58Zjunk"},
  };
  for (const auto& [built, want] : cases) {
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ((Info{"1.0.3", "", built}.BuiltAt()), want) << built;
  }
}

// The running build: unstamped test builds of a git checkout say devel or
// devel-dirty with a seven-character commit.
TEST(Version, CurrentOfThisBuild) {
  const auto& in = version::buildInputs();
  const Info info = version::Current();
  // What is expected depends on how this binary was built, so the test branches on the same inputs
  // that Current reports on.
  if (!in.stamp.empty()) {
    EXPECT_EQ(info.Number, version::trimV(in.stamp));
    return;
  }
  if (!in.record) {
    EXPECT_EQ(info.Number, "unknown");
    // The bare word also shows that commit and build time are empty, since String would otherwise
    // add parentheses.
    EXPECT_EQ(info.String(), "unknown");
    return;
  }
  EXPECT_TRUE(info.Number == "devel" || info.Number == "devel-dirty") << info.Number;
  EXPECT_EQ(info.Commit.size(), 7u);
  EXPECT_EQ(info.Built, "");
}

// The build step itself, run on scratch trees with the real git.
class StampScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/version-stamp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "src");
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing, so cleanup can't fail a
    // test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Single quotes stop the shell from interpreting spaces and special characters; the text itself
  // must not contain a single quote.
  static std::string q(const std::string& s) { return "'" + s + "'"; }
  // Runs the script on dir_/src and returns the generated text.
  std::string stamp(const std::string& extra = "") {
    // The output lies beside src, not inside it, so generating it can't alter the state of the
    // checkout being examined.
    const fs::path out = dir_ / "build_stamp.cpp";
    // CMake needs the -D definitions before -P for the script to see them. The extra text goes in
    // unquoted so that it can hold several options; callers quote any value the shell would touch.
    const std::string cmd = q(ZAVRO_CMAKE) + " -DSOURCE_DIR=" + q((dir_ / "src").string()) +
                            " -DTEMPLATE=" + q(ZAVRO_STAMP_TEMPLATE) + " -DOUTPUT=" + q(out.string()) + " " + extra +
                            " -P " + q(ZAVRO_STAMP_SCRIPT);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Identity and signing are set on the command line, so commits work whatever the machine's git
  // configuration says. Git's output is discarded and the return value is the command text; head()
  // reads the one output that is needed.
  std::string git(const std::string& args) {
    const std::string cmd = "git -C " + q((dir_ / "src").string()) +
                            " -c user.name=t -c user.email=t@example.com -c commit.gpgsign=false " + args +
                            " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return cmd;
  }
  std::string head() {
    const std::string cmd = "git -C " + q((dir_ / "src").string()) + " rev-parse HEAD";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[128] = {};
    if (p == nullptr || std::fgets(buf, sizeof buf, p) == nullptr) ADD_FAILURE() << cmd;
    if (p) pclose(p);
    // The trailing newline has to go, because the hash is later searched for between quotes in the
    // generated text.
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  fs::path dir_;
};

TEST_F(StampScript, NoCheckoutGivesNoRecord) {
  const std::string text = stamp();
  EXPECT_NE(text.find("std::nullopt"), std::string::npos) << text;
  EXPECT_EQ(text.find("vcs.revision"), std::string::npos) << text;
}

TEST_F(StampScript, CheckoutRevisionAndDirtyFlag) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git";
  git("init -q");
  std::ofstream(dir_ / "src" / "a.py") << "print(1)\n";
  git("add a.py");
  git("commit -q -m first");
  const std::string rev = head();
  ASSERT_EQ(rev.size(), 40u);

  std::string text = stamp();
  EXPECT_NE(text.find("{\"vcs.revision\", \"" + rev + "\"}"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"vcs.modified\", \"false\"}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"(devel)\""), std::string::npos) << text;

  // Changing a tracked file without committing leaves the revision as it was and turns only the
  // modified flag to "true".
  std::ofstream(dir_ / "src" / "a.py") << "print(2)\n";
  text = stamp();
  EXPECT_NE(text.find("{\"vcs.modified\", \"true\"}"), std::string::npos) << text;

  // A stamped build does not consult the checkout at all.
  text = stamp("-DSTAMP=v1.0.3 -DCOMMIT=abc '-DBUILT=2026-09-20T07:28:58Z'");
  EXPECT_NE(text.find("\"v1.0.3\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"abc\""), std::string::npos) << text;
  // The checkout is still there and modified at this point, so an absent record shows that the
  // stamp alone decided.
  EXPECT_NE(text.find("std::nullopt"), std::string::npos) << text;
}

// The shell's single quotes hand the script v1"x\y as it stands; the quote and the backslash must
// each gain a backslash to form a valid C++ literal.
TEST_F(StampScript, StampTextsAreEscaped) {
  const std::string text = stamp("'-DSTAMP=v1\"x\\y'");
  EXPECT_NE(text.find(R"("v1\"x\\y")"), std::string::npos) << text;
}

// Regenerating with the same inputs leaves the file alone, so nothing is
// recompiled or relinked.
TEST_F(StampScript, UnchangedInputsKeepTheFile) {
  stamp("-DSTAMP=v1");
  const auto first = fs::last_write_time(dir_ / "build_stamp.cpp");
  // Moving the time back an hour makes a rewrite visible even where file times are coarse. The
  // value is read back afterwards because the file system may round what was set.
  fs::last_write_time(dir_ / "build_stamp.cpp", first - std::chrono::hours(1));
  const auto aged = fs::last_write_time(dir_ / "build_stamp.cpp");
  stamp("-DSTAMP=v1");
  EXPECT_EQ(fs::last_write_time(dir_ / "build_stamp.cpp"), aged);
  // A different stamp must rewrite the file, which rules out the previous check passing merely
  // because the script never writes over an existing one.
  stamp("-DSTAMP=v2");
  EXPECT_NE(fs::last_write_time(dir_ / "build_stamp.cpp"), aged);
}

}  // namespace
