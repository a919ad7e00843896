// The terminal view with real programs on real pseudo-terminals.

#include "terminal/view.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/width.h"
#include "sys/process.h"
#include "terminal/test_snapshot.h"
#include "testutil/testutil.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"

namespace terminal {
namespace {

using namespace std::chrono_literals;
using testing::HistoryText;
using testing::ScreenText;

// Until pred holds; the bound only stops a hung program.
bool waitFor(const std::function<bool()>& pred, std::chrono::seconds limit = testutil::patience) {
  return testutil::Eventually(pred, limit);
}

// The history and the screen, rows joined by "|".
std::string screenOf(const View& v) {
  std::string out;
  v.WithScreen([&](const Screen& s) {
    out = HistoryText(s);
    const std::string live = ScreenText(s);
    if (!out.empty() && !live.empty()) out += '|';
    out += live;
  });
  return out;
}

bool shows(const View& v, const std::string& text) { return screenOf(v).find(text) != std::string::npos; }

struct counts {
  std::atomic<int> changes{0};
  std::atomic<int> exits{0};
  std::atomic<int> refused{0};
};

std::unique_ptr<View> start(const std::string& script, counts* c = nullptr, int w = 80, int h = 24) {
  ViewOptions o;
  o.Options.Shell = "/bin/sh";
  o.Options.Args = {"-c", script};
  o.Options.Width = w;
  o.Options.Height = h;
  if (c != nullptr) {
    o.OnChange = [c] { ++c->changes; };
    o.OnExit = [c] { ++c->exits; };
    o.OnRefused = [c] { ++c->refused; };
  }
  auto v = NewView(std::move(o));
  EXPECT_TRUE(v) << v.error().Message();
  return v ? std::move(*v) : nullptr;
}

tty::KeyEvent rune(char32_t c) { return {tty::Key::Rune, c, tty::ModNone}; }

void type(View& v, const std::string& text) {
  for (char c : text) v.HandleKey(c == '\r' ? tty::KeyEvent{tty::Key::Enter, 0, 0} : rune(static_cast<char32_t>(c)));
}

TEST(TerminalChild, ProgramAndEnvironment) {
  {
    testutil::EnvGuard shell("SHELL", std::nullopt);
    EXPECT_EQ(ProgramOf({}), "/bin/sh");
  }
  {
    testutil::EnvGuard shell("SHELL", "");
    EXPECT_EQ(ProgramOf({}), "/bin/sh");
  }
  {
    testutil::EnvGuard shell("SHELL", "/bin/bash");
    EXPECT_EQ(ProgramOf({}), "/bin/bash");
    Options o;
    o.Shell = "zsh";
    EXPECT_EQ(ProgramOf(o), "zsh");
  }
  EXPECT_EQ(EnvironmentOf(std::vector<std::string>{}), std::vector<std::string>{"TERM=xterm-256color"});
  EXPECT_EQ(EnvironmentOf(std::vector<std::string>{"TERM=screen", "A=1", "TERMINFO=/x", "TERM=vt100", "B=2"}),
            (std::vector<std::string>{"A=1", "TERMINFO=/x", "B=2", "TERM=xterm-256color"}));
}

// What the program itself sees: one TERM entry, last, the rest of the
// editor's environment kept; the size it was given; its own session on the
// terminal.
TEST(TerminalView, TheProgramSeesItsTerminal) {
  testutil::EnvGuard term("TERM", "screen");
  testutil::EnvGuard info("TERMINFO", "/somewhere");
  ViewOptions o;
  o.Options.Shell = "/usr/bin/env";
  o.Options.Width = 300;
  auto env = NewView(std::move(o));
  ASSERT_TRUE(env) << env.error().Message();
  ASSERT_TRUE(waitFor([&] { return (*env)->Exited(); }));
  const std::string all = "|" + screenOf(**env) + "|";
  EXPECT_TRUE(all.ends_with("|TERM=xterm-256color|")) << all;
  EXPECT_EQ(all.find("TERM=screen"), std::string::npos) << all;
  EXPECT_EQ(all.find("TERM="), all.rfind("TERM=")) << all;
  EXPECT_NE(all.find("|TERMINFO=/somewhere|"), std::string::npos) << all;

  auto v = start("stty size; test \"$(ps -o sid= -p $$)\" -eq $$ && echo leader; sleep 1000", nullptr, 100, 7);
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "leader"); })) << screenOf(*v);
  EXPECT_EQ(screenOf(*v), "7 100|leader");
}

