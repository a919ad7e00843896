// Opening a large Python file, editing in its middle, searching and saving
// it, and the same for a file of Chinese text.
//
// The files (100 MB by default, ZAVRO_BENCH_MB to change) are generated once
// in a temporary directory. The open is timed in fresh processes (as an
// editor starts) and, warm, as a benchmark. Memory is the peak resident size
// during the open less the resident size before it, per byte of file.
//
// Saves run in fresh processes too, each on the file opened and edited in
// every thousandth line: their time (the file is synced to disk, so the
// disk's speed counts), the peak resident size during the save and the
// resident size after it, both per byte of file and counting the whole
// process (the buffer included).
//
// A save over a file with a second name is written over in place and read
// back: its time with the read-back, without it, and their ratio.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <mutex>
#include <utility>
#include <vector>

#include "../measure.h"
#include "../saved.h"
#include "base/file.h"
#include "buffer/buffer.h"

namespace {

std::string benchFile;
std::size_t benchBytes = 0;
std::string wideFile;
std::size_t wideBytes = 0;
double peakPerByte = 0;
double keptPerByte = 0;
double firstOpenSeconds = 0;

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
  out.close();
  benchBytes = written;
  // Let the writing settle so that it does not slow the first open.
  ::sync();
}

// Lines of Chinese prose, of 20 to 60 characters, in chunks.
void generateWide(const std::string& path, std::size_t target) {
  static const char* const words[] = {"\xE6\x96\x87\xE4\xBB\xB6", "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8",
                                      "\xE4\xBF\x9D\xE5\xAD\x98", "\xE6\x89\x93\xE5\xBC\x80",
                                      "\xE4\xB8\xAD\xE6\x96\x87", "\xE5\x86\x85\xE5\xAD\x98",
                                      "\xE9\x80\x9F\xE5\xBA\xA6", "\xEF\xBC\x8C", "\xE3\x80\x82"};
  std::ofstream out(path, std::ios::binary);
  std::mt19937 rng(7);
  std::string chunk;
  std::size_t written = 0;
  while (written < target) {
    chunk.clear();
    while (chunk.size() < (1 << 20)) {
      const unsigned n = 8 + rng() % 20;
      for (unsigned w = 0; w < n; ++w) chunk += words[rng() % 9];
      chunk += "\n";
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    written += chunk.size();
  }
  out.close();
  wideBytes = written;
  ::sync();
}

struct openFigures {
  double seconds;
  double peakPerByte;
  double keptPerByte;
  int lines;
};

std::optional<openFigures> openInChild() {
  auto f = inChild<openFigures>([]() -> std::optional<openFigures> {
    const long before = residentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    auto b = buffer::Open(benchFile);
    openFigures f{};
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!b) return std::nullopt;
    f.peakPerByte = static_cast<double>(peakResidentBytes() - before) / static_cast<double>(benchBytes);
    f.keptPerByte = static_cast<double>(residentBytes() - before) / static_cast<double>(benchBytes);
    f.lines = b->LineCount();
    return f;
  });
  if (!f) std::fprintf(stderr, "opening %s in a child failed\n", benchFile.c_str());
  return f;
}

// A field of /proc/self/status in bytes (VmHWM, VmRSS).
long statusBytes(const char* field) {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::strtol(line + n + 1, nullptr, 10);
    }
    std::fclose(f);
  }
  return kb * 1024;
}

struct saveFigures {
  double seconds;
  double heldPerByte;   // after the open and the edits, before the save
  double peakPerByte;   // at the save's peak
  double afterPerByte;  // after the save
  double heldMB;
};

// Opens path in a fresh process, edits every thousandth line and saves it
// in place of itself.
std::optional<saveFigures> saveInChild(const std::string& path, std::size_t bytes) {
  // The text the save must write: the file as it is now, edited as below.
  const std::string before = path + ".before";
  if (!std::filesystem::copy_file(path, before, std::filesystem::copy_options::overwrite_existing)) {
    return std::nullopt;
  }
  auto f = inChild<saveFigures>([&]() -> std::optional<saveFigures> {
    auto b = buffer::Open(path);
    if (!b) return std::nullopt;
    for (int line = 0; line + 1 < b->LineCount(); line += 1000) {
      b->SetCursor(buffer::Position{line, 0});
      b->Insert("# ");
    }
    saveFigures f{};
    const long held = residentBytes();
    // Resets the peak resident size to the present one.
    if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", c);
      std::fclose(c);
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (!b->Save()) return std::nullopt;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto n = static_cast<double>(bytes);
    f.heldPerByte = static_cast<double>(held) / n;
    f.peakPerByte = static_cast<double>(statusBytes("VmHWM")) / n;
    f.afterPerByte = static_cast<double>(residentBytes()) / n;
    f.heldMB = static_cast<double>(held) / 1e6;
    return f;
  });
  if (!f) std::fprintf(stderr, "saving %s in a child failed\n", path.c_str());
  if (f) expectSaved(path, withLineStarts(readBytes(before), "# ", 1000), "a save in a fresh process");
  std::remove(before.c_str());
  return f;
}

