// A captured tool that prints 1 000 000 lines as fast as it can, shown in
// the output dialog on a 100x30 screen while the main loop runs as it does
// for the user: one pass (chores, layout, frame) after each wake-up. The
// counters: the passes made while the tool ran, the mean and longest pass,
// the editor's resident memory at its highest while the tool ran (and how
// much above the start), and the time from choosing the tool until the
// dialog's title ends in " — ok".

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "../measure.h"
#include "../scratch.h"
#include "app/app.h"
#include "pythonlang/profile.h"
#include "tools/tools.h"
#include "tty/sim_screen.h"

namespace {

using clk = std::chrono::steady_clock;

void BM_CapturedMillionLines(benchmark::State& state) {
  scratch d("zavro-bench-tool");
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(d.Path());
  tty::SimScreen screen(100, 30);
  (void)screen.Init();
  auto a = app::New(screen, "zavro-classic", pythonlang::Profile());
  tools::Tool tool;
  tool.Name = "Count";
  tool.Command = "seq 1 " + std::to_string(state.range(0));
  for (auto _ : state) {
    a->Tick();
    a->Render();
    const double startRss = static_cast<double>(residentBytes());
    double peakRss = startRss;
    int passes = 0;
    clk::duration longest{};
    clk::duration total{};
    const clk::time_point start = clk::now();
    a->RunTool(tool);
    for (;;) {
      (void)screen.PollEvent();  // a wake-up, as the loop waits for one
      while (screen.Pending() > 0) (void)screen.PollEvent();
      const clk::time_point t0 = clk::now();
      a->Tick();
      a->Render();
      const clk::duration pass = clk::now() - t0;
      ++passes;
      total += pass;
      longest = std::max(longest, pass);
      if (passes % 64 == 0) peakRss = std::max(peakRss, static_cast<double>(residentBytes()));
      const ui::Dialog* dlg = a->TopDialog();
      if (dlg != nullptr && dlg->Title().ends_with(" — ok")) break;
    }
    const double untilOk = std::chrono::duration<double>(clk::now() - start).count();
    peakRss = std::max(peakRss, static_cast<double>(residentBytes()));
    state.counters["passes"] = passes;
    state.counters["pass_mean_us"] = std::chrono::duration<double, std::micro>(total).count() / passes;
    state.counters["pass_max_us"] = std::chrono::duration<double, std::micro>(longest).count();
    state.counters["rss_peak_MB"] = peakRss / 1e6;
    state.counters["rss_growth_MB"] = (peakRss - startRss) / 1e6;
    state.counters["until_ok_s"] = untilOk;
    // Close the dialog: the next iteration starts from an empty desktop.
    a->Handle(tty::KeyEvent{tty::Key::Escape, 0, tty::ModNone});
    a->Tick();
  }
  a.reset();
  std::filesystem::current_path(before);
}
BENCHMARK(BM_CapturedMillionLines)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
