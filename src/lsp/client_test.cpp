/*
 * Drives a Client over one end of a socket pair while the test thread plays the server at the
 * other, so the exact messages can be compared. fakeServer frames and cuts messages by itself
 * instead of using the client's framing, and ClientTest joins the two and runs the reader loop on
 * a thread of its own. Calls that wait for an answer run in std::async, because the test thread
 * must receive the request and reply meanwhile. Tests that need a ready client call initialize
 * first; it uses up request id 1.
 */
#include "lsp/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "lsp/convert.h"

namespace lsp {
namespace {

// The far end of the client's socket: a scripted server speaking
// "Content-Length" frames.
class fakeServer {
 public:
  // Owns fd from here on; closing it in the destructor is what ends the stream for the client.
  explicit fakeServer(int fd) : fd_(fd) {}
  ~fakeServer() { close(fd_); }

  // Sends the bytes without a frame, which is how a test gets a broken one across. ASSERT_EQ
  // leaves only this function, so after a short write the test is marked failed but its body goes
  // on.
  void SendRaw(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Send(const std::string& body) { SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body); }

  // The next message from the client, or null at its end.
  JSON Recv() {
    // One read may bring half a message or several at once, so the bytes are kept in buf_ between
    // calls. Each turn first tries to cut a message from them and reads more only when none is
    // complete.
    for (;;) {
      auto sep = buf_.find("\r\n\r\n");
      if (sep != std::string::npos) {
        const std::string header = buf_.substr(0, sep);
        const std::size_t n = std::stoul(header.substr(header.find(':') + 1));
        // The 4 is the length of the blank line's "\r\n\r\n". With the header "Content-Length: 5",
        // which is 17 bytes, a message takes 17 + 4 + 5 = 26 bytes.
        if (buf_.size() >= sep + 4 + n) {
          std::string body = buf_.substr(sep + 4, n);
          buf_.erase(0, sep + 4 + n);
          // Building the header again from the number shows up a second header line, leading zeros
          // or other spacing, all of which the cutting above would let pass.
          EXPECT_EQ(header, "Content-Length: " + std::to_string(n));
          return JSON::parse(body);
        }
      }
      pollfd p{fd_, POLLIN, 0};
      // A client that stays silent fails the test after a minute instead of hanging it.
      if (poll(&p, 1, 60000) != 1) {
        ADD_FAILURE() << "the client sent nothing";
        return JSON();
      }
      char tmp[65536];
      const ssize_t n = read(fd_, tmp, sizeof tmp);
      // Both the end of the stream and a read error give null, which the shutdown tests take as
      // the sign that the client has closed.
      if (n <= 0) return JSON();
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
};

// One client and one scripted server for each test. run holds the outcome of the reader loop,
// which works on client and so must have ended before client is replaced or destroyed.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // A socket carries both directions, so the same descriptor is given for reading and writing.
    // The stream owns it from here.
    auto s = jsonrpc::FdStream::New(sv[0], sv[0]);
    ASSERT_TRUE(s.has_value());
    stream = *s;
    server = std::make_unique<fakeServer>(sv[1]);
    client = NewClient(stream, "/proj", "Zavro Python", "Python");
    // The async policy is needed: a deferred task would not start until someone asked for its
    // result, and nothing would read the server's messages.
    run = std::async(std::launch::async, [this] { return client->Run(); });
  }
  // Closing the stream wakes the blocked reader, so Run returns and the wait ends. A test that has
  // called run.get() leaves the future empty, and waiting on an empty one is undefined, hence the
  // check.
  void TearDown() override {
    (void)stream->Close();
    if (run.valid()) run.wait();
  }

