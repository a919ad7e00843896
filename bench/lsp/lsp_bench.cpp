// Throughput of the language-server path: encoding a whole-document change,
// cutting frames out of a stream, a request's round trip over a socket, and
// column conversion.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <benchmark/benchmark.h>

#include "lsp/convert.h"
#include "lsp/framing.h"
#include "lsp/protocol.h"

namespace {

// Repeats one whole line until the text is at least this long, so it overshoots by less than a
// line; zero gives an empty text. The line holds quotes, backslashes and a line feed, so JSON
// quoting has escapes to write.
std::string document(std::size_t bytes) {
  std::string line = "    value = compute(\"text with \\\"quotes\\\"\", 42)  # comment\n";
  std::string out;
  while (out.size() < bytes) out += line;
  return out;
}

// Accepts each message and keeps nothing, so the encoding figures include no input or output.
class nullWriter : public jsonrpc::Writer {
 public:
  base::Status Write(std::string_view d) override {
    benchmark::DoNotOptimize(d.data());
    return base::Ok();
  }
};

// As the client writes a change: the text quoted straight into the body.
void BM_EncodeDidChange(benchmark::State& state) {
  const std::string text = document(static_cast<std::size_t>(state.range(0)));
  nullWriter w;
  for (auto _ : state) {
    // The body stops just before the text's value: AppendQuoted supplies the value with its
    // quotes, and the tail then closes the change, the array and the object.
    std::string body = "{\"textDocument\":{\"uri\":\"file:///p/a.py\",\"version\":7},\"contentChanges\":[{\"text\":";
    jsonrpc::AppendQuoted(body, text);
    body += "}]}";
    (void)lsp::WriteMessage(w, body);
  }
  // Counts the source text, not the longer escaped body, so both encoders are rated on the same
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EncodeDidChange)->Arg(1 << 20)->Arg(16 << 20);

// The same change built as a JSON value and written by the JSON library.
void BM_EncodeDidChangeAsValue(benchmark::State& state) {
  const std::string text = document(static_cast<std::size_t>(state.range(0)));
  nullWriter w;
  for (auto _ : state) {
    lsp::DidChangeParams change;
    change.TextDocument.URI = "file:///p/a.py";
    change.TextDocument.Version = 7;
    // In the protocol a change without a range replaces the whole document.
    change.ContentChanges.push_back(lsp::ContentChange{.Range = std::nullopt, .Text = text});
    lsp::JSON params = change;
    std::string body = jsonrpc::Encode(params);
    (void)lsp::WriteMessage(w, body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EncodeDidChangeAsValue)->Arg(1 << 20);

// Serves reads from a string it only refers to, which must outlive it. The position never goes
// back, so one stream can be read through once.
class memStream : public jsonrpc::Stream {
 public:
  explicit memStream(const std::string& d) : data_(d) {}
  base::Expected<std::size_t> Read(char* buf, std::size_t n) override {
    if (pos_ == data_.size()) return base::Fail(jsonrpc::ErrEOF);
    // The last read may be short: with 10 bytes left and room for 4096 it gives 10, and the next
    // call reports the end.
    const std::size_t k = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  base::Status Write(const base::Context&, std::string_view, std::size_t& w) override {
    w = 0;
    return base::Ok();
  }
  base::Status Close() override { return base::Ok(); }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

void BM_ReadFrames(benchmark::State& state) {
  const std::string body = jsonrpc::Encode(lsp::JSON{{"text", document(static_cast<std::size_t>(state.range(0)))}});
  std::string frames;
  // The length counts the bytes of the body alone. The reading loop below must take as many frames
  // as are joined here, since the rate counts them all.
  for (int i = 0; i < 8; ++i) frames += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto _ : state) {
    memStream s(frames);
    jsonrpc::BufferedReader r(s);
    for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(lsp::ReadMessage(r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frames.size()));
}
BENCHMARK(BM_ReadFrames)->Arg(4 << 10)->Arg(1 << 20);

// A request and its reply over a socket pair, the far end answering every
// request at once.
void BM_CallRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  // Each end of a socket pair carries both directions, so one descriptor serves for reading and
  // writing.
  auto ours = *jsonrpc::FdStream::New(sv[0], sv[0]);
  auto theirs = *jsonrpc::FdStream::New(sv[1], sv[1]);
  auto client = jsonrpc::NewConn(ours, std::make_shared<lsp::Framing>());
  // The handler sends the params back as the result, so answering adds no work of its own.
  auto server = jsonrpc::NewConn(theirs, std::make_shared<lsp::Framing>(), nullptr,
                                 [](jsonrpc::Request req) { req.Reply(req.Params); });
  std::thread c([&] { (void)client->Run(); });
  std::thread s([&] { (void)server->Run(); });
  const lsp::JSON params = lsp::TextDocumentPositionParams{{"file:///p/a.py"}, {120, 17}};
  for (auto _ : state) {
    lsp::JSON out;
    if (!client->Call(base::Background(), "textDocument/hover", params, &out)) state.SkipWithError("call failed");
  }
  (void)client->Close();
  (void)server->Close();
  // The joins wait for both Run calls to return, which is why the connections are closed first.
  c.join();
  s.join();
}
// Wall time is used because much of the work is on the other threads, which this thread's CPU time
// would leave out.
BENCHMARK(BM_CallRoundTrip)->UseRealTime();

void BM_Columns(benchmark::State& state) {
  std::string line;
  // One repeat is 9 runes, 10 UTF-16 units and 13 bytes, the emoji taking two units. A hundred
  // make 900 runes and 1000 units, so both conversions below go to the very end of the line.
  for (int i = 0; i < 100; ++i) line += "abc\xC3\xA9\xF0\x9F\x98\x80xyz ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(lsp::RuneToUTF16(line, 900));
    benchmark::DoNotOptimize(lsp::UTF16ToRune(line, 1000));
  }
}
BENCHMARK(BM_Columns);

}  // namespace

BENCHMARK_MAIN();
