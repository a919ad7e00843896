/*
 * Checks where unsaved text ends up when the editor has to stop. The direct tests build modified
 * buffers, give a Rescue an in-memory file for its list, call SaveAll with the buffers and a
 * working folder, and compare the whole list before looking at the copies on disk. The tests
 * through the App cause the same rescue with an ending signal or a closed screen. They first move
 * the process into the test's folder and put a List in place of standard error, because untitled
 * text goes to the working folder and the list to standard error. Both changes affect the whole
 * process and have to be undone.
 */
#include "app/rescue.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/rescue_test_util.h"
#include "app/test_util.h"
#include "base/end_request.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "sys/process.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using rescuetest::List;
using rescuetest::Listed;
using rescuetest::Modified;

TEST(Rescue, EachModifiedBufferGoesBesideItsFileNeverOverOne) {
  testutil::TempDir d;
  const std::string work = d.Join("work");
  ASSERT_TRUE(base::MkdirAll(work, 0755));
  const std::string a = d.Write("a.py", "saved a\n");
  const std::string b = d.Write("b.py", "saved b\n");
  // With b.py.save taken, the copy of b.py has to move on to b.py.1.save: the number goes before
  // the last extension.
  d.Write("b.py.save", "an older rescue\n");
  // A link where a copy would go is not written through.
  ASSERT_EQ(::symlink("elsewhere", d.Join("c.py.save").c_str()), 0);
  buffer::Buffer ba = Modified(a, "new a\n");
  buffer::Buffer bb = Modified(b, "new b\n");
  buffer::Buffer bc = Modified(d.Join("c.py"), "new c\n");
  buffer::Buffer clean = Modified(d.Join("clean.py"), "clean\n");
  // Saving clears the modified mark, so SaveAll has to leave this buffer out: it has no line in
  // the list below and no clean.py.save.
  ASSERT_TRUE(clean.SaveAs(clean.Path()));
  buffer::Buffer u1 = Modified("", "first untitled");
  buffer::Buffer u2 = Modified("", "second untitled");
  buffer::Buffer lost = Modified(d.Join("gone/d.py"), "d\n");  // its folder is gone

  List list;
  // No further folders are given, so a copy can go only beside its file or into work.
  Rescue r({}, rescuetest::lineStart, list.Fd());
  r.SaveAll({&ba, &bb, &bc, &clean, &u1, &u2, &lost}, work);
  // Entries follow the order of the buffers. The text is compared as a whole, so an extra line,
  // such as one for the clean buffer, would fail here too. For gone/d.py the place that failed is
  // listed before the one that took the copy.
  EXPECT_EQ(list.Text(), Listed({
                             "unsaved changes of " + a + " written to " + a + ".save",
                             "unsaved changes of " + b + " written to " + b + ".1.save",
                             "unsaved changes of " + bc.Path() + " written to " + bc.Path() + ".1.save",
                             "unsaved changes of Untitled written to " + work + "/untitled.save",
                             "unsaved changes of Untitled written to " + work + "/untitled.1.save",
                             "passed over: create " + d.Join("gone/d.py.save") + ": no such file or directory",
                             "unsaved changes of " + lost.Path() + " written to " + work + "/d.py.save",
                         }));
  EXPECT_EQ(*base::ReadFile(a + ".save"), "new a\n");
  EXPECT_EQ(*base::ReadFile(a), "saved a\n");  // the file keeps what was saved
  EXPECT_EQ(*base::ReadFile(b + ".save"), "an older rescue\n");
  EXPECT_EQ(*base::ReadFile(b + ".1.save"), "new b\n");
  EXPECT_EQ(*base::ReadFile(bc.Path() + ".1.save"), "new c\n");
  // Lstat looks at the link itself. It is still a link, and its target, which never existed, was
  // not created by writing through it.
  EXPECT_TRUE(base::Lstat(d.Join("c.py.save"))->IsSymlink);
  EXPECT_FALSE(base::Lstat(d.Join("elsewhere")));
  EXPECT_EQ(*base::ReadFile(work + "/untitled.save"), "first untitled");
  EXPECT_EQ(*base::ReadFile(work + "/untitled.1.save"), "second untitled");
  EXPECT_EQ(*base::ReadFile(work + "/d.py.save"), "d\n");
  EXPECT_FALSE(base::Stat(clean.Path() + ".save"));
  EXPECT_EQ(base::Stat(a + ".save")->Mode, rescueFileMode);
  // One rescue per run.
  r.SaveAll({&ba}, work);
  // With a.py.save already there, a second rescue would have had to write a.py.1.save, so its
  // absence shows that the second call wrote nothing.
  EXPECT_FALSE(base::Stat(a + ".1.save"));
}

