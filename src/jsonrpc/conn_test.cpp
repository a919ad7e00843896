/*
 * Drives a real connection over a Unix socket pair, with the test playing the far end line by
 * line, and then checks JSON quoting, the descriptor stream and the buffered reader on their own.
 * The fixture starts the reader loop on another thread before each test and closes and joins it
 * afterwards. Calls that wait for an answer mostly run on threads of their own, so that the test
 * can read the request, script the reply and then collect the status. Receiving the request first
 * is also how tests make sure that a call is already waiting before they close, cancel or send
 * something broken.
 */
#include "jsonrpc/conn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/utf8.h"

namespace jsonrpc {
namespace {

using namespace std::chrono_literals;

// One message a line, enough to drive the connection in these tests.
class lineFramer : public Framer {
 public:
  base::Expected<std::string> ReadMessage(BufferedReader& r) override {
    std::string line;
    for (;;) {
      // ReadSlice appends to line and yields false when its buffer filled up before a newline
      // came, so the loop goes on with the same string until the line is whole.
      auto got = r.ReadSlice('\n', line);
      if (!got) return base::Fail(got.error());
      if (*got) break;
    }
    // ReadSlice leaves the delimiter in, so line holds at least the newline here and an empty
    // message comes out as empty text.
    line.pop_back();
    return line;
  }
  // One message a line works only because encoded JSON has its line breaks escaped. Message and
  // newline go out in a single write.
  base::Status WriteMessage(Writer& w, std::string_view m) override {
    std::string out(m);
    out += '\n';
    return w.Write(out);
  }
};

// The far end of a socket pair, scripted by the test.
class peer {
 public:
  // Takes over the descriptor and closes it on destruction.
  explicit peer(int fd) : fd_(fd) {}
  ~peer() { CloseAll(); }
  void Send(std::string_view line) {
    std::string out(line);
    out += '\n';
    ASSERT_EQ(write(fd_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  }
  // The next line from the connection, or "<EOF>"; fails the test after a
  // generous time without one.
  std::string Recv() {
    for (;;) {
      // One read may bring several lines, so what is left over from earlier reads is used up
      // before the socket is polled again.
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60000) != 1) {
        ADD_FAILURE() << "no message from the connection";
        return "<TIMEOUT>";
      }
      char tmp[65536];
      ssize_t n = read(fd_, tmp, sizeof tmp);
      // A read error counts as the end too; a line cut off before its newline stays in buf_ and is
      // not returned.
      if (n <= 0) return "<EOF>";
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // Ends only this direction: the connection sees the end of its input, while the peer can still
  // read what it writes.
  void CloseWrite() { shutdown(fd_, SHUT_WR); }
  void CloseAll() {
    if (fd_ >= 0) close(fd_);
    // Makes a second call, such as the one from the destructor, do nothing instead of closing a
    // number that may by then belong to another file.
    fd_ = -1;
  }

 private:
  int fd_;
  std::string buf_;
};

// Each test begins with a running connection that has no handlers; a test that needs some, or
// needs a fresh connection, calls restart. The far end stays silent unless the test makes it
// speak.
class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override { start(nullptr, nullptr); }
  void TearDown() override { stop(); }

  void start(NotificationFunc n, RequestFunc r) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // One end of the pair serves as both input and output of the stream; the other goes to the
    // peer.
    auto s = FdStream::New(sv[0], sv[0]);
    ASSERT_TRUE(s.has_value());
    stream = *s;
    far = std::make_unique<peer>(sv[1]);
    conn = NewConn(stream, std::make_shared<lineFramer>(), std::move(n), std::move(r));
    // The lambda holds its own reference, so the connection outlives the loop even if the fixture
    // lets go first.
    runResult = std::async(std::launch::async, [c = conn] { return c->Run(); });
  }
  void restart(NotificationFunc n, RequestFunc r) {
    stop();
    start(std::move(n), std::move(r));
  }
  void stop() {
    if (!conn) return;
    (void)conn->Close();
    // Close comes first because it is what makes Run return. A test that already took the status
    // with get has left the future invalid, and waiting on it then would be undefined.
    if (runResult.valid()) runResult.wait();
    far.reset();
    conn.reset();
  }