  // Plays the server's half of the handshake. Initialize blocks until its request is answered, so
  // it runs on another thread. The empty capabilities leave the client ready with no features
  // offered and the sync kind Full.
  void initialize() {
    auto done = std::async(std::launch::async, [this] { return client->Initialize(base::Background()); });
    JSON init = server->Recv();
    ASSERT_EQ(init["method"], "initialize");
    server->Send(jsonrpc::Encode(JSON{{"jsonrpc", "2.0"}, {"id", init["id"]}, {"result", {{"capabilities", JSON::object()}}}}));
    // Initialize finishes without the server having read "initialized"; the notice waits in the
    // socket and is picked up next.
    ASSERT_TRUE(done.get().has_value());
    EXPECT_EQ(jsonrpc::Encode(server->Recv()), R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  }

  // Answers the next request with result, returning the request.
  JSON answer(const std::string& result) {
    // The id is sent back as it came, so tests need not count requests. result is pasted in as
    // JSON text and can take whatever shape a test wants.
    JSON req = server->Recv();
    server->Send(R"({"jsonrpc":"2.0","id":)" + jsonrpc::Encode(req["id"]) + R"(,"result":)" + result + "}");
    return req;
  }

  std::shared_ptr<jsonrpc::FdStream> stream;
  std::unique_ptr<fakeServer> server;
  std::unique_ptr<Client> client;
  std::future<base::Status> run;
};

// Both queries run on the test thread itself, which works only because request gives up before it
// reaches the connection; otherwise they would wait for an answer nobody sends.
TEST_F(ClientTest, RequestsBeforeInitializeAreNotSent) {
  EXPECT_FALSE(client->Ready());
  auto got = client->Complete(base::Background(), "/proj/a.py", 0, 0, "");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(ErrNotReady));
  EXPECT_TRUE(client->DocumentSymbols(base::Background(), "/proj/a.py").error().Is(ErrNotReady));
  initialize();  // the first message the server sees is the handshake
  EXPECT_TRUE(client->Ready());
}

TEST_F(ClientTest, InitializeParamsInAlphabeticalOrder) {
  auto done = std::async(std::launch::async, [this] { return client->Initialize(base::Background()); });
  JSON init = server->Recv();
  // Comparing the encoded text pins the order of the members too, not just their values.
  EXPECT_EQ(jsonrpc::Encode(init),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"textDocument":{)"
            R"("completion":{"completionItem":{"documentationFormat":["plaintext"],"snippetSupport":false}},)"
            R"("hover":{"contentFormat":["plaintext","markdown"]},"implementation":{},"publishDiagnostics":{},)"
            R"("references":{},"synchronization":{"didSave":true},"typeDefinition":{}},)"
            R"("workspace":{"configuration":true}},"clientInfo":{"name":"Zavro Python"},"processId":null,)"
            R"("rootUri":"file:///proj"}})");
  // An error answer exercises the other way out: Initialize puts its prefix before the
  // connection's error, sends no "initialized" and leaves the client not ready.
  server->Send(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"not now"}})");
  auto st = done.get();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "lsp: initialize: jsonrpc: peer error -32002: not now");
  EXPECT_FALSE(client->Ready());
}

TEST_F(ClientTest, DocumentNotificationsCarryVersionsAndWholeText) {
  initialize();
  const std::string uri = PathToURI("/proj/a.py");
  ASSERT_TRUE(client->DidOpen("/proj/a.py", "x = 1\n").has_value());
  // DidOpen took version 1, so these three go out as 2, 3 and 4.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->DidChange("/proj/a.py", "x = " + std::to_string(i) + "\n").has_value());
  // Empty text leaves the "text" member out; the next save carries it.
  ASSERT_TRUE(client->DidSave("/proj/a.py", "").has_value());
  ASSERT_TRUE(client->DidSave("/proj/a.py", "t").has_value());
  ASSERT_TRUE(client->DidClose("/proj/a.py").has_value());
  // DidClose has dropped the count, so this change starts again from 0 and goes out as version 1.
  ASSERT_TRUE(client->DidChange("/proj/a.py", "again").has_value());
  ASSERT_TRUE(client->FileCreated("/proj/new.py").has_value());
  const std::string want[] = {
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///proj/a.py","languageId":"python","version":1,"text":"x = 1\n"}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///proj/a.py","version":2},"contentChanges":[{"text":"x = 0\n"}]}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///proj/a.py","version":3},"contentChanges":[{"text":"x = 1\n"}]}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///proj/a.py","version":4},"contentChanges":[{"text":"x = 2\n"}]}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///proj/a.py"}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///proj/a.py"},"text":"t"}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///proj/a.py"}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///proj/a.py","version":1},"contentChanges":[{"text":"again"}]}})",
      R"({"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":{"changes":[{"uri":"file:///proj/new.py","type":1}]}})",
  };
  // Notifications wait for no reply, so all of them can be sent first and read here from the
  // socket, in the order of the calls.
  for (const std::string& w : want) EXPECT_EQ(jsonrpc::Encode(server->Recv()), w);
}

