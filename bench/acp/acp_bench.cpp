// The agent transcript under a streamed reply: applying 10 000 message
// chunks of 100 bytes, and the copy of the entries the main loop takes for
// every frame once the transcript holds 1 MB; and a run of 40 000 tool
// calls with their updates.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "acp/transcript.h"

namespace {

constexpr int chunks = 10000;
constexpr std::size_t chunkBytes = 100;

acp::JSON chunkJSON(std::size_t i) {
  std::string text(chunkBytes, static_cast<char>('a' + i % 26));
  return {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}};
}

// Applying already read updates.
void BM_ApplyChunks(benchmark::State& state) {
  std::vector<acp::Update> updates;
  for (int i = 0; i < chunks; ++i) updates.push_back(*acp::ReadUpdate(chunkJSON(static_cast<std::size_t>(i))));
  for (auto _ : state) {
    acp::Transcript t;
    t.SetAgentName("Agent");
    for (const acp::Update& u : updates) t.Apply(u);
    benchmark::DoNotOptimize(t.Len());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunks * static_cast<int64_t>(chunkBytes));
}
BENCHMARK(BM_ApplyChunks)->Unit(benchmark::kMillisecond);

// As the reader does it: each update read from its parsed notification, then
// applied.
void BM_ReadAndApplyChunks(benchmark::State& state) {
  std::vector<acp::JSON> raw;
  for (int i = 0; i < chunks; ++i) raw.push_back(chunkJSON(static_cast<std::size_t>(i)));
  for (auto _ : state) {
    acp::Transcript t;
    for (const acp::JSON& j : raw) t.Apply(*acp::ReadUpdate(j));
    benchmark::DoNotOptimize(t.Len());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunks * static_cast<int64_t>(chunkBytes));
}
BENCHMARK(BM_ReadAndApplyChunks)->Unit(benchmark::kMillisecond);

// The stream with the main loop copying the entries every 10 chunks, as it
// would while drawing each wake-up.
void BM_ApplyChunksWhileDrawing(benchmark::State& state) {
  std::vector<acp::Update> updates;
  for (int i = 0; i < chunks; ++i) updates.push_back(*acp::ReadUpdate(chunkJSON(static_cast<std::size_t>(i))));
  for (auto _ : state) {
    acp::Transcript t;
    for (int i = 0; i < chunks; ++i) {
      t.Apply(updates[static_cast<std::size_t>(i)]);
      if (i % 10 == 0) benchmark::DoNotOptimize(t.Entries());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunks * static_cast<int64_t>(chunkBytes));
}
BENCHMARK(BM_ApplyChunksWhileDrawing)->Unit(benchmark::kMillisecond);

// Entries() of a transcript holding 1 MB of text in range(0) entries (one
// long reply, or prompt and reply pairs).
void BM_EntriesAt1MB(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const std::size_t per = (1 << 20) / entries;
  acp::Transcript t;
  for (std::size_t e = 0; e < entries; ++e) {
    if (e % 2 == 1) {
      t.AddUser("You", std::string(per, 'q'));
      continue;
    }
    for (std::size_t done = 0; done < per; done += chunkBytes) t.Apply(*acp::ReadUpdate(chunkJSON(e)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(t.Entries());
  state.counters["entries"] = static_cast<double>(t.Len());
}
BENCHMARK(BM_EntriesAt1MB)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// For comparison: what copying the text itself would cost at every frame.
void BM_CopyOneMegabyte(benchmark::State& state) {
  const std::string text(1 << 20, 'x');
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOneMegabyte)->Unit(benchmark::kMicrosecond);

}  // namespace

// 40 000 tool calls, each announced and then updated twice: every update
// finds its call's entry by id.
void BM_ToolCalls(benchmark::State& state) {
  constexpr int calls = 40000;
  std::vector<acp::Update> updates;
  for (int i = 0; i < calls; ++i) {
    const std::string id = "call-" + std::to_string(i);
    updates.push_back(*acp::ReadUpdate(
        acp::JSON{{"sessionUpdate", "tool_call"}, {"toolCallId", id}, {"title", "Run"}, {"status", "pending"}}));
    for (const char* status : {"in_progress", "completed"}) {
      updates.push_back(
          *acp::ReadUpdate(acp::JSON{{"sessionUpdate", "tool_call_update"}, {"toolCallId", id}, {"status", status}}));
    }
  }
  for (auto _ : state) {
    acp::Transcript t;
    for (const acp::Update& u : updates) t.Apply(u);
    benchmark::DoNotOptimize(t.Len());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(updates.size()));
}
BENCHMARK(BM_ToolCalls)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
