// Typing into the middle of a long Python file with a full frame of a
// 200x60 view after every keystroke, for a file of 20 thousand lines and one
// of 2 million: the time per keystroke must be the same for both. Opening
// the file and the first frame in its middle are measured apart.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "base/path.h"
#include "scene.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "pythonlang/register.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/painter.h"

namespace {

// A Python file of n lines: classes, methods, docstrings spanning lines,
// strings, numbers and comments.
std::map<int, std::string> paths;  // the generated files, removed at the end

// With cjk, comments, docstrings and strings are Chinese and Japanese
// (every such character two cells wide), as in a project written for
// readers of those languages.
const std::string& pythonFile(int n, bool cjk = false) {
  const int key = cjk ? -n : n;
  auto it = paths.find(key);
  if (it != paths.end()) return it->second;
  static const char* const cjkPattern[] = {
      "class Widget{}(Base):",
      "    \"\"\"画面に自分を描く部品。",
      "    各行を順に描画する。\"\"\"",
      "    def render(self, frame, width=80):",
      "        # 每一行都要绘制，注释用中文",
      "        for row in range(self.height):",
      "            frame.text(row, '第 %d 行的单元格内容' % row, 0x1F)",
      "        return frame if width > 12 else None  # 幅が足りなければ何もしない",
      "",
  };
  static const char* const asciiPattern[] = {
      "class Widget{}(Base):",
      "    \"\"\"A widget that draws",
      "    itself onto the screen.\"\"\"",
      "    def render(self, frame, width=80):",
      "        # draw every row",
      "        for row in range(self.height):",
      "            frame.text(row, 'cell %d' % row, 0x1F)",
      "        return frame if width > 12 else None",
      "",
  };
  const char* const* pattern = cjk ? cjkPattern : asciiPattern;
  constexpr std::size_t patternSize = std::size(asciiPattern);
  static_assert(std::size(cjkPattern) == patternSize);
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      base::JoinPath({tmp != nullptr && *tmp != 0 ? tmp : "/tmp",
                      "editor_bench_" + std::to_string(getpid()) + "_" + std::to_string(key) + ".py"});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i) % patternSize;
    std::string line = pattern[k];
    if (k == 0) line.replace(line.find("{}"), 2, std::to_string(i));
    out << line << '\n';
  }
  out.close();
  return paths.emplace(key, path).first->second;
}

struct Scene : viewScene {
  explicit Scene(int lines, bool cjk = false) : viewScene(registeredFile(lines, cjk)) {}
  static const std::string& registeredFile(int lines, bool cjk) {
    static const bool registered = [] {
      pythonlang::Register();
      return true;
    }();
    (void)registered;
    return pythonFile(lines, cjk);
  }
  // Frames until the colours are exact: the first frame far down a file is
  // coloured from a guess, and the editor's later passes finish the scan.
  void Settle() {
    while (!view->HighlightCache().Settled()) Frame();
  }
};

void BM_Open(benchmark::State& state) {
  const std::string& path = pythonFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto b = buffer::Open(path);
    benchmark::DoNotOptimize(b);
  }
}

// Going to the middle and drawing: the first frame there is coloured from
// a guess after a bounded scan; the exact state comes over later frames.
void firstFrameInTheMiddle(benchmark::State& state, bool cjk) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Scene s(lines, cjk);
    state.ResumeTiming();
    s.view->GoToLine(lines / 2);
    s.Frame();
  }
}

// One typed character and the frame after it, in the middle of the file.
void keystrokeWithFrame(benchmark::State& state, bool cjk) {
  const int lines = static_cast<int>(state.range(0));
  Scene s(lines, cjk);
  s.view->GoToLine(lines / 2 + 3);  // a method line
  s.view->Buffer().MoveLineEnd();
  s.Frame();
  s.Settle();
  const auto scannedBefore = s.view->HighlightCache().ScannedLines();
  static const char32_t typed[] = U"value = compute(x, 'abc') + 1  ";
  std::size_t k = 0;
  for (auto _ : state) {
    s.view->HandleKey(tty::KeyEvent{tty::Key::Rune, typed[k], tty::ModNone});
    k = (k + 1) % (std::size(typed) - 1);
    s.Frame();
  }
  state.counters["lines_scanned_per_key"] =
      benchmark::Counter(static_cast<double>(s.view->HighlightCache().ScannedLines() - scannedBefore) /
                         static_cast<double>(state.iterations()));
}

void BM_FirstFrameInTheMiddle(benchmark::State& state) { firstFrameInTheMiddle(state, false); }
void BM_FirstFrameInTheMiddleCJK(benchmark::State& state) { firstFrameInTheMiddle(state, true); }
void BM_KeystrokeWithFrame(benchmark::State& state) { keystrokeWithFrame(state, false); }
void BM_KeystrokeWithFrameCJK(benchmark::State& state) { keystrokeWithFrame(state, true); }

// Enter in the middle: the line count changes, which moves every line
// after the cursor in the buffer and in the cache.
void BM_EnterWithFrame(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Scene s(lines);
  s.view->GoToLine(lines / 2 + 3);
  s.Frame();
  s.Settle();
  for (auto _ : state) {
    s.view->HandleKey(tty::KeyEvent{tty::Key::Enter, 0, tty::ModNone});
    s.Frame();
  }
}

}  // namespace

BENCHMARK(BM_Open)->Arg(20000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstFrameInTheMiddle)->Arg(20000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeystrokeWithFrame)
    ->Arg(20000)
    ->Arg(2000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstFrameInTheMiddleCJK)
    ->Name("BM_FirstFrameInTheMiddle/cjk")
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_KeystrokeWithFrameCJK)
    ->Name("BM_KeystrokeWithFrame/cjk")
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EnterWithFrame)
    ->Arg(20000)
    ->Arg(2000000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [n, path] : paths) std::remove(path.c_str());
  return 0;
}
