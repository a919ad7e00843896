#pragma once
// Conn is one JSON-RPC 2.0 connection over a byte stream. It gives out
// request ids, matches replies to waiting calls and hands incoming
// notifications and requests to two handlers; cutting the stream into
// messages is left to a Framer, so one connection type serves both the
// language server ("Content-Length" frames) and agents (one message a line).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/parts.h"
#include "jsonrpc/stream.h"

namespace jsonrpc {

// JSON values keep their members in the order they were built or read.
using JSON = nlohmann::ordered_json;
// Parameters of a call or notification; nullopt leaves "params" out.
using Params = std::optional<JSON>;

// Cuts messages out of a byte stream and frames them for writing.
class Framer {
 public:
  virtual ~Framer() = default;
  // The next whole message. An error that is, or wraps, ErrEOF means the
  // peer has gone.
  virtual base::Expected<std::string> ReadMessage(BufferedReader& reader) = 0;
  // Writes one whole message, framed.
  virtual base::Status WriteMessage(Writer& writer, std::string_view message) = 0;
  // The same with the message in parts; a framer that must see the whole
  // message first is given it gathered into one text.
  virtual base::Status WriteParts(Writer& writer, const Parts& message) { return WriteMessage(writer, message.Text()); }
};

inline constexpr int CodeParseError = -32700;
inline constexpr int CodeInvalidRequest = -32600;
inline constexpr int CodeMethodNotFound = -32601;
inline constexpr int CodeInvalidParams = -32602;
inline constexpr int CodeInternalError = -32603;

// The JSON-RPC error object. As an error value (AsError) it reads
// "jsonrpc: peer error CODE: MESSAGE" and is found again with
// err.Find<ResponseError>().
struct ResponseError {
  int Code = 0;
  std::string Message;
  JSON Data;  // left out when null

  std::string Error() const;
  base::Error AsError() const;
};

class Conn;
struct envelope;  // a received message, checked for shape

// One incoming request. It may be handed to another thread and answered
// there; only the first Reply has an effect.
class Request {
 public:
  std::string Method;
  JSON Params;

  // Answers the request: with err set, an error reply (the ResponseError in
  // err's chain, or code -32603 with err's text); otherwise result, where
  // nullopt sends "result":null. Write failures are ignored.
  void Reply(std::optional<JSON> result, std::optional<base::Error> err = std::nullopt);

 private:
  friend class Conn;
  std::shared_ptr<Conn> conn_;
  JSON id_;
  std::shared_ptr<std::once_flag> once_;
};

using NotificationFunc = std::function<void(const std::string& method, const JSON& params)>;
using RequestFunc = std::function<void(Request)>;

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The reader loop: reads and dispatches messages until the stream ends
  // (no error) or fails (the failure). Afterwards the connection is closed
  // and every waiting call has ended with ErrClosed. Run it once, on a
  // thread of its own, before making calls.
  base::Status Run();

  // Sends a request and waits for its reply, at most until ctx ends. With
  // result set, the reply's result is stored there ("null" when the reply
  // has a null result). Not from the reader thread.
  base::Status Call(const base::Context& ctx, std::string_view method, Params params, JSON* result);

  // Sends a request and decodes its result into *result with from_json
  // ("jsonrpc: unreadable result: ..." when that fails).
  template <class T>
  base::Status CallInto(const base::Context& ctx, std::string_view method, Params params, T* result) {
    JSON raw;
    if (auto st = Call(ctx, method, std::move(params), &raw); !st) return st;
    if (raw.is_null()) return base::Ok();
    try {
      raw.get_to(*result);
    } catch (const std::exception& e) {
      return base::Fail(unreadableResult(e.what()));
    }
    return base::Ok();
  }

  // Sends a notification. The write waits for a peer that is not reading
  // its input until ctx ends (unbounded without ctx).
  base::Status Notify(std::string_view method, Params params);
  base::Status Notify(const base::Context& ctx, std::string_view method, Params params);
  // The same with the parameters already encoded as JSON text in parts: a
  // large document is cheaper to write straight than to build as a JSON
  // value, and is quoted as the peer reads it.
  base::Status NotifyParts(const base::Context& ctx, std::string_view method, const Parts& params);

  // Marks the connection closed and closes the stream. Any number of times.
  base::Status Close();

  // True once Close was called or the reader loop ended.
  bool Closed();

 private:
  friend std::shared_ptr<Conn> NewConn(std::shared_ptr<Stream>, std::shared_ptr<Framer>, NotificationFunc,
                                       RequestFunc);
  friend class Request;

  // One waiting call: a queue of exactly one slot.
  struct answer {
    bool hasResult = false;
    JSON result;
    std::optional<ResponseError> error;
  };
  struct slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<answer> msg;
    bool closed = false;
  };

  Conn(std::shared_ptr<Stream> stream, std::shared_ptr<Framer> framer, NotificationFunc onNotify,
       RequestFunc onRequest);
  base::Status readLoop();
  void failPending();
  void dispatch(envelope& m);
  void deliver(envelope& m);
  base::Status write(const base::Context& ctx, const std::string& data);
  // Writes one message with frame, once no other write is under way; a
  // message cut off part-way closes the connection.
  base::Status write(const base::Context& ctx, const std::function<base::Status(Writer&)>& frame);
  void forget(std::int64_t id);
  base::Status waitFor(const base::Context& ctx, const std::shared_ptr<slot>& s, std::optional<answer>& got);
  bool isClosed();
  void reply(const JSON& id, const std::optional<JSON>& result, const std::optional<base::Error>& err);
  static base::Error unreadableResult(std::string_view why);

  std::shared_ptr<Stream> stream_;
  BufferedReader reader_;
  std::shared_ptr<Framer> framer_;
  NotificationFunc onNotify_;
  RequestFunc onRequest_;
  // The write lock, held while one whole message is written: a flag under
  // writeMu, so that waiting for it can be bounded by a context.
  std::mutex writeMu_;
  std::condition_variable writeFree_;
  bool writing_ = false;
  std::mutex mu_;       // over nextID, pending, closed
  std::int64_t nextID_ = 0;
  std::map<std::int64_t, std::shared_ptr<slot>> pending_;
  bool closed_ = false;
  bool streamClosed_ = false;  // Close has closed the stream
};

// Builds a connection over stream (which it closes in Close but does not
// create). It starts nothing: the owner runs Run on a thread of its own.
std::shared_ptr<Conn> NewConn(std::shared_ptr<Stream> stream, std::shared_ptr<Framer> framer,
                              NotificationFunc onNotify = nullptr, RequestFunc onRequest = nullptr);

// The compact text of a JSON value: never a raw line break, and any invalid
// UTF-8 in a text replaced by U+FFFD.
std::string Encode(const JSON& value);

// Parses JSON text; "unreadable" failures carry the parser's reason. Text
// nested deeper than maxDepth is refused (ErrTooDeep) before any of it is
// built.
base::Expected<JSON> Decode(std::string_view text);

}  // namespace jsonrpc
