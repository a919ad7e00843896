// The project tree with 20 000 rows expanded (200 folders of 99 files):
// walking its rows, and one frame of a 200x60 view over it, which walks them
// once more.

#include <benchmark/benchmark.h>

#include <string>

#include "../scratch.h"
#include "filetree/view.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"

namespace {

constexpr int folders = 200, filesPerFolder = 99;  // with the folders: 20 000 rows

struct Project {
  Project() : dir("zavro-bench-tree") {
    for (int f = 0; f < folders; ++f) {
      for (int i = 0; i < filesPerFolder; ++i) {
        dir.Write("pkg_" + std::to_string(f) + "/module_" + std::to_string(i) + ".py", "");
      }
    }
  }
  // A tree with every folder expanded.
  filetree::Tree Expanded() const {
    filetree::Tree t = *filetree::New(dir.Path());
    for (const filetree::Row& r : t.Rows()) r.Node->Expand();
    return t;
  }
  scratch dir;
};

const Project& project() {
  static const Project p;
  return p;
}

void BM_Rows(benchmark::State& state) {
  filetree::Tree t = project().Expanded();
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<filetree::Row> r = t.Rows();
    rows = r.size();
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Rows)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  tty::SimScreen screen(200, 60);
  if (!screen.Init()) {
    state.SkipWithError("no screen");
    return;
  }
  const theme::ThemePtr th = *theme::Load("zavro-classic", "");
  filetree::View v(project().Expanded());
  v.SetBounds({0, 0, 200, 60});
  v.SetFocused(true);
  v.moveTo(10000);  // the middle of the rows
  for (auto _ : state) {
    ui::Painter p = ui::NewPainter(screen);
    v.Draw(p, *th);
    screen.Show();
  }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