TEST(TerminalView, AnEmptyEnvironmentHoldsOnlyTerm) {
  ViewOptions o;
  o.Options.Shell = "/usr/bin/env";
  o.Options.Env = std::vector<std::string>{};
  auto v = NewView(std::move(o));
  ASSERT_TRUE(v) << v.error().Message();
  ASSERT_TRUE(waitFor([&] { return (*v)->Exited(); }));
  EXPECT_EQ(screenOf(**v), "TERM=xterm-256color");
}

TEST(TerminalView, ResizeReachesTheProgram) {
  struct Case {
    ui::Rect bounds;
    std::string size;
  };
  const Case cases[] = {{{0, 0, 50, 20}, "20 50"}, {{3, 4, 40, 0}, "1 40"}, {{0, 0, 120, 3}, "3 120"}};
  for (const Case& c : cases) {
    // Each Enter prints the size the program sees now.
    auto v = start("stty -echo; while read x; do stty size; done", nullptr, 100, 0);
    ASSERT_TRUE(v);
    v->WithScreen([](const Screen& s) { EXPECT_EQ(s.Size(), (std::pair{100, 1})); });
    v->SetBounds(c.bounds);
    v->WithScreen([&](const Screen& s) { EXPECT_EQ(s.Size(), (std::pair{std::max(c.bounds.W, 1), std::max(c.bounds.H, 1)})); });
    type(*v, "\r");
    EXPECT_TRUE(waitFor([&] { return shows(*v, c.size); })) << c.size << ": " << screenOf(*v);
  }
}

TEST(TerminalView, Titles) {
  struct Case {
    std::string script;
    std::string name;
    std::string title;
  };
  const Case cases[] = {
      {"printf '\\033]0;hello there\\007'; echo done", "named", "hello there"},
      {"echo done", "named", "named"},
      {"echo done", "", "sh"},
  };
  for (const Case& c : cases) {
    ViewOptions o;
    o.Options.Shell = "/bin/sh";
    o.Options.Args = {"-c", c.script};
    o.Name = c.name;
    auto v = NewView(std::move(o));
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitFor([&] { return (*v)->Exited(); }));
    EXPECT_EQ((*v)->Title(), c.title) << c.script;
  }
}

TEST(TerminalView, StartFailuresComeBackUnchanged) {
  struct Case {
    Options options;
    std::string text;
  };
  Options missing;
  missing.Shell = "no-such-program-anywhere";
  Options badDir;
  badDir.Shell = "/bin/sh";
  badDir.Dir = "/no/such/dir";
  const Case cases[] = {
      {missing, "executable file not found in $PATH: no-such-program-anywhere"},
      {badDir, "chdir /no/such/dir: no such file or directory"},
  };
  for (const Case& c : cases) {
    auto v = NewView(ViewOptions{c.options, "", nullptr, nullptr, nullptr});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), c.text);
  }
}

