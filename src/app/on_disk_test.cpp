// Autosave and files changed on disk, driven through the App on a
// simulated screen with a clock of the test's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/test_util.h"
#include "base/file.h"
#include "base/final_path.h"
#include "testutil/outside_writer.h"
#include "testutil/testutil.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::Alt;
using testing::K;

class OnDiskTest : public testing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    a->SetSteadyClock([this] { return clock; });
  }
  void Autosave(bool on, std::chrono::seconds delay = 2s) {
    settings::Settings s;
    s.Autosave = on;
    s.AutosaveDelay = delay;
    a->UseSettings(s, dir + "/.zavro-python/settings.toml");
  }
  // Opens name from the project folder in a window of its own.
  void OpenFile(const std::string& name) {
    ASSERT_TRUE(a->Open(dir + "/" + name));
    Frame();
  }
  void Later(std::chrono::milliseconds d) {
    clock += d;
    Frame();
  }
  // Gives the file a modification time of its own, whatever the clock's
  // granularity.
  void Touch(const std::string& name, int seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0), 0);
  }
  std::string Msg() { return a->StatusBar().Message(); }
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
};

TEST_F(OnDiskTest, AutosaveWaitsForTheDelayAfterTheLastEditThenSavesEveryNamedWindow) {
  Write("a.py", "a\n");
  Write("b.py", "b\n");
  Autosave(true);
  OpenFile("a.py");
  OpenFile("b.py");
  a->NewFile();  // untitled: never saved by itself
  Type("u");
  Key(Alt('2'));
  Type("B");
  Key(Alt('1'));
  // Steady typing keeps moving the due time: nothing is saved meanwhile.
  for (int i = 0; i < 5; ++i) {
    Later(1500ms);
    Type("A");
  }
  EXPECT_EQ(Read("a.py"), "a\n");
  EXPECT_EQ(Read("b.py"), "b\n");
  Later(1999ms);
  EXPECT_EQ(Read("a.py"), "a\n");
  Later(1ms);
  EXPECT_EQ(Read("a.py"), "AAAAAa\n");
  EXPECT_EQ(Read("b.py"), "Bb\n");
  // Bottom first: the untitled window, b.py, then a.py, which was on top.
  EXPECT_EQ(Msg(), "Saved a.py");
  EXPECT_EQ(a->Desktop().Active()->Title(), "a.py");
  int modified = 0;
  for (const auto& w : a->Desktop().Windows()) {
    if (w->Title().ends_with("*")) ++modified;
  }
  EXPECT_EQ(modified, 1);  // the untitled one
  // An untitled window is still asked about.
  Key(Alt('1'));
  Key(K(tty::Key::CtrlW));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Close");
}

TEST_F(OnDiskTest, AutosaveOffOrSwitchedOffSavesNothing) {
  Write("a.py", "a\n");
  OpenFile("a.py");
  Type("x");
  Later(10s);
  EXPECT_EQ(Read("a.py"), "a\n");
  Autosave(true);
  Type("y");
  Autosave(false);  // the pending save is dropped
  Later(10s);
  EXPECT_EQ(Read("a.py"), "a\n");
}

TEST_F(OnDiskTest, WithAutosaveCloseAndExitSaveQuietlyAndAFailedSaveAsks) {
  Write("a.py", "a\n");
  Autosave(true);
  OpenFile("a.py");
  Type("x");
  Key(K(tty::Key::CtrlW));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_TRUE(a->Desktop().Windows().empty());
  EXPECT_EQ(Read("a.py"), "xa\n");
  // A file whose folder is gone cannot be saved: the message, then the
  // usual question; the text stays.
  OpenFile("gone/new.py");
  Type("keep");
  Key(K(tty::Key::CtrlW));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Close");
  EXPECT_TRUE(Msg().starts_with("Cannot save new.py: ")) << Msg();
  Key(K(tty::Key::Escape));
  Key(Alt('x'));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Exit");
  EXPECT_EQ(View()->Buffer().Text(), "keep");
  EXPECT_FALSE(a->Quitting());
}

