// The dialog builders: sizes, positions, buttons and results; the file
// dialog on a real directory tree.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/dialogs.h"
#include "app/test_util.h"
#include "base/utf8.h"
#include "base/width.h"

namespace app {
namespace {

using testing::Alt;
using testing::K;
using testing::R;

const ui::Rect screen80{0, 0, 80, 24};

// The labels of a dialog's buttons with their positions inside it.
std::vector<std::pair<std::string, std::pair<int, int>>> buttons(const ui::Dialog& d) {
  std::vector<std::pair<std::string, std::pair<int, int>>> out;
  for (const auto& c : d.Controls()) {
    if (auto* b = dynamic_cast<ui::Button*>(c.get())) {
      out.push_back({b->Label(), {b->Bounds().X - d.Bounds().X, b->Bounds().Y - d.Bounds().Y}});
    }
  }
  return out;
}

TEST(Dialogs, MessageBoxOfThreeLines) {
  auto d = NewMessageDialog("Cannot open", "one\ntwo\nthree", screen80);
  EXPECT_EQ(d->Bounds(), (ui::Rect{16, 7, 48, 9}));
  EXPECT_EQ(buttons(*d), (decltype(buttons(*d)){{"~O~K", {21, 6}}}));
  auto* third = dynamic_cast<ui::Label*>(d->Controls()[2].get());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Text(), "three");
  EXPECT_EQ(third->Bounds(), (ui::Rect{19, 11, 42, 1}));
  EXPECT_EQ(NewMessageDialog("t", "", screen80)->Bounds().H, 7);
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(d->Result(), ui::ResultOK);
}

// The texts of a dialog's labels, in order.
std::vector<std::string> labels(const ui::Dialog& d) {
  std::vector<std::string> out;
  for (const auto& c : d.Controls()) {
    if (auto* l = dynamic_cast<ui::Label*>(c.get())) out.push_back(l->Text());
  }
  return out;
}

// A long message wraps instead of being cut, and the box grows with it.
TEST(Dialogs, MessagesWrapAndTheBoxGrows) {
  const std::string path = "/home/someone/projects/a-rather-long-folder-name/src/module.py";
  struct Case {
    std::string message;
    ui::Rect screen;
    std::vector<std::string> lines;
    int width;
  };
  const Case cases[] = {
      {"buffer: save " + path + ": open " + path + ": permission denied",
       screen80,
       {"buffer: save", "/home/someone/projects/a-rather-long-folde", "r-name/src/module.py: open",
        "/home/someone/projects/a-rather-long-folde", "r-name/src/module.py: permission denied"},
       48},
      {"Short\n\nparagraphs stay as written", screen80, {"Short", "", "paragraphs stay as written"}, 48},
      {"word word word word word word word word word word", screen80,
       {"word word word word word word word word", "word word"}, 48},
      // Wider when the lines would not fit the screen's height; cut at the
      // screen's edge only when nothing else helps.
      {"a b c d e f g h i j k l m n o p q r s t u v w x y z", ui::Rect{0, 0, 100, 7},
       {"a b c d e f g h i j k l m n o p q r s t u v w x y z"}, 100},
      {"one\ntwo\nthree\nfour", ui::Rect{0, 0, 48, 8}, {"one", "two…"}, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = NewMessageDialog("Cannot save", c.message, c.screen);
    EXPECT_EQ(labels(*d), c.lines);
    EXPECT_EQ(d->Bounds().W, c.width);
    EXPECT_EQ(d->Bounds().H, static_cast<int>(c.lines.size()) + 6);
    for (const auto& ctl : d->Controls()) {
      EXPECT_TRUE(d->Bounds().Contains(ctl->Bounds().X, ctl->Bounds().Y));
    }
  }
  // The question about unsaved changes of a long name wraps the same way.
  auto q = NewConfirmDialog("Close", "a_module_with_a_long_descriptive_name.py has unsaved changes. Save them?", screen80);
  EXPECT_EQ(labels(*q), (std::vector<std::string>{"a_module_with_a_long_descriptive_name.py", "has unsaved changes. Save them?"}));
  EXPECT_EQ(q->Bounds().H, 9);
  EXPECT_EQ(buttons(*q), (decltype(buttons(*q)){{"~Y~es", {6, 6}}, {"~N~o", {18, 6}}, {"~C~ancel", {29, 6}}}));
}

TEST(Dialogs, AQuestionWithNoByDefault) {
  auto d = NewConfirmDialog("Save as", "a.py exists. Replace it?", screen80, true);
  auto* no = dynamic_cast<ui::Button*>(d->Focused());
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->Label(), "~N~o");
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(d->Result(), ui::ResultNo);
}

TEST(Dialogs, ConfirmButtons) {
  auto d = NewConfirmDialog("Exit", "a.py has unsaved changes. Save them?", screen80);
  EXPECT_EQ(d->Bounds(), (ui::Rect{16, 8, 48, 8}));
  EXPECT_EQ(buttons(*d), (decltype(buttons(*d)){{"~Y~es", {6, 5}}, {"~N~o", {18, 5}}, {"~C~ancel", {29, 5}}}));
  const std::pair<tty::KeyEvent, ui::Result> cases[] = {
      {K(tty::Key::Enter), ui::ResultOK},   {Alt('y'), ui::ResultOK},  {Alt('n'), ui::ResultNo},
      {Alt('c'), ui::ResultCancel},         {K(tty::Key::Escape), ui::ResultCancel},
      // No text field: the letters alone answer too.
      {R('y'), ui::ResultOK},               {R('n'), ui::ResultNo},    {R('N'), ui::ResultNo},
      {R('c'), ui::ResultCancel},           {R('q'), ui::ResultNone},
  };
  for (const auto& [k, want] : cases) {
    auto q = NewConfirmDialog("Exit", "?", screen80);
    q->HandleKey(k);
    EXPECT_EQ(q->Result(), want) << tty::Describe(k);
  }
}

TEST(Dialogs, PromptKeepsTheTypedText) {
  auto [d, in] = NewPromptDialog("Go to line", "Line number:", "12", screen80);
  EXPECT_EQ(in->Cursor(), 2);
  EXPECT_EQ(in->Bounds(), (ui::Rect{19, 11, 42, 1}));
  EXPECT_EQ(buttons(*d), (decltype(buttons(*d)){{"~O~K", {22, 5}}, {"~C~ancel", {32, 5}}}));
  // The old text is selected: End keeps it, and then typing adds to it.
  d->HandleKey(K(tty::Key::End));
  d->HandleKey(R('3'));
  d->HandleKey(R('y'));  // a field's letter is text, never a button
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(d->Result(), ui::ResultOK);
  EXPECT_EQ(in->Text(), "123y");
  // Typing at once replaces it.
  auto [e, again] = NewPromptDialog("Go to line", "Line number:", "12", screen80);
  e->HandleKey(R('7'));
  EXPECT_EQ(again->Text(), "7");
}

TEST(Dialogs, FindWithItsOwnCancelHotKey) {
  FindDialog f = NewFindDialog("needle", true, screen80);
  EXPECT_EQ(f.Dialog()->Title(), "Find");
  EXPECT_EQ(f.Dialog()->Bounds(), (ui::Rect{16, 7, 48, 10}));
  EXPECT_EQ(f.Needle(), "needle");
  EXPECT_TRUE(f.MatchCase());
  EXPECT_EQ(buttons(*f.Dialog()), (decltype(buttons(*f.Dialog())){{"~O~K", {22, 7}}, {"Ca~n~cel", {32, 7}}}));
  f.Dialog()->HandleKey(Alt('c'));  // the check box's letter presses no button
  EXPECT_EQ(f.Dialog()->Result(), ui::ResultNone);
  f.Dialog()->HandleKey(Alt('n'));
  EXPECT_EQ(f.Dialog()->Result(), ui::ResultCancel);
  EXPECT_FALSE(NewFindDialog("", false, screen80).MatchCase());
}

TEST(Dialogs, ChoiceSizes) {
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("item " + std::to_string(i));
  auto [d, list] = NewChoiceDialog("Windows", twenty, 30, screen80);
  EXPECT_EQ(d->Bounds(), (ui::Rect{18, 3, 44, 18}));
  EXPECT_EQ(list->Bounds().H, 12);
  EXPECT_EQ(list->Selected(), 19);  // clamped
  EXPECT_EQ(buttons(*d), (decltype(buttons(*d)){{"~O~K", {18, 15}}, {"~C~ancel", {28, 15}}}));
  list->Choose();
  EXPECT_EQ(d->Result(), ui::ResultOK);

  auto [e, none] = NewChoiceDialog("Windows", {}, 0, screen80);
  EXPECT_EQ(e->Bounds().H, 6);
  EXPECT_EQ(none->Bounds().H, 0);

  // As wide as the rows need, the scroll bar's column only when they do not
  // all fit, up to the screen.
  struct Case {
    int rows;
    int length;
    int screenW;
    int width;
  };
  const std::vector<Case> cases = {
      {3, 70, 120, 76}, {13, 70, 120, 77}, {3, 200, 120, 120}, {3, 10, 120, 44}, {3, 78, 80, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.length << " on " << c.screenW);
    auto [f, l] = NewChoiceDialog("Problems", std::vector<std::string>(c.rows, std::string(c.length, 'x')), 0,
                                  {0, 0, c.screenW, 30});
    EXPECT_EQ(f->Bounds().W, c.width);
    EXPECT_EQ(l->Bounds().W, c.width - 6);
    EXPECT_EQ(buttons(*f).back().second.first, c.width - 16);  // Cancel, right-aligned as before
  }
}

TEST(Dialogs, OutputSizes) {
  const std::pair<ui::Rect, std::pair<int, int>> cases[] = {
      {{0, 0, 80, 24}, {72, 18}}, {{0, 0, 200, 60}, {100, 24}}, {{0, 0, 40, 10}, {40, 8}}};
  for (const auto& [s, want] : cases) {
    auto [d, list] = NewOutputDialog("Run", {"a", "b"}, s);
    EXPECT_EQ(d->Bounds().W, want.first) << s.W;
    EXPECT_EQ(d->Bounds().H, want.second) << s.W;
    EXPECT_EQ(list->Bounds().W, want.first - 6);
    EXPECT_EQ(list->Items().size(), 2u);
  }
  auto [d, list] = NewOutputDialog("Run", {}, screen80);
  EXPECT_EQ(buttons(*d), (decltype(buttons(*d)){{"~C~lose", {(72 - 9) / 2, 15}}}));
  d->HandleKey(K(tty::Key::Escape));
  EXPECT_EQ(d->Result(), ui::ResultCancel);
  auto [e, more] = NewOutputDialog("Run", {}, screen80);
  e->HandleKey(Alt('c'));
  EXPECT_EQ(e->Result(), ui::ResultOK);
}

TEST(Dialogs, Parameters) {
  ParametersDialog p = NewParametersDialog("Run pytest", {"path", "marker"}, {{"marker", "slow"}}, screen80);
  EXPECT_EQ(p.Dialog()->Bounds(), (ui::Rect{16, 7, 48, 10}));
  EXPECT_EQ(p.fields[0], p.Dialog()->Focused());
  EXPECT_EQ(p.fields[1]->Text(), "slow");
  EXPECT_EQ(buttons(*p.Dialog()), (decltype(buttons(*p.Dialog())){{"~O~K", {22, 7}}, {"~C~ancel", {32, 7}}}));
  p.Dialog()->HandleKey(R('t'));
  EXPECT_EQ(p.Values(), (std::map<std::string, std::string>{{"path", "t"}, {"marker", "slow"}}));
  const std::pair<int, int> fields[] = {{24, 9}, {25, 9}, {8, 1}, {7, 1}, {3, 1}, {0, 1}};
  for (const auto& [h, want] : fields) EXPECT_EQ(MaxParameterFields(h), want) << h;
}

// --- the file dialog ---

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zavro-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* d : {"src", "Docs", ".git", "src/pkg"}) ASSERT_EQ(mkdir((dir + "/" + d).c_str(), 0755), 0);
    for (const char* f : {"b.py", "a.py", "README", ".env", "src/main.py"}) std::ofstream(dir + "/" + f) << "x";
    ASSERT_EQ(symlink("src", (dir + "/link").c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

TEST_F(FileDialogTest, ListingAndStart) {
  auto f = NewFileDialog("Open", dir + "/", screen80);
  EXPECT_EQ(f->Dialog()->Bounds(), (ui::Rect{12, 3, 56, 18}));
  EXPECT_EQ(f->Directory(), dir);
  EXPECT_EQ(f->Entries(), (std::vector<std::string>{"../", "Docs/", "link/", "src/", "README", "a.py", "b.py"}));
  EXPECT_EQ(f->Name()->Text(), "");
  EXPECT_EQ(f->Dialog()->Focused(), f->Name());
  EXPECT_EQ(f->Dialog()->Title(), "Open — " + dir);

  // A file as the start: its folder is listed and its name kept.
  auto g = NewFileDialog("Save as", dir + "/src/new.py", screen80);
  EXPECT_EQ(g->Directory(), dir + "/src");
  EXPECT_EQ(g->Name()->Text(), "new.py");
  EXPECT_EQ(g->Path(), dir + "/src/new.py");
}

TEST_F(FileDialogTest, LongDirectoryIsShortenedFromTheLeft) {
  std::string deep = dir;
  while (deep.size() < 60) {
    deep += "/abcdefghij";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  auto f = NewFileDialog("Open", deep, screen80);
  const std::string title = f->Dialog()->Title();
  EXPECT_EQ(title, "Open — …" + deep.substr(deep.size() - 43)) << title;
  // Names of wide characters are kept to the same cells, never cut in half:
  // the 43 cells after "…" hold 42 cells of the name, its last 23
  // characters, as a 44th would split a 目.
  std::string wide = dir;
  while (base::TextWidth(wide) < 60) {
    wide += "/目录目录";
    ASSERT_EQ(mkdir(wide.c_str(), 0755), 0);
  }
  const std::string wideTitle = NewFileDialog("Open", wide, screen80)->Dialog()->Title();
  const std::u32string chars = base::DecodeUTF8(wide);
  EXPECT_EQ(wideTitle, "Open — …" + base::EncodeUTF8(chars.substr(chars.size() - 23))) << wideTitle;
  EXPECT_LE(base::TextWidth(wideTitle), base::TextWidth(title));
}

TEST_F(FileDialogTest, MovingAround) {
  auto f = NewFileDialog("Open", dir, screen80);
  ui::Dialog* d = f->Dialog();
  // Typing a directory's name and OK enters it instead of closing.
  for (char c : std::string("src")) d->HandleKey(R(static_cast<unsigned char>(c)));
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(d->Result(), ui::ResultNone);
  EXPECT_EQ(f->Directory(), dir + "/src");
  EXPECT_EQ(f->Entries(), (std::vector<std::string>{"../", "pkg/", "main.py"}));
  EXPECT_EQ(f->Name()->Text(), "");
  // OK with an empty name acts on the selection: "../" goes up.
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(f->Directory(), dir);
  // Moving the selection copies the entry, without its "/".
  d->HandleKey(K(tty::Key::Tab));  // to the list
  d->HandleKey(K(tty::Key::Down));
  EXPECT_EQ(f->Name()->Text(), "Docs");
  d->HandleKey(K(tty::Key::Up));
  EXPECT_EQ(f->Name()->Text(), "");
  d->HandleKey(K(tty::Key::End));
  EXPECT_EQ(f->Name()->Text(), "b.py");
  // Choosing a file in the list closes with it.
  d->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(d->Result(), ui::ResultOK);
  EXPECT_EQ(f->Path(), dir + "/b.py");
}

TEST_F(FileDialogTest, TypedNames) {
  struct Case {
    std::string typed;
    std::string wantDir;  // empty: the dialog closes
    std::string wantPath;
  };
  const Case cases[] = {
      {".env", "", dir + "/.env"},  // hidden files are not listed but can be named
      {"  new.py ", "", dir + "/new.py"},
      {"/tmp", "/tmp", ""},
      {"src/../src/pkg", dir + "/src/pkg", ""},
      {"/", "/", ""},
  };
  for (const Case& c : cases) {
    auto f = NewFileDialog("Open", dir, screen80);
    ui::Dialog* d = f->Dialog();
    for (char32_t ch : base::DecodeUTF8(c.typed)) d->HandleKey(R(ch));
    d->HandleKey(K(tty::Key::Enter));
    if (c.wantDir.empty()) {
      EXPECT_EQ(d->Result(), ui::ResultOK) << c.typed;
      EXPECT_EQ(f->Path(), c.wantPath) << c.typed;
    } else {
      EXPECT_EQ(d->Result(), ui::ResultNone) << c.typed;
      EXPECT_EQ(f->Directory(), c.wantDir) << c.typed;
    }
  }
  // At the root the parent is the root itself.
  auto f = NewFileDialog("Open", "/", screen80);
  f->Dialog()->HandleKey(K(tty::Key::Enter));
  EXPECT_EQ(f->Directory(), "/");
}

TEST_F(FileDialogTest, UnreadableDirectoryListsOnlyTheParent) {
  // A folder that vanishes while the dialog is open.
  auto f = NewFileDialog("Open", dir + "/src/pkg", screen80);
  ASSERT_EQ(std::system(("rm -rf '" + dir + "/src'").c_str()), 0);
  f->Dialog()->HandleKey(K(tty::Key::Enter));  // "../"
  EXPECT_EQ(f->Directory(), dir + "/src");
  EXPECT_EQ(f->Entries(), std::vector<std::string>{"../"});
  f->Dialog()->HandleKey(K(tty::Key::Enter));  // and up again
  EXPECT_EQ(f->Directory(), dir);
  ASSERT_EQ(mkdir((dir + "/src").c_str(), 0755), 0);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((dir + "/src").c_str(), 0), 0);
    auto g = NewFileDialog("Open", dir + "/src", screen80);
    EXPECT_EQ(g->Entries(), std::vector<std::string>{"../"});
    chmod((dir + "/src").c_str(), 0755);
  }
}

TEST_F(FileDialogTest, LivesOnTheModalStack) {
  tty::SimScreen s(80, 24);
  ASSERT_TRUE(s.Init());
  auto a = New(s, "zavro-classic", testing::TestProfile());
  auto f = NewFileDialog("Open", dir + "/a.py", AppPeer::ScreenRect(*a));
  std::string chosen;
  AppPeer::Push(*a, f->TakeDialog(), [f, &chosen](ui::Result r) {
    if (r == ui::ResultOK) chosen = f->Path();
  });
  a->Handle(K(tty::Key::Enter));
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(chosen, dir + "/a.py");
}

}  // namespace
}  // namespace app
