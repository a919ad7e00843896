// Editing windows: opening, titles, the exit's question about unsaved
// changes, closing, saving, and text pasted into an editing window.

#include <sys/stat.h>
#include <unistd.h>

#include "app/test_util.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "testutil/testutil.h"
#include "base/utf8.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;
using testing::R;

class FilesTest : public testing::EditorTest {};

TEST_F(FilesTest, NewAndOpen) {
  a->NewFile();
  ASSERT_EQ(a->Desktop().Windows().size(), 1u);
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled");
  // The first window fills the desktop, the next is cascaded.
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{0, 1, 78, 23}));
  Write("a.py", "x = 1\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  EXPECT_EQ(a->Desktop().Active()->Title(), "a.py");
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{2, 3, 76, 21}));
  // A second mention raises the window it already has.
  Key(Alt('1'));
  EXPECT_TRUE(a->Open(dir + "/./a.py"));
  EXPECT_EQ(a->Desktop().Windows().size(), 2u);
  EXPECT_EQ(a->Desktop().Active()->Title(), "a.py");
  // A file not there yet is an empty buffer with that name.
  EXPECT_TRUE(a->Open(dir + "/new.py"));
  EXPECT_EQ(a->Desktop().Active()->Title(), "new.py");
  // A folder cannot be opened: a message, no window.
  EXPECT_FALSE(a->Open(dir));
  EXPECT_EQ(a->Desktop().Windows().size(), 3u);
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot open");
  EXPECT_FALSE(a->Open(""));
}

TEST_F(FilesTest, TypingMarksTheTitleAndTheStatusShowsTheCursor) {
  Key(K(tty::Key::F4));
  Type("ab");
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled *");
  Frame();
  EXPECT_TRUE(screen->Row(24).ends_with("1:3  LSP: off ")) << screen->Row(24);
}

TEST_F(FilesTest, ExitAsksAboutUnsavedWindowsOneAtATime) {
  Write("a.py", "a\n");
  Write("b.py", "b\n");
  a->Open(dir + "/a.py");
  a->Open(dir + "/b.py");
  a->NewFile();  // unmodified: no question
  Key(Alt('1'));
  Type("A");
  Key(Alt('1'));  // b.py, now at the bottom
  Type("B");
  Key(Alt('x'));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Exit");
  EXPECT_FALSE(a->Quitting());
  // Bottom first: the windows are now Untitled, a.py, b.py.
  auto* label = dynamic_cast<ui::Label*>(a->TopDialog()->Controls()[0].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text(), "a.py * has unsaved changes. Save them?");
  Key(K(tty::Key::Enter));  // Yes: saved, closed, and the next question
  EXPECT_EQ(Read("a.py"), "Aa\n");
  ASSERT_EQ(a->Modals(), 1);
  label = dynamic_cast<ui::Label*>(a->TopDialog()->Controls()[0].get());
  EXPECT_EQ(label->Text(), "b.py * has unsaved changes. Save them?");
  Key(R('n'));  // No, without Alt: dropped, and the exit goes on
  EXPECT_TRUE(a->Quitting());
  EXPECT_EQ(Read("b.py"), "b\n");
}

TEST_F(FilesTest, CancelAbandonsTheExit) {
  a->NewFile();
  Type("x");
  Key(Alt('x'));
  Key(K(tty::Key::Escape));
  EXPECT_FALSE(a->Quitting());
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
}

TEST_F(FilesTest, AnUntitledWindowIsSavedUnderAName) {
  a->NewFile();
  Type("hello");
  Key(Alt('x'));
  Key(K(tty::Key::Enter));  // Yes: the Save as dialog
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title().rfind("Save as — ", 0), 0u);
  Type(dir + "/out.py");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Read("out.py"), "hello");
  EXPECT_TRUE(a->Quitting());
}

TEST_F(FilesTest, ASaveThatFailsKeepsTheWindow) {
  a->NewFile();
  Type("x");
  Key(K(tty::Key::CtrlW));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Close");
  Key(K(tty::Key::Enter));  // Yes, into a folder that does not exist
  Type(dir + "/no/such/dir/x.py");
  Key(K(tty::Key::Enter));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot save");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  EXPECT_TRUE(View()->Buffer().Modified());
  // An unmodified window closes without a question.
  a->NewFile();
  Key(K(tty::Key::CtrlW));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
}