TEST_F(OnDiskTest, AnUnmodifiedFileRewrittenOnDiskIsReloaded) {
  Write("a.py", "one\ntwo\nthree\n");
  OpenFile("a.py");
  Key(K(tty::Key::Down));
  Key(K(tty::Key::Down));
  Write("a.py", "first\nsecond\nthird, longer\n");
  Frame();
  EXPECT_EQ(View()->Buffer().Text(), "first\nsecond\nthird, longer\n");
  EXPECT_EQ(Msg(), "Reloaded a.py");
  EXPECT_EQ(View()->Buffer().Cursor().Line, 2);  // kept as far as the text allows
  EXPECT_FALSE(View()->Undo());                  // the history went with the old text
  a->Message("");
  Frame();  // acted on once
  EXPECT_EQ(Msg(), "");
}

// With the watcher's task running, as in the loop, a pass looks at no file:
// it acts on what the task found.
TEST_F(OnDiskTest, WithTheWatcherRunningAPassActsOnWhatItFound) {
  Write("a.py", "one\n");
  OpenFile("a.py");
  AppPeer::Watch(*a, std::chrono::hours(1));  // a task that does not look during the test
  Write("a.py", "two\n");
  Frame();
  Frame();
  EXPECT_EQ(View()->Buffer().Text(), "one\n");
  EXPECT_EQ(Msg(), "");
  AppPeer::Watch(*a, 5ms);
  ASSERT_TRUE(testutil::Eventually([&] {
    Frame();
    return View()->Buffer().Text() == "two\n";
  }));
  EXPECT_EQ(Msg(), "Reloaded a.py");
}

// Another program writes the file while the window opens it or saves it,
// at each step of the read or the save in turn: once the passes after it
// have run, the window either has unsaved changes or holds what the disk
// holds. A save that says "Saved" holds the disk's text, or the next pass
// reloads it; one that cannot tell what it left says "Cannot save".
TEST_F(OnDiskTest, AnotherProgramsWriteDuringAReadOrASaveIsNeverTakenForTheWindowsOwn) {
  const std::string path = dir + "/f.py";
  std::string old;
  for (int i = 0; old.size() < (4u << 20) + 4097; ++i) old += "value_" + std::to_string(i) + " = compute(alpha)\n";
  const auto settled = [&](const std::string& said) {
    for (int pass = 0; pass < 3; ++pass) Frame();
    const buffer::Buffer& b = View()->Buffer();
    EXPECT_TRUE(b.Modified() || b.Text() == Read("f.py"))
        << said << ": a window without unsaved changes holds " << b.Text().size() << " bytes over "
        << Read("f.py").size() << " of other text on disk";
  };
  const auto close = [&] {
    View()->Buffer().ClearSelection();
    ui::Window* w = a->Desktop().Active();
    if (View()->Buffer().Modified()) View()->Undo();
    ASSERT_TRUE(w->OnClose());
    Frame();
    ASSERT_EQ(a->Desktop().Windows().size(), 0u);
  };
  std::vector<base::FileStep> met;
  Write("f.py", old);
  {
    testutil::OutsideWriter counting(path);
    AppPeer::SetProbe(*a, &counting);
    OpenFile("f.py");
    AppPeer::SetProbe(*a, nullptr);
    met = counting.Met();
  }
  ASSERT_GE(met.size(), 4u) << "the steps of a read";
  close();
  for (testutil::Outside what : testutil::AllOutside) {
    for (const long at : testutil::StepsToTry(met, false)) {
      Write("f.py", old);
      std::string said;
      a->Message("");
      {
        testutil::OutsideWriter writer(path, what, at);
        AppPeer::SetProbe(*a, &writer);
        OpenFile("f.py");
        AppPeer::SetProbe(*a, nullptr);
        said = "open, " + writer.Said();
      }
      settled(said);
      // A write to the file being read is seen by the read, which reads it
      // again: the window holds the file as it is now from its open on, and
      // no pass has a change to reload.
      if (what != testutil::Outside::RenameOver) {
        EXPECT_FALSE(View()->Buffer().Modified()) << said;
        EXPECT_EQ(Msg(), "") << said << ": the open took a version the file no longer has";
      }
      close();
    }
  }

  // A save over a file with a second name, which is written over in place.
  const std::string small = "a = 1\nb = 2\n";
  Write("g.py", small);
  const std::string g = dir + "/g.py";
  ASSERT_EQ(::link(g.c_str(), (dir + "/g2.py").c_str()), 0);
  OpenFile("g.py");
  Type("c = 3\n");
  {
    testutil::OutsideWriter counting(g);
    AppPeer::SetProbe(*a, &counting);
    Key(K(tty::Key::F2));
    AppPeer::SetProbe(*a, nullptr);
    met = counting.Met();
  }
  ASSERT_GE(met.size(), 3u) << "the steps of a save";
  for (testutil::Outside what : testutil::AllOutside) {
    for (const long at : testutil::StepsToTry(met, false)) {
      const auto fd = ::open(g.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, small.data(), small.size()), static_cast<ssize_t>(small.size()));
      ::close(fd);
      Frame();
      Type("d");
      std::string said;
      {
        testutil::OutsideWriter writer(g, what, at);
        AppPeer::SetProbe(*a, &writer);
        Key(K(tty::Key::F2));
        AppPeer::SetProbe(*a, nullptr);
        said = "save, " + writer.Said();
      }
      if (a->Modals() > 0) {
        EXPECT_EQ(a->TopDialog()->Title(), "Cannot save") << said;
        EXPECT_NE(Words(DialogText()).find(Words("was changed by another program while it was written")),
                  std::string::npos)
            << said << ": " << DialogText();
        Key(K(tty::Key::Escape));
        EXPECT_TRUE(View()->Buffer().Modified()) << said;
      }
      for (int pass = 0; pass < 3; ++pass) Frame();
      const buffer::Buffer& b = View()->Buffer();
      EXPECT_TRUE(b.Modified() || b.Text() == Read("g.py"))
          << said << ": a window without unsaved changes holds " << b.Text().size() << " bytes over "
          << Read("g.py").size() << " of other text on disk";
      const auto names = base::ReadDirNames(dir);
      for (const std::string& n : *names) {
        if (n.starts_with(".g.py.tmp-")) ::unlink((dir + "/" + n).c_str());
      }
      if (!b.Modified()) continue;
      // What the window holds goes to the disk, for the next round.
      Key(K(tty::Key::F2));
      ASSERT_EQ(a->Modals(), 0) << said;
    }
  }
}