TEST(Rescue, ACopyThatCannotBeMadeIsReported) {
  // The file's folder and the working folder are both missing and no other is given, so every
  // place fails. The list then has a single entry with both reasons joined by a semicolon, instead
  // of a "passed over" line for each place.
  buffer::Buffer b = Modified("/nonexistent/x.py", "x");
  List list;
  Rescue r({}, rescuetest::lineStart, list.Fd());
  r.SaveAll({&b}, "/nonexistent/work");
  // Each place tried, and why it took nothing.
  EXPECT_EQ(list.Text(), Listed({"unsaved changes of /nonexistent/x.py could not be written: create "
                                 "/nonexistent/x.py.save: no such file or directory; create "
                                 "/nonexistent/work/x.py.save: no such file or directory"}));
}

// Each entry of the list is one line that says exactly which file it
// means: the names in it escaped, the copy's own name byte for byte the
// file's; and each copy holds its buffer's text byte for byte.
TEST(Rescue, EachCopyIsItsBufferByteForByteAndEachEntryOneLine) {
  struct Case {
    std::string name;    // of the file
    std::string text;    // of its buffer
    // Differs from name only where a byte would break the line or be unreadable. A backslash is
    // doubled, so that a name holding a real backslash and n cannot be taken for one with a line
    // break.
    std::string listed;  // the name as the list writes it
  };
  // The first group keeps the name and varies the text, the second does the reverse. The text with
  // a zero byte gives its length, 9, because a string made from the bare literal would end after
  // "nul". The long text is one byte over two mebibytes, 2097153 bytes.
  const std::vector<Case> cases = {
      {"w.py", "", "w.py"},
      {"w.py", "x", "w.py"},
      {"w.py", "no final line break\nhere", "w.py"},
      {"w.py", "a\r\nb\r\n", "w.py"},
      {"w.py", "lone\rcr\rends", "w.py"},
      {"w.py", "mixed\r\nand\nthen\r", "w.py"},
      {"w.py", "\xff\xfe raw bytes\n\xc3", "w.py"},
      {"w.py", std::string("nul\0byte\n", 9), "w.py"},
      {"w.py", std::string((std::size_t{2} << 20) + 1, 'y'), "w.py"},
      {"a\nb.py", "x\n", "a\\nb.py"},
      {"\xff\xfe.py", "x\n", "\\xff\\xfe.py"},
      {"tab\there\x1b[2J.py", "x\n", "tab\\there\\x1b[2J.py"},
      {"back\\slash.py", "x\n", "back\\\\slash.py"},
      {"say \"hi\".py", "x\n", "say \"hi\".py"},
      {"é 🎉.py", "x\n", "é 🎉.py"},
  };
  for (const Case& c : cases) {
    // Only the first 40 bytes go into the trace, which keeps the two-mebibyte case from flooding a
    // failure message.
    SCOPED_TRACE(base::Quote(c.name) + " holding " + base::Quote(c.text.substr(0, 40)));
    testutil::TempDir d;
    buffer::Buffer b = Modified(d.Join(c.name), c.text);
    List list;
    Rescue r({}, rescuetest::lineStart, list.Fd());
    r.SaveAll({&b}, d.Path());
    EXPECT_EQ(list.Text(),
              Listed({"unsaved changes of " + d.Join(c.listed) + " written to " + d.Join(c.listed) + ".save"}));
    const auto copy = base::ReadFile(d.Join(c.name + ".save"));
    ASSERT_TRUE(copy) << copy.error().Message();
    // The copy is compared with what the buffer holds, and its size with what the case put in. The
    // second check would catch a buffer that had itself altered the text, by changing line breaks
    // for instance.
    EXPECT_EQ(*copy, b.Text());
    EXPECT_EQ(copy->size(), c.text.size());
  }
}

