// The progress of a long read: the helper through its host, on a clock of
// the test's own; then opens and reloads through the App on a simulated
// screen, the read held still by a slow disk until the box has taken the
// keys waiting.

#include "app/read_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/test_util.h"
#include "base/file.h"
#include "testutil/testutil.h"
#include "tty/sim_screen.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using tty::Event;

tty::KeyEvent key(char32_t c) { return {tty::Key::Rune, c, tty::ModNone}; }
const tty::KeyEvent esc{tty::Key::Escape, 0, tty::ModNone};

class fakeHost final : public ReadProgressHost {
 public:
  ui::Window* AddWindow(std::unique_ptr<ui::Window>) override { return nullptr; }
  std::unique_ptr<ui::Window> RemoveWindow(ui::Window*) override { return nullptr; }
  ui::Window* TopWindow() const override { return nullptr; }
  void PushModal(std::unique_ptr<ui::Dialog>, std::function<void(ui::Result)>) override {}
  ui::Rect ScreenRect() const override { return {0, 0, 80, 25}; }
  void ShowMessage(const std::string&, const std::string&) override {}
  void Message(const std::string&) override {}
  void Wake() override { ++wakes; }
  void DrawOver(ui::Dialog& box) override {
    std::string shown = box.Title();
    for (const auto& c : box.Controls()) {
      if (const auto* l = dynamic_cast<const ui::Label*>(c.get())) shown += " | " + l->Text();
    }
    drawn.push_back(shown);
  }
  std::optional<Event> PollNow() override {
    ++polls;
    if (input.empty()) return std::nullopt;
    Event e = input.front();
    input.pop_front();
    return e;
  }
  void Requeue(Event e) override { requeued.push_front(std::move(e)); }

  std::deque<Event> input;     // what the screen has for the poll
  std::deque<Event> requeued;  // put back, in the order the loop gets them
  std::vector<std::string> drawn;
  int polls = 0;
  int wakes = 0;
};

