#include "tty/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/end_request.h"
#include "base/signal_stack.h"
#include "base/text.h"
#include "tty/frame.h"

namespace tty {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 60s;  // generous: only a broken screen waits this long

// The private modes the bytes set and reset, in order ("?1049h").
std::vector<std::string> privateModes(const std::string& out) {
  static const std::regex mode("\x1b\\[(\\?[0-9]+[hl])");
  std::vector<std::string> modes;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), mode); it != std::sregex_iterator(); ++it) {
    modes.push_back((*it)[1]);
  }
  return modes;
}

// The last cursor shape the bytes chose ("0" the terminal's own), empty
// when they chose none.
std::string lastCursorShape(const std::string& out) {
  static const std::regex shape("\x1b\\[([0-9]*) q");
  std::string last;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), shape); it != std::sregex_iterator(); ++it) {
    last = (*it)[1];
  }
  return last;
}

// A real pseudo-terminal pair: the screen gets the slave, the test plays
// the terminal on the master, reading everything the screen writes.
class Pty {
 public:
  Pty(int w, int h) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("posix_openpt");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("open slave");
    SetSize(w, h);
  }
  ~Pty() {
    StopReader();
    if (master >= 0) close(master);
    close(slave);
  }

  void SetSize(int w, int h) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(w);
    ws.ws_row = static_cast<unsigned short>(h);
    ioctl(master, TIOCSWINSZ, &ws);
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("write master");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void StartReader() {
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    reader_ = std::thread([this] {
      char buf[8192];
      for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return;
        {
          std::scoped_lock l(mu_);
          out_.append(buf, static_cast<std::size_t>(n));
        }
        cv_.notify_all();
      }
    });
  }
  void StopReader() {
    if (!reader_.joinable()) return;
    [[maybe_unused]] ssize_t n = write(stop_[1], "x", 1);
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
  }
  // The terminal goes away.
  void CloseMaster() {
    StopReader();
    close(master);
    master = -1;
  }

  // Waits until the output holds needle after position from; returns its
  // position or npos.
  std::size_t WaitFor(std::string_view needle, std::size_t from = 0) {
    std::unique_lock l(mu_);
    std::size_t pos = std::string::npos;
    cv_.wait_for(l, kPatience, [&] {
      pos = out_.find(needle, from);
      return pos != std::string::npos;
    });
    return pos;
  }
  bool WaitForSize(std::size_t n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, kPatience, [&] { return out_.size() >= n; });
  }
  std::string Output() {
    std::scoped_lock l(mu_);
    return out_;
  }

  int master = -1;
  int slave = -1;

 private:
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
};

std::unique_ptr<TerminalScreen> screenOn(Pty& pty) {
  auto s = NewTerminalScreenOn(pty.slave, pty.slave);
  if (!s) throw std::runtime_error(s.error().Message());
  return std::move(*s);
}

TEST(TerminalScreen, InitTakesTheTerminalOverAndFiniGivesItBack) {
  Pty pty(30, 6);
  pty.StartReader();
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & ISIG) << "Ctrl-C, Ctrl-Z must arrive as keys";
  EXPECT_FALSE(raw.c_iflag & IXON) << "Ctrl-S, Ctrl-Q must arrive as keys";
  EXPECT_FALSE(raw.c_iflag & ICRNL) << "Enter must arrive as CR";
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_EQ(scr->Size(), std::pair(30, 6));

  // One screen at a time holds the terminal.
  auto other = screenOn(pty);
  EXPECT_FALSE(other->Init());

  scr->EnableMouse();
  scr->EnablePaste();
  scr->SetCursorStyle(CursorShape::BlinkingBar, Color::Palette(2));
  scr->ShowCursor(1, 1);
  scr->Show();
  scr->Fini();
  scr->Fini();  // twice is harmless
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  ASSERT_NE(pty.WaitFor("\x1b[?1049l"), std::string::npos);
  const std::string out = pty.Output();
  // Every mode set up is torn down, in the reverse order.
  const std::vector<std::string> modes = {
      "?1049h", "?7l",    "?25l",   "?1000h", "?1002h", "?1003h", "?1006h", "?2004h", "?25h",
      "?2004l", "?1006l", "?1003l", "?1002l", "?1000l", "?25h",   "?7h",    "?1049l",
  };
  EXPECT_EQ(privateModes(out), modes);
  // The cursor's shape and colour go back to the terminal's own.
  EXPECT_EQ(lastCursorShape(out), "0");
  ASSERT_NE(out.rfind("\x1b]12;"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b]112\x1b\\"), out.rfind("\x1b]12;"));
  EXPECT_FALSE(scr->PostWakeup());
  EXPECT_FALSE(scr->PollEvent());
  // Now another screen may have it.
  EXPECT_TRUE(other->Init());
}