  std::shared_ptr<FdStream> stream;
  std::unique_ptr<peer> far;
  std::shared_ptr<Conn> conn;
  std::future<base::Status> runResult;
};

std::future<base::Status> callAsync(std::shared_ptr<Conn> c, std::string method, Params p, JSON* out,
                                    base::Context ctx = base::Background()) {
  // Everything is captured by value except what out points to, which must live until the future is
  // done.
  return std::async(std::launch::async, [=] { return c->Call(ctx, method, p, out); });
}

TEST_F(ConnTest, IdsCountUpAndRequestsReadExactly) {
  JSON r1, r2;
  // Members go out in the order written, b before a, and the line break inside the text is
  // escaped, which keeps the message on one line.
  auto c1 = callAsync(conn, "initialize", JSON{{"b", 1}, {"a", "x\ny"}}, &r1);
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"b":1,"a":"x\ny"}})");
  far->Send(R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})");
  ASSERT_TRUE(c1.get().has_value());
  EXPECT_EQ(r1, (JSON{{"ok", true}}));

  // A call whose context is over still uses up its id.
  auto [dead, cancel] = base::WithCancel(base::Background());
  cancel();
  // With the turn to write free, write does not look at the context itself, so the request still
  // reaches the peer; waitFor then finds the context over and gives its error.
  EXPECT_TRUE(conn->Call(dead, "gone", std::nullopt, nullptr).error().Is(base::ErrCanceled));
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":2,"method":"gone"})");

  auto c3 = callAsync(conn, "third", std::nullopt, &r2);
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":3,"method":"third"})");
  // Call 2 was forgotten when it failed, so this reply matches nothing and must not disturb call
  // 3.
  far->Send(R"({"jsonrpc":"2.0","id":2,"result":"late, dropped"})");
  far->Send(R"({"jsonrpc":"2.0","id":3,"result":null})");
  ASSERT_TRUE(c3.get().has_value());
  EXPECT_TRUE(r2.is_null());
}

TEST_F(ConnTest, StrayRepliesAreDroppedAndTheConnectionGoesOn) {
  JSON r;
  auto c = callAsync(conn, "m", std::nullopt, &r);
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":1,"method":"m"})");
  // None of these may fill the slot of call 1: 99 is not waiting, "1" is text, 1.5 is no integer,
  // the large number does not fit a signed 64-bit id, and a null or missing id reads as 0, which
  // is never given out.
  for (const char* stray : {
           R"({"jsonrpc":"2.0","id":99,"result":1})",
           R"({"jsonrpc":"2.0","id":"1","result":2})",
           R"({"jsonrpc":"2.0","id":null,"result":3})",
           R"({"jsonrpc":"2.0","result":4})",
           R"({"jsonrpc":"2.0","id":1.5,"result":5})",
           R"({"jsonrpc":"2.0","id":18446744073709551615,"result":6})",
           R"({"jsonrpc":"2.0"})",
           R"({"unknown":"member"})",
       }) {
    far->Send(stray);
  }
  // Sent last on the same stream, so the call returning "right" shows that the strays before it
  // were read and dropped. The unknown member is ignored.
  far->Send(R"({"jsonrpc":"2.0","id":1,"result":"right","extra":[1,2]})");
  ASSERT_TRUE(c.get().has_value());
  EXPECT_EQ(r, "right");
}

TEST_F(ConnTest, PeerErrorIsAResponseError) {
  auto c = callAsync(conn, "m", std::nullopt, nullptr);
  far->Recv();
  far->Send(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"boom","data":{"x":1}}})");
  auto st = c.get();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "jsonrpc: peer error -32000: boom");
  // The code and data survive the trip from the reply through the error value, not just the text
  // made from them.
  const ResponseError* e = st.error().Find<ResponseError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code, -32000);
  EXPECT_EQ(e->Data, (JSON{{"x", 1}}));
}