TEST_F(OnDiskTest, ATouchWithTheSameBytesChangesNothing) {
  Write("a.py", "same\n");
  OpenFile("a.py");
  Touch("a.py", 1000);
  Frame();
  EXPECT_EQ(Msg(), "");
  EXPECT_EQ(View()->Buffer().Text(), "same\n");
  Frame();
  EXPECT_EQ(Msg(), "");
}

TEST_F(OnDiskTest, AModifiedBufferIsToldOfEachChangeAndKeepsItsText) {
  Write("a.py", "a\n");
  OpenFile("a.py");
  Type("mine ");
  for (const char* outside : {"theirs\n", "theirs again\n"}) {
    a->Message("");
    Write("a.py", outside);
    Frame();
    EXPECT_EQ(Msg(), "a.py changed on disk; your unsaved changes are kept") << outside;
    EXPECT_EQ(View()->Buffer().Text(), "mine a\n");
  }
  a->Message("");
  Frame();
  EXPECT_EQ(Msg(), "");
}

TEST_F(OnDiskTest, AutosaveNeverWritesOverAnotherProgramsChange) {
  Write("a.py", "a\n");
  Autosave(true);
  OpenFile("a.py");
  Type("mine ");
  // The other program writes in the very pass in which the save falls due:
  // the watch has already taken the new stamp by then.
  Write("a.py", "formatted\n");
  Later(2s);
  EXPECT_EQ(Read("a.py"), "formatted\n");
  EXPECT_EQ(Msg(), "a.py changed on disk; not saved automatically — F2 saves over it");
  EXPECT_TRUE(View()->Buffer().Modified());
  // Closing and exiting ask instead of saving quietly.
  Key(K(tty::Key::CtrlW));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Close");
  Key(K(tty::Key::Escape));
  Key(Alt('x'));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Exit");
  Key(K(tty::Key::Escape));
  // An explicit save still writes, and quiet saves work again after it.
  Key(K(tty::Key::F2));
  EXPECT_EQ(Read("a.py"), "mine a\n");
  Type("+");
  Later(2s);
  EXPECT_EQ(Read("a.py"), "mine +a\n");
}

