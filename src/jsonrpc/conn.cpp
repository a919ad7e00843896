/*
 * Carries JSON-RPC traffic in both directions over one stream. On the reader thread each framed
 * message is parsed, checked for shape and then passed to a handler or, when it has no method,
 * matched by id to the slot of a waiting call. Outgoing messages are assembled as text on the
 * calling thread and take turns at the stream, so two messages cannot mix. The table of waiting
 * calls and the closed flags share one mutex, while each slot has its own. Run has to be going for
 * a call to get its answer, and when it ends it fails the calls still waiting.
 */
#include "jsonrpc/conn.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "jsonrpc/nesting.h"

#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace jsonrpc {

// What a received message holds, checked for shape.
struct envelope {
  // Kept apart from the id's value because "id":null with a method is a request to be answered,
  // while no id at all is a notification.
  bool hasID = false;
  JSON id;
  std::string method;
  JSON params;
  bool hasResult = false;
  JSON result;
  std::optional<ResponseError> error;
};

namespace {

// Strips the library's "[json.exception.parse_error.101] " tag from a reason.
std::string reason(const char* what) {
  std::string_view w(what);
  if (w.starts_with("[json.exception.")) {
    if (auto end = w.find("] "); end != std::string_view::npos) w.remove_prefix(end + 2);
  }
  return std::string(w);
}

// The Writer a framer gets: every write bounded by the caller's context,
// counting what went out.
class boundWriter : public Writer {
 public:
  boundWriter(Stream& s, const base::Context& ctx) : s_(s), ctx_(ctx) {}
  base::Status Write(std::string_view data) override {
    // The count is added before the status is looked at, so a failed write that sent some bytes
    // still shows up in written; Conn::write decides by that whether the message was cut off.
    std::size_t n = 0;
    auto st = s_.Write(ctx_, data, n);
    written += n;
    return st;
  }
  std::size_t written = 0;