TEST_F(ConnTest, NotificationsAndRequestsReachTheirHandlers) {
  std::vector<std::string> seen;
  std::mutex m;
  restart(
      [&](const std::string& method, const JSON& params) {
        // The handler runs on the reader thread while the test body reads seen on its own, hence
        // the lock.
        std::scoped_lock l(m);
        seen.push_back(method + " " + Encode(params));
      },
      [&](Request req) {
        if (req.Method == "twice") {
          req.Reply(JSON{{"n", 1}});
          // Were this second answer sent, the next case would receive it in place of its own and
          // fail.
          req.Reply(JSON{{"n", 2}});
        } else if (req.Method == "empty") {
          req.Reply(std::nullopt);
        } else if (req.Method == "plain") {
          req.Reply(std::nullopt, base::Error("it broke"));
        } else if (req.Method == "typed") {
          ResponseError e{CodeInvalidParams, "bad params", JSON()};
          // Wrapping adds text around the error, yet the peer is to get the inner code and
          // message: -32602 and "bad params", without "context".
          req.Reply(std::nullopt, base::Wrap(e.AsError(), "context"));
        } else {
          // Answered later from another thread.
          std::thread([req]() mutable { req.Reply(JSON("later")); }).join();
        }
      });
  far->Send(R"({"jsonrpc":"2.0","method":"note","params":[1,"a"]})");
  far->Send(R"({"jsonrpc":"2.0","method":"bare"})");
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":null,"method":"twice"})", R"({"jsonrpc":"2.0","id":null,"result":{"n":1}})"},
      {R"({"jsonrpc":"2.0","id":"s-1","method":"empty"})", R"({"jsonrpc":"2.0","id":"s-1","result":null})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"plain"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"it broke"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"typed"})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"bad params"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"other"})", R"({"jsonrpc":"2.0","id":1.5,"result":"later"})"},
      // An id that is no number, text or null makes the request invalid;
      // its handler never sees it.
      {R"({"jsonrpc":"2.0","id":[1],"method":"other"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"other"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":true,"method":"other"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"other"})", R"({"jsonrpc":"2.0","id":9,"result":"later"})"},
  };
  // One request at a time, so each line received belongs to the case just sent.
  for (const auto& c : cases) {
    far->Send(c.in);
    EXPECT_EQ(far->Recv(), c.out) << c.in;
  }
  std::scoped_lock l(m);
  // Both notifications were sent ahead of the first request and the reader handles messages in
  // order, so they are in seen by the time its reply arrives. Missing params reach the handler as
  // null.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(note [1,"a"])", "bare null"}));
}

TEST_F(ConnTest, RequestWithoutHandlerIsMethodNotFound) {
  far->Send(R"({"jsonrpc":"2.0","id":5,"method":"window/showDocument","params":{}})");
  // With no handler set, the connection answers by itself and puts the method's name in the
  // message.
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"window/showDocument"}})");
}

TEST_F(ConnTest, CloseEndsEverythingAndWritesNothingMore) {
  auto c = callAsync(conn, "m", std::nullopt, nullptr);
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":1,"method":"m"})");
  EXPECT_TRUE(conn->Close().has_value());
  // The second Close finds the stream already closed and reports success without touching it
  // again.
  EXPECT_TRUE(conn->Close().has_value());
  EXPECT_TRUE(c.get().error().Is(ErrClosed));
  // The read that Close interrupts counts as a normal end, not as a failure of the loop.
  EXPECT_TRUE(runResult.get().has_value());
  EXPECT_TRUE(conn->Call(base::Background(), "after", std::nullopt, nullptr).error().Is(ErrClosed));
  EXPECT_TRUE(conn->Notify("after", std::nullopt).error().Is(ErrClosed));
  // Anything written by the two attempts after Close would be received here ahead of the end.
  EXPECT_EQ(far->Recv(), "<EOF>");
}

TEST_F(ConnTest, PeerEndingItsOutputFailsWaitingCalls) {
  auto c = callAsync(conn, "m", std::nullopt, nullptr);
  far->Recv();
  // The request has been received, so the call is already in the table when the end of input
  // arrives and has to be woken by failPending.
  far->CloseWrite();
  EXPECT_TRUE(c.get().error().Is(ErrClosed));
  EXPECT_TRUE(runResult.get().has_value());
  // Checked after Run has returned, by which time failPending has set the flag.
  EXPECT_TRUE(conn->Closed());
  EXPECT_TRUE(conn->Call(base::Background(), "after", std::nullopt, nullptr).error().Is(ErrClosed));
}

TEST_F(ConnTest, ContextEndingFirstGivesItsError) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto c = callAsync(conn, "slow", std::nullopt, nullptr, ctx);
  // Waiting for the request first makes the cancellation hit the wait for the reply rather than
  // the write.
  far->Recv();
  cancel();
  EXPECT_TRUE(c.get().error().Is(base::ErrCanceled));

  auto [short_, cancel2] = base::WithTimeout(base::Background(), 1ms);
  auto st = conn->Call(short_, "slower", std::nullopt, nullptr);
  cancel2();
  EXPECT_EQ(st.error().Message(), "context deadline exceeded");
  // Takes the request of call 2 out of the way; otherwise the next Recv would return it instead of
  // that of call 3.
  far->Recv();

  // Late replies are dropped; the connection still works.
  far->Send(R"({"jsonrpc":"2.0","id":1,"result":1})");
  far->Send(R"({"jsonrpc":"2.0","id":2,"result":2})");
  JSON r;
  auto c3 = callAsync(conn, "next", std::nullopt, &r);
  EXPECT_EQ(far->Recv(), R"({"jsonrpc":"2.0","id":3,"method":"next"})");
  far->Send(R"({"jsonrpc":"2.0","id":3,"result":3})");
  ASSERT_TRUE(c3.get().has_value());
  EXPECT_EQ(r, 3);
}