TEST(Rescue, ANameTooLongForItsFolderIsShortenedKeepingItsStartAndExtension) {
  // Two-byte characters show that the cut is counted in bytes but made between characters. The
  // name of 124 of them plus ".py" is 251 bytes. ".py.save" takes 8 of the 255 allowed and leaves
  // 247, which is 123 whole characters and one byte unused. ".py.1.save" takes 10 and leaves 245,
  // so 122 characters.
  const std::string e = "\xC3\xA9";  // two bytes
  const auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name;   // of the file
    std::string taken;  // a name taken in its folder already, or ""
    std::string want;   // of the copy
  };
  // ".save" takes 5 of 255 bytes, so names up to 250 bytes are kept whole. A stem of 248 before
  // ".py" is cut to 247, since 247 + 3 + 5 = 255, and to 245 when ".1" is needed as well.
  const std::vector<Case> cases = {
      {std::string(250, 'a'), "", std::string(250, 'a') + ".save"},  // fits, just
      {std::string(251, 'a'), "", std::string(250, 'a') + ".save"},
      {std::string(248, 'a') + ".py", "", std::string(247, 'a') + ".py.save"},
      {std::string(248, 'a') + ".py", std::string(247, 'a') + ".py.save", std::string(245, 'a') + ".py.1.save"},
      // Cut before a character it would split.
      {times(e, 124) + ".py", "", times(e, 123) + ".py.save"},
      {times(e, 124) + ".py", times(e, 123) + ".py.save", times(e, 122) + ".py.1.save"},
      // What follows the last dot is too long to be an extension.
      {"x." + std::string(253, 'b'), "", "x." + std::string(248, 'b') + ".save"},
      {"." + std::string(254, 'h'), "", "." + std::string(249, 'h') + ".save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir d;
    // The lengths above add up only for this limit, so on a file system with another one the test
    // stops here instead of failing case by case.
    ASSERT_EQ(::pathconf(d.Path().c_str(), _PC_NAME_MAX), 255) << "the cases are for a folder of 255-byte names";
    const std::string work = d.Join("work");
    ASSERT_TRUE(base::MkdirAll(work, 0755));
    // A rescue already under the shortened name makes the next one shorten again, to make room for
    // the number.
    if (!c.taken.empty()) d.Write(c.taken, "an older rescue\n");
    buffer::Buffer b = Modified(d.Join(c.name), "new\n");
    List list;
    Rescue r({}, rescuetest::lineStart, list.Fd());
    r.SaveAll({&b}, work);
    EXPECT_EQ(list.Text(), Listed({"unsaved changes of " + b.Path() + " written to " + d.Join(c.want)}));
    EXPECT_EQ(base::ReadFile(d.Join(c.want)).value_or("<none>"), "new\n");
    if (!c.taken.empty()) {
      EXPECT_EQ(*base::ReadFile(d.Join(c.taken)), "an older rescue\n");
    }
  }
}