struct heldFigures {
  double seconds;
  double heldMB;  // after the open
  double peakMB;  // the process's peak, through the open
};

// The time and memory of a fresh process that opens path: the memory is
// the whole process's, as a person watching the editor would see it.
std::optional<heldFigures> openedMemoryInChild(const std::string& path) {
  return inChild<heldFigures>([&]() -> std::optional<heldFigures> {
    const auto t0 = std::chrono::steady_clock::now();
    auto b = buffer::Open(path);
    if (!b) return std::nullopt;
    heldFigures f{};
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.heldMB = static_cast<double>(residentBytes()) / 1e6;
    f.peakMB = static_cast<double>(statusBytes("VmHWM")) / 1e6;
    return f;
  });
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
  state.counters["fresh_open_s"] = firstOpenSeconds;
  state.counters["peak_mem_per_file_byte"] = peakPerByte;
  state.counters["kept_mem_per_file_byte"] = keptPerByte;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

buffer::Buffer& openedWide() {
  static buffer::Buffer b = [] {
    auto r = buffer::Open(wideFile);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      std::exit(1);
    }
    return std::move(*r);
  }();
  return b;
}

// One edit in the middle line of the file and its undo, timed apart.
template <class Edit>
void editAndUndo(benchmark::State& state, Edit edit, buffer::Buffer& b = opened()) {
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
void BM_InsertCharMiddleWide(benchmark::State& state) {
  editAndUndo(state, [](buffer::Buffer& b) { b.InsertRune(U'\u5B57'); }, openedWide());
}
BENCHMARK(BM_InsertCharMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertCharMiddleWide)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteCharMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertLineMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteLineMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A search from the top for a needle the file does not hold: every line is
// searched once.
void findAcross(benchmark::State& state, const char* needle, bool matchCase, bool backwards) {
  buffer::Buffer& b = opened();
  const buffer::Position from = backwards ? buffer::Position{b.LineCount(), 0} : buffer::Position{};
  for (auto _ : state) {
    const auto found = backwards ? b.FindPrevious(needle, from, matchCase) : b.Find(needle, from, matchCase);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes));
}