TEST_F(ClientTest, RequestsSendUTF16PositionsAndDecodeAnswers) {
  initialize();
  const std::string line = "s = \"\xF0\x9F\x98\x80\".upper";  // s = "😀".upper
  // The emoji is one character but two UTF-16 units. Column 12, just before the "r", must
  // therefore go out as character 13.
  auto complete = std::async(std::launch::async, [&] { return client->Complete(base::Background(), "/proj/a.py", 4, 12, line); });
  // The object form of a completion answer; its items are unpacked and isIncomplete does not show
  // in the result.
  JSON req = answer(R"({"isIncomplete":true,"items":[{"label":"upper","kind":2}]})");
  EXPECT_EQ(jsonrpc::Encode(req["params"]), R"({"textDocument":{"uri":"file:///proj/a.py"},"position":{"line":4,"character":13}})");
  auto items = complete.get();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].Label, "upper");

  auto hover = std::async(std::launch::async, [&] { return client->Hover(base::Background(), "/proj/a.py", 0, 0, "s"); });
  // A null answer means that there is nothing to show: an empty string and no error.
  answer("null");
  EXPECT_EQ(hover.get().value(), "");

  auto refs = std::async(std::launch::async, [&] { return client->References(base::Background(), "/proj/a.py", 0, 1, "s", true); });
  // A single location instead of an array, which decodeLocations turns into a list of one.
  req = answer(R"({"uri":"file:///proj/b.py","range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}}})");
  EXPECT_EQ(req["method"], "textDocument/references");
  EXPECT_EQ(jsonrpc::Encode(req["params"]["context"]), R"({"includeDeclaration":true})");
  auto locs = refs.get();
  ASSERT_TRUE(locs.has_value());
  ASSERT_EQ(locs->size(), 1u);
  EXPECT_EQ((*locs)[0].URI, "file:///proj/b.py");

  for (const char* method : {"textDocument/definition", "textDocument/typeDefinition", "textDocument/implementation"}) {
    // The lambda refers to the loop variable, so f.get() has to come in the same turn, before
    // method changes.
    auto f = std::async(std::launch::async, [&] {
      std::string m = method;
      if (m == "textDocument/definition") return client->Definition(base::Background(), "/proj/a.py", 0, 0, "s");
      if (m == "textDocument/typeDefinition") return client->TypeDefinition(base::Background(), "/proj/a.py", 0, 0, "s");
      return client->Implementation(base::Background(), "/proj/a.py", 0, 0, "s");
    });
    EXPECT_EQ(answer("null")["method"], method);
    EXPECT_TRUE(f.get().value().empty()) << method;
  }

  auto ws = std::async(std::launch::async, [&] { return client->WorkspaceSymbols(base::Background(), "Sha"); });
  req = answer("[]");
  EXPECT_EQ(jsonrpc::Encode(req["params"]), R"({"query":"Sha"})");
  EXPECT_TRUE(ws.get().value().empty());
}

TEST_F(ClientTest, AnswersTheServersRequests) {
  initialize();
  // Each pair is a request and the exact reply to it. Ids come back with their own type, number or
  // string. The server's id 1 does not clash with the client's, as each side numbers its own
  // requests.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"workspace/configuration","params":{"items":[{"section":"a"},{},{}]}})",
       R"({"jsonrpc":"2.0","id":1,"result":[{},{},{}]})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"workspace/configuration","params":"garbage"})",
       R"({"jsonrpc":"2.0","id":2,"result":[{}]})"},
      {R"({"jsonrpc":"2.0","id":"r","method":"client/registerCapability","params":{}})",
       R"({"jsonrpc":"2.0","id":"r","result":null})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"client/unregisterCapability"})", R"({"jsonrpc":"2.0","id":4,"result":null})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"window/workDoneProgress/create","params":{"token":"t"}})",
       R"({"jsonrpc":"2.0","id":5,"result":null})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"window/showDocument","params":{"uri":"file:///x"}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"window/showDocument"}})"},
  };
  for (const auto& c : cases) {
    // No std::async is needed here: the reader loop's thread answers while the test thread waits
    // in Recv.
    server->Send(c.in);
    EXPECT_EQ(jsonrpc::Encode(server->Recv()), c.out) << c.in;
  }
}

TEST_F(ClientTest, DiagnosticsReachTheCallbackOnceSet) {
  initialize();
  // The callbacks run on the reader loop's thread, so m guards got and logs against the test
  // thread.
  std::mutex m;
  std::vector<std::string> got;
  std::vector<std::string> logs;
  auto publish = [&](const std::string& uri, const char* message) {
    server->Send(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":")" + uri +
                 R"(","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"severity":1,"message":")" +
                 message + R"("}]}})");
  };
  // No callback is set yet, so this one must leave nothing in got.
  publish("file:///proj/early.py", "dropped");
  // Nothing to wait on for a dropped notification: a configuration request
  // behind it shows that it has been handled.
  auto barrier = [&] {
    server->Send(R"({"jsonrpc":"2.0","id":"b","method":"workspace/configuration","params":{}})");
    server->Recv();
  };
  barrier();
  client->SetOnDiagnostics([&](const std::string& path, const std::vector<Diagnostic>& d) {
    std::scoped_lock l(m);
    got.push_back(path + ":" + (d.empty() ? std::string("none") : d[0].Message));
  });
  client->SetOnLog([&](const std::string& text) {
    std::scoped_lock l(m);
    logs.push_back(text);
  });
  // The path reaches the callback decoded: my%20file.py arrives as "my file.py".
  publish("file:///proj/my%20file.py", "undefined name");
  server->Send(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///proj/b.py","diagnostics":[]}})");
  // A uri that is no string, an empty message and an unknown method must each pass without a
  // callback and without ending the connection, which the barrier behind them needs in order to
  // return.
  server->Send(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":5}})");
  server->Send(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"hello"}})");
  server->Send(R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":3,"message":""}})");
  server->Send(R"({"jsonrpc":"2.0","method":"$/progress","params":{}})");
  barrier();
  std::scoped_lock l(m);
  EXPECT_EQ(got, (std::vector<std::string>{"/proj/my file.py:undefined name", "/proj/b.py:none"}));
  EXPECT_EQ(logs, (std::vector<std::string>{"hello"}));
}