TEST(TerminalScreen, KeysMouseAndPasteArriveAsEvents) {
  Pty pty(30, 6);
  pty.StartReader();
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  pty.Send("a\x1b[1;5A\x03\x13\x1a\r\x1b[<0;3;2M\x1b[200~x\ny\x1b[201~");
  const std::vector<Event> want = {
      KeyEvent{Key::Rune, 'a', ModNone},
      KeyEvent{Key::Up, 0, ModCtrl},
      KeyEvent{Key::CtrlC, 0, ModCtrl},
      KeyEvent{Key::CtrlS, 0, ModCtrl},
      KeyEvent{Key::CtrlZ, 0, ModCtrl},
      KeyEvent{Key::Enter, 0, ModNone},
      MouseEvent{2, 1, ButtonPrimary, ModNone, false},
      PasteEvent{"x\ny", true},
  };
  for (const auto& w : want) {
    auto e = scr->PollEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, w) << "got " << Describe(*e) << ", want " << Describe(w);
  }
  // A lone ESC is Escape once nothing follows it; ESC then a key is Alt.
  pty.Send("\x1b");
  auto e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Escape, 0, ModNone})) << Describe(*e);
  pty.Send("\x1bx");
  e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'x', ModAlt})) << Describe(*e);
  // A paste that goes quiet hands on its text so far; what follows is
  // still pasted text, and Alt-X is a key again afterwards.
  scr->SetPasteQuiet(100ms);
  pty.Send("\x1b[200~z\r");
  e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(PasteEvent{"z\n", false})) << Describe(*e);
  pty.Send("  w");
  e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(PasteEvent{"  w", false})) << Describe(*e);
  pty.Send("\x1bx");
  e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'x', ModAlt})) << Describe(*e);
}

// For a long task on the loop's thread that looks for a key now and then:
// a poll that does not wait gives only what is there, a lone ESC becomes
// Escape once its time has passed whoever polls, and an event put back
// comes out first.
TEST(TerminalScreen, APollThatDoesNotWaitTakesOnlyWhatIsThere) {
  Pty pty(30, 6);
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  EXPECT_FALSE(scr->PollEventFor(0ms));
  // Polled until it comes, without ever waiting.
  const auto next = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<Event> e;
    while (!e && std::chrono::steady_clock::now() < deadline) e = scr->PollEventFor(0ms);
    return e;
  };
  pty.Send("a");
  auto e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'a', ModNone})) << Describe(*e);
  pty.Send("\x1b");
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Escape, 0, ModNone})) << Describe(*e);
  ASSERT_TRUE(scr->PostWakeup());
  e = next();
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::holds_alternative<InterruptEvent>(*e)) << Describe(*e);
  // Put back in front of what came meanwhile, in the order they were put.
  pty.Send("b");
  while (!scr->PollEventFor(0ms)) {
  }
  scr->Requeue(KeyEvent{Key::Rune, 'b', ModNone});
  scr->Requeue(ResizeEvent{30, 6});
  pty.Send("c");
  for (const Event& want : {Event(ResizeEvent{30, 6}), Event(KeyEvent{Key::Rune, 'b', ModNone}),
                            Event(KeyEvent{Key::Rune, 'c', ModNone})}) {
    e = scr->PollEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, want) << "got " << Describe(*e) << ", want " << Describe(want);
  }
  // A wait that ends with nothing, and one that something ends.
  EXPECT_FALSE(scr->PollEventFor(20ms));
  std::thread([&] { pty.Send("d"); }).join();
  e = scr->PollEventFor(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'd', ModNone})) << Describe(*e);
}

