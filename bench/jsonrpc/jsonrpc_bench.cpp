// What reading a peer's message costs: the measure of its nesting against
// the parse that builds it, on a message that is mostly one long text (a
// file's content) and on one that is mostly structure (a long completion
// list).

#include <string>

#include <benchmark/benchmark.h>

#include "jsonrpc/conn.h"
#include "jsonrpc/nesting.h"

namespace {

std::string fileRead(std::size_t bytes) {
  const std::string line = "    value = compute(\"text with \\\"quotes\\\"\", [1, 2])  # {comment}\n";
  std::string text;
  while (text.size() < bytes) text += line;
  std::string out = R"({"jsonrpc":"2.0","id":3,"result":{"content":)";
  jsonrpc::AppendQuoted(out, text);
  return out + "}}";
}

std::string completions(std::size_t bytes) {
  std::string out = R"({"jsonrpc":"2.0","id":4,"result":{"isIncomplete":false,"items":[)";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ',';
    out += R"({"label":"name)" + std::to_string(i) +
           R"j(","kind":6,"detail":"def name(a, b=[])","textEdit":{"range":{"start":{"line":10,"character":4},)j"
           R"("end":{"line":10,"character":8}},"newText":"name)" +
           std::to_string(i) + R"("},"sortText":"a"})";
  }
  return out + "]}}";
}

void run(benchmark::State& state, const std::string& message, bool parse) {
  for (auto _ : state) {
    if (parse) {
      auto j = jsonrpc::Decode(message);
      benchmark::DoNotOptimize(j);
    } else {
      benchmark::DoNotOptimize(jsonrpc::NestsDeeperThan(message, jsonrpc::maxDepth));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}

void BM_MeasureFileRead(benchmark::State& state) { run(state, fileRead(16 << 20), false); }
void BM_DecodeFileRead(benchmark::State& state) { run(state, fileRead(16 << 20), true); }
void BM_MeasureCompletions(benchmark::State& state) { run(state, completions(4 << 20), false); }
void BM_DecodeCompletions(benchmark::State& state) { run(state, completions(4 << 20), true); }
BENCHMARK(BM_MeasureFileRead);
BENCHMARK(BM_DecodeFileRead);
BENCHMARK(BM_MeasureCompletions);
BENCHMARK(BM_DecodeCompletions);

}  // namespace

BENCHMARK_MAIN();
