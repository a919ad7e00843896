// The emulator against a real terminal: each byte stream goes both into our
// screen and into a tmux pane of the same size (a pane that cats the stream
// in raw mode), and the two screens must agree cell by cell: characters,
// widths, colours and attributes, the cursor and the history.
//
// Where the emulator deliberately differs from tmux the stream is left out
// here and tested by table instead: a stray invalid byte shows U+FFFD (tmux
// drops it), a huge parameter saturates (tmux drops the sequence), a repeat
// wraps like the characters it repeats (tmux stops at the row's end). tmux reports DEC line drawing as the letters between SO
// and SI; those are read back through the same character set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "terminal/parser.h"
#include "terminal/test_snapshot.h"
#include "testutil/testutil.h"

namespace terminal {
namespace {

using testing::Repeat;
using testing::RowText;
using testing::StyleText;

std::string run(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Lines without their "\n".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    out.push_back(text.substr(pos, nl - pos));
  }
  if (pos < text.size()) out.push_back(text.substr(pos));
  return out;
}

bool haveTmux() { return run("command -v tmux >/dev/null 2>&1 && echo yes") == "yes\n"; }

// What tmux shows after a stream.
struct Reference {
  std::vector<std::string> rows;  // capture-pane -p -e -N
  std::vector<std::string> history;
  int cursorCol = 0;
  int cursorRow = 0;
  bool alternate = false;
};

// One tmux server of our own for the whole suite, a session per stream.
class Tmux {
 public:
  Tmux() : socket_(fmt::format("zavro-terminal-test-{}", getpid())) {
    conf_ = dir_.Write("tmux.conf",
                       "set -g status off\n"
                       "set -g scroll-on-clear off\n"
                       "set -g history-limit 2000\n"
                       "set -g exit-empty off\n");
  }
  ~Tmux() { run(tmux("kill-server") + " 2>/dev/null"); }

  // Starts a session that shows the stream; Collect gives what it showed.
  // Sessions run side by side, so a suite starts them all first.
  int Start(std::string_view bytes, int width, int height) {
    const int n = ++streams_;
    const std::string file = dir_.Write(fmt::format("stream{}.bin", n), bytes);
    // Raw mode: no echo of anything tmux answers to the stream's queries,
    // and no output processing (a bare LF stays a bare LF).
    const std::string script =
        fmt::format("stty raw -echo; cat {}; printf '\\033]2;{}\\007'; exec sleep 600", shellQuote(file), marker(n));
    run(fmt::format("{} new-session -d -x {} -y {} -s s{} {}", tmux(""), width, height, n, shellQuote(script)));
    return n;
  }

  std::optional<Reference> Collect(int n) {
    const std::string target = fmt::format(" -t s{}", n);
    // One call gives the title, the cursor and the screen as one moment of
    // the pane; the title says whether the stream has been shown whole.
    const std::string ask = tmux("display -p" + target +
                                 " '#{pane_title} #{cursor_x} #{cursor_y} #{history_size} #{alternate_on}' \\;"
                                 " capture-pane -p -e -N" + target + " 2>/dev/null");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string shown;
    while (!(shown = run(ask)).starts_with(marker(n) + " ")) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::size_t eol = shown.find('\n');
    const std::string info = shown.substr(marker(n).size() + 1, eol - marker(n).size() - 1);
    Reference ref;
    ref.rows = splitLines(eol == std::string::npos ? "" : shown.substr(eol + 1));
    int history = 0;
    int alternate = 0;
    std::sscanf(info.c_str(), "%d %d %d %d", &ref.cursorCol, &ref.cursorRow, &history, &alternate);
    ref.alternate = alternate != 0;
    if (history > 0) {
      ref.history = splitLines(run(tmux(fmt::format("capture-pane -p -N -S -{} -E -1", history) + target)));
    }
    // The session's program sleeps on; the server's end stops it.
    return ref;
  }

 private:
  static std::string marker(int n) { return fmt::format("zavro-done-{}", n); }
  std::string tmux(const std::string& args) const {
    return fmt::format("tmux -L {} -f {} {}", socket_, shellQuote(conf_), args);
  }

