/*
 * Checks the import at three levels: address and ref handling on tables of literals, loadFrom
 * against repositories that the real git makes in a temporary folder, and both loaders against a
 * shell script that stands first on PATH in git's place and logs how it was called. Both fixtures
 * point TMPDIR at a folder inside their work area, so a test can list it and see whether a clone
 * was left behind. Messages are compared in full or by their beginning, so a change of wording in
 * the code must be repeated here.
 */
#include "configrepo/configrepo.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace {

using testutil::TempDir;
using testutil::EnvGuard;





// The slug decides the folder's name: every ".zavro-python" below is a dot followed by this value.
profile::Profile sample() {
  profile::Profile p;
  p.Slug = "zavro-python";
  return p;
}

// Runs a shell script in dir; the test fails when it does.
void sh(const std::string& dir, const std::string& script) {
  // "set -e" makes a failure in the middle of a script count, not just one in its last command. A
  // failed ASSERT returns from sh only, so the calling test runs on and may report further
  // failures that follow from this one. A dir holding a single quote would break the quoting.
  const std::string cmd = "cd '" + dir + "' && (set -e; " + script + ") >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
}

// The identity is given for this one command, so the commit also works on a machine where git has
// no user configured.
const char* commitAll = "git add -A && git -c user.name=t -c user.email=t@example.com commit -qm c";

// A folder that cannot be read gives the same empty list as an empty folder.
std::vector<std::string> names(const std::string& dir) {
  auto n = base::ReadDirNames(dir);
  return n ? *n : std::vector<std::string>{};
}

// The substitute text differs from each content expected below, so a failed read shows up as a
// plain mismatch.
std::string read(const std::string& path) {
  auto r = base::ReadFile(path);
  return r ? *r : "<unreadable>";
}

TEST(Parse, Addresses) {
  struct Case {
    std::string url, host, owner, repo, ref, path;
  };
  const Case cases[] = {
      {"https://h/o/r", "h", "o", "r", "", ""},
      {"https://h/o/r.git", "h", "o", "r", "", ""},
      {"https://h/g/s/r", "h", "g/s", "r", "", ""},
      {"https://h/o/r/tree/main/conf/x", "h", "o", "r", "main", "conf/x"},
      {"https://h/g/s/r/-/tree/rel/conf", "h", "g/s", "r", "rel", "conf"},
      {"https://h/o/r/src/branch/dev", "h", "o", "r", "dev", ""},
      {"https://h/o/r/blob/main/a/", "h", "o", "r", "main", "a"},
      {"https://h/o/r/tree", "h", "o", "r", "", ""},
      {"https://h/o/r/tree/", "h", "o", "r", "", ""},
      {"https://h/o/tree/x", "h", "o/tree", "x", "", ""},
      {"  https://user:secret@h:8443/o/r/  ", "h:8443", "o", "r", "", ""},
      {"HTTP://h/o/r?tab=readme#top", "h", "o", "r", "", ""},
      {"https://h/o/my%20repo", "h", "o", "my repo", "", ""},
  };
  for (const auto& c : cases) {
    auto s = configrepo::Parse(c.url);
    ASSERT_TRUE(s) << c.url << ": " << s.error().Message();
    EXPECT_EQ(s->Host, c.host) << c.url;
    EXPECT_EQ(s->Owner, c.owner) << c.url;
    EXPECT_EQ(s->Repo, c.repo) << c.url;
    EXPECT_EQ(s->Ref, c.ref) << c.url;
    EXPECT_EQ(s->Path, c.path) << c.url;
  }
}