TEST(Rescue, WhereNeitherFolderTakesACopyItGoesToTheRescueFolder) {
  testutil::TempDir d;
  // The rescue below runs as another user, who must be able to pass through this folder to reach
  // those inside it.
  ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);
  const std::string ro = d.Join("ro");
  const std::string work = d.Join("work");
  const std::string state = d.Join("state");
  // Mode 0555 lets the folders be entered and listed but nothing be created in them. Root would
  // not be held back by it, hence the unprivileged user.
  ASSERT_TRUE(base::MkdirAll(ro, 0555));
  ASSERT_TRUE(base::MkdirAll(work, 0555));
  ASSERT_TRUE(base::MkdirAll(state, 0777));
  ASSERT_EQ(::chmod(state.c_str(), 0777), 0);  // whatever the umask took
  // Neither of the last two levels exists yet. The rescue has to create both, and the mode of each
  // is checked below.
  const std::string rescueDir = base::JoinPath({state, "zavro-python", "rescue"});
  buffer::Buffer file = Modified(base::JoinPath({ro, "a.py"}), "new a\n");
  buffer::Buffer untitled = Modified("", "notes");
  // As a user the two folders keep out.
  const std::string got = testutil::AsUnprivileged([&] {
    List list;
    Rescue r({{rescueDir}, ""}, rescuetest::lineStart, list.Fd());
    r.SaveAll({&file, &untitled}, work);
    // The list lives only inside this function, so its text is handed out as the result.
    return list.Text();
  });
  // The untitled buffer has no folder of its own, so only the working folder is passed over for
  // it, where the named file has two such lines.
  EXPECT_EQ(got, Listed({
                     "passed over: create " + ro + "/a.py.save: permission denied",
                     "passed over: create " + work + "/a.py.save: permission denied",
                     "unsaved changes of " + file.Path() + " written to " + rescueDir + "/a.py.save",
                     "passed over: create " + work + "/untitled.save: permission denied",
                     "unsaved changes of Untitled written to " + rescueDir + "/untitled.save",
                 }));
  EXPECT_EQ(base::ReadFile(rescueDir + "/a.py.save").value_or("<none>"), "new a\n");
  EXPECT_EQ(base::ReadFile(rescueDir + "/untitled.save").value_or("<none>"), "notes");
  for (const std::string& dir : {base::DirName(rescueDir), rescueDir}) {
    const auto info = base::Stat(dir);
    ASSERT_TRUE(info) << dir;
    EXPECT_EQ(info->Mode, rescueDirMode) << dir;
  }
  // A refused place is left as it was, without even an empty file.
  EXPECT_TRUE(base::ReadDirNames(ro)->empty());
  EXPECT_TRUE(base::ReadDirNames(work)->empty());
}

