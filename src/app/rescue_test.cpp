#include "app/rescue.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/test_util.h"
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
  EXPECT_EQ(r.Report()[0],
            "unsaved changes of /nonexistent/x.py could not be written: create /nonexistent/x.py.save: no such file "
            "or directory");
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
