// Opening a large Python file and editing in its middle.
//
// The file (100 MB by default, ZAVRO_BENCH_MB to change) is generated once in
// a temporary directory. Memory is the peak resident size during the open
// less the resident size before it, per byte of file.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "buffer/buffer.h"

namespace {

std::string benchFile;
std::size_t benchBytes = 0;
double peakPerByte = 0;
double keptPerByte = 0;
double firstOpenSeconds = 0;

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long peakResidentBytes() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss * 1024;
}

// Writes plausible Python: classes, methods, comments, docstrings, blank
// lines, a few non-ASCII strings, in chunks so that generating costs no
// memory.
void generate(const std::string& path, std::size_t target) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(42);
  const char* names[] = {"value", "result", "items", "config", "handler", "index", "buffer", "payload", "count"};
  auto name = [&] { return std::string(names[rng() % 9]) + std::to_string(rng() % 100); };
  std::string chunk;
  std::size_t written = 0;
  int cls = 0;
  while (written < target) {
    chunk.clear();
    while (chunk.size() < (1 << 20)) {
      chunk += "\n\nclass Widget" + std::to_string(cls++) + "(Base):\n";
      chunk += "    \"\"\"A widget that keeps " + name() + " and " + name() + " in step.\"\"\"\n\n";
      for (int m = 0; m < 4; ++m) {
        const std::string a = name(), b = name();
        chunk += "    def method_" + std::to_string(m) + "(self, " + a + ", " + b + "=None):\n";
        chunk += "        # Compute the " + name() + " from the inputs.\n";
        chunk += "        if " + b + " is None:\n";
        chunk += "            " + b + " = self." + name() + "\n";
        chunk += "        for " + name() + " in range(len(" + a + ")):\n";
        chunk += "            self._total += " + a + "[0] * " + std::to_string(rng() % 1000) + "\n";
        if (rng() % 8 == 0) chunk += "        label = \"caf\xC3\xA9 \xE2\x86\x92 " + name() + "\"\n";
        chunk += "        return {\"" + a + "\": " + a + ", \"" + b + "\": " + b + "}\n\n";
      }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    written += chunk.size();
  }
  benchBytes = written;
}

buffer::Buffer& opened() {
  static buffer::Buffer b = [] {
    auto r = buffer::Open(benchFile);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      std::exit(1);
    }
    return std::move(*r);
  }();
  return b;
}

void BM_Open(benchmark::State& state) {
  for (auto _ : state) {
    auto b = buffer::Open(benchFile);
    if (!b) state.SkipWithError(b.error().Message().c_str());
    benchmark::DoNotOptimize(b->LineCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes));
  state.counters["file_MB"] = static_cast<double>(benchBytes) / 1e6;
  state.counters["first_open_s"] = firstOpenSeconds;
  state.counters["peak_mem_per_file_byte"] = peakPerByte;
  state.counters["kept_mem_per_file_byte"] = keptPerByte;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

// One edit in the middle line of the file and its undo, timed apart.
template <class Edit>
void editAndUndo(benchmark::State& state, Edit edit) {
  buffer::Buffer& b = opened();
  const buffer::Position mid{b.LineCount() / 2, 4};
  double editSeconds = 0, undoSeconds = 0;
  for (auto _ : state) {
    b.SetCursor(mid);
    const auto t0 = std::chrono::steady_clock::now();
    edit(b);
    const auto t1 = std::chrono::steady_clock::now();
    b.Undo();
    const auto t2 = std::chrono::steady_clock::now();
    editSeconds += std::chrono::duration<double>(t1 - t0).count();
    undoSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["edit_us"] = editSeconds / n * 1e6;
  state.counters["undo_us"] = undoSeconds / n * 1e6;
}

void BM_InsertCharMiddle(benchmark::State& state) {
  editAndUndo(state, [](buffer::Buffer& b) { b.InsertRune(U'x'); });
}
void BM_DeleteCharMiddle(benchmark::State& state) {
  editAndUndo(state, [](buffer::Buffer& b) { b.Delete(); });
}
void BM_InsertLineMiddle(benchmark::State& state) {
  editAndUndo(state, [](buffer::Buffer& b) { b.InsertNewlineAndIndent(); });
}
void BM_DeleteLineMiddle(benchmark::State& state) {
  editAndUndo(state, [](buffer::Buffer& b) { b.DeleteLine(); });
}
BENCHMARK(BM_InsertCharMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteCharMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertLineMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteLineMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 100;
  if (const char* s = std::getenv("ZAVRO_BENCH_MB")) mb = std::strtoul(s, nullptr, 10);
  char dir[] = "/tmp/zavro-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  benchFile = std::string(dir) + "/big.py";
  generate(benchFile, mb * 1000 * 1000);

  // The first open, measured for memory before anything else is allocated.
  {
    const long before = residentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    auto b = buffer::Open(benchFile);
    firstOpenSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!b) {
      std::fprintf(stderr, "%s\n", b.error().Message().c_str());
      return 1;
    }
    peakPerByte = static_cast<double>(peakResidentBytes() - before) / static_cast<double>(benchBytes);
    keptPerByte = static_cast<double>(residentBytes() - before) / static_cast<double>(benchBytes);
    std::printf("file: %zu bytes, %d lines\n", benchBytes, b->LineCount());
    std::printf("first open: %.3f s, peak memory %.2f bytes per file byte (%.2f kept)\n", firstOpenSeconds,
                peakPerByte, keptPerByte);
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(benchFile.c_str());
  rmdir(dir);
  return 0;
}