TEST(Rescue, ACopyPastTheFileSizeLimitIsRemovedAndTheOthersAreStillWritten) {
  testutil::TempDir d;
  const std::string work = d.Join("work");
  ASSERT_TRUE(base::MkdirAll(work, 0755));
  // At 131072 bytes this is twice the limit of 65536 set below, so its copy can be created but not
  // finished. The six bytes of small.py fit.
  buffer::Buffer big = Modified(d.Join("big.py"), std::string(std::size_t{128} << 10, 'x'));
  buffer::Buffer small = Modified(d.Join("small.py"), "small\n");
  // Under a file-size limit, with the editor's own dispositions.
  const std::string got = testutil::InChild([&] {
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails instead, with the "file too large" error expected below.
    sys::IgnoreWriteSignals();
    // Both the soft and the hard limit are lowered. An ordinary process cannot raise a hard limit
    // again, which is why this runs in a child and not in the test process.
    const rlimit limit{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    List list;
    // Other places are offered on purpose, so that the check of the folder's contents can show
    // that none of them was used.
    Rescue r({{d.Join("state/zavro-python/rescue")}, d.Join("tmp-XXXXXX")}, rescuetest::lineStart, list.Fd());
    r.SaveAll({&big, &small}, work);
    return list.Text();
  });
  // A write that fails ends the search, unlike a create that fails: there is no "passed over"
  // line, and the next buffer is still handled.
  EXPECT_EQ(got, Listed({"unsaved changes of " + big.Path() + " could not be written: write " + big.Path() +
                             ".save: file too large",
                         "unsaved changes of " + small.Path() + " written to " + small.Path() + ".save"}));
  // No copy cut at the limit is left anywhere, and no other place was tried.
  EXPECT_EQ(*base::ReadDirNames(d.Path()), (std::vector<std::string>{"small.py.save", "work"}));
  EXPECT_TRUE(base::ReadDirNames(work)->empty());
  EXPECT_EQ(base::ReadFile(d.Join("small.py.save")).value_or("<none>"), "small\n");
}

class RescueInApp : public testing::EditorTest {};

TEST_F(RescueInApp, AnEndingSignalGivesTheTerminalBackAndSavesEveryModifiedBuffer) {
  Write("a.py", "x = 1\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  // Typed at the start of the file, so the rescued text reads "yx = 1".
  Type("y");
  a->NewFile();
  Type("scratch");
  const std::string cwd = *base::WorkingDir();
  // Untitled text is rescued into the process's working folder, so the test has to stand in its
  // own. The old folder is restored before the expectations, because later tests share the
  // process.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  rescuetest::StandardError err;
  a->Handle(tty::EndEvent{SIGTERM});
  // Read at once, though err keeps standard error redirected until the end of the test.
  const std::string said = err.Text();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(a->EndSignal(), SIGTERM);
  EXPECT_EQ(a->Modals(), 0);  // nobody was asked
  EXPECT_TRUE(screen->GivenBack());
  EXPECT_EQ(Read("a.py.save"), "yx = 1\n");
  EXPECT_EQ(Read("a.py"), "x = 1\n");
  EXPECT_EQ(Read("untitled.save"), "scratch");
  EXPECT_EQ(said, Listed({"unsaved changes of " + dir + "/a.py written to " + dir + "/a.py.save",
                          "unsaved changes of Untitled written to " + dir + "/untitled.save"}));
}

TEST_F(RescueInApp, ASaveAfterAnEndingSignalGivesWayAndItsTextIsRescued) {
  Write("a.py", "x = 1\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  Type("y");
  // The signal's handler asks long work to give way before its event is
  // read: a save running then, or asked for by a key read before it.
  base::RequestEnd();
  // Withdraws the request when the test ends, also when an ASSERT returns early. It would
  // otherwise still be in force for later tests and make their saves give way.
  struct withdrawn {
    ~withdrawn() { base::ClearEndRequest(); }
  } withdraw;
  Key(testing::K(tty::Key::F2));
  ASSERT_NE(a->TopDialog(), nullptr);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot save");
  EXPECT_NE(Words(DialogText()).find(Words(base::ErrEndRequested.Message())), std::string::npos) << DialogText();
  EXPECT_EQ(Read("a.py"), "x = 1\n");
  // The refused save must leave the modified mark, since that is what makes the rescue take this
  // buffer.
  EXPECT_TRUE(View()->Buffer().Modified());
  const std::string cwd = *base::WorkingDir();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  rescuetest::StandardError err;
  // The end request has not been withdrawn yet, so this also shows that the rescue writes its copy
  // while an ordinary save gives way.
  a->Handle(tty::EndEvent{SIGTERM});
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(Read("a.py.save"), "yx = 1\n");
  EXPECT_EQ(Read("a.py"), "x = 1\n");
}

TEST_F(RescueInApp, ATerminalThatGoesAwaySavesToo) {
  a->NewFile();
  Type("scratch");
  const std::string cwd = *base::WorkingDir();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  screen->Close();  // the screen delivers no more events
  rescuetest::StandardError err;
  // With no more events to come Run returns by itself, after the rescue and with success.
  ASSERT_TRUE(a->Run());
  const std::string said = err.Text();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  // No signal was involved, so there is none to report, unlike the SIGTERM of the tests above.
  EXPECT_EQ(a->EndSignal(), 0);
  EXPECT_TRUE(screen->GivenBack());
  EXPECT_EQ(Read("untitled.save"), "scratch");
  EXPECT_EQ(said, Listed({"unsaved changes of Untitled written to " + dir + "/untitled.save"}));
}

}  // namespace
}  // namespace app