  testutil::TempDir dir_{"zavro-tmux"};
  std::string socket_;
  std::string conf_;
  int streams_ = 0;
};

// tmux's capture read back into a screen: each row written from its first
// column, the SGR state running on from row to row as tmux writes it, and
// SO/SI (its marks for line drawing) as the DEC special graphics set.
struct ReadBack {
  Parser screen{Screen(1, 1)};
  std::vector<int> reported;  // per row: the cells tmux reported, from column 0
};

ReadBack readBack(const Reference& ref, int width, int height) {
  ReadBack out{Parser(Screen(width, height)), std::vector<int>(static_cast<std::size_t>(height), 0)};
  Parser& p = out.screen;
  for (std::size_t r = 0; r < ref.rows.size() && static_cast<int>(r) < height; ++r) {
    std::string row = fmt::format("\x1b[{};1H", r + 1);
    for (char c : ref.rows[r]) {
      if (c == '\x0e') row += "\x1b(0";
      else if (c == '\x0f') row += "\x1b(B";
      else row += c;
    }
    p.Write(row);
    const Screen& s = p.Screen();
    out.reported[r] = s.Cursor().Col + (s.WrapPending() ? 1 : 0);
  }
  return out;
}

std::string cellText(const Line& line, int col) {
  const Cell& c = line.At(col);
  std::u32string chars(1, c.Rune);
  chars += line.Marks(col);
  return fmt::format("{}/w{}/{}", base::Quote(base::EncodeUTF8(chars)), c.Width, StyleText(c.Style()));
}

// Styles as tmux can report them: the underline's shape and colour only
// while it is drawn.
tty::Style comparable(tty::Style st) {
  if (!st.Has(tty::AttrUnderline)) {
    st.UnderlineStyle = tty::Underline::Single;
    st.UnderlineColor = {};
  }
  return st;
}

// Whether two cells look alike as far as tmux can tell.
bool alike(const Line& ours, const Line& theirs, int col, int reported) {
  const Cell& x = ours.At(col);
  const Cell& y = theirs.At(col);
  const bool blank = x.Rune == U' ' && x.Width == 1 && ours.Marks(col).empty();
  // tmux leaves out trailing blanks, whatever their colours.
  if (col >= reported) return blank;
  // tmux does not erase the last column while a wrap is pending there (its
  // cursor stands past the end); the erase includes the cursor's cell here.
  if (col == ours.Width() - 1 && blank && y.Rune == U' ') return true;
  return x.Rune == y.Rune && x.Width == y.Width && comparable(x.Style()) == comparable(y.Style()) &&
         ours.Marks(col) == theirs.Marks(col);
}

// session: the tmux session already started for the stream, or 0 to start
// one now.
void compare(std::string_view name, std::string_view bytes, int width, int height, Tmux& tmux,
             bool history = true, int session = 0) {
  SCOPED_TRACE(std::string(name));
  Parser ours(Screen(width, height));
  ours.Write(bytes);
  const auto ref = tmux.Collect(session != 0 ? session : tmux.Start(bytes, width, height));
  ASSERT_TRUE(ref) << "tmux did not finish the stream";
  const ReadBack theirs = readBack(*ref, width, height);
  const Screen& a = ours.Screen();
  const Screen& b = theirs.screen.Screen();
  int differences = 0;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      if (alike(a.Line(r), b.Line(r), c, theirs.reported[static_cast<std::size_t>(r)])) continue;
      if (++differences <= 8) {
        ADD_FAILURE() << fmt::format("row {} col {}: ours {} tmux {}\n  ours: {}\n  tmux: {}", r, c,
                                     cellText(a.Line(r), c), cellText(b.Line(r), c), RowText(a.Line(r)),
                                     RowText(b.Line(r)));
      }
    }
  }
  EXPECT_EQ(a.Alternate(), ref->alternate);
  EXPECT_EQ(a.Cursor().Row, ref->cursorRow);
  // tmux reports a pending wrap as the column past the last.
  EXPECT_EQ(a.WrapPending() ? a.Cursor().Col + 1 : a.Cursor().Col, ref->cursorCol);
  if (!history) return;
  std::vector<std::string> rows;
  for (int i = 0; i < a.ScrollbackLen(); ++i) rows.push_back(RowText(a.ScrollbackLine(i)));
  std::vector<std::string> want;
  for (const std::string& row : ref->history) {
    std::string t = row;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    want.push_back(t);
  }
  EXPECT_EQ(rows, want);
}

struct Stream {
  const char* name;
  std::string bytes;
  int width = 20;
  int height = 6;
  // tmux also keeps the rows that leave a scroll region not at the top.
  bool history = true;
};

