// One line of 50 MB without a line break, as a minified or generated file
// is: opening it with the first frame, the memory it holds, a typed
// character with the frame after it, at the line's start, middle and end,
// and a save after a typed character, synced to disk.
// The same bytes are measured as Python (coloured) and as plain text, and
// a line that also holds characters above U+00FF as Python.
//
//   long_line_bench [--megabytes=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "../measure.h"
#include "../saved.h"
#include "../scratch.h"
#include "buffer/buffer.h"
#include "editor/view.h"
#include "pythonlang/register.h"
#include "scene.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"
#include "ui/painter.h"

namespace {

std::size_t megabytes = 50;

const scratch& folder() {
  static const scratch s("long-line-bench");
  return s;
}

// A Python list literal on one line: names, strings, numbers, a few tabs
// and non-ASCII characters, megabytes long. Named "-wide.py", its strings
// also hold a character above U+00FF, so the line keeps two bytes a
// character.
const std::string& longLineFile(const char* name) {
  static std::map<std::string, std::string> made;
  std::string& path = made[name];
  if (!path.empty()) return path;
  path = folder().Path() + "/long" + name;
  std::ofstream out(path, std::ios::binary);
  const std::string piece = std::strstr(name, "wide") != nullptr
                                ? "value_1, 'text', 3.25, \"café → 中\", {'k': None},\t"
                                : "value_1, 'text', 3.25, \"café\", {'k': None},\t";
  const std::size_t target = megabytes * 1000 * 1000;
  std::string chunk = "data = [";
  std::size_t written = 0;
  while (written < target) {
    chunk += piece;
    if (chunk.size() >= (1 << 20)) {
      out << chunk;
      written += chunk.size();
      chunk.clear();
    }
  }
  out << chunk << "]\n";
  return path;
}

double fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(in.tellg());
}

void openWithFrame(benchmark::State& state, const char* name) {
  const std::string& path = longLineFile(name);
  double perByte = 0;
  for (auto _ : state) {
    const long before = residentBytes();
    viewScene s(path);
    s.Frame();
    perByte = static_cast<double>(residentBytes() - before) / fileBytes(path);
    state.PauseTiming();
    s.view.reset();
    state.ResumeTiming();
  }
  state.counters["mem_per_file_byte"] = perByte;
}

enum where { atStart, inMiddle, atEnd };

// A typed character and the frame after it; the memory the scene holds
// per file byte after all the typing.
void keystroke(benchmark::State& state, const char* name, where at) {
  const std::string& path = longLineFile(name);
  const long before = residentBytes();
  viewScene s(path);
  buffer::Buffer& b = s.view->Buffer();
  const int len = b.LineLen(0);
  b.SetCursor({0, at == atStart ? 0 : at == inMiddle ? len / 2 : len});
  s.Frame();
  static const char32_t typed[] = U"value = compute(x, 'abc') + 1  ";
  std::size_t k = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    s.view->HandleKey(tty::KeyEvent{tty::Key::Rune, typed[k], tty::ModNone});
    s.Frame();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    k = (k + 1) % (std::size(typed) - 1);
  }
  state.counters["mem_per_file_byte"] = static_cast<double>(residentBytes() - before) / fileBytes(path);
}

// Thirty keystrokes, each timed with its frame.
void typedAndTimed(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
}

// Saves of the line with a character typed at its start, each synced to
// disk, over a copy beside the file.
void save(benchmark::State& state, const char* name) {
  const std::string& path = longLineFile(name);
  auto b = buffer::Open(path);
  if (!b) {
    state.SkipWithError(b.error().Message().c_str());
    return;
  }
  b->InsertRune(U'#');
  const std::string copy = path + ".saved";
  const std::string want = "#" + readBytes(path);
  for (auto _ : state) {
    if (auto s = b->SaveAs(copy); !s) state.SkipWithError(s.error().Message().c_str());
    state.PauseTiming();
    expectSaved(copy, want, "a save of the long line");
    state.ResumeTiming();
  }
  std::remove(copy.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes(path)));
}

void BM_LongLineOpenWithFrame(benchmark::State& state, const char* name) { openWithFrame(state, name); }
void BM_LongLineSave(benchmark::State& state, const char* name) { save(state, name); }
void BM_LongLineKeystroke(benchmark::State& state, const char* name, where at) { keystroke(state, name, at); }

}  // namespace

BENCHMARK_CAPTURE(BM_LongLineOpenWithFrame, py, ".py")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LongLineOpenWithFrame, txt, ".txt")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, py_start, ".py", atStart)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, py_middle, ".py", inMiddle)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, py_end, ".py", atEnd)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineOpenWithFrame, py_wide, "-wide.py")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, py_wide_start, "-wide.py", atStart)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, py_wide_middle, "-wide.py", inMiddle)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, txt_start, ".txt", atStart)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineKeystroke, txt_middle, ".txt", inMiddle)->Apply(typedAndTimed);
BENCHMARK_CAPTURE(BM_LongLineSave, py, ".py")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongLineSave, py_wide, "-wide.py")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--megabytes=", 12) == 0) megabytes = std::strtoul(argv[i] + 12, nullptr, 10);
  }
  pythonlang::Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
