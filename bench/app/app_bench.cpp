// One pass of the main loop with 200 files open in editing windows on a
// 200x60 screen: the chores alone (a status read of every open file for the
// watch) and the whole pass with layout and a frame. And a character typed
// into a Python file of 100 thousand lines opened as from the command line,
// with the pass and the frame that follow it, as the loop does: what a key
// costs the editor before the terminal gets it.

#include <benchmark/benchmark.h>

#include <string>

#include "../scratch.h"
#include "app/app.h"
#include "pythonlang/profile.h"
#include "tty/sim_screen.h"

namespace {

// The App with n files of 200 lines open, each in its own window.
struct Opened {
  explicit Opened(int n) : d("zavro-bench"), screen(200, 60) {
    (void)screen.Init();
    a = app::New(screen, "zavro-classic", pythonlang::Profile());
    for (int i = 0; i < n; ++i) {
      std::string text;
      for (int l = 0; l < 200; ++l) text += "value_" + std::to_string(l) + " = compute(" + std::to_string(i) + ")\n";
      a->Open(d.Write("module_" + std::to_string(i) + ".py", text));
    }
    a->Tick();  // the first pass takes the stamps
  }
  scratch d;
  tty::SimScreen screen;
  std::unique_ptr<app::App> a;
};

// The chores alone: the watch's status read of every open file is most of
// them.
void BM_Chores(benchmark::State& state) {
  Opened o(static_cast<int>(state.range(0)));
  for (auto _ : state) o.a->Tick();
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Chores)->Arg(200)->Unit(benchmark::kMicrosecond);

// A whole pass: the chores, layout and a frame of all 200 windows.
void BM_Pass(benchmark::State& state) {
  Opened o(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    o.a->Tick();
    o.a->Render();
  }
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Pass)->Arg(200)->Unit(benchmark::kMicrosecond);

// A character typed at the start of the file, or rubbed out again, then the
// pass and the frame.
void BM_TypedKey(benchmark::State& state) {
  scratch d("zavro-bench");
  std::string text;
  for (int c = 0; text.size() < 4'000'000; ++c) {
    text += "\n\nclass Widget" + std::to_string(c) + "(Base):\n    \"\"\"A widget that keeps values in step.\"\"\"\n\n";
    for (int m = 0; m < 4; ++m) {
      text += "    def method_" + std::to_string(m) + "(self, value, count=None):\n";
      text += "        # Compute the total from the inputs.\n        if count is None:\n";
      text += "            count = self.items" + std::to_string(m) + "\n";
      text += "        for index in range(len(value)):\n            self._total += value[0] * 42\n";
      text += "        return {\"value\": value, \"count\": count}\n\n";
    }
  }
  tty::SimScreen screen(200, 60);
  (void)screen.Init();
  auto a = app::New(screen, "zavro-classic", pythonlang::Profile());
  a->Open(d.Write("big.py", text));
  a->Tick();
  a->Render();
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      screen.InjectKey(tty::Key::Backspace);
    } else {
      screen.InjectRune(U'x');
    }
    typed = !typed;
    a->Handle(*screen.PollEvent());
    a->Tick();
    a->Render();
  }
}
BENCHMARK(BM_TypedKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