 private:
  Stream& s_;
  const base::Context& ctx_;
};

// An absent or null code stays 0 and an absent or null message stays empty. A wrong type or range
// is a failure, which decodeEnvelope passes on and which ends the reader loop.
base::Expected<ResponseError> decodeResponseError(const JSON& j) {
  ResponseError e;
  if (!j.is_object()) return base::Fail(base::Error("the error member is not an object"));
  if (auto it = j.find("code"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return base::Fail(base::Error("the error code is not an integer"));
    // The library stores non-negative integers as unsigned, so the two kinds need separate range
    // checks. Read as signed, 18446744073709551615 would turn into -1 and pass; -32000 takes the
    // signed branch.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                                 : (it->get<std::int64_t>() < std::numeric_limits<int>::min() ||
                                    it->get<std::int64_t>() > std::numeric_limits<int>::max())) {
      return base::Fail(base::Error("the error code is out of range"));
    }
    e.Code = static_cast<int>(it->get<std::int64_t>());
  }
  if (auto it = j.find("message"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return base::Fail(base::Error("the error message is not a text"));
    e.Message = it->get<std::string>();
  }
  if (auto it = j.find("data"); it != j.end()) e.Data = *it;
  return e;
}

// Moves id, params and result out of j, so the caller must not use j afterwards.
base::Expected<envelope> decodeEnvelope(JSON& j) {
  if (!j.is_object()) {
    return base::Fail(base::Errorf("cannot decode {} into a message", j.type_name()));
  }
  envelope m;
  if (auto it = j.find("id"); it != j.end()) {
    m.hasID = true;
    m.id = std::move(*it);
  }
  if (auto it = j.find("method"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return base::Fail(base::Error("the method is not a text"));
    m.method = it->get<std::string>();
  }
  if (auto it = j.find("params"); it != j.end()) m.params = std::move(*it);
  if (auto it = j.find("result"); it != j.end()) {
    m.hasResult = true;
    m.result = std::move(*it);
  }
  // A null error counts as none, so a reply with "error":null beside a result is a success.
  if (auto it = j.find("error"); it != j.end() && !it->is_null()) {
    auto e = decodeResponseError(*it);
    if (!e) return base::Fail(e.error());
    m.error = std::move(*e);
  }
  return m;
}

std::string encodeResponseError(const ResponseError& e) {
  std::string out = "{\"code\":";
  out += std::to_string(e.Code);
  out += ",\"message\":";
  out += Encode(JSON(e.Message));
  if (!e.Data.is_null()) {
    out += ",\"data\":";
    out += Encode(e.Data);
  }
  out += '}';
  return out;
}

}  // namespace

// The library's default error handler throws on invalid UTF-8; with replace, encoding text from
// outside cannot fail that way.
std::string Encode(const JSON& value) { return value.dump(-1, ' ', false, JSON::error_handler_t::replace); }

base::Expected<JSON> Decode(std::string_view text) {
  if (NestsDeeperThan(text, maxDepth)) return base::Fail(ErrTooDeep);
  try {
    return JSON::parse(text.begin(), text.end());
  } catch (const JSON::exception& e) {
    return base::Fail(base::Error(reason(e.what())));
  }
}

std::string ResponseError::Error() const { return fmt::format("jsonrpc: peer error {}: {}", Code, Message); }

// The object goes along as a detail so that reply, or a caller of Call, can get the code and data
// back and not just the text.
base::Error ResponseError::AsError() const { return base::Error(Error()).WithDetail(*this); }

void Request::Reply(std::optional<JSON> result, std::optional<base::Error> err) {
  if (!conn_ || !once_) return;
  // Copies of a Request share one flag, so the first Reply among all the copies wins. A Reply on
  // another thread at the same moment waits here until that one has been written.
  std::call_once(*once_, [&] { conn_->reply(id_, result, err); });
}

// The reader is built from stream_, not from s, which has been moved from by then. This needs
// stream_ declared before reader_, since members are initialised in declaration order.
Conn::Conn(std::shared_ptr<Stream> s, std::shared_ptr<Framer> f, NotificationFunc n, RequestFunc r)
    : stream_(std::move(s)),
      reader_(*stream_),
      framer_(std::move(f)),
      onNotify_(std::move(n)),
      onRequest_(std::move(r)) {}

Conn::~Conn() = default;

std::shared_ptr<Conn> NewConn(std::shared_ptr<Stream> stream, std::shared_ptr<Framer> framer,
                              NotificationFunc onNotify, RequestFunc onRequest) {
  // The constructor is private, out of reach of make_shared. A shared_ptr has to own the object
  // because dispatch calls shared_from_this.
  return std::shared_ptr<Conn>(new Conn(std::move(stream), std::move(framer), std::move(onNotify), std::move(onRequest)));
}

bool Conn::isClosed() {
  std::scoped_lock l(mu_);
  return closed_;
}

bool Conn::Closed() { return isClosed(); }

base::Status Conn::Run() {
  base::Status st = readLoop();
  failPending();
  return st;
}

base::Status Conn::readLoop() {
  for (;;) {
    auto bytes = framer_->ReadMessage(reader_);
    if (!bytes) {
      // After Close a read may fail with some other error than end of stream; that is an expected
      // end, not a failure to report.
      if (bytes.error().Is(ErrEOF) || isClosed()) return base::Ok();
      return base::Fail(bytes.error());
    }
    auto j = Decode(*bytes);
    if (!j) return base::Fail(base::Wrap(j.error(), "jsonrpc: unreadable message"));
    auto m = decodeEnvelope(*j);
    if (!m) return base::Fail(base::Wrap(m.error(), "jsonrpc: unreadable message"));
    // Handlers run here, on the reader thread: while one blocks, no further message is read and no
    // waiting call gets its reply.
    dispatch(*m);
  }
}

void Conn::failPending() {
  std::map<std::int64_t, std::shared_ptr<slot>> gone;
  {
    std::scoped_lock l(mu_);
    // Setting the flag and emptying the table under one lock leaves no gap: a Call either
    // registered before this and is woken below, or sees closed_ and registers nothing.
    closed_ = true;
    gone.swap(pending_);
  }
  for (auto& [id, s] : gone) {
    {
      std::scoped_lock l(s->m);
      s->closed = true;
    }
    s->cv.notify_all();
  }
}

// Sorts by method and id: a method without id is a notification, a method with an id (null
// included) is a request, and anything else is taken for a reply. An empty method text counts as
// no method.
void Conn::dispatch(envelope& m) {
  if (!m.method.empty() && !m.hasID) {
    if (onNotify_) onNotify_(m.method, m.params);
    return;
  }
  if (!m.method.empty()) {
    // An id is a number, a text or null; a request with any other id is
    // invalid, and its answer cannot name it.
    if (m.id.is_object() || m.id.is_array() || m.id.is_boolean()) {
      reply(JSON(), std::nullopt, ResponseError{CodeInvalidRequest, "Invalid Request", JSON()}.AsError());
      return;
    }
    Request req;
    req.Method = m.method;
    req.Params = std::move(m.params);
    // Keeps the connection object alive for as long as a handler holds on to the request.
    req.conn_ = shared_from_this();
    req.id_ = std::move(m.id);
    req.once_ = std::make_shared<std::once_flag>();
    if (onRequest_) {
      onRequest_(std::move(req));
    } else {
      ResponseError e{CodeMethodNotFound, req.Method, JSON()};
      req.Reply(std::nullopt, e.AsError());
    }
    return;
  }
  deliver(m);
}

void Conn::deliver(envelope& m) {
  // Only an integer id can be one of ours; null reads as 0, never given out.
  std::int64_t id = 0;
  // Unsigned must be tested first, since is_number_integer is true for it as well.
  // 18446744073709551615 is dropped here instead of wrapping to -1; "1" and 1.5 fall through to
  // the last branch and are dropped too.
  if (m.id.is_number_unsigned()) {
    if (m.id.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return;
    id = static_cast<std::int64_t>(m.id.get<std::uint64_t>());
  } else if (m.id.is_number_integer()) {
    id = m.id.get<std::int64_t>();
  } else if (!m.id.is_null()) {
    return;
  }
  std::shared_ptr<slot> s;
  {
    std::scoped_lock l(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Taking the slot out of the table under the lock means a second reply with the same id finds
    // nothing and is dropped, as is one arriving after the caller has called forget.
    s = std::move(it->second);
    pending_.erase(it);
  }
  {
    std::scoped_lock l(s->m);
    s->msg = answer{m.hasResult, std::move(m.result), std::move(m.error)};
  }
  s->cv.notify_all();
}

void Conn::forget(std::int64_t id) {
  std::scoped_lock l(mu_);
  pending_.erase(id);
}

base::Status Conn::write(const base::Context& ctx, const std::string& data) {
  return write(ctx, [&](Writer& w) { return framer_->WriteMessage(w, data); });
}

base::Status Conn::write(const base::Context& ctx, const std::function<base::Status(Writer&)>& frame) {
  // Another writer may be stuck on a peer that has stopped reading: waiting
  // for the turn to write is bounded by the context like the write itself.
  {
    std::unique_lock lk(writeMu_);
    while (writing_) {
      if (auto st = ctx.Err(); !st) return st;
      // Nothing wakes writeFree_ when the context is cancelled, so the sleep is cut into steps of
      // at most 100 ms to look at it again. A deadline 30 ms away shortens the step to 30 ms.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      if (auto dl = ctx.Deadline(); dl && *dl < until) until = *dl;
      writeFree_.wait_until(lk, until);
    }
    writing_ = true;
  }
  // Gives the turn back on every way out of the function, the early return for a closed connection
  // included; otherwise later writers would wait until their contexts ended.
  struct release {
    Conn* c;
    ~release() {
      {
        std::scoped_lock l(c->writeMu_);
        c->writing_ = false;
      }
      c->writeFree_.notify_one();
    }
  } turn{this};
  // Tested only once the turn is ours, because the connection may have closed during the wait. A
  // writer that cuts its message off closes the connection before giving up the turn, so the next
  // one stops here.
  if (isClosed()) return base::Fail(ErrClosed);
  boundWriter bw(*stream_, ctx);
  base::Status st = frame(bw);
  // A message cut off part-way leaves the stream out of step: nothing after
  // it could be read correctly by the peer.
  if (!st && bw.written > 0) (void)Close();
  return st;
}

// Waits until the slot is filled or closed, or ctx ends. The wake-up hook
// is registered before the slot's lock is taken: a context that has already
// been cancelled runs it at once, on this thread.
base::Status Conn::waitFor(const base::Context& ctx, const std::shared_ptr<slot>& sp, std::optional<answer>& got) {
  // The hook may still be running on the cancelling thread after this call
  // has returned, so it keeps the slot alive itself.
  const std::uint64_t hook = ctx.OnDone([sp] {
    { std::scoped_lock l(sp->m); }
    // Passing through the slot's lock first means the waiter has either not yet tested ctx.Done or
    // is already asleep. Without that, this wake-up could fall between the two and be lost.
    sp->cv.notify_all();
  });
  slot& s = *sp;
  const std::optional<base::TimePoint> deadline = ctx.Deadline();
  base::Status st = base::Ok();
  {
    std::unique_lock lk(s.m);
    while (!s.msg && !s.closed) {
      if (ctx.Done()) {
        st = ctx.Err();
        break;
      }
      if (deadline) {
        s.cv.wait_until(lk, *deadline);
      } else {
        s.cv.wait(lk);
      }
    }
    // A slot closed without an answer leaves got empty with an ok status, which Call turns into
    // ErrClosed. An answer already there wins over a context that has ended.
    if (st) got = std::move(s.msg);
  }
  ctx.RemoveOnDone(hook);
  return st;
}

base::Status Conn::Call(const base::Context& ctx, std::string_view method, Params params, JSON* result) {
  auto s = std::make_shared<slot>();
  std::int64_t id = 0;
  {
    std::scoped_lock l(mu_);
    if (closed_) return base::Fail(ErrClosed);
    id = ++nextID_;
    // Registered before the request is written, so that even an immediate reply finds its slot.
    // Ids start at 1, which leaves 0 free for deliver to use as no match.
    pending_.emplace(id, s);
  }
  std::string data = "{\"jsonrpc\":\"2.0\",\"id\":";
  data += std::to_string(id);
  data += ",\"method\":";
  data += Encode(JSON(std::string(method)));
  if (params) {
    data += ",\"params\":";
    data += Encode(*params);
  }
  data += '}';
  if (auto st = write(ctx, data); !st) {
    // Without this the entry would stay in the table until the connection ended. The id is not
    // given out again, so a late reply cannot reach another call.
    forget(id);
    return st;
  }
  std::optional<answer> got;
  if (auto st = waitFor(ctx, s, got); !st) {
    forget(id);
    return st;
  }
  forget(id);
  if (!got) return base::Fail(ErrClosed);
  if (got->error) return base::Fail(got->error->AsError());
  // A reply with neither result nor error is a success that leaves *result as it was.
  if (result != nullptr && got->hasResult) *result = std::move(got->result);
  return base::Ok();
}

base::Status Conn::Notify(std::string_view method, Params params) {
  return Notify(base::Background(), method, std::move(params));
}

base::Status Conn::Notify(const base::Context& ctx, std::string_view method, Params params) {
  std::string data = "{\"jsonrpc\":\"2.0\",\"method\":";
  data += Encode(JSON(std::string(method)));
  if (params) {
    data += ",\"params\":";
    data += Encode(*params);
  }
  data += '}';
  return write(ctx, data);
}

base::Status Conn::NotifyParts(const base::Context& ctx, std::string_view method, const Parts& params) {
  std::string head = "{\"jsonrpc\":\"2.0\",\"method\":";
  AppendQuoted(head, method);
  head += ",\"params\":";
  Parts message;
  // The parts go in as they are, so they must already form one valid JSON value.
  message.Raw(head).Append(params).Raw("}");
  return write(ctx, [&](Writer& w) { return framer_->WriteParts(w, message); });
}

// An error takes precedence over a result. The write has no deadline and runs on the thread that
// called Reply, which is the reader thread when a handler answers directly.
void Conn::reply(const JSON& id, const std::optional<JSON>& result, const std::optional<base::Error>& err) {
  std::string data = "{\"jsonrpc\":\"2.0\",\"id\":";
  data += Encode(id);
  if (err) {
    ResponseError e;
    if (const ResponseError* found = err->Find<ResponseError>()) {
      e = *found;
    } else {
      e = ResponseError{CodeInternalError, err->Message(), JSON()};
    }
    data += ",\"error\":";
    data += encodeResponseError(e);
  } else {
    data += ",\"result\":";
    data += result ? Encode(*result) : std::string("null");
  }
  data += '}';
  (void)write(base::Background(), data);
}

base::Status Conn::Close() {
  {
    std::scoped_lock l(mu_);
    closed_ = true;
    // Separate from closed_, which the end of the reader loop also sets while the stream is still
    // open; a Close after that must still close the stream.
    if (streamClosed_) return base::Ok();
    streamClosed_ = true;
  }
  return stream_->Close();
}

base::Error Conn::unreadableResult(std::string_view why) {
  // reason wants a terminated C string, which a string_view need not be, hence the copy.
  return base::Error(fmt::format("jsonrpc: unreadable result: {}", reason(std::string(why).c_str())));
}

}  // namespace jsonrpc