TEST(Parse, Refusals) {
  struct Case {
    std::string url, want;
  };
  const Case cases[] = {
      {"https://h:x/o/r", "configrepo: \"https://h:x/o/r\" is not a URL: invalid port \":x\" after host"},
      {"https://h/o%zz/r", "configrepo: \"https://h/o%zz/r\" is not a URL: invalid URL escape \"%zz\""},
      {"https://h\x01/o/r", "configrepo: \"https://h\\x01/o/r\" is not a URL: invalid control character in URL"},
      {"://x", "configrepo: \"://x\" is not a URL: missing protocol scheme"},
      {"ht tp://h/o/r", "configrepo: \"ht tp://h/o/r\" is not a URL: first path segment in URL cannot contain colon"},
      {"https://h b/o/r", "configrepo: \"https://h b/o/r\" is not a URL: invalid character \" \" in host name"},
      {"ftp://h/o/r", "configrepo: \"ftp://h/o/r\" is not an https URL of a repository"},
      {"https:///o/r", "configrepo: \"https:///o/r\" is not an https URL of a repository"},
      {"h/o/r", "configrepo: \"h/o/r\" is not an https URL of a repository"},
      {"https:h/o/r", "configrepo: \"https:h/o/r\" is not an https URL of a repository"},
      {"-https://h/o/r", "configrepo: \"-https://h/o/r\" is not a URL: first path segment in URL cannot contain colon"},
      {" https://h/o", "configrepo: \" https://h/o\" names no repository (want https://host/owner/repo/\u2026)"},
      {"https://h/o//r", "configrepo: \"https://h/o//r\" names no repository (want https://host/owner/repo/\u2026)"},
      {"https://h", "configrepo: \"https://h\" names no repository (want https://host/owner/repo/\u2026)"},
  };
  for (const auto& c : cases) {
    auto s = configrepo::Parse(c.url);
    ASSERT_FALSE(s) << c.url;
    EXPECT_EQ(s.error().Message(), c.want);
  }
}

TEST(Parse, CloneURLs) {
  // Parse strips ".git" and CloneURLs puts it back, so it appears once. The ref has no part in the
  // clone address, and the "git." prefix goes before the host with its port.
  auto s = configrepo::Parse("https://me:pw@h:8443/g/s/r.git/tree/main");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->CloneURLs(), (std::vector<std::string>{"https://h:8443/g/s/r.git", "https://git.h:8443/g/s/r.git"}));
  auto plain = configrepo::Parse("http://h/o/r");
  ASSERT_TRUE(plain);
  // The scheme is not kept in Source, so an http address is cloned over https.
  EXPECT_EQ(plain->CloneURLs()[0], "https://h/o/r.git");
}

TEST(Refs, ParseAndResolve) {
  // Only five of these lines yield a name or would without the "^{}" rule: HEAD and the pull ref
  // carry neither prefix, and the last line has no tab. "release" is both a tag and a branch and
  // so is returned twice; resolveRef replaces its best match only by a longer one, so the
  // duplicate changes nothing.
  const std::string out =
      "abc\tHEAD\n"
      "abc\trefs/heads/main\n"
      "abc\trefs/heads/feature/x\r\n"
      "abc\trefs/tags/release\n"
      "abc\trefs/tags/release^{}\n"
      "abc\trefs/heads/release\n"
      "abc\trefs/pull/1/head\n"
      "no tab here\n";
  const auto refs = configrepo::parseRefs(out);
  EXPECT_EQ(refs, (std::vector<std::string>{"main", "feature/x", "release", "release"}));

  struct Case {
    std::string ref, path, wantRef, wantPath;
  };
  const Case cases[] = {
      {"", "a/b", "", "a/b"},
      {"main", "", "main", ""},
      {"main", "conf", "main", "conf"},
      {"feature", "x/conf", "feature/x", "conf"},
      {"feature", "x", "feature/x", ""},
      {"feature", "xy/conf", "feature", "xy/conf"},  // no listed name begins it: unchanged
      {"mainline", "", "mainline", ""},
      {"release", "a", "release", "a"},
  };
  std::vector<std::string> listed = refs;
  // Puts a shorter rival beside "feature/x". For "feature" with "x/conf" both names begin
  // "feature/x/conf", and the longer one must win.
  listed.push_back("feature");
  for (const auto& c : cases) {
    // The "xy/conf" case uses the list without "feature"; with it, that name would match and the
    // fallback for unlisted names would go untested. "feature/x" does not fit there, because the
    // character after it is "y" and not "/".
    const auto r = configrepo::resolveRef(c.ref == "feature" && c.path == "xy/conf" ? refs : listed, c.ref, c.path);
    EXPECT_EQ(r.Ref, c.wantRef) << c.ref << " " << c.path;
    EXPECT_EQ(r.Path, c.wantPath) << c.ref << " " << c.path;
  }
}

