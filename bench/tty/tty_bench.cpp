// Frame output of the terminal screen: what a full 200x60 frame costs, what
// an unchanged frame costs (it must write no cell bytes), and how many bytes
// a cell costs when every cell changes. Bytes go to /dev/null, or through a
// real pseudo-terminal drained by a thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

#include "tty/frame.h"
#include "tty/terminal_screen.h"

namespace {

constexpr int screenW = 200;
constexpr int screenH = 60;
constexpr double frameCells = screenW * screenH;

// An editor-like frame: a themed background, a menu bar and status bar, a
// framed window with coloured source text. Runs of cells share a style, as
// they do on a real screen. shift changes every character.
void drawDesktop(tty::CellGrid& g, int shift) {
  using tty::Color;
  using tty::Style;
  const Style desk = Style{}.Foreground(Color::Hex(0xc0c0c0)).Background(Color::Hex(0x1e1e2e));
  const Style bar = Style{}.Foreground(Color::Palette(0)).Background(Color::Palette(7));
  const Style text = desk.Foreground(Color::Hex(0xcdd6f4));
  const Style keyword = desk.Foreground(Color::Hex(0xcba6f7)).With(tty::AttrBold);
  const Style str = desk.Foreground(Color::Hex(0xa6e3a1));
  const Style comment = desk.Foreground(Color::Hex(0x6c7086)).With(tty::AttrItalic);
  static constexpr char32_t alphabet[] = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_(){}:=+-";
  constexpr int n = sizeof alphabet / sizeof alphabet[0] - 1;
  for (int y = 0; y < screenH; ++y) {
    for (int x = 0; x < screenW; ++x) {
      const char32_t ch = alphabet[(x * 3 + y * 7 + shift) % n];
      Style st = text;
      if (y == 0 || y == screenH - 1) {
        st = bar;
      } else if (x == 0 || x == screenW - 1 || y == 1 || y == screenH - 2) {
        g.Set(x, y, (x == 0 || x == screenW - 1) ? U'│' : U'─', desk);
        continue;
      } else {
        const int col = x % 40;
        st = col < 6 ? keyword : col < 20 ? text : col < 30 ? str : comment;
      }
      g.Set(x, y, ch, st);
    }
  }
}

// The same desktop with its source text in CJK: every character of the text
// area takes two cells (a screen of Chinese or Japanese comments and strings).
void drawCJKDesktop(tty::CellGrid& g, int shift) {
  drawDesktop(g, shift);
  static constexpr char32_t ideographs[] = U"中文注释日本語漢字東京大阪文字列関数変数値型";
  constexpr int n = sizeof ideographs / sizeof ideographs[0] - 1;
  const tty::Style st = g.At(1, 2).St;
  for (int y = 2; y < screenH - 2; ++y) {
    for (int x = 1; x + 1 < screenW - 1; x += 2) g.Set(x, y, ideographs[(x * 3 + y * 7 + shift) % n], st);
  }
}

// Every cell in a style of its own: the worst case for attribute changes.
void drawConfetti(tty::CellGrid& g, int shift) {
  for (int y = 0; y < screenH; ++y) {
    for (int x = 0; x < screenW; ++x) {
      const auto v = static_cast<std::uint32_t>(x * 2654435761u + y * 40503u + shift * 97u);
      tty::Style st = tty::Style{}.Foreground(tty::Color::Hex(v)).Background(tty::Color::Hex(v >> 7));
      g.Set(x, y, static_cast<char32_t>('a' + (v % 26)), st);
    }
  }
}

class DevNull {
 public:
  DevNull() : fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~DevNull() { close(fd_); }
  void Write(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
      const ssize_t n = write(fd_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

// A full frame shown twice: the first time every cell, the second time
// nothing has changed.
template <void (*Draw)(tty::CellGrid&, int)>
void BM_FullFrameThenUnchanged(benchmark::State& state) {
  tty::CellGrid g;
  g.Resize(screenW, screenH);
  Draw(g, 0);
  tty::FrameEncoder enc;
  DevNull sink;
  std::string out;
  std::size_t firstBytes = 0, secondCellBytes = 0, secondBytes = 0;
  for (auto _ : state) {
    enc.Invalidate();
    out.clear();
    enc.Encode(g, tty::CursorState{}, out);
    firstBytes = out.size();
    sink.Write(out);
    out.clear();
    enc.Encode(g, tty::CursorState{}, out);
    secondCellBytes = enc.CellBytes();
    secondBytes = out.size();
    sink.Write(out);
  }
  state.counters["first_frame_bytes"] = static_cast<double>(firstBytes);
  state.counters["first_bytes_per_cell"] = static_cast<double>(firstBytes) / frameCells;
  state.counters["second_cell_bytes"] = static_cast<double>(secondCellBytes);
  state.counters["second_frame_bytes"] = static_cast<double>(secondBytes);
}
BENCHMARK_TEMPLATE(BM_FullFrameThenUnchanged, drawDesktop)
    ->Name("BM_FullFrameThenUnchanged")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FullFrameThenUnchanged, drawCJKDesktop)
    ->Name("BM_FullFrameThenUnchanged/cjk")
    ->Unit(benchmark::kMicrosecond);

// The cost of noticing that nothing changed.
void BM_UnchangedFrame(benchmark::State& state) {
  tty::CellGrid g;
  g.Resize(screenW, screenH);
  drawDesktop(g, 0);
  tty::FrameEncoder enc;
  std::string out;
  enc.Encode(g, tty::CursorState{}, out);
  for (auto _ : state) {
    out.clear();
    enc.Encode(g, tty::CursorState{}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cell_bytes"] = static_cast<double>(enc.CellBytes());
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

// Every cell changes on every frame (the characters change, the styles keep
// their runs, as when scrolling a page of source text).
template <void (*Draw)(tty::CellGrid&, int)>
void BM_EveryCellChanged(benchmark::State& state) {
  tty::CellGrid a, b;
  a.Resize(screenW, screenH);
  b.Resize(screenW, screenH);
  Draw(a, 0);
  Draw(b, 1);
  tty::FrameEncoder enc;
  DevNull sink;
  std::string out;
  enc.Encode(a, tty::CursorState{}, out);
  std::size_t cellBytes = 0, cells = 0;
  bool flip = false;
  for (auto _ : state) {
    out.clear();
    enc.Encode(flip ? a : b, tty::CursorState{}, out);
    flip = !flip;
    cellBytes = enc.CellBytes();
    cells = enc.CellsWritten();
    sink.Write(out);
  }
  state.counters["cells_written"] = static_cast<double>(cells);
  state.counters["bytes_per_cell"] = static_cast<double>(cellBytes) / static_cast<double>(cells);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frameCells));
}
BENCHMARK_TEMPLATE(BM_EveryCellChanged, drawDesktop)->Name("BM_EveryCellChanged/editor")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_EveryCellChanged, drawCJKDesktop)->Name("BM_EveryCellChanged/cjk")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_EveryCellChanged, drawConfetti)->Name("BM_EveryCellChanged/confetti")->Unit(benchmark::kMicrosecond);

// The whole path of Show, with the write loop, into a real pseudo-terminal
// whose other side a thread keeps draining.
void BM_ShowThroughPty(benchmark::State& state) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize ws{};
  ws.ws_col = screenW;
  ws.ws_row = screenH;
  ioctl(master, TIOCSWINSZ, &ws);
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) return;
  std::thread drain([&] {
    char buf[65536];
    for (;;) {
      pollfd fds[2] = {{master, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      if (read(master, buf, sizeof buf) <= 0) return;
    }
  });
  {
    auto scr = tty::NewTerminalScreenOn(slave, slave);
    if (!scr || !(*scr)->Init()) {
      state.SkipWithError("screen init failed");
    } else {
      tty::CellGrid a, b;
      a.Resize(screenW, screenH);
      b.Resize(screenW, screenH);
      drawDesktop(a, 0);
      drawDesktop(b, 1);
      const bool changing = state.range(0) != 0;
      bool flip = false;
      for (auto _ : state) {
        const tty::CellGrid& g = (changing && flip) ? b : a;
        flip = !flip;
        for (int y = 0; y < screenH; ++y) {
          for (int x = 0; x < screenW; ++x) (*scr)->SetContent(x, y, g.At(x, y).Ch, g.At(x, y).St);
        }
        (*scr)->Show();
      }
      state.counters["cell_bytes"] = static_cast<double>((*scr)->LastCellBytes());
      (*scr)->Fini();
    }
  }
  [[maybe_unused]] ssize_t n = write(stop[1], "x", 1);
  drain.join();
  close(stop[0]);
  close(stop[1]);
  close(slave);
  close(master);
}
BENCHMARK(BM_ShowThroughPty)->Arg(0)->Arg(1)->ArgName("changing")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
