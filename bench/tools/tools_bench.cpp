// Capture throughput of the tool runner on a chatty command, and the cost of
// setting the theme in a settings file.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "settings/settings.h"
#include "tools/run.h"

namespace {

// Each iteration starts the command afresh and waits until the run reports done, so process
// start-up is timed along with the capture. seq prints one number per line, which makes the item
// rate lines per second.
void BM_CaptureLines(benchmark::State& state) {
  const long n = state.range(0);
  const std::string command = "seq 1 " + std::to_string(n);
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    tools::Run* raw = nullptr;
    auto r = tools::Start(command, "", [&] {
      std::scoped_lock lock(mu);
      // A call that comes before raw is set records nothing; the wait below asks Done itself, so a
      // finish that early is not missed.
      if (raw != nullptr && raw->Done().first) done = true;
      cv.notify_all();
    });
    if (!r) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    {
      std::unique_lock lock(mu);
      raw = r->get();
      cv.wait(lock, [&] { return done || raw->Done().first; });
    }
    benchmark::DoNotOptimize((*r)->Lines().size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CaptureLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReplaceKey(benchmark::State& state) {
  // The key to replace sits after all the filler lines. With argument 10 the file is 11 + 10 * 25
  // + 39 = 300 bytes.
  std::string file = "# settings\n";
  for (int i = 0; i < state.range(0); ++i) file += "key" + std::to_string(i) + " = \"value\" # comment\n";
  file += "[editor]\ntheme = \"old\"\nautosave = true\n";
  for (auto _ : state) benchmark::DoNotOptimize(settings::replaceKey(file, "editor", "theme", "new"));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(file.size()));
}
BENCHMARK(BM_ReplaceKey)->Arg(10)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