TEST_F(ClientTest, BrokenFramesEndTheConnection) {
  // Each case is a frame and the start of the error that Run must return for it. In the nesting
  // case 200002 is 100001 opening plus 100001 closing brackets, so the length is right and only
  // the depth is refused.
  struct {
    std::string bytes;
    std::string err;
  } cases[] = {
      {"Content-Type: x\r\n\r\n{}", "lsp: the frame has no Content-Length header"},
      {"Content-Length: -5\r\n\r\n", "lsp: Content-Length is \"-5\", which is not a size"},
      {"Content-Length: 99999999999\r\n\r\n", "lsp: message too large: 99999999999 bytes"},
      {"Content-Length: nope\r\n\r\n", "lsp: Content-Length is \"nope\", which is not a size"},
      {"Content-Length: 5\r\n\r\nhello", "jsonrpc: unreadable message: parse error"},
      {"Content-Length: 200002\r\n\r\n" + std::string(100001, '[') + std::string(100001, ']'),
       "jsonrpc: unreadable message: nested more than 1000 levels deep"},
  };
  for (const auto& c : cases) {
    // A broken frame ends the connection for good, so each case gets a new one. TearDown comes
    // first because the old loop must have stopped before SetUp replaces the client it runs on.
    TearDown();
    SetUp();
    initialize();
    // A call still waiting when the connection breaks must end too, and with ErrClosed rather than
    // the error of the frame, which only Run reports.
    auto pendingCall = std::async(std::launch::async, [&] { return client->Hover(base::Background(), "/proj/a.py", 0, 0, ""); });
    // Receiving the request makes sure that the call is under way before the broken bytes go out.
    server->Recv();
    server->SendRaw(c.bytes);
    auto st = run.get();
    ASSERT_FALSE(st.has_value()) << c.bytes;
    EXPECT_TRUE(st.error().Message().starts_with(c.err)) << st.error().Message();
    EXPECT_TRUE(pendingCall.get().error().Is(ErrClosed)) << c.bytes;
    // Still ready, but everything fails now.
    EXPECT_TRUE(client->Complete(base::Background(), "/proj/a.py", 0, 0, "").error().Is(ErrClosed));
    EXPECT_TRUE(client->DidChange("/proj/a.py", "x").error().Is(ErrClosed));
  }
}

TEST_F(ClientTest, ShutdownThenExitThenClose) {
  initialize();
  auto done = std::async(std::launch::async, [&] { return client->Shutdown(base::Background()); });
  JSON req = answer("null");
  // Id 2 follows the handshake's 1. There is no params member at all, as Shutdown passes
  // std::nullopt for it.
  EXPECT_EQ(jsonrpc::Encode(req), R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  EXPECT_EQ(jsonrpc::Encode(server->Recv()), R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_TRUE(server->Recv().is_null());  // then the end of the stream
  EXPECT_TRUE(done.get().has_value());
  // Closing on purpose is no failure: Run returns success here, unlike after a broken frame.
  EXPECT_TRUE(run.get().has_value());
}

TEST_F(ClientTest, FailedShutdownSendsNoExit) {
  initialize();
  auto done = std::async(std::launch::async, [&] { return client->Shutdown(base::Background()); });
  JSON req = server->Recv();
  server->Send(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"no"}})");
  // The next thing to arrive is the end of the stream, which shows both that no "exit" was sent
  // and that the connection is closed in spite of the error.
  EXPECT_TRUE(server->Recv().is_null());
  auto st = done.get();
  ASSERT_FALSE(st.has_value());
  // Shutdown hands on the call's own error, so the server's ResponseError and its code can still
  // be found in it.
  EXPECT_EQ(st.error().Find<jsonrpc::ResponseError>()->Code, -32603);
}

}  // namespace
}  // namespace lsp
