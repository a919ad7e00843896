// Parser and screen throughput on three kinds of output, and what a screen
// with a full history costs in memory:
// - plain ASCII text in lines, as a build log or cat prints it;
// - heavy colour, an SGR change every few characters, as ls --color or a
//   coloured log prints it;
// - full-screen redraws, the cursor moves, erases and coloured text of a
//   curses program repainting an 80x24 screen.
// Each stream is fed in 8192-byte chunks, as the terminal view reads them.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "terminal/parser.h"

namespace {

constexpr std::size_t streamSize = 8 << 20;
constexpr std::size_t chunk = 8192;

std::string plainText() {
  std::string out;
  for (int n = 0; out.size() < streamSize; ++n) {
    out += "[" + std::to_string(n) + "] compiling src/terminal/parser.cpp into build/terminal/parser.o ok";
    out.resize(out.size() - static_cast<std::size_t>(n % 30));
    out += "\r\n";
  }
  return out;
}

std::string heavyColour() {
  static const char* const names[] = {"bin", "parser.cpp", "a.out", "README", "lib", "x.tar.gz", "run.sh"};
  static const char* const colours[] = {"01;34", "0", "01;32", "0", "01;36", "01;31", "38;5;208"};
  std::string out;
  for (int n = 0; out.size() < streamSize; ++n) {
    const int k = n % 7;
    out += "\x1b[";
    out += colours[k];
    out += "m";
    out += names[k];
    out += "\x1b[0m  ";
    if (n % 6 == 5) out += "\r\n";
  }
  return out;
}

std::string redraws() {
  std::string out;
  for (int frame = 0; out.size() < streamSize; ++frame) {
    out += "\x1b[H\x1b[2J";
    for (int row = 1; row <= 24; ++row) {
      out += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
      out += "\x1b[38;5;" + std::to_string((row + frame) % 256) + "m";
      out += "   " + std::to_string(row * frame) + "  def handler(request, response):";
      out += "\x1b[1;33m return\x1b[22;39m value  # comment ";
      out += "\x1b[7m" + std::to_string(frame) + "\x1b[27m";
    }
    out += "\x1b[24;1H\x1b[7m-- INSERT --\x1b[m\x1b[" + std::to_string(frame % 24 + 1) + ";5H";
  }
  return out;
}

void feed(benchmark::State& state, const std::string& stream) {
  terminal::Parser p(terminal::Screen(80, 24));
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
      p.Write(std::string_view(stream).substr(pos, chunk));
    }
    benchmark::DoNotOptimize(p.Screen().Cursor());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_PlainText(benchmark::State& state) { feed(state, plainText()); }
void BM_HeavyColour(benchmark::State& state) { feed(state, heavyColour()); }
void BM_FullScreenRedraws(benchmark::State& state) { feed(state, redraws()); }

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRedraws)->Unit(benchmark::kMillisecond);

// The heap a 80x24 screen holds once its history of 2000 rows is full, and
// (the ring reusing the oldest rows) that it stays there.
void BM_FullScrollbackMemory(benchmark::State& state) {
  const std::string text = plainText();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    {
      terminal::Parser p(terminal::Screen(80, 24));
      p.Write(text);
      benchmark::DoNotOptimize(p.Screen().ScrollbackLen());
      bytes = mallinfo2().uordblks - before;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / ((2000.0 + 24.0) * 80.0);
}
BENCHMARK(BM_FullScrollbackMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
