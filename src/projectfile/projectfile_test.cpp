/*
 * Tests the file writer, the typed TOML readers, the key check in File::Load, and Merge. The tests
 * that touch the disk work on real files in a TempDir of their own, so none relies on what another
 * left. The writer's tests look at content, permission bits, links and leftovers, while the reader
 * tests compare message texts with their line numbers, so a change of wording or of the sample
 * texts shows up here. The File tests build their subject with sampleFile, either strict or
 * lenient about unknown keys.
 */
#include "projectfile/projectfile.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "base/path.h"
#include "projectfile/file.h"
#include "projectfile/toml.h"

namespace {

using testutil::TempDir;



// Sets up files without the writer under test. The bits are set with chmod because, unlike the
// mode of a newly created file, they are not reduced by the umask.
void writePlain(const std::string& path, const std::string& data, mode_t mode = 0644) {
  // The stream is a temporary that closes at the end of this statement, so the data is in the file
  // before its bits change.
  std::ofstream(path) << data;
  ::chmod(path.c_str(), mode);
}

// A failed read becomes text, so the comparison in the caller fails and prints the cause instead
// of dereferencing an error.
std::string read(const std::string& path) {
  auto r = base::ReadFile(path);
  return r ? *r : "<unreadable: " + r.error().Message() + ">";
}

// No temporary file of the writer may be left in dir.
void expectNoTemporary(const std::string& dir) {
  auto names = base::ReadDirNames(dir);
  if (!names) return;  // the folder itself may be gone or not a folder
  for (const auto& n : *names) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << dir << "/" << n;
}

TEST(Write, CreatesFoldersAndFile) {
  TempDir d;
  const std::string target = d.Join(".zavro-python/sub/x.toml");
  ASSERT_TRUE(projectfile::Write(target, "a = 1\n"));
  EXPECT_EQ(read(target), "a = 1\n");
  auto fi = base::Stat(target);
  ASSERT_TRUE(fi);
  EXPECT_EQ(fi->Mode, 0644u);
  auto di = base::Stat(d.Join(".zavro-python/sub"));
  ASSERT_TRUE(di);
  EXPECT_TRUE(di->IsDir);
  // 0755 as asked, less whatever the umask takes away.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The umask can be read only by setting it, hence the two calls above, the second of which puts
  // it back. With a umask of 0022 the folder has 0755, with 0077 it has 0700. The file's bits are
  // compared with plain 0644 because the writer is to give them whatever the umask is.
  EXPECT_EQ(di->Mode, 0755u & ~mask);
  expectNoTemporary(d.Join(".zavro-python/sub"));
}

TEST(Write, ReplacesWithFixedBits) {
  TempDir d;
  const std::string target = d.Join("settings.toml");
  // 0600 differs from the writer's 0644, so bits carried over from the old file would be noticed.
  writePlain(target, "old", 0600);
  ASSERT_TRUE(projectfile::Write(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(base::Stat(target)->Mode, 0644u);
  // An executable file loses its execute bits too.
  writePlain(target, "old", 0755);
  // Empty bytes are content like any other: the file is replaced by an empty one, not left alone
  // or removed.
  ASSERT_TRUE(projectfile::Write(target, ""));
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(base::Stat(target)->Mode, 0644u);
  expectNoTemporary(d.Path());
}

// Renaming over a symbolic link replaces the link itself. Opening the path and writing through it
// would have changed real.toml instead.
TEST(Write, ReplacesLinkNotItsTarget) {
  TempDir d;
  writePlain(d.Join("real.toml"), "real");
  ASSERT_EQ(::symlink("real.toml", d.Join("link.toml").c_str()), 0);
  ASSERT_TRUE(projectfile::Write(d.Join("link.toml"), "new"));
  EXPECT_EQ(read(d.Join("real.toml")), "real");
  EXPECT_EQ(read(d.Join("link.toml")), "new");
  // Lstat looks at the entry itself; Stat would follow a link and could not tell the two apart.
  EXPECT_FALSE(base::Lstat(d.Join("link.toml"))->IsSymlink);
}

// The folder goes away between two writes to the same path, so the writer has to create it on each
// call and cannot rely on having done so before.
TEST(Write, RecreatesVanishedFolder) {
  TempDir d;
  const std::string dir = d.Join(".zavro-python");
  ASSERT_TRUE(projectfile::Write(dir + "/a.toml", "1"));
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_TRUE(projectfile::Write(dir + "/a.toml", "2"));
  EXPECT_EQ(read(dir + "/a.toml"), "2");
}

// Failures that happen for every user, root included (permission bits do not
// stop root, so a read-only folder is tried only for other users). In each
// case whatever stood at the target stays as it was and no temporary file is
// left behind.
TEST(Write, FailuresLeaveEverythingAsItWas) {
  TempDir d;
  // The target is a folder with a file in it.
  ASSERT_EQ(::mkdir(d.Join("isdir").c_str(), 0755), 0);
  writePlain(d.Join("isdir/keep"), "kept");
  // The target's parent is a plain file.
  writePlain(d.Join("plain"), "plain text");

  struct Case {
    std::string target;
    std::string check;  // a file whose content must survive
    std::string want;
    std::string dir;    // where a temporary file could have been left
  };
  // The first target is a folder, which a file cannot be renamed over. In the other two a plain
  // file stands where a folder is needed, once as the direct parent and once a level higher, so
  // creating the folders already fails.
  std::vector<Case> cases = {
      {d.Join("isdir"), d.Join("isdir/keep"), "kept", d.Path()},
      {d.Join("plain/x.toml"), d.Join("plain"), "plain text", d.Path()},
      {d.Join("plain/deeper/x.toml"), d.Join("plain"), "plain text", d.Path()},
  };
  if (::geteuid() != 0) {
    ASSERT_EQ(::mkdir(d.Join("ro").c_str(), 0755), 0);
    writePlain(d.Join("ro/settings.toml"), "old settings");
    // 0555 lets the folder be listed but takes no new entries, so no temporary file can be created
    // beside the target.
    ASSERT_EQ(::chmod(d.Join("ro").c_str(), 0555), 0);
    cases.push_back({d.Join("ro/settings.toml"), d.Join("ro/settings.toml"), "old settings", d.Join("ro")});
  }
  for (const auto& c : cases) {
    auto st = projectfile::Write(c.target, "replacement");
    ASSERT_FALSE(st) << c.target;
    // rfind with position 0 tests for a prefix. The cause after it is left open, as it differs
    // from case to case.
    EXPECT_EQ(st.error().Message().rfind("writing " + c.target + ": ", 0), 0u) << st.error().Message();
    EXPECT_EQ(read(c.check), c.want) << c.target;
    expectNoTemporary(c.dir);
  }
  // The chmod below gives the folder its write bit back, without which a user other than root
  // could not delete the file in it. Under root the folder was not created and the ignored call
  // simply fails.
  EXPECT_TRUE(base::Stat(d.Join("isdir"))->IsDir);
  ::chmod(d.Join("ro").c_str(), 0755);
}

TEST(ParseTOML, SyntaxErrorNamesTheLine) {
  auto t = projectfile::ParseTOML("a = 1\nb = = 2\n");
  ASSERT_FALSE(t);
  // The line is fixed by the sample text, but the column is the parser's choice and is not
  // compared.
  EXPECT_EQ(t.error().Message().rfind("toml: line 2, column ", 0), 0u) << t.error().Message();
}

TEST(ParseTOML, TypedReads) {
  auto t = projectfile::ParseTOML("s = 'x'\nb = true\nl = ['a', 'b']\nn = 3\nbad = ['a', 2]\n");
  ASSERT_TRUE(t);
  std::string s;
  bool b = false;
  std::vector<std::string> l;
  ASSERT_TRUE(projectfile::ReadString(*t, "s", "s", s));
  ASSERT_TRUE(projectfile::ReadBool(*t, "b", "b", b));
  ASSERT_TRUE(projectfile::ReadStringList(*t, "l", "l", l));
  EXPECT_EQ(s, "x");
  EXPECT_TRUE(b);
  EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
  std::string untouched = "keep";
  // An absent key is a success that leaves the output as it was, which lets callers set defaults
  // beforehand.
  ASSERT_TRUE(projectfile::ReadString(*t, "missing", "missing", untouched));
  EXPECT_EQ(untouched, "keep");

  // The lookup uses "n", while "editor.n" appears only in the message.
  auto e1 = projectfile::ReadString(*t, "n", "editor.n", s);
  ASSERT_FALSE(e1);
  EXPECT_EQ(e1.error().Message(), "toml: line 4: editor.n must be a string, not an integer");
  auto e2 = projectfile::ReadBool(*t, "s", "s", b);
  ASSERT_FALSE(e2);
  EXPECT_EQ(e2.error().Message(), "toml: line 1: s must be a boolean, not a string");
  auto e3 = projectfile::ReadStringList(*t, "bad", "bad", l);
  ASSERT_FALSE(e3);
  // The index counts from 0, so bad[1] is the 2 in ['a', 2].
  EXPECT_EQ(e3.error().Message(), "toml: line 5: bad[1] must be a string, not an integer");
  auto e4 = projectfile::ReadTables(*t, "s");
  ASSERT_FALSE(e4);
  EXPECT_EQ(e4.error().Message(), "toml: line 1: s must be an array of tables, not a string");
}

TEST(ReadRecords, EachTableInOrderAndTheFirstFailureNamesTheFile) {
  const std::string text = "[[r]]\nname = 'a'\n[[r]]\nname = 2\n[[r]]\nname = 'c'\n";
  std::vector<std::string> seen;
  auto st = projectfile::ReadRecords(text, "/p/r.toml", "r", [&](const toml::table& t, const std::string& at) {
    seen.push_back(at);
    std::string name;
    return projectfile::ReadString(t, "name", at + "name", name);
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "reading /p/r.toml: toml: line 4: r[1].name must be a string, not an integer");
  // The failing table was handed over, the one after it was not.
  EXPECT_EQ(seen, (std::vector<std::string>{"r[0].", "r[1]."}));

  auto bad = projectfile::ReadRecords("r = = 1", "/p/r.toml", "r", [](const toml::table&, const std::string&) {
    return base::Ok();
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("reading /p/r.toml: toml: line 1, column ", 0), 0u) << bad.error().Message();
}

}  // namespace

namespace {

// A made-up kind: records with a nested table, a table of free entries and
// an array of tables of their own. A strict one may hold only those keys;
// the other passes over any key its records lack.
projectfile::File sampleFile(const std::string& userDir, bool strict = true) {
  profile::Profile p;
  p.Slug = "zavro-python";
  projectfile::Kind kind{"r.toml", userDir, base::Error("sample: already there")};
  if (strict) {
    // Allows r.name, r.free, r.inner.a and r.list.b. As free has no keys of its own, whatever lies
    // below it passes.
    kind.Only = std::vector<projectfile::Key>{{"r", {{"name"}, {"free"}, {"inner", {{"a"}}}, {"list", {{"b"}}}}}};
  }
  return projectfile::File(p, std::move(kind));
}

TEST(File, OtherKeysAreRefusedAtEveryDepthInDocumentOrderOrPassedOver) {
  struct tc {
    std::string text;
    std::string strict;  // after "reading PATH: ", or "" for a file that reads
  };
  const tc cases[] = {
      {"[[r]]\nname = 'x'\nfree = { anything = 1, at = { all = 2 } }\n", ""},
      {"[[r]]\ninner = { a = 1 }\nlist = [{ b = 1 }, { b = 2 }]\n[[r]]\n[[r.list]]\nb = 3\n", ""},
      {"r = 'not tables'\n", ""},  // the wrong type is the record reader's to report
      {"[[r]]\ninner = { a = 1, c = 2 }\n", "r.inner.c is not a key this file has"},
      {"[[r]]\nlist = [{ b = 1 }, { z = 2 }]\n", "r.list.z is not a key this file has"},
      {"[[r]]\nname = 'x'\n[[r.list]]\nb = 1\nzz = 2\n[[r]]\naa = 1\n", "r.list.zz is not a key this file has"},
      {"[[r]]\nr.name = 1\n", "r.r is not a key this file has"},
      {"\"\" = 1\n", "\"\" is not a key this file has"},
      {"[other]\nx = 1\n[other.deeper]\ny = 2\n[[r]]\nname = 'x'\n", "other is not a key this file has"},
  };
  // Each text runs both ways: the lenient kind must read even those the strict one refuses.
  for (const bool strict : {true, false}) {
    for (const tc& c : cases) {
      SCOPED_TRACE((strict ? "strict: " : "lenient: ") + c.text);
      TempDir d;
      // Without a user folder just the project's file can be read, so the count below is 0 or 1.
      const projectfile::File f = sampleFile("", strict);
      const std::string path = d.Write(".zavro-python/r.toml", c.text);
      int read = 0;
      auto st = f.Load(d.Path(), [&](const projectfile::Document& doc) {
        EXPECT_EQ(doc.Path, path);
        ++read;
        return base::Ok();
      });
      if (!strict || c.strict.empty()) {
        EXPECT_TRUE(st) << st.error().Message();
        EXPECT_EQ(read, 1);
      } else {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Message(), "reading " + path + ": " + c.strict);
        // Keys are checked before the document is handed over, so the callback must not have run.
        EXPECT_EQ(read, 0);
      }
    }
  }
}

TEST(File, TheUsersFileComesFirstAndItsFaultEndsTheReading) {
  TempDir user, project;
  const projectfile::File f = sampleFile(user.Path());
  std::vector<std::string> read;
  const auto each = [&](const projectfile::Document& doc) {
    read.push_back(doc.Path);
    return base::Ok();
  };
  ASSERT_TRUE(f.Load(project.Path(), each));
  EXPECT_TRUE(read.empty());  // neither file has to be there

  // An empty text is a valid TOML document, so both files are handed over, unlike the absent ones
  // above.
  const std::string userPath = user.Write("r.toml", "");
  const std::string projectPath = project.Write(".zavro-python/r.toml", "");
  ASSERT_TRUE(f.Load(project.Path(), each));
  EXPECT_EQ(read, (std::vector<std::string>{userPath, projectPath}));

  read.clear();
  // The project's file is still valid here, so an empty list shows that Load stopped before
  // reaching it.
  user.Write("r.toml", "x = 1\n");
  auto st = f.Load(project.Path(), each);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "reading " + userPath + ": x is not a key this file has");
  EXPECT_TRUE(read.empty());

  // What the kind refuses ends the reading too.
  user.Write("r.toml", "");
  st = f.Load(project.Path(), [&](const projectfile::Document& doc) {
    read.push_back(doc.Path);
    return base::Fail(base::Errorf("reading {}: no good", doc.Path));
  });
  ASSERT_FALSE(st);
  // The callback words the whole message. If Load wrapped it as it does its own errors, "reading
  // PATH: " would stand there twice.
  EXPECT_EQ(st.error().Message(), "reading " + userPath + ": no good");
  EXPECT_EQ(read, std::vector<std::string>{userPath});
}

TEST(File, MergeReplacesInPlaceAndAppendsTheRest) {
  std::vector<std::pair<std::string, int>> into{{"a", 1}, {"b", 1}};
  // b is replaced at its old place, and the second c replaces the first, which this same call had
  // appended: records within from are matched against each other too.
  projectfile::Merge(into, {{"b", 2}, {"c", 2}, {"c", 3}},
                     [](const auto& x, const auto& y) { return x.first == y.first; });
  EXPECT_EQ(into, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}}));
}

}  // namespace