void BM_FindASCII(benchmark::State& state) { findAcross(state, "self.missing_name", true, false); }
void BM_FindASCIIFolded(benchmark::State& state) { findAcross(state, "Self.Missing_Name", false, false); }
void BM_FindPreviousASCIIFolded(benchmark::State& state) { findAcross(state, "Self.Missing_Name", false, true); }
void BM_FindLatin1Folded(benchmark::State& state) { findAcross(state, "CAF\xC3\x89 \xC3\x9F", false, false); }
void BM_FindUnicodeFolded(benchmark::State& state) { findAcross(state, "\xE2\x86\x92 Missing", false, false); }
BENCHMARK(BM_FindASCII)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindASCIIFolded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPreviousASCIIFolded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindLatin1Folded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindUnicodeFolded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saves of the opened file, edited in every thousandth line, over a copy
// of it in the same directory: MB/s, with the sync to disk.
void saveOf(benchmark::State& state, buffer::Buffer& b, std::size_t bytes, const std::string& copy) {
  for (int line = 0; line + 1 < b.LineCount(); line += 1000) {
    b.SetCursor(buffer::Position{line, 0});
    b.Insert("# ");
  }
  const std::string want = withLineStarts(readBytes(b.Path()), "# ", 1000);
  for (auto _ : state) {
    if (auto s = b.SaveAs(copy); !s) state.SkipWithError(s.error().Message().c_str());
    state.PauseTiming();
    expectSaved(copy, want, "a save of the opened file");
    state.ResumeTiming();
  }
  while (b.Undo()) {
  }
  std::remove(copy.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
void BM_SaveASCII(benchmark::State& state) { saveOf(state, opened(), benchBytes, benchFile + ".saved"); }
void BM_SaveWide(benchmark::State& state) { saveOf(state, openedWide(), wideBytes, wideFile + ".saved"); }
BENCHMARK(BM_SaveASCII)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveWide)->Unit(benchmark::kMillisecond)->Iterations(3);

// A save of the opened file over a copy of it that has a second name, so
// that it is written over in place and read back afterwards. The read-back
// is timed from the save's own steps, from the first piece read after the
// copy over the file to the last one: the save without it takes the rest,
// and the ratio of the two is what the read-back costs.
struct readBackTimes : base::Probe {
  std::mutex mu;
  bool copied = false, reading = false;
  std::chrono::steady_clock::time_point first, last;
  std::string path;
  void Step(base::FileStep step, const std::string& of) override {
    std::scoped_lock lock(mu);
    if (of != path) return;
    const auto at = std::chrono::steady_clock::now();
    if (step == base::FileStep::CopyEnded) {
      copied = true;
      first = last = at;
    } else if (copied && step == base::FileStep::PieceBegins && !reading) {
      reading = true;
      first = at;
    } else if (copied && step == base::FileStep::PieceEnded) {
      last = at;
    }
  }
};

// The processor time of the whole process (every task) so far.
double processorSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

void BM_SaveInPlace(benchmark::State& state) {
  const std::string copy = benchFile + ".in-place";
  const std::string second = copy + ".second-name";
  std::filesystem::copy_file(benchFile, copy, std::filesystem::copy_options::overwrite_existing);
  ::unlink(second.c_str());
  if (::link(copy.c_str(), second.c_str()) != 0) {
    state.SkipWithError("cannot link the copy");
    return;
  }
  auto b = buffer::Open(copy);
  if (!b) {
    state.SkipWithError(b.error().Message().c_str());
    return;
  }
  for (int line = 0; line + 1 < b->LineCount(); line += 1000) {
    b->SetCursor(buffer::Position{line, 0});
    b->Insert("# ");
  }
  const std::string want = withLineStarts(readBytes(benchFile), "# ", 1000);
  readBackTimes times;
  times.path = copy;
  double total = 0, readBack = 0, processor = 0;
  for (auto _ : state) {
    {
      std::scoped_lock lock(times.mu);
      times.copied = times.reading = false;
    }
    const double c0 = processorSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (auto s = b->Save(&times); !s) state.SkipWithError(s.error().Message().c_str());
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    processor += processorSeconds() - c0;
    total += std::chrono::duration<double>(t1 - t0).count();
    {
      std::scoped_lock lock(times.mu);
      if (!times.copied) state.SkipWithError("the save was not written in place");
      readBack += std::chrono::duration<double>(times.last - times.first).count();
    }
    expectSaved(copy, want, "a save in place");
    state.ResumeTiming();
  }
  std::remove(second.c_str());
  std::remove(copy.c_str());
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes));
  state.counters["read_back_ms"] = readBack / n * 1e3;
  state.counters["without_it_ms"] = (total - readBack) / n * 1e3;
  state.counters["with_over_without"] = total / (total - readBack);
  state.counters["processor_ms"] = processor / n * 1e3;
}
BENCHMARK(BM_SaveInPlace)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 100;
  if (const char* s = std::getenv("ZAVRO_BENCH_MB")) mb = std::strtoul(s, nullptr, 10);
  char dir[] = "/tmp/zavro-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  benchFile = std::string(dir) + "/big.py";
  generate(benchFile, mb * 1000 * 1000);

  // Opens in fresh processes, as an editor starting on the file would:
  // each child reports its time and memory.
  std::vector<openFigures> runs;
  for (int i = 0; i < 3; ++i) {
    const auto f = openInChild();
    if (!f) return 1;
    runs.push_back(*f);
    std::printf("fresh open %d: %.3f s, peak memory %.2f bytes per file byte (%.2f kept), %d lines\n", i + 1,
                f->seconds, f->peakPerByte, f->keptPerByte, f->lines);
  }
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  firstOpenSeconds = runs[1].seconds;
  peakPerByte = runs[1].peakPerByte;
  keptPerByte = runs[1].keptPerByte;
  std::printf("file: %zu bytes; median fresh open %.3f s, %.2f bytes of memory per file byte at the peak\n",
              benchBytes, firstOpenSeconds, peakPerByte);

  wideFile = std::string(dir) + "/wide.txt";
  generateWide(wideFile, mb * 1000 * 1000);
  for (int i = 0; i < 3; ++i) {
    const auto m = openedMemoryInChild(wideFile);
    if (!m) return 1;
    std::printf(
        "open of Chinese text (%zu bytes) in a fresh process %d: %.3f s; %.1f MB held after it (%.2f bytes per "
        "file byte), %.1f MB at the peak (%.2f)\n",
        wideBytes, i + 1, m->seconds, m->heldMB, m->heldMB * 1e6 / static_cast<double>(wideBytes), m->peakMB,
        m->peakMB * 1e6 / static_cast<double>(wideBytes));
  }
  const struct {
    const char* name;
    const std::string& path;
    std::size_t bytes;
  } saved[] = {{"Python", benchFile, benchBytes}, {"Chinese text", wideFile, wideBytes}};
  for (const auto& f : saved) {
    for (int i = 0; i < 2; ++i) {
      const auto r = saveInChild(f.path, f.bytes);
      if (!r) return 1;
      std::printf(
          "save of %s in a fresh process: %.3f s (%.0f MB/s); memory per file byte: %.2f before (%.1f MB), "
          "%.2f at the peak, %.2f after\n",
          f.name, r->seconds, static_cast<double>(f.bytes) / 1e6 / r->seconds, r->heldPerByte, r->heldMB,
          r->peakPerByte, r->afterPerByte);
    }
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(benchFile.c_str());
  std::remove(wideFile.c_str());
  rmdir(dir);
  return 0;
}