// A file opened through a link, a linked folder or a linked file, whose
// link another program points elsewhere: the path names another file, a
// change on disk like any other. Without unsaved changes the window shows
// the file named now and is that file from then on; with them it keeps its
// text and says so, autosave leaves it alone, and F2 writes the file the
// path names now, never the one first read.
TEST_F(OnDiskTest, AFileWhoseLinkIsPointedElsewhereIsTheFileThePathNamesNow) {
  struct relinked {
    const char* name;
    const char* link;  // pointing at first, then at second
    const char* first;
    const char* second;
    const char* open;
  };
  Autosave(true);
  for (const relinked& c : {relinked{"folder", "current", "one", "two", "current/app.py"},
                            relinked{"file", "app.py", "one/app.py", "two/app.py", "app.py"}}) {
    SCOPED_TRACE(c.name);
    const std::string top = std::string(c.name) + "/";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + top + "one' '" + dir + "/" + top + "two'").c_str()), 0);
    Write(top + "one/app.py", "one = 1\n");
    Write(top + "two/app.py", "two = 2\n");
    const std::string link = dir + "/" + top + c.link;
    const auto pointAt = [&](const char* target) {
      std::remove(link.c_str());
      ASSERT_EQ(::symlink(target, link.c_str()), 0);
    };
    pointAt(c.first);
    OpenFile(top + c.open);
    const std::string first = *base::FinalPath(dir + "/" + top + "one/app.py");
    const std::string second = *base::FinalPath(dir + "/" + top + "two/app.py");
    ASSERT_EQ(AppPeer::KeyOf(*a, View()), first);

    pointAt(c.second);
    Frame();
    EXPECT_EQ(Msg(), "Reloaded app.py");
    EXPECT_EQ(View()->Buffer().Text(), "two = 2\n");
    EXPECT_NE(screen->Dump().find("two = 2"), std::string::npos) << screen->Dump();
    EXPECT_EQ(AppPeer::KeyOf(*a, View()), second);
    EXPECT_EQ(a->Desktop().Active()->Title(), "app.py");

    Type("x");
    pointAt(c.first);
    Frame();
    EXPECT_EQ(Msg(), "app.py changed on disk; your unsaved changes are kept");
    EXPECT_EQ(View()->Buffer().Text(), "xtwo = 2\n");
    Later(2s);
    EXPECT_EQ(Msg(), "app.py changed on disk; not saved automatically — F2 saves over it");
    EXPECT_EQ(Read(top + "one/app.py"), "one = 1\n");
    EXPECT_EQ(Read(top + "two/app.py"), "two = 2\n");
    EXPECT_TRUE(View()->Buffer().Modified());

    Key(K(tty::Key::F2));
    EXPECT_EQ(Msg(), "Saved app.py");
    EXPECT_EQ(Read(top + "one/app.py"), "xtwo = 2\n");
    EXPECT_EQ(Read(top + "two/app.py"), "two = 2\n");
    EXPECT_EQ(AppPeer::KeyOf(*a, View()), first);
    // Quiet saves go on, to the file named now.
    Type("y");
    Later(2s);
    EXPECT_EQ(Msg(), "Saved app.py");
    EXPECT_EQ(Read(top + "one/app.py"), "xytwo = 2\n");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    Key(K(tty::Key::CtrlW));
    ASSERT_EQ(a->Modals(), 0);
  }
}

TEST_F(OnDiskTest, ClosingAFileDropsItsStampAndReopeningTakesAFreshOne) {
  Write("a.py", "a\n");
  OpenFile("a.py");
  EXPECT_EQ(AppPeer::FileStamps(*a).size(), 1u);
  Key(K(tty::Key::CtrlW));
  Frame();
  EXPECT_TRUE(AppPeer::FileStamps(*a).empty());
  Write("a.py", "changed meanwhile\n");
  OpenFile("a.py");
  Frame();
  EXPECT_EQ(Msg(), "");
  EXPECT_EQ(View()->Buffer().Text(), "changed meanwhile\n");
}

}  // namespace
}  // namespace app