// A repository made with the real git, holding a configuration folder at its
// root and another under conf/ on the branch feature/x.
class Repo : public testing::Test {
 protected:
  void SetUp() override {
    repo = work.Join("repo");
    sh(work.Path(), "mkdir repo");
    // The last checkout matters: a clone that names no branch takes the repository's current one,
    // so the default import finds main's root folder. The tag v1 sits on the tip of feature/x and
    // therefore also sees conf/. The executable script and the link are there to show what the
    // copy does not carry over.
    sh(repo,
       "git init -q -b main . && mkdir -p .zavro-python/sub && printf 'theme = 1\\n' > .zavro-python/settings.toml && "
       "printf 'tools' > .zavro-python/tools.toml && printf 'deep' > .zavro-python/sub/x.toml && "
       "printf '#!/bin/sh\\n' > .zavro-python/run.sh && chmod 755 .zavro-python/run.sh && "
       "ln -s settings.toml .zavro-python/link.toml && printf 'readme' > README && " +
           std::string(commitAll) +
           " && git checkout -q -b feature/x && mkdir -p conf/.zavro-python && printf 'branch' > "
           "conf/.zavro-python/tools.toml && " +
           commitAll + " && git tag v1 && git checkout -q main");
    project = work.Join("project");
    sh(work.Path(), "mkdir project tmp");
    // The value depends on work, so the guard is built here and not in its declaration.
    tmpGuard.emplace("TMPDIR", work.Join("tmp"));
  }

  // The default Source has neither ref nor path, which means the root of the default branch.
  base::Expected<configrepo::Result> load(std::vector<std::string> remotes, configrepo::Source src = {}) {
    return configrepo::loadFrom(base::Background(), p, remotes, src, project);
  }

  // Host, Owner and Repo stay empty, since these tests give the clone addresses separately.
  configrepo::Source at(std::string ref, std::string path) {
    configrepo::Source s;
    s.Ref = std::move(ref);
    s.Path = std::move(path);
    return s;
  }

  // Nothing was written into the project and no clone is left behind.
  void expectUntouched() {
    EXPECT_EQ(names(project), std::vector<std::string>{});
    EXPECT_EQ(names(work.Join("tmp")), std::vector<std::string>{});
  }

  // Members are destroyed in reverse order, so the TMPDIR guard goes before the folder its value
  // points into.
  TempDir work;
  std::string repo, project;
  std::optional<EnvGuard> tmpGuard;
  profile::Profile p = sample();
};

TEST_F(Repo, ImportsTheRegularFiles) {
  // The first address fails to answer, so the import moves on to the second; Remote must name the
  // one that did.
  auto r = load({work.Join("no-such-repo"), repo});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Remote, repo);
  EXPECT_EQ(r->Ref, "");
  EXPECT_EQ(r->Dir, project + "/.zavro-python");
  // The link is missing from the list because only regular files are copied. The order is by name,
  // with the contents of sub/ in sub's place.
  EXPECT_EQ(r->Files, (std::vector<std::string>{"run.sh", "settings.toml", "sub/x.toml", "tools.toml"}));
  EXPECT_EQ(read(r->Dir + "/settings.toml"), "theme = 1\n");
  EXPECT_EQ(read(r->Dir + "/sub/x.toml"), "deep");
  EXPECT_FALSE(base::Lstat(r->Dir + "/link.toml"));
  // The source file is 0755, so the execute bit must be lost on the way.
  EXPECT_EQ(base::Stat(r->Dir + "/run.sh")->Mode, 0644u);
  // The umask can be read only by setting it, hence the change to 0 and straight back. Folders are
  // compared with 0755 less this mask, files with exactly 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(base::Stat(r->Dir)->Mode, 0755u & ~mask);
  EXPECT_EQ(base::Stat(r->Dir + "/sub")->Mode, 0755u & ~mask);
  EXPECT_EQ(names(project), std::vector<std::string>{".zavro-python"});
  EXPECT_EQ(names(work.Join("tmp")), std::vector<std::string>{}) << "the clone must be removed";

  // A second import finds the folder there and touches nothing.
  auto again = load({repo});
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(configrepo::ErrExists));
  EXPECT_EQ(again.error().Message(),
            "configrepo: the project already has a configuration directory: " + project + "/.zavro-python");
}

