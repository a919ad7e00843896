// Colouring speed, one row per language: a whole text from scratch, the
// first screen of it through the cache, and one-line edits in the middle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "pythonlang/register.h"
#include "syntax/cache.h"
#include "syntax/registry.h"
#include "syntax/text_lines.h"

namespace {

// The .py files of the installed standard library, concatenated.
std::string pythonCorpus() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing folder gives an empty walk instead of an exception, and the
  // corpus is then empty.
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const std::string name = dir.path().filename().string();
    // The dot matters: python3.11 passes and plain python3 does not. Having os.py marks a folder
    // that holds the library itself.
    if (!name.starts_with("python3.") || !std::filesystem::exists(dir.path() / "os.py")) continue;
    // Only the top level is walked, so modules inside packages are left out; the first folder that
    // fits ends the search.
    for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec)) {
      if (e.path().extension() == ".py") files.push_back(e.path());
    }
    break;
  }
  // Directory order is unspecified; sorting makes the joined text the same on each run over the
  // same files.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) {
    if (auto t = base::ReadFile(f.string())) text += *t;
  }
  return text;
}

struct Row {
  const char* language;
  std::string (*corpus)();
  void (*registerLanguage)();
  std::u32string edit;    // typed at the end of the middle line
  std::u32string opener;  // opens a block that runs to the end of the text
};

// The addresses of these rows are the keys of load and the arguments of the registered benchmarks,
// so the array must last for the whole run.
const Row rows[] = {
    {"python", pythonCorpus, pythonlang::Register, U" + 1", U"\"\"\""},
};

struct Loaded {
  std::string text;
  syntax::TextLines lines{std::string_view()};
};

// Reads a row's corpus on first use and returns the same object from then on, found by the row's
// address. Callers share it and may change its lines, so one that edits must restore them. Each
// entry is held by pointer, so a reference given out stays good when the vector grows.
Loaded& load(const Row& row) {
  static std::vector<std::pair<const Row*, std::unique_ptr<Loaded>>> loaded;
  for (auto& [r, l] : loaded) {
    if (r == &row) return *l;
  }
  auto l = std::make_unique<Loaded>();
  l->text = row.corpus();
  l->lines = syntax::TextLines(l->text);
  loaded.emplace_back(&row, std::move(l));
  return *loaded.back().second;
}

constexpr int screenLines = 60;

// The corpus is loaded before the loop, so reading files is not timed.
void highlightWhole(benchmark::State& state, const Row* row) {
  const std::string& text = load(*row).text;
  for (auto _ : state) benchmark::DoNotOptimize(syntax::Highlight(row->language, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// Jumping to the end of a fresh text: every line's state is worked out.
void cacheToEnd(benchmark::State& state, const Row* row) {
  Loaded& l = load(*row);
  for (auto _ : state) {
    // A new cache for each pass, or the states kept from the last one would leave nothing to work
    // out.
    syntax::Cache cache(row->language);
    // The arguments are the first line and a count: of 10000 lines this asks for 9940 to 9999.
    cache.Update(l.lines, l.lines.LineCount() - screenLines, screenLines);
    benchmark::DoNotOptimize(cache.Line(l.lines.LineCount() - 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.text.size()));
  // This is the fixed size of one line's state, not memory measured during the run.
  state.counters["bytes/line kept"] = sizeof(syntax::LineState);
}

void cacheFirstScreen(benchmark::State& state, const Row* row) {
  Loaded& l = load(*row);
  for (auto _ : state) {
    syntax::Cache cache(row->language);
    cache.Update(l.lines, 0, screenLines);
    benchmark::DoNotOptimize(cache.Line(0));
  }
}

// Typing in the middle of the text with the screen there: each iteration
// is one edit and one update of the screen.
void cacheEditMiddle(benchmark::State& state, const Row* row, bool opener) {
  Loaded& l = load(*row);
  syntax::TextLines& lines = l.lines;
  const int middle = lines.LineCount() / 2;
  const std::u32string original = lines.Lines()[static_cast<std::size_t>(middle)];
  // The opener goes in front, so the line's old content and the lines after it fall inside the
  // block; the plain edit goes at the end.
  const std::u32string edited = opener ? row->opener + original : original + row->edit;
  syntax::Cache cache(row->language);
  cache.Update(lines, lines.LineCount() - screenLines, screenLines);  // everything scanned once
  cache.Update(lines, middle - screenLines / 2, screenLines);
  const auto before = cache.ScannedLines();
  bool flip = false;
  for (auto _ : state) {
    // Passes alternate between making the edit, starting with the first, and undoing it, so the
    // text does not grow and the figures average the two.
    flip = !flip;
    lines.Replace(middle, 1, {flip ? edited : original});
    cache.Update(lines, middle - screenLines / 2, screenLines);
    benchmark::DoNotOptimize(cache.Line(middle));
  }
  // An odd number of passes leaves the edit in place, and the benchmarks after this one use the
  // same lines.
  lines.Replace(middle, 1, {original});
  state.counters["lines scanned/edit"] = static_cast<double>(cache.ScannedLines() - before) /
                                         static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["lines"] = lines.LineCount();
}

// Registers each language before any benchmark that colours it can run. The last two entries share
// one function, and the flag picks the plain edit or the opener.
bool registerRows() {
  syntax::RegisterBuiltins();
  for (const Row& row : rows) {
    row.registerLanguage();
    const std::string name = row.language;
    benchmark::RegisterBenchmark(("highlight_whole/" + name).c_str(), highlightWhole, &row)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("cache_to_end/" + name).c_str(), cacheToEnd, &row)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("cache_first_screen/" + name).c_str(), cacheFirstScreen, &row)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("cache_edit_middle/" + name).c_str(), cacheEditMiddle, &row, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("cache_edit_middle_opener/" + name).c_str(), cacheEditMiddle, &row, true)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}

}  // namespace

// The benchmarks are registered at run time, so this must happen before the library is told to run
// them.
int main(int argc, char** argv) {
  registerRows();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