TEST(TerminalScreen, WakeupsFromOtherThreadsNeverBlock) {
  Pty pty(30, 6);
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  int dropped = 0;
  std::thread poster([&] {
    for (int i = 0; i < 200000; ++i) {
      if (!scr->PostWakeup()) ++dropped;
    }
  });
  poster.join();
  EXPECT_GT(dropped, 0) << "a full queue drops wake-ups rather than blocking";
  auto e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::holds_alternative<InterruptEvent>(*e)) << Describe(*e);
  // They were all taken together; the next one is a fresh wake-up.
  std::thread([&] { EXPECT_TRUE(scr->PostWakeup()); }).join();
  e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_TRUE(std::holds_alternative<InterruptEvent>(*e)) << Describe(*e);
}

TEST(TerminalScreen, ShowWritesOnlyChangedCellsToARealTerminal) {
  Pty pty(20, 4);
  pty.StartReader();
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  scr->SetContent(0, 0, 'h', Style{});
  scr->SetContent(1, 0, 'i', Style{});
  scr->Show();
  const std::string frame1 = "\x1b[Hhi\x1b[?25l";
  ASSERT_NE(pty.WaitFor(frame1), std::string::npos);
  scr->Show();
  EXPECT_EQ(scr->LastCellBytes(), 0u);
  scr->SetClipboard("h\xc3\xa9llo");
  const std::string clip = "\x1b]52;c;aMOpbGxv\x1b\\";
  ASSERT_NE(pty.WaitFor(clip), std::string::npos);
  // Nothing at all came between the first frame and the clipboard write.
  const std::string out = pty.Output();
  EXPECT_EQ(base::Quote(out.substr(out.find(frame1) + frame1.size())), base::Quote(clip));

  scr->SetContent(1, 0, 'I', Style{}.With(AttrBold));
  scr->Show();
  ASSERT_NE(pty.WaitFor("\x1b[1;2H\x1b[1mI", out.size()), std::string::npos);
  EXPECT_EQ(scr->LastCellBytes(), 11u);
}

// A frame drawn again as it stands is neither encoded nor written; a cursor
// that moves, or a screen made to be drawn afresh, still is.
TEST(TerminalScreen, AFrameDrawnAgainAsItStandsWritesNothing) {
  Pty pty(20, 4);
  pty.StartReader();
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  scr->SetContent(0, 0, 'h', Style{});
  scr->Show();
  const std::string frame1 = "\x1b[Hh\x1b[?25l";
  ASSERT_NE(pty.WaitFor(frame1), std::string::npos);
  scr->HideCursor();
  scr->SetContent(0, 0, 'h', Style{});
  scr->Show();
  scr->ShowCursor(2, 1);
  scr->Show();
  const std::string moved = "\x1b[2;3H\x1b[?25h";
  ASSERT_NE(pty.WaitFor(moved), std::string::npos);
  std::string out = pty.Output();
  EXPECT_EQ(base::Quote(out.substr(out.find(frame1) + frame1.size())), base::Quote(moved));
  scr->Sync();
  scr->Show();
  ASSERT_NE(pty.WaitFor("\x1b[2J", out.size()), std::string::npos);
}

TEST(TerminalScreen, FullFrameLargerThanThePipeArrivesWhole) {
  Pty pty(200, 60);
  pty.StartReader();
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  ASSERT_EQ(scr->Size(), std::pair(200, 60));
  CellGrid want;
  want.Resize(200, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Style st = Style{}.Foreground(Color::RGB(x, y, 7)).Background(Color::Palette((x + y) % 256));
      const char32_t ch = U"azé─│"[(x * 7 + y) % 5];
      scr->SetContent(x, y, ch, st);
      want.Set(x, y, ch, st);
    }
  }
  scr->ShowCursor(5, 5);
  scr->Show();
  ASSERT_NE(pty.WaitFor("\x1b[6;6H\x1b[?25h"), std::string::npos);
  // Every byte of the frame arrived, in order: what a fresh encoder makes
  // of the grid. (That the encoder's frames show their grid is checked
  // with the terminal emulator as the receiving end.)
  FrameEncoder enc;
  std::string frame;
  enc.Encode(want, CursorState{true, 5, 5, CursorShape::Default, Color()}, frame);
  const std::string out = pty.Output();
  EXPECT_NE(out.find(frame), std::string::npos) << frame.size() << " bytes of frame, " << out.size() << " sent";
}

