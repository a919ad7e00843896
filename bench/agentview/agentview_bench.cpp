// The agent view on 200x50 cells: one frame while a reply streams into a
// conversation of 1 MB (time per frame and heap allocations per frame), and
// the "@" picker over a project of 5000 files (a key and its frame).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "../allocations.h"

#include "acp/session.h"
#include "agentview/view.h"
#include "jsonrpc/stream.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "theme/theme.h"
#include "tty/sim_screen.h"


namespace {

// The agent's end of the socket: answers the handshake, then sends updates.
class scriptedAgent {
 public:
  explicit scriptedAgent(int fd) : fd_(fd) {}
  ~scriptedAgent() { close(fd_); }
  void Handshake() {
    reply(recv(), R"({"protocolVersion":1})");
    reply(recv(), R"({"sessionId":"s1"})");
  }
  void Chunk(std::string_view text, const char* kind = "agent_message_chunk") {
    acp::JSON m = {{"jsonrpc", "2.0"},
                   {"method", "session/update"},
                   {"params",
                    {{"sessionId", "s1"},
                     {"update", {{"sessionUpdate", kind}, {"content", {{"type", "text"}, {"text", text}}}}}}}};
    send(m.dump());
  }

 private:
  acp::JSON recv() {
    for (;;) {
      if (auto lf = buf_.find('\n'); lf != std::string::npos) {
        acp::JSON j = acp::JSON::parse(buf_.substr(0, lf));
        buf_.erase(0, lf + 1);
        return j;
      }
      char tmp[4096];
      const ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n <= 0) return {};
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  void reply(const acp::JSON& req, const char* result) {
    send(acp::JSON{{"jsonrpc", "2.0"}, {"id", req["id"]}, {"result", acp::JSON::parse(result)}}.dump());
  }
  void send(std::string line) {
    line += '\n';
    std::size_t off = 0;
    while (off < line.size()) {
      const ssize_t n = write(fd_, line.data() + off, line.size() - off);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  int fd_;
  std::string buf_;
};

struct fixture {
  fixture() : screen(200, 50) {
    syntax::RegisterBuiltins();
    pythonlang::Register();
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    agent = std::make_unique<scriptedAgent>(sv[1]);
    acp::Options o;
    o.Client = {"zavro-python", "Zavro Python", ""};
    session = acp::NewSession(*jsonrpc::FdStream::New(sv[0], sv[0]), acp::Agent{"Bot", "bot", {}, {}, ""}, ".",
                              std::move(o));
    agent->Handshake();
    while (!session->Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    view = agentview::NewView(*session);
    view->SetBounds({0, 0, 200, 50});
    view->SetFocused(true);
    th = theme::Default("");
  }
  // Waits until the transcript holds bytes of text.
  void settle(std::size_t bytes) {
    for (;;) {
      std::size_t have = 0;
      for (const acp::Entry& e : session->Entries()) have += e.Text.size();
      if (have >= bytes) return;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void frame() {
    ui::Painter p(screen);
    view->Draw(p, *th);
  }
  tty::SimScreen screen;
  std::unique_ptr<scriptedAgent> agent;
  std::unique_ptr<acp::Session> session;
  std::unique_ptr<agentview::View> view;
  theme::ThemePtr th;
};

// A reply's text: prose lines that wrap and Python code blocks.
std::string replyPiece(int i) {
  if (i % 10 == 9) return "```python\ndef handler_" + std::to_string(i) + "(event):\n    return event.value * 2\n```\n";
  return "Streaming prose line " + std::to_string(i) +
         " that is long enough to wrap at the edge of a wide window, with words, punctuation and numbers 42.\n";
}

// Frames while chunks arrive: each iteration a chunk is sent and applied,
// then one frame is drawn and timed; reports the allocations per frame.
template <class NextChunk>
void framesWhileStreaming(benchmark::State& state, fixture& f, std::size_t sent, NextChunk next) {
  f.settle(sent);
  f.frame();
  long allocs = 0;
  long frames = 0;
  for (auto _ : state) {
    const std::string chunk = next();
    f.agent->Chunk(chunk);
    sent += chunk.size();
    f.settle(sent);
    const long before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    f.frame();
    const auto end = std::chrono::steady_clock::now();
    allocs += allocations.load() - before;
    ++frames;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
  state.counters["transcript MB"] = static_cast<double>(sent) / (1 << 20);
}

void BM_FrameWhileStreaming(benchmark::State& state) {
  fixture f;
  // Ten turns of about 100 kB each: a question, then the reply.
  std::size_t sent = 0;
  for (int i = 0; sent < (1u << 20); ++i) {
    if (i % 800 == 0) {
      f.agent->Chunk("the next question", "user_message_chunk");
      sent += 17;
    }
    const std::string piece = replyPiece(i);
    f.agent->Chunk(piece);
    sent += piece.size();
  }
  int i = 0;
  // Half a line arrives at a time.
  framesWhileStreaming(state, f, sent,
                       [&i] { return std::string(i++ % 2 == 0 ? "half a line of streamed text, " : "and the rest of it.\n"); });
}
BENCHMARK(BM_FrameWhileStreaming)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The same with the whole reply one line of 1 MB that is still growing (a
// minified file the agent prints): only its end is wrapped again.
void BM_FrameWhileOneLongLineStreams(benchmark::State& state) {
  fixture f;
  std::size_t sent = 0;
  const std::string words = "a long line of words without any line break at all, ";
  std::string block;
  while (block.size() < 10000) block += words;
  while (sent < 1000000) {
    f.agent->Chunk(block);
    sent += block.size();
  }
  framesWhileStreaming(state, f, sent, [&words] { return words; });
}
BENCHMARK(BM_FrameWhileOneLongLineStreams)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// Laying the whole 1 MB conversation out from nothing, as a width change does.
void BM_LinesFromNothing(benchmark::State& state) {
  syntax::RegisterBuiltins();
  pythonlang::Register();
  acp::Transcript t;
  t.SetAgentName("Bot");
  std::size_t sent = 0;
  for (int i = 0; sent < (1u << 20); ++i) {
    acp::Update u;
    u.SessionUpdate = "agent_message_chunk";
    const std::string piece = replyPiece(i);
    u.Content = {{"type", "text"}, {"text", piece}};
    t.Apply(u);
    sent += piece.size();
  }
  const std::vector<acp::Entry> entries = t.Entries();
  for (auto _ : state) benchmark::DoNotOptimize(agentview::Lines(entries, "Bot", 197));
}
BENCHMARK(BM_LinesFromNothing)->Unit(benchmark::kMillisecond);

// A key typed into an "@" word over 5000 files, and the frame after it.
void BM_FilePicker(benchmark::State& state) {
  fixture f;
  std::vector<acp::Mention> files;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "pkg" + std::to_string(i % 50) + "/module_" + std::to_string(i) + ".py";
    files.push_back({name, "/project/" + name});
  }
  int walks = 0;
  f.view->Files = [&] {
    ++walks;
    return files;
  };
  const char32_t word[] = U"@modu";
  int k = 0;
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    if (k == 0) {
      state.PauseTiming();
      f.view->SetInput("");
      state.ResumeTiming();
    }
    const long before = allocations.load();
    f.view->HandleKey(tty::KeyEvent{tty::Key::Rune, word[k], tty::ModNone});
    f.frame();
    allocs += allocations.load() - before;
    ++frames;
    k = (k + 1) % 5;
  }
  state.counters["allocs/key"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
  state.counters["walks"] = walks;
}
BENCHMARK(BM_FilePicker)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
