// The documents helper on its own, through a host that keeps a desktop and
// a modal stack and records what the helper told the rest of the editor.

#include "app/documents.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "base/final_path.h"
#include "pythonlang/profile.h"
#include "testutil/testutil.h"
#include "ui/dialog.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

class recordingHost final : public DocumentsHost, public ReadProgressHost {
 public:
  ui::Window* AddWindow(std::unique_ptr<ui::Window> w) override {
    w->SetBounds({0, 1, 60, 20});
    return desktop.Add(std::move(w));
  }
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window* w) override { return desktop.Remove(w); }
  ui::Window* TopWindow() const override { return desktop.Active(); }
  void PushModal(std::unique_ptr<ui::Dialog> d, std::function<void(ui::Result)> onClose) override {
    modals.push_back({std::move(d), std::move(onClose)});
  }
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  void ShowMessage(const std::string& title, const std::string& text) override { boxes.push_back(title + ": " + text); }
  void Message(const std::string& text) override { messages.push_back(text); }
  void Wake() override {}
  std::vector<ui::Window*> Windows() const override {
    std::vector<ui::Window*> out;
    for (const auto& w : desktop.Windows()) out.push_back(w.get());
    return out;
  }
  bool Focus(ui::Window* w) override { return desktop.Focus(w); }
  void Opened(const std::string& key, const buffer::Buffer&) override { told.push_back("open " + key); }
  void Changed(const std::string& key, const buffer::Buffer&) override { told.push_back("change " + key); }
  void Saved(const std::string& key, const buffer::Buffer&, bool created) override {
    told.push_back((created ? "create " : "save ") + key);
  }
  void Closed(const std::string& key) override { told.push_back("close " + key); }
  void RequestCompletion() override {}
  void RefreshTree() override {}
  void Reapply(const std::string& key, const buffer::Buffer&, const std::string& how) override {
    told.push_back(how + " " + key);
  }
  // Reads here are short: their progress has no screen to show on.
  ReadWatch WatchRead(const std::string& path) override { return progress.Watch(path); }
  void DrawOver(ui::Dialog&) override {}
  std::optional<tty::Event> PollNow() override { return std::nullopt; }
  void Requeue(tty::Event) override {}

  // The text of the top dialog's labels, joined.
  std::string Question() const {
    std::string out;
    if (modals.empty()) return out;
    for (const auto& c : modals.back().first->Controls()) {
      if (const auto* l = dynamic_cast<const ui::Label*>(c.get())) out += l->Text();
    }
    return out;
  }
  // Answers the top dialog as a key would, and runs its close action.
  std::string Answer(ui::Result r) {
    if (modals.empty()) return "no dialog";
    auto m = std::move(modals.back());
    modals.pop_back();
    const std::string title = m.first->Title();
    if (m.second) m.second(r);
    return title;
  }

  ui::Desktop desktop;
  std::deque<std::pair<std::unique_ptr<ui::Dialog>, std::function<void(ui::Result)>>> modals;
  Strings boxes, messages, told;
  ReadProgress progress{*this};
};

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = *base::FinalPath(tmp.Path()); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = dir + "/" + name;
    EXPECT_TRUE(base::WriteFileAtomic(p, text, 0644));
    return p;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  editor::View* Active() { return docs.Active(); }
  // Types text into the active window, as the keys would.
  void Type(const std::string& text) {
    for (char c : text) Active()->HandleKey({tty::Key::Rune, static_cast<char32_t>(c), tty::ModNone});
  }

  testutil::TempDir tmp{"documents"};
  std::string dir;
  recordingHost host;
  profile::Profile profile = pythonlang::Profile();
  editor::Clipboard clipboard;
  FileWatcher watch{nullptr};
  Documents docs{host, profile, clipboard, watch};
};

// A file is one document however it is named: by a link, through a relative
// path, or by its own name; the server and the watcher know it by its key.
TEST_F(DocumentsTest, AFileIsOneDocumentByItsKey) {
  const std::string a = Write("a.py", "x = 1\n");
  ASSERT_EQ(::symlink("a.py", (dir + "/link.py").c_str()), 0);
  ASSERT_TRUE(docs.Open(dir + "/link.py"));
  ASSERT_TRUE(docs.Open(dir + "/./a.py"));
  EXPECT_EQ(host.desktop.Windows().size(), 1u);
  EXPECT_EQ(Active()->Buffer().Path(), dir + "/link.py");
  EXPECT_EQ(docs.WindowForKey(a), host.desktop.Active());
  EXPECT_TRUE(watch.Stamps().contains(a));
  docs.Discard(host.desktop.Active());
  EXPECT_EQ(host.told, (Strings{"open " + a, "close " + a}));
  EXPECT_TRUE(watch.Stamps().empty());
}