TEST_F(FilesTest, SaveWithF2) {
  Write("a.py", "x\r\ny\r\n");
  a->Open(dir + "/a.py");
  Type("z");
  Key(K(tty::Key::F2));
  EXPECT_EQ(Read("a.py"), "zx\r\ny\r\n");
  EXPECT_EQ(a->Desktop().Active()->Title(), "a.py");
  EXPECT_EQ(a->StatusBar().Message(), "Saved a.py");
}

TEST_F(FilesTest, OneWindowPerFileWhateverThePath) {
  Write("a.py", "x\n");
  ASSERT_EQ(symlink((dir + "/a.py").c_str(), (dir + "/link.py").c_str()), 0);
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/sub'").c_str()), 0);
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  a->NewFile();
  for (const std::string& p : {dir + "/link.py", dir + "/sub/../a.py", dir + "//a.py"}) {
    EXPECT_TRUE(a->Open(p)) << p;
    EXPECT_EQ(a->Desktop().Windows().size(), 2u) << p;
    EXPECT_EQ(a->Desktop().Active()->Title(), "a.py") << p;
    a->Desktop().Next();
  }
}

TEST_F(FilesTest, SaveAsRefusesAFileAnotherWindowHasOpen) {
  Write("a.py", "a\n");
  Write("b.py", "b\n");
  ASSERT_EQ(symlink((dir + "/a.py").c_str(), (dir + "/link.py").c_str()), 0);
  a->Open(dir + "/a.py");
  a->Open(dir + "/b.py");
  Type("B");
  for (const std::string& target : {std::string("a.py"), std::string("link.py")}) {
    a->SaveFileAs();
    ASSERT_EQ(a->Modals(), 1);
    a->TopDialog()->Focused()->HandleKey(K(tty::Key::CtrlU));  // the start name goes
    auto* name = dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused());
    ASSERT_NE(name, nullptr);
    name->SetText(target);
    Key(K(tty::Key::Enter));
    ASSERT_EQ(a->Modals(), 1) << target;
    EXPECT_EQ(a->TopDialog()->Title(), "Cannot save") << target;
    EXPECT_EQ(DialogText().rfind(target + " is open in window 1.\n", 0), 0u) << DialogText();
    Key(K(tty::Key::Enter));
    EXPECT_EQ(Read("a.py"), "a\n");
    EXPECT_EQ(Read("b.py"), "b\n");
    EXPECT_TRUE(View()->Buffer().Modified());
    EXPECT_EQ(View()->Buffer().Path(), dir + "/b.py");
  }
  // Its own file, and a file no window has, are saved as usual.
  a->SaveFileAs();
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Read("b.py"), "Bb\n");
  a->SaveFileAs();
  dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->SetText("c.py");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Read("c.py"), "Bb\n");
  EXPECT_EQ(a->Desktop().Active()->Title(), "c.py");
}

TEST_F(FilesTest, SaveAsOntoAnotherExistingFileAsksFirst) {
  Write("a.py", "a\n");
  Write("b.py", "b\n");
  a->Open(dir + "/b.py");
  Type("B");
  const auto saveAs = [&](const std::string& name) {
    a->SaveFileAs();
    dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->SetText(name);
    Key(K(tty::Key::Enter));
  };
  saveAs("a.py");
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Save as");
  EXPECT_EQ(DialogText(), "a.py exists. Replace it?");
  Key(K(tty::Key::Enter));  // a stray Enter: No
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(Read("a.py"), "a\n");
  EXPECT_EQ(View()->Buffer().Path(), dir + "/b.py");
  EXPECT_TRUE(View()->Buffer().Modified());
  saveAs("a.py");
  Key(Alt('y'));
  EXPECT_EQ(Read("a.py"), "Bb\n");
  EXPECT_EQ(View()->Buffer().Path(), dir + "/a.py");
  // Its own file is saved without a question.
  Type("A");
  saveAs("a.py");
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(Read("a.py"), "BAb\n");
}