TEST_F(Repo, BranchWithSlashAndPathOverFileURL) {
  auto r = load({"file://" + repo}, at("feature", "x/conf"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Ref, "feature/x");
  EXPECT_EQ(r->Files, std::vector<std::string>{"tools.toml"});
  EXPECT_EQ(read(r->Dir + "/tools.toml"), "branch");
}

TEST_F(Repo, TagAndPathToTheFolderItself) {
  // The path may name the configuration folder itself as well as the folder that holds it; the
  // same file arrives either way.
  auto r = load({"file://" + repo}, at("v1", "conf/.zavro-python"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Ref, "v1");
  EXPECT_EQ(r->Files, std::vector<std::string>{"tools.toml"});
}

TEST_F(Repo, Refusals) {
  // A folder outside the clone that a link in the repository points at.
  sh(work.Path(), "mkdir -p outside/.zavro-python && printf secret > outside/.zavro-python/settings.toml");
  // The branch "odd" gathers one folder for each refusal: linked holds a link leading out of the
  // repository, lnk a link that stays inside it, away is itself a link to a folder outside, and
  // empty has a configuration folder with nothing but a link in it.
  sh(repo, "git checkout -q -b odd && mkdir linked && ln -s '" + work.Join("outside/.zavro-python") + "' linked/.zavro-python && mkdir -p lnk && "
           "ln -s real lnk/.zavro-python && mkdir -p lnk/real && printf x > lnk/real/a && "
           "ln -s '" + work.Join("outside") + "' away && mkdir -p empty/.zavro-python && "
           "ln -s ../../README empty/.zavro-python/only-a-link && " + commitAll + " && git checkout -q main");
  struct Case {
    std::string ref, path, want;
  };
  const std::string of = " of " + repo;
  // "feature" with "x/.." is first settled as branch feature/x, so the message speaks of ".."
  // alone. README exists but is a file, and gets the same answer as a missing folder. For linked
  // and lnk the configuration folder itself is the link, so the target does not matter; for away
  // it is a real folder, reached through a link in its parent.
  const Case cases[] = {
      {"", "nope", "configrepo: no configuration directory at that path: .zavro-python at nope" + of},
      {"odd", "README", "configrepo: no configuration directory at that path: .zavro-python at README" + of},
      {"feature", "x/..", "configrepo: the path .. of " + repo + " leaves the repository"},
      {"main", "../repo", "configrepo: the path ../repo of " + repo + " leaves the repository"},
      {"odd", "linked", "configrepo: .zavro-python at linked" + of + " is a symbolic link; it is not followed"},
      {"odd", "lnk", "configrepo: .zavro-python at lnk" + of + " is a symbolic link; it is not followed"},
      {"odd", "away", "configrepo: .zavro-python at away" + of + " lies outside the repository"},
      {"odd", "empty", "configrepo: nothing to copy: .zavro-python at empty" + of + " holds no regular files"},
  };
  for (const auto& c : cases) {
    auto r = load({repo}, at(c.ref, c.path));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Message(), c.want);
    // Run after each case, since all of them share one project folder and a leftover would spoil
    // the next.
    expectUntouched();
  }
  // The repository's root without a configuration folder.
  const std::string bare = work.Join("bare");
  // Despite the name this repository has a working tree; what it lacks is the configuration
  // folder. With no path given, the message says "the root" instead of naming a folder.
  sh(work.Path(), "mkdir bare && cd bare && git init -q -b main . && printf x > a && " + std::string(commitAll));
  auto r = load({bare});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(configrepo::ErrNotFound));
  EXPECT_EQ(r.error().Message(),
            "configrepo: no configuration directory at that path: .zavro-python at the root of " + bare);
  expectUntouched();
}