// F2 and autosave save through one path: the same checks, each reported
// the way its save is (a box for F2, the status line for autosave).
TEST_F(DocumentsTest, AutosaveSavesThroughTheChecksF2Makes) {
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(docs.Open(dir + "/sub/new.py"));
  Type("x");
  ASSERT_EQ(::rmdir((dir + "/sub").c_str()), 0);
  docs.UseAutosave(true, std::chrono::seconds(1));
  docs.Close(host.desktop.Active());  // autosave's quiet save first
  EXPECT_EQ(host.messages, Strings{"Cannot save new.py: No folder " + dir + "/sub"});
  EXPECT_EQ(host.Answer(ui::ResultCancel), "Close");
  docs.Save();
  EXPECT_EQ(host.boxes, Strings{"Cannot save: No folder " + dir + "/sub"});
  EXPECT_TRUE(Active()->Buffer().Modified());
  docs.Close(host.desktop.Active());
  EXPECT_EQ(host.Answer(ui::ResultNo), "Close");

  // Another program's change since the file was read: autosave keeps it,
  // F2 writes over it.
  const std::string b = Write("b.py", "b\n");
  ASSERT_TRUE(docs.Open(b));
  Type("mine ");
  Write("b.py", "theirs\n");
  host.messages.clear();
  EXPECT_FALSE(docs.ReadyToQuit(nullptr));  // asked about: the quiet save refused
  EXPECT_EQ(host.messages, Strings{"b.py changed on disk; not saved automatically — F2 saves over it"});
  EXPECT_EQ(host.Answer(ui::ResultCancel), "Exit");
  EXPECT_EQ(Read("b.py"), "theirs\n");
  docs.Save();
  EXPECT_EQ(Read("b.py"), "mine b\n");
  EXPECT_EQ(host.messages.back(), "Saved b.py");
}

// While it lives, the process may write no file past its start, as a full
// disk or a quota would refuse the writes; a write then fails with "file
// too large" instead of raising SIGXFSZ.
class noRoomToWrite {
 public:
  noRoomToWrite() {
    old_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &lim_);
    rlimit none = lim_;
    none.rlim_cur = 0;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~noRoomToWrite() {
    ::setrlimit(RLIMIT_FSIZE, &lim_);
    ::signal(SIGXFSZ, old_);
  }
  noRoomToWrite(const noRoomToWrite&) = delete;
  noRoomToWrite& operator=(const noRoomToWrite&) = delete;
  bool Ok() const { return ok_; }

 private:
  rlimit lim_{};
  sighandler_t old_ = SIG_DFL;
  bool ok_ = false;
};