TEST_F(ConnTest, UnreadableMessagesEndTheConnection) {
  // Deep enough to overflow the reader's stack if it were ever built.
  const std::string deep =
      R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct {
    const char* in;
    const char* err;
  } cases[] = {
      {deep.c_str(), "jsonrpc: unreadable message: nested more than 1000 levels deep"},
      {"not json", "jsonrpc: unreadable message: parse error"},
      {R"([{"jsonrpc":"2.0","method":"batch"}])", "jsonrpc: unreadable message: cannot decode array into a message"},
      {R"({"jsonrpc":"2.0","method":5})", "jsonrpc: unreadable message: the method is not a text"},
      {R"({"jsonrpc":"2.0","id":1,"error":"bad"})", "jsonrpc: unreadable message: the error member is not an object"},
      {"", "jsonrpc: unreadable message: parse error"},
  };
  for (const auto& tc : cases) {
    // Each bad message ends its connection, so every case needs a new one, where ids begin at 1
    // again.
    restart(nullptr, nullptr);
    auto c = callAsync(conn, "m", std::nullopt, nullptr);
    far->Recv();
    far->Send(tc.in);
    // Takes the status out of the future, so the following stop has nothing left to wait for.
    auto st = runResult.get();
    ASSERT_FALSE(st.has_value()) << tc.in;
    // Only the beginning is compared, because the parser adds details of its own after "parse
    // error".
    EXPECT_TRUE(st.error().Message().starts_with(tc.err)) << tc.in << " gave " << st.error().Message();
    // The waiting call learns only that the connection closed; the reason comes out of Run.
    EXPECT_TRUE(c.get().error().Is(ErrClosed)) << tc.in;

  }
}

TEST_F(ConnTest, TypedResultThatCannotBeReadIsAnError) {
  auto c = std::async(std::launch::async, [&] {
    int n = 0;
    return conn->CallInto(base::Background(), "m", std::nullopt, &n);
  });
  far->Recv();
  // A well-formed reply whose result is text where an int is wanted: the conversion throws and
  // CallInto turns that into an error.
  far->Send(R"({"jsonrpc":"2.0","id":1,"result":"text"})");
  auto st = c.get();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Message().starts_with("jsonrpc: unreadable result: type must be number"))
      << st.error().Message();
  // Only this call fails. The message itself was readable, so the reader loop goes on.
  EXPECT_FALSE(conn->Closed());
}

TEST_F(ConnTest, WriteToAPeerThatStopsReadingIsBounded) {
  // The peer never reads: the pipe fills and the write waits for the
  // deadline, then the connection, out of step, is closed.
  std::string big(8 << 20, 'x');
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 200ms);
  auto st = conn->Notify(ctx, "big", JSON{{"text", big}});
  cancel();
  ASSERT_FALSE(st.has_value());
  // The write's own error is returned, not ErrClosed, although write has closed the connection by
  // then because part of the message had gone out.
  EXPECT_TRUE(st.error().Is(base::ErrDeadlineExceeded)) << st.error().Message();
  EXPECT_TRUE(conn->Closed());
  EXPECT_TRUE(runResult.get().has_value());
}

TEST_F(ConnTest, CloseWakesABlockedWriter) {
  std::string big(8 << 20, 'x');
  auto w = std::async(std::launch::async, [&] { return conn->Notify("big", JSON{{"text", big}}); });
  // Let the writer fill the socket; whether or not it has blocked yet, Close
  // must end it.
  std::this_thread::sleep_for(20ms);
  // A writer stuck in the stream is ended by the stream's closing, and one that has not begun
  // finds the closed flag; both must report ErrClosed.
  EXPECT_TRUE(conn->Close().has_value());
  auto st = w.get();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(ErrClosed)) << st.error().Message();
}