// Written by hand: one or a few sequences each, where a terminal's
// behaviour is easy to get subtly wrong.
const std::vector<Stream>& handWritten() {
  static const std::vector<Stream> all = {
      {"sgr basic", "a\x1b[1mb\x1b[2mc\x1b[3md\x1b[4me\x1b[5mf\x1b[7mg\x1b[9mh\x1b[0mi\x1b[22;23;24mj"},
      {"sgr colours", "\x1b[31ma\x1b[42mb\x1b[93mc\x1b[104md\x1b[39me\x1b[49mf\x1b[38;5;196mg\x1b[48;5;21mh"},
      {"sgr rgb", "\x1b[38;2;255;128;0ma\x1b[48;2;1;2;3mb\x1b[m c"},
      {"sgr colon forms", "\x1b[38:2::255:0:0ma\x1b[48:5:17mb\x1b[4:3mc\x1b[4:0md\x1b[m"},
      {"sgr off codes", "\x1b[1;2;3;4;5;7;9ma\x1b[22mb\x1b[23mc\x1b[24md\x1b[25me\x1b[27mf\x1b[29mg"},
      {"wrap and scroll", Repeat("0123456789", 15) + "\r\nend"},
      {"deferred wrap then cr", Repeat("x", 20) + "\ry\r\nz"},
      {"autowrap off", "\x1b[?7l" + Repeat("ab", 15) + "\x1b[?7h\r\n" + Repeat("cd", 11)},
      {"cursor movement", "\x1b[3;5Ha\x1b[2Ab\x1b[5Bc\x1b[10Dd\x1b[3Ce\x1b[2Ef\x1b[Fg\x1b[7Gh\x1b[2di"},
      {"clamped movement", "\x1b[99;99Ha\x1b[0;0Hb\x1b[99Ac\x1b[99Dd"},
      {"erase", "abcdefghij\r\nklmnopqrst\r\nuvwxyz\x1b[2;5H\x1b[K\x1b[1;3H\x1b[1K\x1b[3;2H\x1b[X\x1b[J"},
      // tmux reports no trailing blanks: a last written cell makes the
      // erased ones show.
      {"erase with a background",
       "ab\x1b[44m\x1b[K\x1b[m\x1b[1;20Hz\r\n\x1b[41mcd\x1b[2X\x1b[J\x1b[m\x1b[2;20Hz\x1b[4;20Hz"},
      {"insert and delete characters", "abcdefghij\x1b[1;3H\x1b[2@\x1b[1;8H\x1b[3P\r\n0123\x1b[2D\x1b[4h!?\x1b[4lx"},
      {"insert and delete lines", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[M"},
      {"scroll region", "\x1b[2;4r1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[1;1Hx\x1b[r", 20, 6, false},
      {"scroll up and down", "1\r\n2\r\n3\r\n4\x1b[2S\x1b[T"},
      {"reverse index at the top", "a\r\nb\x1b[1;1H\x1bM\x1bMc"},
      {"index and next line", "a\x1b" "Db\x1b" "Ec"},
      {"save and restore", "ab\x1b" "7\x1b[4;4H\x1b[31mx\x1b" "8y\x1b[s\x1b[5;5Hz\x1b[uw"},
      {"tabs", "a\tb\tc\r\n\x1b[3g\x1b[4G\x1bH\x1b[12G\x1bH\r\tx\ty\tz\r\n\x1b[9G\x1b[g\r\t1\t2"},
      {"back tab", "\x1b[18G\x1b[Za\x1b[2Zb\x1b[9Zc"},
      // Within the row: tmux stops a repeat at the row's end.
      {"repeat", "ab\x1b[3b\r\n\x1b[31mx\x1b[18b"},
      {"line drawing", "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B ok\r\n\x1b(0tnu`afg~\x1b(B"},
      {"wide characters", "\xe4\xb8\xad\xe6\x96\x87x\r\n" + Repeat("-", 19) + "\xe4\xb8\xad\r\n\xe4\xb8\xad\xe6\x96\x87\x1b[1;1H"},
      // Only the first half: tmux keeps a wide character whose second
      // half is overwritten, which its capture cannot show.
      {"wide character overwritten", "\xe4\xb8\xad\xe6\x96\x87\x1b[1;3Hz\r\n\xe6\x97\xa5\xe6\x9c\xac\x1b[2;1H\x1b[2P"},
      {"combining marks", "e\xcc\x81 a\xcc\x88\xcc\x81 \xe4\xb8\xad\xcc\x81!"},
      // A vowel sign that spaces takes a cell; decomposed Hangul takes its
      // leading consonants' cells.
      {"vowel signs and jamo", "\u0915\u093E\u092E!\x1b[2Dx\r\n\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165!"},
      // Each switch places the cursor itself: here the cursor starts at
      // the top-left corner of the alternate screen and comes back to where
      // it was on the primary one, where tmux keeps it where it stood.
      {"alternate screen", "main\r\n\x1b[?1049h\x1b[Halt\x1b[5;5Hx\x1b[?1049lback"},
      {"alternate screen left open", "main\x1b[?1049h\x1b[H\x1b[31malt\x1b[2;3Hx"},
      {"47 and 1047", "a\x1b[?47h\x1b[Hb\x1b[?47l\x1b[1;2Hc\x1b[?1047h\x1b[Hd\x1b[?1047l\x1b[1;3He"},
      {"modes without effect", "\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?1h\x1b=a\x1b[?25l\x1b[>4;2mb\x1b[22;0;0t"},
      {"queries", "a\x1b[6nb\x1b[cc\x1b[>cd\x1b]10;?\x07" "e"},
      {"strings", "a\x1b]0;t\x07" "b\x1b]2;x\x1b\\c\x1bPzz\x1b\\d\x1b_apc\x1b\\e"},
      {"c0 controls", std::string("a") + '\0' + "b\x0e" "c\x0f" "d\x7f" "e\x05" "f\x07" "g\vh\fi\bj"},
      {"reset", "\x1b[31mabc\x1b[?7l\x1b[4h\x1b" "cx"},
      {"utf8", "h\xc3\xa9llo w\xc3\xb6rld \xe2\x82\xac \xf0\x9d\x84\x9e"},
      {"overlong string", "a\x1b]2;" + Repeat("x", 5000) + "\x07" "b\x1b]0;" + Repeat("y", 5000) + "\x1b\\c"},
      {"csi with an intermediate", "ab\x1b[2 @c\x1b[!pd\x1b[2 qe"},
      {"history", Repeat("line\r\n", 30) + "end", 10, 4},
      // Editing after the whole screen has scrolled a few rows.
      {"region after scrolling",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\x1b[2;4r\x1b[4;1H\r\nx\r\ny\x1b[2;1H\x1b[L\x1b[3;1H\x1b[2M\x1b[r"
       "\x1b[6;1H\x1b[2L\x1b[1;1H\x1b[M\x1b[2T\x1b[S",
       10, 6, false},
      {"alternate after scrolling", Repeat("r\r\n", 9) + "x\x1b[?1049h\x1b[Hy\r\n\r\n\r\n\r\n\r\n\r\nz\x1b[?1049l\r\nw",
       10, 4},
      {"history from a region at the top", "\x1b[1;3r" + Repeat("x\r\n", 5) + "\x1b[r" + Repeat("y\r\n", 5), 10, 6},
  };
  return all;
}

class Conformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (haveTmux()) tmux_ = new Tmux();
  }
  static void TearDownTestSuite() {
    delete tmux_;
    tmux_ = nullptr;
  }
  void SetUp() override {
    if (tmux_) return;
    if (base::Getenv("CI") == "true") FAIL() << "tmux is needed under CI";
    GTEST_SKIP() << "tmux is not installed";
  }
  static Tmux* tmux_;
};

Tmux* Conformance::tmux_ = nullptr;

TEST_F(Conformance, HandWrittenStreams) {
  std::vector<int> sessions;
  for (const Stream& s : handWritten()) sessions.push_back(tmux_->Start(s.bytes, s.width, s.height));
  for (std::size_t i = 0; i < handWritten().size(); ++i) {
    const Stream& s = handWritten()[i];
    compare(s.name, s.bytes, s.width, s.height, *tmux_, s.history, sessions[i]);
  }
}

// Streams recorded from real programs on an 80x24 terminal (testdata/record.py).
TEST_F(Conformance, RecordedPrograms) {
  struct Recorded {
    std::string name;
    std::string bytes;
    int session = 0;
  };
  std::vector<Recorded> all;
  for (const char* name : {"shell", "ls_color", "ls_columns", "git_log_graph", "git_log_pager", "less", "man", "vim", "top",
                           "python_traceback", "python_repl", "progress"}) {
    const auto bytes = base::ReadFile(std::string(ZAVRO_TESTDATA) + "/" + name + ".bin");
    ASSERT_TRUE(bytes) << name;
    all.push_back({name, *bytes});
    // A full-screen program's screen, just before it leaves it.
    if (const auto end = bytes->find("\x1b[?1049l"); end != std::string::npos) {
      all.push_back({std::string(name) + " before leaving", bytes->substr(0, end)});
    }
  }
  for (Recorded& r : all) r.session = tmux_->Start(r.bytes, 80, 24);
  for (const Recorded& r : all) compare(r.name, r.bytes, 80, 24, *tmux_, true, r.session);
}

}  // namespace
}  // namespace terminal