// The end of the output: one OnExit; keys are no longer taken but the
// scroll keys and the wheel still move through the history; Close then
// changes nothing.
TEST(TerminalView, AfterTheEndOnlyScrolling) {
  counts c;
  auto v = start("seq 1 100", &c, 20, 10);
  ASSERT_TRUE(v);
  v->SetBounds({0, 0, 20, 10});
  ASSERT_TRUE(waitFor([&] { return c.exits.load() == 1; }));
  ASSERT_TRUE(waitFor([&] { return c.changes.load() >= 1; }));
  EXPECT_FALSE(v->HandleKey(rune('a')));
  EXPECT_FALSE(v->Paste("text"));
  int history = 0;
  v->WithScreen([&](const Screen& s) { history = s.ScrollbackLen(); });
  EXPECT_GE(history, 90);
  EXPECT_TRUE(v->HandleKey({tty::Key::PgUp, 0, tty::ModShift}));
  EXPECT_EQ(v->ScrollOffset(), 9);
  EXPECT_TRUE(v->HandleMouse({5, 5, tty::WheelUp, 0, false}));
  EXPECT_EQ(v->ScrollOffset(), 12);
  EXPECT_TRUE(v->HandleMouse({5, 5, tty::WheelDown, 0, false}));
  EXPECT_EQ(v->ScrollOffset(), 9);
  EXPECT_FALSE(v->HandleMouse({50, 5, tty::WheelUp, 0, false}));  // outside
  for (int i = 0; i < 30; ++i) v->HandleKey({tty::Key::PgUp, 0, tty::ModShift});
  EXPECT_EQ(v->ScrollOffset(), history);
  for (int i = 0; i < 30; ++i) v->HandleKey({tty::Key::PgDn, 0, tty::ModShift});
  EXPECT_EQ(v->ScrollOffset(), 0);
  // Each key the view keeps, with modifiers it does not look at.
  struct keyCase {
    std::string_view row;
    tty::KeyEvent key;
    int from, to;
  };
  const keyCase keys[] = {
      {"Shift-PgUp", {tty::Key::PgUp, 0, tty::ModShift | tty::ModCtrl}, 0, 9},
      {"Shift-PgDn", {tty::Key::PgDn, 0, tty::ModShift | tty::ModAlt}, 18, 9},
  };
  for (const keyCase& k : keys) {
    SCOPED_TRACE(k.row);
    const auto* row = ui::FindKey(ViewKeys(), k.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Key, k.row);
    v->ScrollBy(k.from - v->ScrollOffset());
    EXPECT_TRUE(v->HandleKey(k.key));
    EXPECT_EQ(v->ScrollOffset(), k.to);
  }
  EXPECT_EQ(ViewKeys().size(), std::size(keys));
  EXPECT_FALSE(v->HandleKey({tty::Key::PgUp, 0, tty::ModNone}));  // the program's, which has ended
  v->ScrollToBottom();
  // The end is announced after the last redraw request, so nothing is
  // still on its way.
  const int before = c.changes.load();
  EXPECT_TRUE(v->Close());
  EXPECT_EQ(c.changes.load(), before);
  EXPECT_EQ(c.exits.load(), 1);
}

TEST(TerminalView, CloseWhileTheProgramWaitsEndsItAndItsTasks) {
  counts c;
  auto v = start("echo up; sleep 1000", &c);
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "up") && c.changes.load() == 1; }));
  const pid_t pid = v->Terminal().Pid();
  EXPECT_TRUE(v->Close());
  EXPECT_TRUE(v->Exited());
  EXPECT_EQ(c.exits.load(), 1);
  EXPECT_EQ(c.changes.load(), 2);
  EXPECT_TRUE(sys::SessionGroups(pid).empty());
  EXPECT_TRUE(v->Close());  // a second close does nothing
}

// An interactive bash with job control: a background job and a foreground
// one, each in a group of its own; closing leaves no process of the
// session alive.
TEST(TerminalView, CloseEndsEveryJobOfAnInteractiveShell) {
  ViewOptions o;
  o.Options.Shell = "/bin/bash";
  o.Options.Args = {"--norc", "--noprofile", "-i"};
  o.Options.Env = std::vector<std::string>{"PATH=/usr/bin:/bin", "PS1=$ "};
  auto made = NewView(std::move(o));
  ASSERT_TRUE(made) << made.error().Message();
  View& v = **made;
  type(v, "sleep 1000 &\r");
  type(v, "jobs; set -o | grep monitor\r");
  ASSERT_TRUE(waitFor([&] { return shows(v, "Running") && shows(v, "monitor"); })) << screenOf(v);
  EXPECT_NE(screenOf(v).find("on"), std::string::npos);
  type(v, "sleep 1001\r");
  const pid_t sid = v.Terminal().Pid();
  ASSERT_TRUE(waitFor([&] { return sys::SessionGroups(sid).size() == 3; })) << sys::SessionGroups(sid).size();
  const std::vector<pid_t> groups = sys::SessionGroups(sid);
  EXPECT_TRUE(v.Close());
  for (pid_t g : groups) {
    EXPECT_TRUE(waitFor([&] { return ::kill(-g, 0) != 0; })) << "group " << g << " is still there";
  }
}

