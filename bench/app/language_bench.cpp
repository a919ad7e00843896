// What the language-server link costs the main loop. One typed character
// (the edit, its announcement handed to the link's writer, and the frame
// after it) in a 100 MB Python file: without a server (-no-lsp), with a
// server that reads and discards everything, and with one that has stopped
// reading altogether; and the last against the first, typed in turn. And
// a pass's diagnostic marks and status bar with 1 000 diagnostics over 20
// open files.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../scratch.h"
#include "app/app.h"
#include "editor/view.h"
#include "pythonlang/profile.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "tty/sim_screen.h"

namespace {

constexpr int kWidth = 200, kHeight = 60;
const std::string fakeServer = std::string(ZAVRO_SOURCE_DIR) + "/src/lsp/testdata/fake_lsp.py";

const std::string& folder() {
  static const scratch dir("zavro-language-bench");
  return dir.Path();
}

// A Python file of about 100 MB.
const std::string& bigFile() {
  static const std::string path = [] {
    const std::string p = folder() + "/big.py";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const std::string body =
        "    def render(self, frame, width=80):\n"
        "        for row in range(self.height):\n"
        "            frame.text(row, 'cell %d' % row, 0x1F)\n";
    std::size_t written = 0;
    for (int i = 0; written < (std::size_t{100} << 20); ++i) {
      const std::string cls = "class Widget" + std::to_string(i) + "(Base):\n";
      out << cls << body;
      written += cls.size() + body.size();
    }
    return p;
  }();
  return path;
}

void registerOnce() {
  static const bool done = [] {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    return true;
  }();
  (void)done;
}

// An App on a 200x60 screen whose server (none when args is empty) was
// started with the fake server's args.
struct Scene {
  explicit Scene(const std::vector<std::string>& args) : screen(kWidth, kHeight) {
    registerOnce();
    if (!screen.Init()) std::abort();
    profile::Profile p = pythonlang::Profile();
    p.Server = profile::Server{fakeServer, args, "", {}};
    a = app::New(screen, "zavro-classic", p);
    auto [c, stop] = base::WithCancel(base::Background());
    cancel = stop;
    if (!args.empty()) {
      a->StartLanguageServer(c, folder());
      while (!a->Language().Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~Scene() {
    a->Language().Stop(base::Background());
    cancel();
  }
  void Pass() {
    a->Tick();
    a->Render();
  }
  tty::SimScreen screen;
  std::unique_ptr<app::App> a;
  base::CancelFunc cancel;
};

// Types into the middle of the big file of a scene, at the end of a line.
class typist {
 public:
  explicit typist(Scene& s) : s_(s) {
    if (!s.a->Open(bigFile())) std::abort();
    s.Pass();  // announces the file
    const auto line = tty::KeyEvent{tty::Key::CtrlG, 0, tty::ModCtrl};
    s.a->Handle(line);
    for (char32_t c : std::u32string(U"1000000")) s.a->Handle(tty::KeyEvent{tty::Key::Rune, c, tty::ModNone});
    s.a->Handle(tty::KeyEvent{tty::Key::Enter, 0, tty::ModNone});
    s.a->Handle(tty::KeyEvent{tty::Key::End, 0, tty::ModNone});
    s.Pass();
    // The first frame this far down is coloured from a guess; the passes
    // that finish the scan come before the typing that is timed.
    const auto* view = dynamic_cast<const editor::View*>(s.a->Desktop().Active()->Content());
    while (view != nullptr && !view->HighlightCache().Settled()) s.Pass();
  }
  // One typed character and the frame after it; what it took.
  std::chrono::nanoseconds Type() {
    static const char32_t typed[] = U"value = compute(x, 'abc') + 1  ";
    const auto start = std::chrono::steady_clock::now();
    s_.a->Handle(tty::KeyEvent{tty::Key::Rune, typed[k_], tty::ModNone});
    s_.Pass();
    const auto took = std::chrono::steady_clock::now() - start;
    k_ = (k_ + 1) % (std::size(typed) - 1);
    return took;
  }

 private:
  Scene& s_;
  std::size_t k_ = 0;
};

void typing(benchmark::State& state, const std::vector<std::string>& args) {
  Scene s(args);
  typist t(s);
  for (auto _ : state) t.Type();
  state.counters["queued"] = static_cast<double>(s.a->Language().Queued());
}

void BM_TypedCharacterWithoutServer(benchmark::State& state) { typing(state, {}); }
void BM_TypedCharacterServerReading(benchmark::State& state) { typing(state, {"--discard"}); }
void BM_TypedCharacterServerStalled(benchmark::State& state) { typing(state, {"--stall"}); }

// The two that are compared, side by side: a character typed without a
// server and one typed with a server that has stopped reading, in turn, so
// that both meet whatever else the machine is doing. The time is the
// stalled one's; the counters give both (microseconds) and their ratio.
void BM_TypedCharacterStalledAgainstWithout(benchmark::State& state) {
  Scene without({}), stalled({"--stall"});
  typist a(without), b(stalled);
  std::chrono::nanoseconds alone{0}, behind{0};
  for (auto _ : state) {
    alone += a.Type();
    const auto took = b.Type();
    behind += took;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["without_us"] = std::chrono::duration<double, std::micro>(alone).count() / n;
  state.counters["stalled_us"] = std::chrono::duration<double, std::micro>(behind).count() / n;
  state.counters["ratio"] = static_cast<double>(behind.count()) / static_cast<double>(alone.count());
  state.counters["queued"] = static_cast<double>(stalled.a->Language().Queued());
}

// 20 open files of 50 lines each, every line with a diagnostic; what=0
// measures the pass's chores (the marks of every window), 1 the frame
// (the status bar's first error among them).
void BM_MarksAndStatusBar(benchmark::State& state) {
  Scene s({"--sync", "2"});
  for (int f = 0; f < 20; ++f) {
    const std::string path = folder() + "/m" + std::to_string(f) + ".py";
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < 50; ++i) out << (i % 2 == 0 ? "ERR = " : "WARN = ") << i << "\n";
    out.close();
    if (!s.a->Open(path)) std::abort();
  }
  s.Pass();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s.a->Language().AllDiagnostics().size() < 1000 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (s.a->Language().AllDiagnostics().size() != 1000) std::abort();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      s.a->Tick();
    } else {
      s.a->Render();
    }
  }
}

}  // namespace

BENCHMARK(BM_TypedCharacterWithoutServer)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_TypedCharacterServerReading)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_TypedCharacterServerStalled)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_TypedCharacterStalledAgainstWithout)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseManualTime();
BENCHMARK(BM_MarksAndStatusBar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(1000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