TEST(TerminalScreen, ResizeQueuesAnEventAndRepaints) {
  Pty pty(20, 4);
  pty.StartReader();
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  scr->SetContent(0, 0, 'x', Style{});
  scr->Show();
  ASSERT_NE(pty.WaitFor("x"), std::string::npos);
  const std::size_t mark = pty.Output().size();
  pty.SetSize(40, 10);
  raise(SIGWINCH);
  auto e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(ResizeEvent{40, 10})) << Describe(*e);
  EXPECT_EQ(scr->Size(), std::pair(40, 10));
  EXPECT_EQ(scr->GetContent(0, 0).Ch, U'x');
  scr->Show();
  EXPECT_NE(pty.WaitFor("\x1b[2J\x1b[Hx", mark), std::string::npos);
}

TEST(TerminalScreen, HangUpEndsTheEvents) {
  Pty pty(20, 4);
  auto scr = screenOn(pty);
  ASSERT_TRUE(scr->Init());
  pty.Send("q");
  auto e = scr->PollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(KeyEvent{Key::Rune, 'q', ModNone})) << Describe(*e);
  // The terminal goes away in the middle of a paste: its text still
  // arrives, then no more events.
  pty.Send("\x1b[200~half a paste");
  std::thread poller([&] { e = scr->PollEvent(); });
  // Until the screen has read the paste (and waits for its end).
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (int queued = 1; queued > 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
    if (ioctl(pty.slave, FIONREAD, &queued) != 0) break;
  }
  pty.CloseMaster();
  poller.join();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, Event(PasteEvent{"half a paste", false})) << Describe(*e);
  EXPECT_FALSE(scr->PollEvent());
  EXPECT_FALSE(scr->PollEvent());
  scr->Show();  // writing to a vanished terminal fails quietly
  scr->Fini();
}

// Reads what a finished child left in the pseudo-terminal, up to the end
// of the screen's restore sequence.
std::string drain(int master) {
  std::string out;
  char buf[4096];
  while (out.find("\x1b[?1049l") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) return out;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Whether sig sent to pid waits still to be taken by a handler: its bit in
// the process's shared pending set.
bool signalPending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

// 0 stands for exit() with the screen still up. Each signal that ends the
// program from outside first reaches it as an EndEvent (it ends then with
// status 5 here), so that it can save its work, and asks long work to give
// way to it; a second one before the events are read ends it at once.
TEST(TerminalScreen, EndingSignalsAndExitRestoreTheTerminal) {
  struct Case {
    int sig;
    bool twice;  // a second signal before the program reads its events
  };
  std::vector<Case> cases;
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    cases.push_back({sig, false});
    cases.push_back({sig, true});
  }
  cases.push_back({0, false});
  for (const Case c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(fmt::format("signal {}{}", sig, c.twice ? " twice" : ""));
    Pty pty(20, 4);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    int ready[2], go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (sig != 0) signal(sig, SIG_DFL);
      base::RequestEnd();  // left from an earlier run of the loop
      auto s = NewTerminalScreenOn(pty.slave, pty.slave);
      if (!s || !(*s)->Init()) _exit(3);
      if (base::EndRequested()) _exit(9);
      (*s)->EnableMouse();
      (*s)->SetCursorStyle(CursorShape::SteadyUnderline, Color());
      (*s)->Show();
      if (write(ready[1], "r", 1) != 1) _exit(4);
      if (sig == 0) std::exit(7);
      char g = 0;
      if (read(go[0], &g, 1) != 1) _exit(8);  // the signals have been sent
      // Long work (a save) is asked to give way before the event is read.
      if (!base::EndRequested()) _exit(10);
      for (;;) {
        auto e = (*s)->PollEvent();
        if (!e) _exit(6);
        if (const auto* end = std::get_if<EndEvent>(&*e); end != nullptr && end->Signal == sig) {
          (*s)->Fini();
          _exit(5);
        }
      }
    }
    close(ready[1]);
    close(go[0]);
    char ch = 0;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    close(ready[0]);
    if (sig != 0) kill(pid, sig);
    if (c.twice) {
      // Only once the handler has taken the first: two sent together would
      // merge into one.
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (signalPending(pid, sig) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      kill(pid, sig);
    }
    // Only a child still alive and waiting is told to read its events.
    if (sig != 0 && !c.twice) {
      ASSERT_EQ(write(go[1], "g", 1), 1);
    }
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (sig == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
    } else if (c.twice) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << "status " << status;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    const std::string out = drain(pty.master);
    const auto on = out.find("\x1b[?1049h");
    const auto off = out.find("\x1b[?1049l");
    ASSERT_NE(off, std::string::npos) << base::Quote(out);
    EXPECT_LT(on, off);
    const std::string tail = out.substr(on);
    for (std::string_view undo : {"\x1b[?1003l", "\x1b[?1006l", "\x1b[0 q", "\x1b[?25h", "\x1b[?7h"}) {
      EXPECT_NE(tail.find(undo), std::string::npos) << base::Quote(undo);
    }
  }
}