// Bracketed pastes when the program asked for them, typed text otherwise;
// line breaks go as Enter (CR) either way.
TEST(TerminalView, PastesHonourBracketedPasteMode) {
  struct Case {
    std::string mode;
    std::string text;
    std::string seen;
  };
  const Case cases[] = {
      {"\\033[?2004h", "a\nb", "^[[200~a^Mb^[[201~"},
      {"", "a\nb", "a^Mb"},
      {"\\033[?2004h", "x\033[201~y", "^[[200~xy^[[201~"},
  };
  for (const Case& c : cases) {
    auto v = start("stty raw -echo; printf '" + c.mode + "ready\\n'; exec cat -v");
    ASSERT_TRUE(v);
    ASSERT_TRUE(waitFor([&] { return shows(*v, "ready"); }));
    EXPECT_TRUE(v->Paste(c.text));
    EXPECT_TRUE(waitFor([&] { return shows(*v, c.seen); })) << c.seen << ": " << screenOf(*v);
  }
}

// A program that never reads: keys and pastes pile up to the bound and
// are refused past it; nothing waits, and closing still ends it.
TEST(TerminalView, AProgramThatStopsReadingNeverBlocksTheCaller) {
  counts c;
  auto v = start("stty raw -echo; echo stalled; exec sleep 1000", &c);
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "stalled"); }));
  const std::string block(64 * 1024, 'k');
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(v->Paste(block));
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(v->HandleKey(rune('z')));
  EXPECT_GT(c.refused.load(), 0);
  EXPECT_LE(v->Terminal().Queued(), inputLimit);
  EXPECT_GT(v->Terminal().Queued(), inputLimit / 2);
  EXPECT_TRUE(v->Close());
}

// A program's queries are answered through its input, behind the keys
// typed before them.
TEST(TerminalView, AnswersJoinTheInputBehindTheKeys) {
  // Raw mode: the line feed after "ready" leaves the cursor in column 6.
  auto v = start("stty raw -echo; echo ready; dd bs=1 count=1 >/dev/null 2>&1; printf '\033[6n';"
                 " got=$(dd bs=1 count=8 2>/dev/null); printf 'got %s.\\n' \"$(printf %s \"$got\" | tr -d '\\033')\";"
                 " sleep 1000");
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "ready"); }));
  // All three join the queue at once: typed one by one, the program could
  // read the first and ask before the others were typed, and its answer
  // would then rightly come first.
  ASSERT_TRUE(v->Paste("abc"));
  EXPECT_TRUE(waitFor([&] { return shows(*v, "got bc[2;6R."); })) << screenOf(*v);
}

// A program that floods queries and never reads fills the queue to its
// bound; the answers past it go without a word, and only a key past it is
// refused with a notice.
TEST(TerminalView, UnreadAnswersStopAtTheBound) {
  counts c;
  auto v = start("stty raw -echo; yes \"$(printf '\\033[5n')\" | head -n 300000; echo flooded; exec sleep 1000", &c);
  ASSERT_TRUE(v);
  // Only the live screen is read while waiting: reading the whole history
  // each time would hold up the reader parsing the flood.
  auto flooded = [&] {
    bool seen = false;
    v->WithScreen([&](const Screen& s) { seen = ScreenText(s).find("flooded") != std::string::npos; });
    return seen;
  };
  ASSERT_TRUE(waitFor(flooded, 120s)) << screenOf(*v);
  EXPECT_LE(v->Terminal().Queued(), inputLimit);
  EXPECT_GT(v->Terminal().Queued(), inputLimit / 2);
  EXPECT_EQ(c.refused.load(), 0);
  const std::string block(64 * 1024, 'k');
  EXPECT_TRUE(v->Paste(block));
  EXPECT_EQ(c.refused.load(), 1);
  EXPECT_TRUE(v->Close());
}

// Keys are written in order even when they come faster than the program
// reads them.
TEST(TerminalView, QueuedInputArrivesWholeAndInOrder) {
  auto v = start("stty raw -echo; echo go; head -c 300000 | md5sum; sleep 1000");
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "go"); }));
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < text.size(); i += 1000) v->Paste(text.substr(i, 1000));
  // The digest of the text, as md5sum prints it.
  auto p = sys::Start([&] {
    sys::Options o;
    o.Path = "/bin/sh";
    o.Args = {"sh", "-c", "i=0; awk 'BEGIN{for(i=0;i<300000;i++) printf \"%c\", 97+i%26}' | md5sum"};
    o.Stdout = sys::Stdio::Pipe;
    return o;
  }());
  ASSERT_TRUE(p);
  std::string digest;
  char buf[256];
  for (ssize_t n; (n = ::read((*p)->Stdout(), buf, sizeof buf)) > 0;) digest.append(buf, static_cast<std::size_t>(n));
  (*p)->Wait();
  digest = digest.substr(0, 32);
  EXPECT_TRUE(waitFor([&] { return shows(*v, digest); })) << digest << ": " << screenOf(*v);
}