// One read watched, the test's clock moved between its reports: nothing
// shows and no input is looked at for half a second; then the box, drawn
// again at most every tenth of a second, takes the input there is. After
// the read, what it held goes back to the loop, but for the keys, clicks
// and pastes of a read that Esc or the signal to end stopped.
TEST(ReadProgressHelper, ShowsAfterAWhileAndHandsBackWhatItHeld) {
  const tty::MouseEvent click{3, 4, tty::ButtonPrimary, tty::ModNone, false};
  struct Case {
    const char* name;
    std::vector<Event> input;  // there when the box first shows
    bool stopped;
    std::vector<Event> back;  // requeued, in order
    int wakes;
  };
  const Case cases[] = {
      {"nothing typed", {}, false, {}, 0},
      {"keys typed go on after the read",
       {key('a'), click, tty::PasteEvent{"p", true}, key('b')},
       false,
       {key('a'), click, tty::PasteEvent{"p", true}, key('b')},
       0},
      {"Esc stops it, and what came before is dropped", {key('a'), click, esc, key('c')}, true, {}, 0},
      {"a resize and a wake-up go on all the same",
       {key('a'), tty::ResizeEvent{90, 30}, tty::InterruptEvent{}, esc},
       true,
       {tty::ResizeEvent{90, 30}},
       1},
      {"the signal to end stops it and goes on", {key('a'), tty::EndEvent{15}}, true, {tty::EndEvent{15}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeHost host;
    std::chrono::steady_clock::time_point now{1h};
    ReadProgress progress(host, [&] { return now; });
    {
      ReadWatch watch = progress.Watch("/some/where/big.py");
      const auto& report = watch.Options().Progress;
      ASSERT_TRUE(report);
      now += 499ms;
      EXPECT_TRUE(report(1 << 20, 4 << 20));
      EXPECT_TRUE(host.drawn.empty());
      EXPECT_EQ(host.polls, 0);
      host.input.assign(c.input.begin(), c.input.end());
      now += 1ms;
      EXPECT_EQ(report(1 << 20, 4 << 20), !c.stopped);
      EXPECT_EQ(host.drawn, std::vector<std::string>{"Reading | big.py | 1.0 MB of 4.0 MB | Esc stops"});
      EXPECT_EQ(watch.Stopped(), c.stopped);
      if (!c.stopped) {
        // Reports in quick succession draw once; input is looked at each time.
        now += 50ms;
        EXPECT_TRUE(report(2 << 20, 4 << 20));
        EXPECT_EQ(host.drawn.size(), 1u);
        now += 50ms;
        EXPECT_TRUE(report(3 << 20, 4 << 20));
        ASSERT_EQ(host.drawn.size(), 2u);
        EXPECT_EQ(host.drawn.back(), "Reading | big.py | 3.0 MB of 4.0 MB | Esc stops");
        EXPECT_GE(host.polls, 3);
      }
    }
    EXPECT_EQ(std::vector<Event>(host.requeued.begin(), host.requeued.end()), c.back);
    EXPECT_EQ(host.wakes, c.wakes);
  }
}

TEST(ReadProgressHelper, AReadThatEndsSoonShowsNothing) {
  fakeHost host;
  host.input.push_back(esc);
  std::chrono::steady_clock::time_point now{1h};
  ReadProgress progress(host, [&] { return now; });
  {
    ReadWatch watch = progress.Watch("f.py");
    for (int i = 0; i < 10; ++i) {
      now += 40ms;
      EXPECT_TRUE(watch.Options().Progress(i, 10));
    }
  }
  EXPECT_TRUE(host.drawn.empty());
  EXPECT_EQ(host.polls, 0);
  EXPECT_EQ(host.input.size(), 1u) << "the Esc is the loop's";
}

// The status line after a read that did not end as reads do: what stopped
// it and what the window does, the refusal in its own words without the
// operations that passed it on; nothing for any other failure.
TEST(ReadProgressHelper, TheNoticeOfAStoppedOrRefusedRead) {
  const base::Error refusal("big.py is 10.0 GB; 7.1 GB of memory is free", buffer::ErrTooBig);
  struct Case {
    base::Error err;
    bool reload;
    const char* want;
  };
  const Case cases[] = {
      {base::Wrap(buffer::ErrReadStopped, "buffer: open /p/big.py"), false, "Stopped reading big.py"},
      {base::Wrap(buffer::ErrReadStopped, "buffer: reload /p/big.py"), true,
       "Stopped reading big.py again; the window keeps the text it had"},
      {base::Wrap(refusal, "buffer: reload /p/big.py"), true,
       "Cannot reload big.py: big.py is 10.0 GB; 7.1 GB of memory is free"},
      {base::Wrap(base::ErrnoError("open", "/p/big.py", 13), "buffer: reload /p/big.py"), true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(readNotice("/p/big.py", c.err, c.reload), c.want) << c.err.Message();
}

// Holds every piece's read at its start until the screen's queue is empty:
// a disk that gives nothing until the box has taken the keys waiting.
class holdUntilTaken : public base::Probe {
 public:
  explicit holdUntilTaken(const tty::SimScreen& screen) : screen_(screen) {}
  void Step(base::FileStep step, const std::string&) override {
    if (step != base::FileStep::PieceBegins) return;
    EXPECT_TRUE(testutil::Eventually([this] { return screen_.Pending() == 0; }));
  }

 private:
  const tty::SimScreen& screen_;
};

class ReadProgressTest : public testing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Each look at the clock is a quarter of a second on: any read that
    // reports twice has gone on long enough to show.
    a->SetSteadyClock([this] { return now += 250ms; });
    big = std::string(12 << 20, 'a') + "\nlast = 1\n";
  }
  // The reads from here on are held until the box has taken what is
  // queued; FastDisk ends it.
  void SlowDisk() {
    slow.emplace(*screen);
    AppPeer::SetProbe(*a, &*slow);
  }
  void FastDisk() { AppPeer::SetProbe(*a, nullptr); }
  // Hands what the read put back to the App, as the loop would.
  void Deliver() {
    while (auto e = screen->PollEventFor(0ms)) a->Handle(*e);
  }
  std::chrono::steady_clock::time_point now{1h};
  std::string big;
  std::optional<holdUntilTaken> slow;
};

// Esc while a file opens: the box was on the screen with how far the read
// had got, no window opens, the other window keeps its unsaved text and
// the keys typed before the Esc go nowhere.
TEST_F(ReadProgressTest, EscStopsAnOpenAndNothingElseChanges) {
  Write("big.py", big);
  a->NewFile();
  Type("kept");
  Frame();
  screen->InjectRune('x');
  screen->Inject(esc);
  SlowDisk();
  EXPECT_FALSE(a->Open(dir + "/big.py"));
  const std::string shown = screen->Dump();
  EXPECT_NE(shown.find("Reading"), std::string::npos) << shown;
  EXPECT_NE(shown.find("big.py"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 12.0 MB"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Esc stops"), std::string::npos) << shown;
  Deliver();
  Frame();
  ASSERT_EQ(a->Desktop().Windows().size(), 1u);
  EXPECT_EQ(View()->Buffer().Text(), "kept");
  EXPECT_EQ(a->Desktop().Active()->Title(), "Untitled *");
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(a->StatusBar().Message(), "Stopped reading big.py");
  EXPECT_EQ(screen->Dump().find("Esc stops"), std::string::npos) << "the box is gone";
}

// A long open left to finish does what an open does, and the keys typed
// while it went on reach the window it opened.
TEST_F(ReadProgressTest, AnOpenLeftToFinishTakesTheKeysTypedMeanwhile) {
  Write("big.py", big);
  screen->InjectRune('x');
  SlowDisk();
  ASSERT_TRUE(a->Open(dir + "/big.py"));
  EXPECT_NE(screen->Dump().find("Reading"), std::string::npos);
  Deliver();
  EXPECT_EQ(View()->Buffer().LineCount(), 2);
  EXPECT_EQ(View()->Buffer().Line(1), "last = 1");
  EXPECT_EQ(View()->Buffer().Line(0), "x" + std::string(12 << 20, 'a'));
}

// Esc while a file changed on disk is read again: the window keeps the
// text it had and says so, and, its file changed on disk, it is neither
// read again until the file changes once more nor saved over it
// unasked.
TEST_F(ReadProgressTest, EscStopsAReloadAndTheWindowKeepsItsText) {
  Write("f.py", "old = 1\n");
  ASSERT_TRUE(a->Open(dir + "/f.py"));
  Frame();
  Write("f.py", big);
  screen->Inject(esc);
  SlowDisk();
  Frame();
  FastDisk();
  EXPECT_EQ(View()->Buffer().Text(), "old = 1\n");
  EXPECT_EQ(a->StatusBar().Message(), "Stopped reading f.py again; the window keeps the text it had");
  EXPECT_NE(AppPeer::VersionOf(*a, View()), base::StampOf(dir + "/f.py"));
  Frame();
  EXPECT_EQ(View()->Buffer().Text(), "old = 1\n") << "read again unasked";
  Write("f.py", "new = 2\n");
  Frame();
  EXPECT_EQ(View()->Buffer().Text(), "new = 2\n");
}

}  // namespace
}  // namespace app