// Given back before the program ends, the terminal is as it was: what the
// program writes then (the list of its rescue) stays on the main screen, as
// nothing more goes to the terminal, not even from Fini. The signals that
// end the program are still handled: the first is still an EndEvent.
TEST(TerminalScreen, GivenBackTheTerminalTakesNothingMoreWhileTheSignalsAreHandled) {
  Pty pty(20, 4);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto s = NewTerminalScreenOn(pty.slave, pty.slave);
    if (!s || !(*s)->Init()) _exit(3);
    (*s)->EnableMouse();
    (*s)->EnablePaste();
    (*s)->Show();
    (*s)->GiveBack();
    (*s)->GiveBack();  // twice is harmless
    termios now{};
    if (tcgetattr(pty.slave, &now) != 0 || (now.c_lflag & ICANON) == 0) _exit(4);
    if (write(pty.slave, "listed\n", 7) != 7) _exit(5);
    (*s)->SetContent(0, 0, U'x', Style{});
    (*s)->Show();
    (*s)->SetClipboard("clip");
    raise(SIGTERM);
    for (;;) {
      auto e = (*s)->PollEvent();
      if (!e) _exit(6);
      if (const auto* end = std::get_if<EndEvent>(&*e); end != nullptr && end->Signal == SIGTERM) break;
    }
    (*s)->Fini();
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  const std::string out = drain(pty.master);
  const auto listed = out.find("listed");
  ASSERT_NE(listed, std::string::npos) << base::Quote(out);
  const std::vector<std::string> modes = {"?1049h", "?7l",    "?25l", "?1000h", "?1002h", "?1003h",
                                          "?1006h", "?2004h", "?25l", "?2004l", "?1006l", "?1003l",
                                          "?1002l", "?1000l", "?25h", "?7h",    "?1049l"};
  EXPECT_EQ(privateModes(out.substr(0, listed)), modes);
  EXPECT_EQ(out.substr(listed), "listed\r\n") << base::Quote(out.substr(listed));
}

// Recurses until the stack runs out.
volatile int gNever = -1;
[[gnu::noinline]] int exhaustStack(int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  if (n == gNever) return 0;
  return exhaustStack(n + 1) + frame[0];
}