TEST(TerminalView, OutputPullsTheViewBackToTheLiveScreen) {
  auto v = start("seq 1 50; read x; seq 51 60; sleep 1000", nullptr, 20, 5);
  ASSERT_TRUE(v);
  v->SetBounds({0, 0, 20, 5});
  ASSERT_TRUE(waitFor([&] { return shows(*v, "50"); }));
  v->ScrollBy(10);
  EXPECT_EQ(v->ScrollOffset(), 10);
  type(*v, "\r");
  EXPECT_TRUE(waitFor([&] { return v->ScrollOffset() == 0 && shows(*v, "60"); }));
}

// A flood of output asks for a redraw at most once per interval.
TEST(TerminalView, RedrawsAreMergedWhileAProgramFloods) {
  counts c;
  const auto t0 = std::chrono::steady_clock::now();
  auto v = start("head -c 30000000 /dev/zero | tr '\\0' 'x'", &c);
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return c.exits.load() == 1; }, 120s));
  v->Close();
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_LE(c.changes.load(), elapsed / refreshInterval + 2) << c.changes.load();
  EXPECT_GE(c.changes.load(), 1);
}

// No terminal's master reaches another terminal's program.
TEST(TerminalView, NoProgramHoldsAnotherTerminal) {
  auto first = start("sleep 1000");
  auto second = start("ls -l /proc/$$/fd; sleep 1000", nullptr, 200, 24);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(waitFor([&] { return shows(*second, "pts"); }));
  EXPECT_EQ(screenOf(*second).find("ptmx"), std::string::npos) << screenOf(*second);
}

// Drawing: the theme's colours where the program left the defaults, its
// own colours kept, the cursor only while focused, visible and live.
TEST(TerminalView, Draws) {
  auto v = start("printf 'ab\\033[31mc\\033[48;2;1;2;3md\\033[0m'; sleep 1000", nullptr, 10, 3);
  ASSERT_TRUE(v);
  v->SetBounds({2, 1, 10, 3});
  ASSERT_TRUE(waitFor([&] { return shows(*v, "abcd"); }));
  tty::SimScreen screen(20, 6);
  ASSERT_TRUE(screen.Init());
  const theme::ThemePtr th = theme::Default("");
  const tty::Style text = th->Style("terminal.text");
  auto draw = [&] {
    ui::Painter p(screen);
    ui::Painter sub = p.Sub(v->Bounds());
    screen.HideCursor();
    v->Draw(sub, *th);
    screen.Show();
  };
  draw();
  EXPECT_EQ(screen.Text(2, 1, 6), "abcd  ");
  EXPECT_EQ(screen.Shown(2, 1).St, text);
  EXPECT_EQ(screen.Shown(4, 1).St.Fg, tty::Color::Palette(1));
  EXPECT_EQ(screen.Shown(4, 1).St.Bg, text.Bg);
  EXPECT_EQ(screen.Shown(5, 1).St.Bg, tty::Color::RGB(1, 2, 3));
  EXPECT_EQ(screen.Shown(11, 3).St, text);  // the fill
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorPos(), (std::pair{6, 1}));
  EXPECT_EQ(screen.Shown(6, 1).St, th->Style("terminal.cursor"));
  v->SetFocused(false);
  draw();
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.Shown(6, 1).St, text);

  // Neither while the program hides it nor while the view shows history.
  auto hidden = start("printf 'h\\033[?25l'; sleep 1000", nullptr, 10, 3);
  auto scrolled = start("seq 1 20; sleep 1000", nullptr, 10, 3);
  ASSERT_TRUE(hidden && scrolled);
  ASSERT_TRUE(waitFor([&] { return shows(*hidden, "h") && shows(*scrolled, "20"); }));
  scrolled->ScrollBy(2);
  for (View* other : {hidden.get(), scrolled.get()}) {
    other->SetBounds({2, 1, 10, 3});
    ui::Painter p(screen);
    ui::Painter sub = p.Sub(other->Bounds());
    screen.HideCursor();
    other->Draw(sub, *th);
    screen.Show();
    EXPECT_FALSE(screen.CursorVisible());
  }
  EXPECT_EQ(screen.Text(2, 1, 2), "17");
}