TEST_F(Repo, GitFailures) {
  // Nobody answers: each failure on a line of its own.
  auto none = load({work.Join("a"), work.Join("b")});
  ASSERT_FALSE(none);
  const std::string& m = none.error().Message();
  // A search from the end limited to position 0 can match only at the start, so this tests the
  // beginning of the message.
  EXPECT_EQ(m.rfind("configrepo: no repository answered: configrepo: git ls-remote: ", 0), 0u) << m;
  EXPECT_NE(m.find("\nconfigrepo: git ls-remote: "), std::string::npos) << m;
  expectUntouched();

  // An address that looks like an option is still only an address.
  const std::string marker = work.Join("pwned");
  for (const std::string& evil : {"--upload-pack=touch " + marker, "-u touch " + marker}) {
    auto r = load({evil});
    ASSERT_FALSE(r);
    EXPECT_FALSE(base::Lstat(marker)) << evil;
  }
  // A ref that looks like an option, or does not exist, fails in the clone.
  for (const std::string& ref : {"--upload-pack=touch " + marker, std::string("nosuch")}) {
    // The repository answers here, and resolveRef passes the unlisted name on unchanged, so the
    // failure must come from the clone step.
    auto r = load({repo}, at(ref, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().rfind("configrepo: git clone: ", 0), 0u) << r.error().Message();
    EXPECT_FALSE(base::Lstat(marker)) << ref;
    expectUntouched();
  }
}

TEST_F(Repo, TargetInTheWay) {
  // Anything at the target counts as present, even a plain file, and it must keep its content.
  sh(project, "printf x > .zavro-python");
  auto r = load({repo});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(configrepo::ErrExists));
  EXPECT_EQ(read(project + "/.zavro-python"), "x");
  // A dangling link looks absent to a check that follows links, so this case holds only if the
  // link itself is looked at.
  sh(project, "rm .zavro-python && ln -s nowhere .zavro-python");
  r = load({repo});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(configrepo::ErrExists));
}

// A copy that fails half way (a path too long for the file system, which
// stops root too) leaves the project as it was, so a retry can work.
TEST_F(Repo, FailureHalfWayLeavesNothing) {
  // Linux takes paths of at most 4095 bytes. The loop stops between 3800 and 4000, so
  // "/.zavro-python/" (15) and the long name (301) reach at least 4116 and fail, while
  // settings.toml ends at 4028 or less and still fits.
  std::string deepProject = work.Path();
  while (deepProject.size() < 3800) deepProject += "/" + std::string(200, 'd');
  ASSERT_TRUE(base::MkdirAll(deepProject, 0755));
  const std::string longName = std::string(150, 'n') + "/" + std::string(150, 'm');
  // The first 150 characters of longName are its folder, the rest after the slash its file. Each
  // part is under the usual limit of 255 for a single name, so the repository itself can hold
  // them.
  sh(repo, "mkdir -p .zavro-python/" + longName.substr(0, 150) + " && printf z > .zavro-python/" + longName + " && " +
               commitAll);
  auto r = configrepo::loadFrom(base::Background(), p, {repo}, {}, deepProject);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("configrepo: copying into " + deepProject + "/.zavro-python: writing ", 0), 0u)
      << r.error().Message();
  // The folder begun by the failed copy must be gone; otherwise the retry below would end with
  // ErrExists.
  EXPECT_EQ(names(deepProject), std::vector<std::string>{});
  EXPECT_EQ(names(work.Join("tmp")), std::vector<std::string>{});

  // Once the repository is mended, the same import goes through.
  sh(repo, "git rm -rq .zavro-python/" + longName.substr(0, 150) + " && git -c user.name=t -c user.email=t@e commit -qm x");
  auto retry = configrepo::loadFrom(base::Background(), p, {repo}, {}, deepProject);
  ASSERT_TRUE(retry) << retry.error().Message();
  // The same four regular files as in the plain import.
  EXPECT_EQ(retry->Files.size(), 4u);
}