TEST_F(FilesTest, AFileTheUserMayNotWriteIsNotSaved) {
  Write("ro.py", "x\n");
  ASSERT_EQ(::chmod((dir + "/ro.py").c_str(), 0444), 0);
  a->Open(dir + "/ro.py");
  Type("y");
  // Tried as an ordinary user (root may write anything), in a folder that
  // user may write: the file must not be replaced through it.
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string got = testutil::AsUnprivileged([&] {
    Key(K(tty::Key::F2));
    return a->TopDialog() == nullptr ? "saved" : a->TopDialog()->Title() + ": " + DialogText();
  });
  EXPECT_NE(got.find("Cannot save: "), std::string::npos) << got;
  EXPECT_NE(got.find("permission denied"), std::string::npos) << got;
  EXPECT_EQ(Read("ro.py"), "x\n");
}

TEST_F(FilesTest, ASaveIntoAVanishedFolderChangesNothing) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/gone'").c_str()), 0);
  Write("gone/x.py", "x\n");
  a->Open(dir + "/gone/x.py");
  Type("y");
  ASSERT_EQ(std::system(("rm -rf '" + dir + "/gone'").c_str()), 0);
  Key(K(tty::Key::F2));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot save");
  // In plain words, not as the system call that failed.
  EXPECT_EQ(Words(DialogText()), Words("No folder " + dir + "/gone")) << DialogText();
  Key(K(tty::Key::Enter));
  EXPECT_TRUE(View()->Buffer().Modified());
  EXPECT_EQ(a->Desktop().Active()->Title(), "x.py *");
  // So says Save as into a folder that is not there.
  a->SaveFileAs();
  ASSERT_EQ(a->Modals(), 1);
  dynamic_cast<ui::InputLine*>(a->TopDialog()->Focused())->SetText(dir + "/missing/y.py");
  Key(K(tty::Key::Enter));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot save");
  EXPECT_EQ(Words(DialogText()), Words("No folder " + dir + "/missing")) << DialogText();
  Key(K(tty::Key::Enter));
  EXPECT_FALSE(Exists("gone"));
  EXPECT_NE(a->StatusBar().Message(), "Saved x.py");
}

TEST_F(FilesTest, TabIndentsAsTheFileDoes) {
  // Which file is Python is the registry's word, filled as at start-up.
  syntax::RegisterBuiltins();
  pythonlang::Register();
  struct Case {
    std::string name;
    std::string text;
    std::string afterTab;  // the first line once Tab was pressed at its start
  };
  const std::vector<Case> cases = {
      {"blanks.py", "x\n    y\n", "    x"},
      {"tabs.py", "x\n\ty\n", "\tx"},
      {"flat.py", "x\ny\n", "    x"},     // Python without indented lines: blanks
      {"Makefile", "x\ny\n", "\tx"},     // another language: tabs
      {"notes.txt", "x\n    y\n", "    x"},  // the file's own style wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.text);
    ASSERT_TRUE(a->Open(dir + "/" + c.name));
    Key(K(tty::Key::Tab));
    EXPECT_EQ(View()->Buffer().Line(0), c.afterTab);
  }
  a->NewFile();
  Key(K(tty::Key::Tab));
  EXPECT_EQ(View()->Buffer().Line(0), "    ");
  // The style is taken again when the file is reloaded.
  Write("again.py", "x\n    y\n");
  ASSERT_TRUE(a->Open(dir + "/again.py"));
  EXPECT_FALSE(View()->IndentTabs());
  Frame();
  Write("again.py", "x\n\ty\n# changed\n");
  Frame();
  ASSERT_EQ(View()->Buffer().Text(), "x\n\ty\n# changed\n");
  EXPECT_TRUE(View()->IndentTabs());
}

TEST_F(FilesTest, AFileThatCannotBeReadOpensNoWindow) {
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(a->Open(dir + "/pipe"));
  EXPECT_TRUE(a->Desktop().Windows().empty());
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Cannot open");
  EXPECT_NE(DialogText().find("pipe"), std::string::npos) << DialogText();
}

