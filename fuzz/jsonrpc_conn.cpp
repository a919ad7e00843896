// A JSON-RPC connection whose peer answers with whatever the input holds:
// two calls wait for replies while the reader loop takes the peer's bytes
// (with the language server's framing or the agent's, as the first byte
// says), dispatches notifications and requests and matches replies. Every
// call must end, with a result or an error, once the stream ends.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "acp/framing.h"
#include "base/context.h"
#include "check.h"
#include "jsonrpc/conn.h"
#include "jsonrpc/stream.h"
#include "lsp/framing.h"

namespace {

// Serves the input once the client has written its two calls, so that the
// replies in it can find them waiting.
class FakePeer : public jsonrpc::Stream {
 public:
  FakePeer(std::string input, std::size_t piece) : input_(std::move(input)), piece_(piece) {}

  base::Expected<std::size_t> Read(char* buf, std::size_t n) override {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return writes_ >= 2 || closed_; });
    if (closed_) return std::unexpected(jsonrpc::ErrClosed);
    if (pos_ == input_.size()) return std::unexpected(jsonrpc::ErrEOF);
    const std::size_t k = std::min({n, piece_, input_.size() - pos_});
    input_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }
  base::Status Write(const base::Context&, std::string_view data, std::size_t& written) override {
    std::scoped_lock lock(mu_);
    written = data.size();
    ++writes_;
    changed_.notify_all();
    return base::Ok();
  }
  base::Status Close() override {
    std::scoped_lock lock(mu_);
    closed_ = true;
    changed_.notify_all();
    return base::Ok();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string input_;
  std::size_t piece_;
  std::size_t pos_ = 0;
  int writes_ = 0;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool lines = data[0] & 1;
  const std::size_t piece = 1 + (data[0] >> 1);
  auto peer = std::make_shared<FakePeer>(std::string(reinterpret_cast<const char*>(data + 1), size - 1), piece);
  std::shared_ptr<jsonrpc::Framer> framer;
  if (lines) {
    framer = std::make_shared<acp::Framing>();
  } else {
    framer = std::make_shared<lsp::Framing>();
  }
  auto conn = jsonrpc::NewConn(
      peer, framer,
      [](const std::string&, const jsonrpc::JSON&) {},
      [](jsonrpc::Request req) {
        if (req.Method.size() % 2 == 0) {
          req.Reply(jsonrpc::JSON{{"ok", true}});
        } else {
          req.Reply(std::nullopt, base::Error("refused"));
        }
      });
  std::thread reader([&] { (void)conn->Run(); });
  auto call = [&] {
    jsonrpc::JSON result;
    (void)conn->Call(base::Background(), "call", jsonrpc::JSON::object(), &result);
  };
  std::thread first(call);
  std::thread second(call);
  first.join();
  second.join();
  reader.join();
  FUZZ_CHECK(conn->Closed());
  (void)conn->Close();
  return 0;
}