// A deadly signal puts the terminal back, then runs the hook on the thread
// it struck, so that what the hook writes on standard error stays on the
// main screen, and the program dies of the signal. A thread that overflows
// its stack runs the hook on its signal stack; a second fault inside the
// hook ends the program at once, of the first signal.
TEST(TerminalScreen, DeadlySignalsRestoreTheTerminalThenRunTheHook) {
  enum class how { sent, aborted, overflow, faultInHook };
  struct Case {
    std::string name;
    int sig;
    how way;
    std::string said;  // on standard error
  };
  const Case cases[] = {
      {"SIGSEGV sent", SIGSEGV, how::sent, fmt::format("hook {} on the main thread, restored\n", SIGSEGV)},
      {"SIGFPE sent", SIGFPE, how::sent, fmt::format("hook {} on the main thread, restored\n", SIGFPE)},
      {"abort", SIGABRT, how::aborted, fmt::format("hook {} on the main thread, restored\n", SIGABRT)},
      {"a thread's stack overflows", SIGSEGV, how::overflow,
       fmt::format("hook {} on another thread, restored, on its signal stack\n", SIGSEGV)},
      {"a fault inside the hook", SIGBUS, how::faultInHook, "hook faults\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(20, 4);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    int ready[2], err[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (dup2(err[1], STDERR_FILENO) < 0) _exit(2);
      auto s = NewTerminalScreenOn(pty.slave, pty.slave);
      if (!s || !(*s)->Init()) _exit(3);
      (*s)->EnableMouse();
      (*s)->Show();
      const pid_t main = getpid();
      const int slave = pty.slave;
      (*s)->OnFatalSignal([&](int sig) {
        if (c.way == how::faultInHook) {
          if (write(STDERR_FILENO, "hook faults\n", 12) != 12) _exit(4);
          raise(SIGSEGV);
        }
        termios now{};
        const bool raw = tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
        // The thread's own signal stack, not one a sanitizer may give every
        // thread (which is smaller).
        stack_t ss{};
        const bool own =
            sigaltstack(nullptr, &ss) == 0 && (ss.ss_flags & SS_ONSTACK) != 0 && ss.ss_size >= base::SignalStack::Size;
        const std::string said =
            fmt::format("hook {} on {}, {}{}\n", sig, gettid() == main ? "the main thread" : "another thread",
                        raw ? "raw" : "restored", own ? ", on its signal stack" : "");
        if (write(STDERR_FILENO, said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(4);
      });
      if (write(ready[1], "r", 1) != 1) _exit(5);
      switch (c.way) {
        case how::aborted: std::abort();
        case how::overflow: {
          std::thread t = base::StartThread([] { exhaustStack(0); });
          t.join();
          _exit(6);
        }
        default:
          for (;;) pause();
      }
    }
    close(ready[1]);
    close(err[1]);
    char ch = 0;
    ASSERT_EQ(read(ready[0], &ch, 1), 1);
    close(ready[0]);
    if (c.way == how::sent || c.way == how::faultInHook) kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    EXPECT_EQ(said, c.said);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    const std::string out = drain(pty.master);
    const auto on = out.find("\x1b[?1049h");
    ASSERT_NE(out.find("\x1b[?1049l"), std::string::npos) << base::Quote(out);
    for (std::string_view undo : {"\x1b[?1003l", "\x1b[?25h", "\x1b[?7h"}) {
      EXPECT_NE(out.find(undo, on), std::string::npos) << base::Quote(undo);
    }
  }
}

TEST(TerminalScreen, NoTerminalIsAClearError) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  auto s = NewTerminalScreenOn(fds[0], fds[1]);
  ASSERT_TRUE(s);
  auto st = (*s)->Init();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "tcgetattr terminal: inappropriate ioctl for device");
  close(fds[0]);
  close(fds[1]);

  // Without a controlling terminal and with no terminal on standard input
  // and output there is nothing to open.
  int result[2];
  ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    auto t = NewTerminalScreen();
    const std::string msg = t ? "opened" : t.error().Message();
    if (write(result[1], msg.data(), msg.size()) < 0) _exit(2);
    _exit(0);
  }
  close(result[1]);
  std::string msg;
  char buf[256];
  for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(n));
  close(result[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(msg, "open /dev/tty: no such device or address");
}

}  // namespace
}  // namespace tty
