#include "app/rescue.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/test_util.h"
#include "base/end_request.h"
#include "base/file.h"
#include "base/path.h"
#include "sys/process.h"
#include "testutil/testutil.h"

namespace app {
namespace {

buffer::Buffer modified(const std::string& path, const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetPath(path);
  b.SetText(text);
  return b;
}

TEST(Rescue, EachModifiedBufferGoesBesideItsFileNeverOverOne) {
  testutil::TempDir d;
  const std::string work = d.Join("work");
  ASSERT_TRUE(base::MkdirAll(work, 0755));
  const std::string a = d.Write("a.py", "saved a\n");
  const std::string b = d.Write("b.py", "saved b\n");
  d.Write("b.py.save", "an older rescue\n");
  buffer::Buffer ba = modified(a, "new a\n");
  buffer::Buffer bb = modified(b, "new b\n");
  buffer::Buffer clean = modified(d.Join("c.py"), "c\n");
  ASSERT_TRUE(clean.SaveAs(clean.Path()));
  buffer::Buffer u1 = modified("", "first untitled");
  buffer::Buffer u2 = modified("", "second untitled");
  buffer::Buffer lost = modified(d.Join("gone/d.py"), "d\n");  // its folder is gone

  Rescue r;
  r.SaveAll({&ba, &bb, &clean, &u1, &u2, &lost}, work);
  const std::vector<std::string> want = {
      "unsaved changes of " + a + " written to " + a + ".save",
      "unsaved changes of " + b + " written to " + b + ".1.save",
      "unsaved changes of Untitled written to " + work + "/untitled.save",
      "unsaved changes of Untitled written to " + work + "/untitled.1.save",
      "unsaved changes of " + lost.Path() + " written to " + work + "/d.py.save",
  };
  EXPECT_EQ(r.Report(), want);
  EXPECT_EQ(*base::ReadFile(a + ".save"), "new a\n");
  EXPECT_EQ(*base::ReadFile(a), "saved a\n");  // the file keeps what was saved
  EXPECT_EQ(*base::ReadFile(b + ".save"), "an older rescue\n");
  EXPECT_EQ(*base::ReadFile(b + ".1.save"), "new b\n");
  EXPECT_EQ(*base::ReadFile(work + "/untitled.save"), "first untitled");
  EXPECT_EQ(*base::ReadFile(work + "/untitled.1.save"), "second untitled");
  EXPECT_EQ(*base::ReadFile(work + "/d.py.save"), "d\n");
  EXPECT_FALSE(base::Stat(clean.Path() + ".save"));
  EXPECT_EQ(base::Stat(a + ".save")->Mode, rescueFileMode);
  // One rescue per run.
  r.SaveAll({&ba}, work);
  EXPECT_EQ(r.Report().size(), want.size());
  EXPECT_FALSE(base::Stat(a + ".1.save"));
}

TEST(Rescue, ACopyThatCannotBeMadeIsReported) {
  buffer::Buffer b = modified("/nonexistent/x.py", "x");
  Rescue r;
  r.SaveAll({&b}, "/nonexistent/work");
  ASSERT_EQ(r.Report().size(), 1u);
  // Each folder tried, and why it took nothing.
  EXPECT_EQ(r.Report()[0],
            "unsaved changes of /nonexistent/x.py could not be written: create /nonexistent/x.py.save: no such file "
            "or directory; create /nonexistent/work/x.py.save: no such file or directory");
}

TEST(Rescue, ANameTooLongForItsFolderIsShortenedKeepingItsStartAndExtension) {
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
    ASSERT_EQ(::pathconf(d.Path().c_str(), _PC_NAME_MAX), 255) << "the cases are for a folder of 255-byte names";
    const std::string work = d.Join("work");
    ASSERT_TRUE(base::MkdirAll(work, 0755));
    if (!c.taken.empty()) d.Write(c.taken, "an older rescue\n");
    buffer::Buffer b = modified(d.Join(c.name), "new\n");
    Rescue r;
    r.SaveAll({&b}, work);
    EXPECT_EQ(r.Report(), std::vector<std::string>{"unsaved changes of " + b.Path() + " written to " + d.Join(c.want)});
    EXPECT_EQ(base::ReadFile(d.Join(c.want)).value_or("<none>"), "new\n");
    if (!c.taken.empty()) {
      EXPECT_EQ(*base::ReadFile(d.Join(c.taken)), "an older rescue\n");
    }
  }
}

TEST(Rescue, WhereNeitherFolderTakesACopyItGoesToTheRescueFolder) {
  testutil::TempDir d;
  ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);
  const std::string ro = d.Join("ro");
  const std::string work = d.Join("work");
  const std::string state = d.Join("state");
  ASSERT_TRUE(base::MkdirAll(ro, 0555));
  ASSERT_TRUE(base::MkdirAll(work, 0555));
  ASSERT_TRUE(base::MkdirAll(state, 0777));
  ASSERT_EQ(::chmod(state.c_str(), 0777), 0);  // whatever the umask took
  const std::string rescueDir = base::JoinPath({state, "zavro-python", "rescue"});
  buffer::Buffer file = modified(base::JoinPath({ro, "a.py"}), "new a\n");
  buffer::Buffer untitled = modified("", "notes");
  // As a user the two folders keep out.
  const std::string got = testutil::AsUnprivileged([&] {
    Rescue r(rescueDir);
    r.SaveAll({&file, &untitled}, work);
    std::string out;
    for (const std::string& line : r.Report()) out += line + "\n";
    return out;
  });
  EXPECT_EQ(got, "unsaved changes of " + file.Path() + " written to " + rescueDir + "/a.py.save\n" +
                     "unsaved changes of Untitled written to " + rescueDir + "/untitled.save\n");
  EXPECT_EQ(base::ReadFile(rescueDir + "/a.py.save").value_or("<none>"), "new a\n");
  EXPECT_EQ(base::ReadFile(rescueDir + "/untitled.save").value_or("<none>"), "notes");
  const auto info = base::Stat(rescueDir);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Mode, rescueDirMode);
  EXPECT_TRUE(base::ReadDirNames(ro)->empty());
  EXPECT_TRUE(base::ReadDirNames(work)->empty());
}