// A save whose writes fail names the file being saved, never the temporary
// file it wrote first and has removed: F2 in its box and autosave on the
// status line, for a file renamed over and for one with a second name,
// whose new text goes whole beside it before it is written over.
TEST_F(DocumentsTest, AFailedWriteNamesTheFileBeingSaved) {
  struct {
    const char* name;
    bool autosaved;
    bool linked;
  } cases[] = {
      {"F2", false, false},
      {"F2, a file with a second name", false, true},
      {"autosave", true, false},
      {"autosave, a file with a second name", true, true},
  };
  auto now = std::chrono::steady_clock::now();
  docs.SetClock([&now] { return now; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = Write("f.py", "x = 1\n");
    if (c.linked) {
      ASSERT_EQ(::link(p.c_str(), (dir + "/f2.py").c_str()), 0);
    }
    docs.UseAutosave(c.autosaved, std::chrono::seconds(1));
    ASSERT_TRUE(docs.Open(p));
    Type("y");
    host.messages.clear();
    host.boxes.clear();
    {
      const noRoomToWrite full;
      ASSERT_TRUE(full.Ok());
      if (c.autosaved) {
        now += std::chrono::seconds(2);
        docs.SaveDue();
      } else {
        docs.Save();
      }
    }
    const std::string why = "buffer: save " + p + ": write " + p + ": file too large";
    if (c.autosaved) {
      EXPECT_EQ(host.messages, Strings{"Cannot save f.py: " + why});
    } else {
      EXPECT_EQ(host.boxes, Strings{"Cannot save: " + why});
    }
    EXPECT_EQ(Read("f.py"), "x = 1\n");
    EXPECT_TRUE(Active()->Buffer().Modified());
    const auto names = base::ReadDirNames(dir);
    ASSERT_TRUE(names);
    const Strings want = c.linked ? Strings{"f.py", "f2.py"} : Strings{"f.py"};
    EXPECT_EQ(*names, want) << "the temporary file stayed";
    docs.Discard(host.desktop.Active());
    ::unlink((dir + "/f2.py").c_str());
  }
}

// A reload after a tool is the reload after an outside change: the text
// read again through the view, the server told, the project settings
// applied when it holds them; a modified buffer is left alone.
TEST_F(DocumentsTest, AReloadAfterAToolIsTheReloadAfterAnOutsideChange) {
  const std::string a = Write("a.py", "one\n");
  const std::string b = Write("b.py", "two\n");
  ASSERT_TRUE(docs.Open(a));
  ASSERT_TRUE(docs.Open(b));
  Type("mine ");
  Write("a.py", "ONE\n");
  Write("b.py", "TWO\n");
  host.told.clear();
  EXPECT_EQ(docs.ReloadUnmodified(), std::make_pair(1, 1));
  EXPECT_EQ(host.told, (Strings{"change " + a, "Reloaded " + a}));
  EXPECT_EQ(host.desktop.Windows().front()->Title(), "a.py");
  // Neither is named again by the watcher: the tool's reload saw both.
  docs.ReloadChanged();
  EXPECT_EQ(host.told.size(), 2u);
  EXPECT_TRUE(host.messages.empty());

  Write("a.py", "uno, dos\n");
  docs.ReloadChanged();
  EXPECT_EQ(host.told, (Strings{"change " + a, "Reloaded " + a, "change " + a, "Reloaded " + a}));
  EXPECT_EQ(host.messages, Strings{"Reloaded a.py"});
  EXPECT_EQ(editorViewOf(host.desktop.Windows().front().get())->Buffer().Text(), "uno, dos\n");
}

// A file opened through a linked folder whose link is pointed elsewhere:
// the server and the watcher are told the document moved once it is the
// file named now, whether it follows the link in a reload or writes that
// file at F2 with unsaved changes. A window whose path comes to name a file
// open in another window stays with its own file, and is not told again.
TEST_F(DocumentsTest, ALinkPointedElsewhereMovesTheDocumentOnceItIsThatFile) {
  for (const char* d : {"one", "two", "three"}) ASSERT_EQ(::mkdir((dir + "/" + d).c_str(), 0755), 0);
  const std::string one = Write("one/a.py", "1\n");
  const std::string two = Write("two/a.py", "2\n");
  const std::string three = Write("three/a.py", "3\n");
  const std::string link = dir + "/current";
  const auto pointAt = [&](const char* target) {
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(target, link.c_str()), 0);
  };
  pointAt("one");
  ASSERT_TRUE(docs.Open(link + "/a.py"));
  ui::Window* w = host.desktop.Active();

  pointAt("two");
  host.told.clear();
  docs.ReloadChanged();
  EXPECT_EQ(host.told, (Strings{"close " + one, "open " + two, "Reloaded " + two}));
  EXPECT_EQ(host.messages, Strings{"Reloaded a.py"});
  EXPECT_EQ(docs.WindowForKey(two), w);
  EXPECT_EQ(docs.WindowFor(link + "/a.py"), w);
  EXPECT_EQ(watch.Stamps().size(), 1u);
  EXPECT_TRUE(watch.Stamps().contains(two));

  Type("x");
  pointAt("one");
  host.told.clear();
  docs.ReloadChanged();
  EXPECT_TRUE(host.told.empty());
  EXPECT_EQ(host.messages.back(), "a.py changed on disk; your unsaved changes are kept");
  docs.Save();
  EXPECT_EQ(host.told, (Strings{"close " + two, "save " + one, "Saved " + one}));
  EXPECT_EQ(Read("one/a.py"), "x2\n");
  EXPECT_EQ(Read("two/a.py"), "2\n");
  EXPECT_EQ(docs.WindowForKey(one), w);
  EXPECT_TRUE(watch.Stamps().contains(one));
  EXPECT_FALSE(watch.Stamps().contains(two));

  ASSERT_TRUE(docs.Open(three));
  ui::Window* other = host.desktop.Active();
  pointAt("three");
  host.told.clear();
  docs.ReloadChanged();
  docs.ReloadChanged();
  EXPECT_TRUE(host.told.empty());
  EXPECT_EQ(docs.WindowForKey(one), w);
  EXPECT_EQ(docs.WindowForKey(three), other);
  EXPECT_EQ(editorViewOf(w)->Buffer().Text(), "x2\n");
  ASSERT_TRUE(host.Focus(w));
  Type("y");
  docs.Save();
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_TRUE(host.boxes.back().starts_with("Cannot save: a.py is open in window ")) << host.boxes.back();
  EXPECT_EQ(Read("three/a.py"), "3\n");
  EXPECT_EQ(Read("one/a.py"), "x2\n");
}