// A stand-in git that reports how it was called.
class FakeGit : public testing::Test {
 protected:
  void SetUp() override {
    sh(work.Path(), "mkdir bin project tmp");
    log = work.Join("log");
    // The fifth argument is the address in "ls-remote --heads --tags -- ADDRESS", and the blanks
    // around the complaint test the trimming. "exec" replaces the shell, so the process that gets
    // killed is the sleep itself. The stream is a temporary and closes at the end of the
    // statement, which matters because Linux will not run a file still open for writing.
    std::ofstream(work.Join("bin/git")) << "#!/bin/sh\n"
                                           "echo \"prompt=$GIT_TERMINAL_PROMPT args=$*\" >> '" << log << "'\n"
                                           "[ -n \"$FAKE_SLEEP\" ] && exec /bin/sleep 1000\n"
                                           "[ -n \"$FAKE_SILENT\" ] && exit 3\n"
                                           "echo \"  cannot reach $5  \" >&2\n"
                                           "exit 128\n";
    ::chmod(work.Join("bin/git").c_str(), 0755);
    path.emplace("PATH", work.Join("bin") + ":/usr/bin:/bin");
    // Set to 1 on purpose: "prompt=0" in the log then proves that the code overrides an inherited
    // value.
    prompt.emplace("GIT_TERMINAL_PROMPT", "1");
    tmp.emplace("TMPDIR", work.Join("tmp"));
  }
  TempDir work;
  std::string log;
  std::optional<EnvGuard> path, prompt, tmp;
  profile::Profile p = sample();
};

TEST_F(FakeGit, EnvironmentArgumentsAndMessages) {
  auto r = configrepo::loadFrom(base::Background(), p, {"-x", "https://h/o/r.git"}, {}, work.Join("project"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "configrepo: no repository answered: configrepo: git ls-remote: cannot reach -x\n"
            "configrepo: git ls-remote: cannot reach https://h/o/r.git");
  // Two lines in this order show that the second address was asked only after the first, and that
  // "-x" came after "--".
  EXPECT_EQ(read(log),
            "prompt=0 args=ls-remote --heads --tags -- -x\n"
            "prompt=0 args=ls-remote --heads --tags -- https://h/o/r.git\n");
  EXPECT_EQ(names(work.Join("tmp")), std::vector<std::string>{});

  // With nothing on the error stream the message falls back to the exit status.
  EnvGuard silent("FAKE_SILENT", "1");
  r = configrepo::loadFrom(base::Background(), p, {"r"}, {}, work.Join("project"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "configrepo: no repository answered: configrepo: git ls-remote: exit status 3");
}

TEST_F(FakeGit, CancelKillsGit) {
  EnvGuard sleep("FAKE_SLEEP", "1");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The context is already cancelled when the import starts, so the test does not depend on
  // timing.
  cancel();
  auto r = configrepo::loadFrom(ctx, p, {"r1", "r2"}, {}, work.Join("project"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrCanceled));
  // The text lacks "no repository answered" because firstAnswering returns the first failure as it
  // stands once the context is done; r2 is not tried.
  EXPECT_EQ(r.error().Message(), "configrepo: git ls-remote: context canceled");
  EXPECT_EQ(names(work.Join("tmp")), std::vector<std::string>{});
}

TEST_F(FakeGit, NoGit) {
  // The tmp folder is empty, so no git can be found on this PATH.
  EnvGuard empty("PATH", work.Join("tmp"));
  auto r = configrepo::Load(base::Background(), p, "https://h/o/r", work.Join("project"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(configrepo::ErrNoGit));
  EXPECT_EQ(r.error().Message(), "configrepo: git is not installed");
}

TEST_F(FakeGit, LoadTriesBothCloneAddresses) {
  auto r = configrepo::Load(base::Background(), p, "https://user:pw@h:99/o/r/tree/main/conf", work.Join("project"));
  ASSERT_FALSE(r);
  // The user name and password do not reach git's arguments, and the port follows the host in both
  // addresses. No clone is logged, as neither address answers.
  EXPECT_EQ(read(log),
            "prompt=0 args=ls-remote --heads --tags -- https://h:99/o/r.git\n"
            "prompt=0 args=ls-remote --heads --tags -- https://git.h:99/o/r.git\n");
}

}  // namespace