TEST_F(FilesTest, NewWindowsCascadeAndStartAgainAfterEight) {
  for (int i = 0; i < 9; ++i) a->NewFile();
  const auto& ws = a->Desktop().Windows();
  EXPECT_EQ(ws[1]->Bounds(), (ui::Rect{2, 3, 76, 21}));
  EXPECT_EQ(ws[7]->Bounds(), (ui::Rect{14, 15, 64, 9}));
  EXPECT_EQ(ws[8]->Bounds(), (ui::Rect{0, 1, 78, 23}));
  EXPECT_EQ(AppPeer::WindowsOpened(*a), 9);
  // Closing windows never brings the count down.
  for (int i = 0; i < 9; ++i) a->CloseFile();
  a->NewFile();
  EXPECT_EQ(AppPeer::WindowsOpened(*a), 10);
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{2, 3, 76, 21}));
}

TEST_F(FilesTest, WindowsOnANarrowDesktopKeepTheirLeastSize) {
  screen->SetSize(13, 6);
  a->NewFile();
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{0, 1, 12, 4}));
}

TEST_F(FilesTest, ANewWindowFillsTheScreenItIsMadeFor) {
  // Before the first frame, as files named on the command line are.
  a->NewFile();
  Frame();
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{0, 1, 78, 23}));
  // After a resize that no frame has laid out yet.
  screen->SetSize(100, 30);
  a->NewFile();
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{2, 3, 96, 26}));
  Frame();
  EXPECT_EQ(a->Desktop().Active()->Bounds(), (ui::Rect{2, 3, 96, 26}));
}

TEST_F(FilesTest, CloseAsksAndNoDropsTheChanges) {
  Write("a.py", "a\n");
  a->Open(dir + "/a.py");
  Type("z");
  a->CloseFile();
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title(), "Close");
  EXPECT_EQ(DialogText(), "a.py * has unsaved changes. Save them?");
  Key(K(tty::Key::Escape));  // Cancel: nothing
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  a->CloseFile();
  Key(Alt('n'));
  EXPECT_TRUE(a->Desktop().Windows().empty());
  EXPECT_EQ(Read("a.py"), "a\n");
  a->CloseFile();  // nothing on an empty desktop
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(FilesTest, SaveOfAnUntitledWindowAsksForAName) {
  a->NewFile();
  Type("t");
  Key(K(tty::Key::F2));
  ASSERT_EQ(a->Modals(), 1);
  EXPECT_EQ(a->TopDialog()->Title().rfind("Save as — ", 0), 0u);
  Type(dir + "/notes.txt");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Read("notes.txt"), "t");
  EXPECT_EQ(a->StatusBar().Message(), "Saved notes.txt");
  EXPECT_EQ(a->Desktop().Active()->Title(), "notes.txt");
}

class PasteIntoEditor : public FilesTest {
 protected:
  void Paste(const std::string& text, bool ended = true) { a->Handle(tty::PasteEvent{text, ended}); }
};

TEST_F(PasteIntoEditor, OneEditWithoutIndentOrCommands) {
  a->NewFile();
  Type("# a");
  Paste("def f():\n    return 1\n\tx.y\n");
  buffer::Buffer& b = View()->Buffer();
  EXPECT_EQ(b.Text(), "# adef f():\n    return 1\n\tx.y\n");
  EXPECT_EQ(b.Cursor().Line, 3);
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled *");
  EXPECT_EQ(a->Modals(), 0);
  // One undo takes the paste away and leaves the typing.
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.Text(), "# a");
}

TEST_F(PasteIntoEditor, ReplacesTheSelection) {
  a->NewFile();
  Type("hello world");
  buffer::Buffer& b = View()->Buffer();
  b.SelectAll();
  Paste("bye");
  EXPECT_EQ(b.Text(), "bye");
  EXPECT_FALSE(b.Selection().has_value());
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.Text(), "hello world");
}

TEST_F(PasteIntoEditor, APauseInsideAPasteMakesNoStaircase) {
  // The link stalls after the first line; the rest, up to the paste's end,
  // still goes in as pasted text: no auto-indent.
  a->NewFile();
  Paste("if x:\n    y = 1\n", false);
  Keys({R(' '), R(' '), R(' '), R(' '), R('z'), K(tty::Key::Enter)});
  Paste("w\n");
  EXPECT_EQ(View()->Buffer().Text(), "if x:\n    y = 1\n    z\nw\n");
  // After the paste typing indents again.
  Type("    q");
  Key(K(tty::Key::Enter));
  EXPECT_EQ(View()->Buffer().Text(), "if x:\n    y = 1\n    z\nw\n    q\n    ");
}

}  // namespace
}  // namespace app