TEST(Rescue, ACopyPastTheFileSizeLimitIsRemovedAndTheOthersAreStillWritten) {
  testutil::TempDir d;
  const std::string work = d.Join("work");
  ASSERT_TRUE(base::MkdirAll(work, 0755));
  buffer::Buffer big = modified(d.Join("big.py"), std::string(std::size_t{128} << 10, 'x'));
  buffer::Buffer small = modified(d.Join("small.py"), "small\n");
  // Under a file-size limit, with the editor's own dispositions.
  const std::string got = testutil::InChild([&] {
    sys::IgnoreWriteSignals();
    const rlimit limit{64 << 10, 64 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    Rescue r;
    r.SaveAll({&big, &small}, work);
    std::string out;
    for (const std::string& line : r.Report()) out += line + "\n";
    return out;
  });
  EXPECT_EQ(got, "unsaved changes of " + big.Path() + " could not be written: write " + big.Path() +
                     ".save: file too large\nunsaved changes of " + small.Path() + " written to " + small.Path() +
                     ".save\n");
  // No copy cut at the limit is left anywhere.
  EXPECT_EQ(*base::ReadDirNames(d.Path()), (std::vector<std::string>{"small.py.save", "work"}));
  EXPECT_TRUE(base::ReadDirNames(work)->empty());
  EXPECT_EQ(base::ReadFile(d.Join("small.py.save")).value_or("<none>"), "small\n");
}

class RescueInApp : public testing::EditorTest {};

TEST_F(RescueInApp, AnEndingSignalSavesEveryModifiedBufferAndEndsTheLoop) {
  Write("a.py", "x = 1\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  Type("y");
  a->NewFile();
  Type("scratch");
  const std::string cwd = *base::WorkingDir();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  a->Handle(tty::EndEvent{SIGTERM});
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(a->EndSignal(), SIGTERM);
  EXPECT_EQ(a->Modals(), 0);  // nobody was asked
  EXPECT_EQ(Read("a.py.save"), "yx = 1\n");
  EXPECT_EQ(Read("a.py"), "x = 1\n");
  EXPECT_EQ(Read("untitled.save"), "scratch");
  EXPECT_EQ(a->RescueReport().size(), 2u);
}

TEST_F(RescueInApp, ASaveAfterAnEndingSignalGivesWayAndItsTextIsRescued) {
  Write("a.py", "x = 1\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  Type("y");
  // The signal's handler asks long work to give way before its event is
  // read: a save running then, or asked for by a key read before it.
  base::RequestEnd();
  struct withdrawn {
    ~withdrawn() { base::ClearEndRequest(); }
  } withdraw;
  Key(testing::K(tty::Key::F2));
  ASSERT_NE(a->TopDialog(), nullptr);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot save");
  EXPECT_NE(Words(DialogText()).find(Words(base::ErrEndRequested.Message())), std::string::npos) << DialogText();
  EXPECT_EQ(Read("a.py"), "x = 1\n");
  EXPECT_TRUE(View()->Buffer().Modified());
  const std::string cwd = *base::WorkingDir();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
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
  ASSERT_TRUE(a->Run());
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(a->EndSignal(), 0);
  EXPECT_EQ(Read("untitled.save"), "scratch");
}

}  // namespace
}  // namespace app