TEST_F(ConnTest, WaitingBehindAStuckWriterIsBounded) {
  std::string big(8 << 20, 'x');
  auto stuck = std::async(std::launch::async, [&] { return conn->Notify("big", JSON{{"text", big}}); });
  // Whichever of the two gets the write lock first, the bounded one returns
  // with its deadline: it waits either for the lock or for the full socket.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 200ms);
  // Despite its name this message is as large as the other, 8 MiB, so it cannot slip through whole
  // if it gets the turn first.
  auto st = conn->Notify(ctx, "small", JSON{{"text", big}});
  cancel();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(base::ErrDeadlineExceeded) || st.error().Is(ErrClosed)) << st.error().Message();
  // The other writer has no deadline, so without this the get below might not return. Close
  // succeeds even if a cut-off message has already closed the connection.
  EXPECT_TRUE(conn->Close().has_value());
  EXPECT_FALSE(stuck.get().has_value());
}

TEST(AppendQuotedTest, EscapesAndReplacesEachInvalidByte) {
  struct {
    // Inputs are std::string built from literals, and one literal is split after \xFF because a
    // following b would be read as another hex digit.
    std::string in;
    std::string want;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f\x01\x1f\x7f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Invalid bytes, a cut-off sequence, an encoded surrogate, an overlong
      // form: one replacement character each byte.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    // The leading x shows that AppendQuoted adds to the text and does not replace it; it is cut
    // off again before decoding.
    std::string out = "x";
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, "x" + c.want) << base::Quote(c.in);
    // Whatever went in, what comes out is JSON that reads back.
    auto back = Decode(out.substr(1));
    ASSERT_TRUE(back.has_value()) << base::Quote(c.in);
    // Invalid bytes come back as U+FFFD, so only valid input can be expected to read back
    // unchanged.
    if (base::ValidUTF8(c.in)) {
      EXPECT_EQ(back->get<std::string>(), c.in) << base::Quote(c.in);
    }
  }
}

TEST(FdStreamTest, BrokenPipeIsAnErrorNotASignal) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  auto s = FdStream::New(in[0], p[1]);
  ASSERT_TRUE(s.has_value());
  // This was the only reading end, so the write meets a broken pipe. By default that raises
  // SIGPIPE, which would kill the whole test program.
  close(p[0]);
  std::size_t n = 0;
  auto st = (*s)->Write(base::Background(), "hello", n);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "write: broken pipe");
  // With the only writing end closed and nothing sent, the read must report the end of the stream.
  close(in[1]);
  char c;
  EXPECT_TRUE((*s)->Read(&c, 1).error().Is(ErrEOF));
}

// A stream handing out its bytes in fixed small pieces.
using pieces = StringStream;

TEST(BufferedReaderTest, SlicesAcrossReadsAndFullBuffers) {
  std::string longLine(40, 'a');
  // Pieces of 3 bytes against a buffer of 16 make lines end both at and between reads, and make
  // the long line overflow the buffer.
  pieces p("ab\ncd\n" + longLine + "\ntail", 3);
  BufferedReader r(p, 16);
  std::string out;
  EXPECT_EQ(r.ReadSlice('\n', out), true);
  EXPECT_EQ(out, "ab\n");
  // ReadSlice appends, so the text must be cleared between lines.
  out.clear();
  EXPECT_EQ(r.ReadSlice('\n', out), true);
  EXPECT_EQ(out, "cd\n");
  out.clear();
  int fills = 0;
  for (;;) {
    auto got = r.ReadSlice('\n', out);
    ASSERT_TRUE(got.has_value());
    if (*got) break;
    ++fills;
  }
  // The long line is 41 bytes with its newline: two full buffers of 16 without a newline, then the
  // last 9 with it.
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(out, longLine + "\n");
  out.clear();
  auto end = r.ReadSlice('\n', out);
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(end.error().Is(ErrEOF));
  // Text after the last newline is still handed over, together with the end-of-stream error.
  EXPECT_EQ(out, "tail");
}

TEST(BufferedReaderTest, ReadFullTakesBufferedThenDirectBytes) {
  std::string body(10000, 'z');
  pieces p("x\n" + body + "rest", 700);
  BufferedReader r(p, 64);
  std::string line, got;
  // The read that finds this line can bring up to 64 bytes, so part of the body may already be
  // buffered; ReadFull must take that first and the rest from the stream, in order.
  ASSERT_TRUE(r.ReadSlice('\n', line).has_value());
  ASSERT_TRUE(r.ReadFull(body.size(), got).has_value());
  EXPECT_EQ(got, body);
  ASSERT_TRUE(r.ReadFull(4, got).has_value());
  // Only the 4 new bytes are there, so ReadFull replaces the earlier contents, unlike ReadSlice.
  EXPECT_EQ(got, "rest");
  EXPECT_TRUE(r.ReadFull(1, got).error().Is(ErrEOF));
}

}  // namespace
}  // namespace jsonrpc