TEST(TerminalView, WideCharactersTakeTwoCells) {
  auto v = start("printf 'a\\344\\270\\255b'; sleep 1000", nullptr, 10, 2);
  ASSERT_TRUE(v);
  ASSERT_TRUE(waitFor([&] { return shows(*v, "a中b"); })) << screenOf(*v);
  v->WithScreen([](const Screen& s) {
    EXPECT_EQ(s.Line(0).At(1).Width, 2);
    EXPECT_EQ(s.Line(0).At(3).Rune, U'b');
  });
  tty::SimScreen screen(10, 2);
  ASSERT_TRUE(screen.Init());
  ui::Painter p(screen);
  v->SetBounds({0, 0, 10, 2});
  v->Draw(p, *theme::Default(""));
  EXPECT_EQ(screen.GetContent(1, 0).Ch, U'中');
  EXPECT_EQ(screen.GetContent(3, 0).Ch, U'b');
}

// The cell under the program's cursor is drawn again in the cursor's style
// with all it holds: the character's marks, both cells of a wide one, the
// cursor on its first cell whichever half the program's cursor is on.
TEST(TerminalView, TheCursorCellShowsItsWholeCharacter) {
  struct tc {
    std::string name;
    std::string script;  // prints a row, then moves the cursor back
    std::string row;     // the row as shown
    int at;              // the program's cursor column
    int from, cells;     // the cells in the cursor's style
    std::u32string marks;
  };
  const tc cases[] = {
      {"a plain character", "printf 'abc\\033[1D'", "abc", 2, 2, 1, U""},
      {"a character with a mark", "printf 'xe\\314\\201y\\033[2D'", "xe\u0301y", 1, 1, 1, U"\u0301"},
      {"two marks", "printf 'xe\\314\\201\\314\\243y\\033[2D'", "xe\u0301\u0323y", 1, 1, 1, U"\u0301\u0323"},
      {"the left half of a wide character", "printf 'Za\\344\\270\\255bZ\\033[4D'", "Za中bZ", 2, 2, 2, U""},
      {"the right half of a wide character", "printf 'Za\\344\\270\\255bZ\\033[3D'", "Za中bZ", 3, 2, 2, U""},
  };
  const theme::ThemePtr th = theme::Default("");
  const tty::Style cursor = th->Style("terminal.cursor");
  const tty::Style text = th->Style("terminal.text");
  for (const tc& c : cases) {
    auto v = start(c.script + "; exec sleep 1000", nullptr, 10, 2);
    ASSERT_TRUE(v) << c.name;
    v->SetBounds({1, 0, 10, 2});
    ASSERT_TRUE(waitFor([&] {
      int col = -1;
      v->WithScreen([&](const Screen& s) { col = s.Cursor().Col; });
      return shows(*v, c.row) && col == c.at;
    })) << c.name
        << ": " << screenOf(*v);
    tty::SimScreen screen(12, 2);
    ASSERT_TRUE(screen.Init());
    ui::Painter p(screen);
    ui::Painter sub = p.Sub(v->Bounds());
    v->Draw(sub, *th);
    screen.Show();
    EXPECT_EQ(screen.Text(1, 0, 10), c.row + std::string(10 - base::TextCells(c.row), ' ')) << c.name;
    for (int x = 0; x < 10; ++x) {
      const bool under = x >= c.from && x < c.from + c.cells;
      EXPECT_EQ(screen.Shown(1 + x, 0).St, under ? cursor : text) << c.name << ": cell " << x;
    }
    EXPECT_EQ(std::u32string(screen.ShownMarks(1 + c.from, 0)), c.marks) << c.name;
    EXPECT_TRUE(screen.CursorVisible()) << c.name;
    EXPECT_EQ(screen.CursorPos(), (std::pair{1 + c.from, 0})) << c.name;
  }
}

}  // namespace
}  // namespace terminal
