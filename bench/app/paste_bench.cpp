// A 5 MB paste of Python code into an editing window, the whole way: the
// terminal's bytes through the input decoder (in the 4 KiB reads the
// terminal screen makes), the paste event into the application, and the
// frame drawn after it. It must go in within a second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "editor/view.h"
#include "pythonlang/profile.h"
#include "pythonlang/register.h"
#include "tty/input.h"
#include "tty/sim_screen.h"

namespace {

std::string pythonText(std::size_t bytes) {
  static const char* const pattern[] = {
      "class Widget(Base):\n",
      "    \"\"\"A widget that draws\n",
      "    itself onto the screen.\"\"\"\n",
      "    def render(self, frame, width=80):\n",
      "        # draw every row\n",
      "        for row in range(self.height):\n",
      "            frame.text(row, 'cell %d' % row, 0x1F)\n",
      "        return frame if width > 12 else None\n",
      "\n",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += pattern[i % std::size(pattern)];
  return out;
}

void BM_PasteFiveMegabytes(benchmark::State& state) {
  pythonlang::Register();
  ::setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
  // The terminal sends CR for each line break inside a paste.
  std::string bytes = "\x1b[200~";
  for (char c : pythonText(5 << 20)) bytes += c == '\n' ? '\r' : c;
  bytes += "\x1b[201~";
  for (auto _ : state) {
    state.PauseTiming();
    tty::SimScreen screen(200, 60);
    (void)screen.Init();
    auto a = app::New(screen, "zavro-classic", pythonlang::Profile());
    (void)a->Open("/nonexistent/pasted.py");
    a->Render();
    state.ResumeTiming();

    tty::InputDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      decoder.Feed(std::string_view(bytes).substr(at, 4096));
      while (auto e = decoder.Next()) a->Handle(*e);
    }
    a->Tick();
    a->Render();

    state.PauseTiming();
    const auto* view = dynamic_cast<const editor::View*>(a->Desktop().Active()->Content());
    if (view == nullptr || view->Buffer().Text().size() + 1 < (5u << 20)) {
      state.SkipWithError("the paste did not arrive whole");
      break;
    }
    a.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PasteFiveMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