// A tool that points the link elsewhere under a window with unsaved
// changes: the tool's reload leaves the window alone and the watcher does
// not name it again, but the window stands for the file its path names
// now, so F2 writes that file, as after a change the watcher saw.
TEST_F(DocumentsTest, ALinkAToolPointedElsewhereIsTheFileF2Writes) {
  for (const char* d : {"one", "two"}) ASSERT_EQ(::mkdir((dir + "/" + d).c_str(), 0755), 0);
  const std::string one = Write("one/a.py", "1\n");
  const std::string two = Write("two/a.py", "2\n");
  const std::string link = dir + "/current";
  ASSERT_EQ(::symlink("one", link.c_str()), 0);
  ASSERT_TRUE(docs.Open(link + "/a.py"));
  ui::Window* w = host.desktop.Active();
  Type("x");
  ASSERT_EQ(std::remove(link.c_str()), 0);
  ASSERT_EQ(::symlink("two", link.c_str()), 0);
  EXPECT_EQ(docs.ReloadUnmodified(), std::make_pair(0, 1));
  docs.ReloadChanged();
  EXPECT_TRUE(host.messages.empty());
  host.told.clear();
  docs.Save();
  EXPECT_EQ(host.told, (Strings{"close " + one, "save " + two, "Saved " + two}));
  EXPECT_EQ(Read("two/a.py"), "x1\n");
  EXPECT_EQ(Read("one/a.py"), "1\n");
  EXPECT_EQ(docs.WindowForKey(two), w);
  EXPECT_EQ(docs.WindowForKey(one), nullptr);
}

// Closing a window and leaving the editor ask one question, each under its
// own title; the exit goes on after each answer, bottom window first.
TEST_F(DocumentsTest, CloseAndExitAskTheOneQuestion) {
  const std::string a = Write("a.py", "a\n");
  const std::string b = Write("b.py", "b\n");
  ASSERT_TRUE(docs.Open(a));
  Type("A");
  ASSERT_TRUE(docs.Open(b));
  Type("B");
  docs.Close(host.desktop.Active());
  EXPECT_EQ(host.Answer(ui::ResultCancel), "Close");
  EXPECT_EQ(host.desktop.Windows().size(), 2u);

  int again = 0;
  EXPECT_FALSE(docs.ReadyToQuit([&] { ++again; }));
  EXPECT_EQ(host.Question(), "a.py * has unsaved changes. Save them?");
  EXPECT_EQ(host.Answer(ui::ResultOK), "Exit");  // saved, then let go
  EXPECT_EQ(Read("a.py"), "Aa\n");
  EXPECT_EQ(again, 1);
  EXPECT_FALSE(docs.ReadyToQuit([&] { ++again; }));
  EXPECT_EQ(host.Answer(ui::ResultNo), "Exit");  // let go unsaved
  EXPECT_EQ(Read("b.py"), "b\n");
  EXPECT_EQ(again, 2);
  EXPECT_TRUE(host.desktop.Windows().empty());
  EXPECT_TRUE(docs.ReadyToQuit(nullptr));
}

}  // namespace
}  // namespace app
