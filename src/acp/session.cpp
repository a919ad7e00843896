/*
 * Runs one conversation with an agent: it starts the process, opens the protocol session, sends
 * prompts turn by turn and gathers the agent's updates into a transcript. One thread reads the
 * connection in run, another does the handshake and the prompts queued until then, and later turns
 * run as tasks. They share the transcript, the queue and the state flags under mu_, and turn_
 * keeps turns from running side by side. OnUpdate is called after mu_ is released, so that it can
 * use the session's getters. Close ends the connection before it waits for the threads.
 */
#include "acp/session.h"

#include <cerrno>

#include <fmt/format.h>

#include "acp/framing.h"
#include "acp/trace.h"
#include "base/file.h"
#include "base/path.h"
#include "base/signal_stack.h"
#include "base/text.h"
#include "base/timer.h"

namespace acp {

namespace {

struct authMethod {
  std::string id;
  std::string name;
  std::string description;
};

struct initializeResult {
  std::int64_t protocolVersion = 0;
  JSON agentCapabilities;
  Implementation agentInfo;
  std::vector<authMethod> authMethods;
};

base::Expected<initializeResult> readInitializeResult(const JSON& j) {
  if (auto st = NeedObject(j, "the answer"); !st) return base::Fail(st.error());
  initializeResult r;
  if (auto st = ReadInt(j, "protocolVersion", r.protocolVersion); !st) return base::Fail(st.error());
  r.agentCapabilities = Member(j, "agentCapabilities");
  auto info = ReadImplementation(Member(j, "agentInfo"));
  if (!info) return base::Fail(info.error());
  r.agentInfo = std::move(*info);
  const JSON methods = Member(j, "authMethods");
  if (!methods.is_null() && !methods.is_array()) return base::Fail(base::Error("\"authMethods\" is not a list"));
  for (const JSON& m : methods.is_array() ? methods : JSON::array()) {
    if (auto st = NeedObject(m, "an auth method"); !st) return base::Fail(st.error());
    authMethod a;
    for (auto st : {ReadString(m, "id", a.id), ReadString(m, "name", a.name),
                    ReadString(m, "description", a.description)}) {
      if (!st) return base::Fail(st.error());
    }
    r.authMethods.push_back(std::move(a));
  }
  return r;
}

// "embeddedContext" of "promptCapabilities"; anything unreadable counts as
// no capabilities.
bool acceptsEmbeds(const JSON& caps) {
  const JSON prompt = Member(caps, "promptCapabilities");
  bool embed = false;
  bool image = false;
  if (!NeedObject(prompt, "") || !ReadBool(prompt, "embeddedContext", embed) || !ReadBool(prompt, "image", image)) {
    return false;
  }
  return embed;
}

// A call that failed because the agent has gone: its connection closed, or
// its input pipe has no reader any more.
bool gone(const base::Error& err) { return err.Is(jsonrpc::ErrClosed) || base::HasErrno(err, EPIPE); }

std::string stoppedText(const std::optional<sys::ExitStatus>& st) {
  if (!st) return "the agent stopped";
  if (st->Exited()) return fmt::format("the agent stopped (exit status {})", st->Code);
  return fmt::format("the agent stopped (signal {})", st->Signal);
}

}  // namespace

Session::Session(acp::Agent agent, Options options) : agent_(std::move(agent)), options_(std::move(options)) {
  transcript_.SetAgentName(agent_.Name);
}

// Both threads use conn_, and run reads process_ without a lock, so the two are set before either
// thread starts.
void Session::begin(std::shared_ptr<jsonrpc::Stream> stream, const std::string& cwd, std::unique_ptr<process> proc) {
  process_ = std::move(proc);
  conn_ = jsonrpc::NewConn(
      std::move(stream), std::make_shared<Framing>(),
      [this](const std::string& method, const JSON& params) { onNotification(method, params); },
      [this](jsonrpc::Request req) { onRequest(std::move(req)); });
  reader_ = base::StartThread([this] { run(); });
  handshaker_ = base::StartThread([this, cwd] { handshake(cwd); });
}

std::unique_ptr<Session> NewSession(std::shared_ptr<jsonrpc::Stream> stream, const acp::Agent& agent,
                                    const std::string& cwd, Options options) {
  std::unique_ptr<Session> s(new Session(agent, std::move(options)));
  s->begin(std::move(stream), cwd, nullptr);
  return s;
}

base::Expected<std::unique_ptr<Session>> Start(const acp::Agent& agent, const std::string& projectDir,
                                               Options options) {
  auto proc = startProcess(agent, projectDir, options.OnLog);
  if (!proc) return base::Fail(proc.error());
  std::shared_ptr<jsonrpc::Stream> stream = traceStream((*proc)->Stream());
  std::unique_ptr<Session> s(new Session(agent, std::move(options)));
  s->begin(std::move(stream), workingDirectory(agent, projectDir), std::move(*proc));
  return s;
}

Session::~Session() { (void)Close(); }

// The first call does the work; a later one returns at once, perhaps before the first is done. It
// joins the session's threads, so it must not be called from a callback such as OnUpdate, which
// can run on one of them.
base::Status Session::Close() {
  if (closing_.exchange(true)) return base::Ok();
  // closing_ is already set; run, fail and send look at it, which keeps the closing out of the
  // transcript. The connection and the process must end before the joins, because run sits in
  // conn_->Run and a turn's Call has no time limit.
  base::Status st = conn_->Close();
  if (process_) st = process_->Stop();
  if (reader_.joinable()) reader_.join();
  if (handshaker_.joinable()) handshaker_.join();
  tasks_->Wait();
  return st;
}

void Session::update() {
  if (options_.OnUpdate) options_.OnUpdate();
}

void Session::note(std::string_view text) {
  {
    std::scoped_lock l(mu_);
    transcript_.AddNotice(text);
  }
  update();
}

// Records a failed handshake, whose cause may be that the agent has gone. If the reader stored a
// reason in time, that one is kept; after readerGrace without one, err itself becomes the failure,
// and run then leaves it alone.
void Session::fail(const base::Error& err) {
  std::string text;
  {
    std::unique_lock lk(mu_);
    // An agent that has gone is recorded by the reader, which may still be
    // telling its exit status: wait for that, so that the reason it gives
    // comes first.
    if (gone(err)) readerEnded_.wait_for(lk, readerGrace, [this] { return readerDone_ || closing_.load(); });
    if (closing_) return;
    dropQueued();
    if (failed_ && gone(err)) {
      // The connection ended under this request: the failure stored first
      // says why, and is shown unless it was already.
      if (failureNoted_) return;
      text = failed_->Message();
    } else {
      failed_ = err;
      text = err.Message();
    }
    failureNoted_ = true;
    // With the failure, so that no one sees the one without the other.
    transcript_.AddNotice(text);
  }
  update();
}

void Session::run() {
  const base::Status st = conn_->Run();
  // A connection that broke (a garbled message, say) cannot go on: the
  // agent is stopped now, not when its window closes.
  if (!st && process_ && !closing_) (void)process_->Stop();
  std::optional<sys::ExitStatus> exit;
  // The connection can end a moment before the exit status is there, so it is asked for every 5 ms
  // until exitStatusWait has passed. mu_ is not held meanwhile, so the getters stay usable.
  if (st && process_) {
    const auto until = std::chrono::steady_clock::now() + exitStatusWait;
    while (!closing_ && !(exit = process_->Ended()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  {
    std::scoped_lock l(mu_);
    // These change under the same lock as the failure below: turns then takes no further prompt,
    // and a thread woken in fail or send finds the reason already stored.
    readerDone_ = true;
    ready_ = false;
    turn_ = false;
    if (!closing_ && !failed_) {
      dropQueued();
      if (!st) {
        // A garbled message stopped the agent: why shows at once, under
        // the notice that it stopped, not only at the next prompt.
        failed_ = st.error();
        failureNoted_ = true;
        // send may have given up waiting and said "The agent stopped." already; then only the
        // reason is added.
        transcript_.AddNotice(stoppedNoted_ ? st.error().Message() : "The agent stopped.\n" + st.error().Message());
        stoppedNoted_ = true;
      } else {
        failed_ = base::Error(stoppedText(exit));
        failureNoted_ = true;
        if (!stoppedNoted_) transcript_.AddNotice("The agent stopped.");
        stoppedNoted_ = true;
      }
    }
  }
  readerEnded_.notify_all();
  update();
}

void Session::handshake(std::string cwd) {
  base::Status st = base::Ok();
  {
    // One time limit covers both calls, so a slow initialize leaves less for session/new.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), options_.Handshake);
    st = initialize(ctx);
    if (st) st = newSession(ctx, cwd);
    cancel();
  }
  if (!st) {
    fail(st.error());
    return;
  }
  std::optional<pending> first;
  {
    std::scoped_lock l(mu_);
    if (readerDone_ || failed_ || closing_) return;
    ready_ = true;
    if (!queued_.empty()) {
      first = nextQueued();
      // Set under the same lock as ready_: a prompt that comes now finds a turn running and is
      // queued, where it would otherwise start a second turn beside this one.
      turn_ = true;
    }
  }
  update();
  if (first) turns(std::move(*first));
}

base::Status Session::initialize(const base::Context& ctx) {
  JSON params = JSON::object();
  params["protocolVersion"] = ProtocolVersion;
  params["clientCapabilities"]["fs"]["readTextFile"] = true;
  params["clientCapabilities"]["fs"]["writeTextFile"] = true;
  params["clientInfo"] = ToJSON(options_.Client);
  JSON raw;
  if (auto st = conn_->Call(ctx, "initialize", params, &raw); !st) {
    return base::Fail(base::Wrap(st.error(), "the agent would not start a conversation"));
  }
  auto r = readInitializeResult(raw);
  if (!r) return base::Fail(base::Wrap(r.error(), "the agent would not start a conversation"));
  if (r->protocolVersion != ProtocolVersion) {
    return base::Fail(base::Errorf("the agent speaks protocol version {}; this editor speaks {}", r->protocolVersion,
                                   ProtocolVersion));
  }
  if (!r->authMethods.empty()) {
    return base::Fail(base::Errorf(
        "the agent wants to be logged in first ({}); log in with its own command and start it again",
        r->authMethods.front().name));
  }
  std::scoped_lock l(mu_);
  agentInfo_ = r->agentInfo;
  if (!r->agentCapabilities.is_null()) embeds_ = acceptsEmbeds(r->agentCapabilities);
  return base::Ok();
}

base::Status Session::newSession(const base::Context& ctx, const std::string& cwd) {
  auto abs = base::AbsPath(cwd);
  JSON params = JSON::object();
  // A relative path would depend on the agent's own working directory, so an absolute one is sent;
  // if AbsPath fails, the path goes as it was given.
  params["cwd"] = abs ? *abs : cwd;
  params["mcpServers"] = JSON::array();
  JSON raw;
  std::string id;
  base::Status st = conn_->Call(ctx, "session/new", params, &raw);
  if (st) st = NeedObject(raw, "the answer");
  if (st) st = ReadString(raw, "sessionId", id);
  if (!st) return base::Fail(base::Wrap(st.error(), "the agent would not open a session"));
  // An empty id would look like no session at all, which is how Cancel reads sessionID_.
  if (id.empty()) return base::Fail(base::Error("the agent opened a session with no id"));
  std::scoped_lock l(mu_);
  sessionID_ = std::move(id);
  return base::Ok();
}

// Takes a prompt in one of three ways: after a failure it is shown with a notice and not sent;
// before the handshake ends or during a turn it is queued; else it starts a turn. Empty text is
// ignored.
void Session::PromptWith(const std::string& text, std::vector<Paste> pastes, std::vector<Mention> mentions) {
  if (text.empty()) return;
  std::optional<base::Error> failed;
  bool start = false;
  {
    std::scoped_lock l(mu_);
    // A prompt queued behind a running turn gets its entry when it is sent:
    // until then the running reply goes on above the prompt it answers.
    if (!turn_ || failed_) transcript_.AddUser("You", text);
    if (failed_) {
      failed = failed_;
    } else if (!ready_ || turn_) {
      // The last field is shown: a prompt typed before the handshake ends has its entry already,
      // while one typed during a turn gets it in nextQueued or dropQueued.
      queued_.push_back(pending{text, std::move(pastes), std::move(mentions), !turn_});
    } else {
      turn_ = true;
      start = true;
    }
  }
  update();
  if (failed) {
    note(base::Sprintf("The agent is not running: %v", {failed->Message()}));
  } else if (start) {
    tasks_->Go([this, p = pending{text, std::move(pastes), std::move(mentions)}]() mutable { turns(std::move(p)); });
  }
}

// Sends p and then what was queued meanwhile; the caller has set turn_. The empty queue is seen
// and turn_ cleared under one lock, so a prompt cannot be queued in between and left with no one
// to send it.
void Session::turns(pending p) {
  for (;;) {
    send(p);
    std::scoped_lock l(mu_);
    if (!ready_ || queued_.empty()) {
      turn_ = false;
      break;
    }
    p = nextQueued();
  }
  update();
}

// The caller holds mu_ and has checked that the queue is not empty, as front on an empty one is
// undefined.
Session::pending Session::nextQueued() {
  pending p = std::move(queued_.front());
  queued_.pop_front();
  if (!p.shown) transcript_.AddUser("You", p.text);
  p.shown = true;
  return p;
}

// The caller holds mu_. Prompts that will not be sent still get their entry, above the notice that
// follows, so that their text is not lost.
void Session::dropQueued() {
  for (const pending& p : queued_) {
    if (!p.shown) transcript_.AddUser("You", p.text);
  }
  queued_.clear();
}

void Session::send(const pending& p) {
  std::string sid;
  bool embed = false;
  {
    // The agent may have stopped since p was queued. What the call needs is copied here, so that
    // files are read and the answer awaited without mu_.
    std::scoped_lock l(mu_);
    if (!ready_) return;
    sid = sessionID_;
    embed = embeds_;
    transcript_.CloseRun();
  }
  update();
  // Pastes go in after the text is cut, so an "@" inside a pasted text makes no mention.
  std::vector<ContentBlock> blocks =
      expandPastes(blocksFor(p.text, p.mentions, embed, [this](const std::string& path) { return readFile(path); }),
                   p.pastes);
  JSON params = JSON::object();
  params["sessionId"] = sid;
  params["prompt"] = JSON::array();
  for (const ContentBlock& b : blocks) params["prompt"].push_back(ToJSON(b));

  JSON raw;
  base::Status st = base::Ok();
  {
    // Calls update at SpinnerPeriod while the call waits, and ends with this block, before the
    // answer is handled. The call itself has no time limit.
    base::Ticker pulse(SpinnerPeriod, [this] { update(); });
    st = conn_->Call(base::Background(), "session/prompt", params, &raw);
  }
  std::string reason;
  if (st) {
    if (auto r = NeedObject(raw, "the answer"); !r) {
      st = base::Fail(r.error());
    } else if (auto r2 = ReadString(raw, "stopReason", reason); !r2) {
      st = base::Fail(r2.error());
    }
  }
  std::string text;
  {
    std::unique_lock lk(mu_);
    // A failed turn clears the reason, so that StopReason does not go on giving that of an earlier
    // turn.
    stopReason_ = st ? reason : std::string();
    if (closing_) return;
    if (!st && gone(st.error())) {
      // The reader, which saw the agent go, says so and why: wait for it,
      // so that its notice is the one shown.
      readerEnded_.wait_for(lk, readerGrace, [this] { return readerDone_ || closing_.load(); });
      if (closing_) return;
      if (!stoppedNoted_) text = "The agent stopped.";
      stoppedNoted_ = true;
    } else if (!st) {
      text = base::Sprintf("The turn failed: %v", {st.error().Message()});
    } else if (!reason.empty() && reason != "end_turn") {
      text = "The turn ended: " + reason;
    }
  }
  if (!text.empty()) {
    note(text);
  } else {
    update();
  }
}

// Asks the agent to end the turn and hands the queued prompts back to the caller. turn_ is left
// alone, as the turn goes on until its session/prompt call returns. With no turn running it does
// nothing, so prompts waiting for the handshake stay queued.
std::vector<Unsent> Session::Cancel() {
  std::string sid;
  std::vector<Unsent> dropped;
  {
    std::scoped_lock l(mu_);
    if (sessionID_.empty() || !turn_) return {};
    sid = sessionID_;
    for (pending& p : queued_) dropped.push_back({std::move(p.text), std::move(p.pastes)});
    queued_.clear();
    if (!dropped.empty()) {
      transcript_.AddNotice("Dropped " + base::Plural(static_cast<std::int64_t>(dropped.size()), "queued prompt"));
    }
  }
  if (!dropped.empty()) update();
  tasks_->Go([conn = conn_, sid] {
    JSON params = JSON::object();
    params["sessionId"] = sid;
    (void)conn->Notify("session/cancel", params);
  });
  return dropped;
}

void Session::onNotification(const std::string& method, const JSON& params) {
  if (method != "session/update") return;
  if (!params.is_object()) {
    unreadableUpdate(params, base::Errorf("the parameters are not an object"));
    return;
  }
  std::string sid;
  if (auto st = ReadString(params, "sessionId", sid); !st) {
    unreadableUpdate(params, st.error());
    return;
  }
  auto u = ReadUpdate(Member(params, "update"));
  if (!u) {
    unreadableUpdate(params, u.error());
    return;
  }
  {
    std::scoped_lock l(mu_);
    // Usage and commands are also kept apart from the transcript for their getters; an update that
    // Apply does not take is only counted.
    if (transcript_.Apply(*u)) {
      if (u->SessionUpdate == "usage_update") {
        usedTokens_ = u->Used;
        sizeTokens_ = u->Size;
      } else if (u->SessionUpdate == "available_commands_update") {
        commands_ = u->AvailableCommands;
      }
    } else {
      ++unknown_;
    }
  }
  update();
}

// Counts an update that cannot be read and keeps the latest reason, under the update's kind where
// that much can be read; the conversation goes on.
void Session::unreadableUpdate(const JSON& params, const base::Error& err) {
  std::string kind;
  (void)ReadString(Member(params, "update"), "sessionUpdate", kind);
  {
    std::scoped_lock l(mu_);
    ++unknown_;
    unreadable_ = fmt::format("{}: {}", kind.empty() ? "an update" : kind, err.Message());
  }
  update();
}

base::Expected<std::string> Session::readFile(const std::string& path) {
  if (options_.ReadTextFile) return options_.ReadTextFile(path);
  return base::ReadFile(path);
}

// Returns a copy, so that the caller can go through it while the session adds entries.
std::vector<Entry> Session::Entries() const {
  std::scoped_lock l(mu_);
  return transcript_.Entries();
}

std::string Session::AgentName() const {
  std::scoped_lock l(mu_);
  return transcript_.AgentName();
}

bool Session::Ready() const {
  std::scoped_lock l(mu_);
  return ready_;
}

bool Session::Running() const {
  std::scoped_lock l(mu_);
  return turn_;
}

std::optional<base::Error> Session::Err() const {
  std::scoped_lock l(mu_);
  if (failed_ && failed_->Is(jsonrpc::ErrEOF)) return std::nullopt;
  return failed_;
}

std::pair<std::int64_t, std::int64_t> Session::Usage() const {
  std::scoped_lock l(mu_);
  return {usedTokens_, sizeTokens_};
}

std::vector<Command> Session::Commands() const {
  std::scoped_lock l(mu_);
  return commands_;
}

std::int64_t Session::Unknown() const {
  std::scoped_lock l(mu_);
  return unknown_;
}

std::string Session::Unreadable() const {
  std::scoped_lock l(mu_);
  return unreadable_;
}

Implementation Session::AgentInfo() const {
  std::scoped_lock l(mu_);
  return agentInfo_;
}

std::string Session::StopReason() const {
  std::scoped_lock l(mu_);
  return stopReason_;
}

// process_ is not changed after begin, so mu_ is not needed to look at it; a session made by
// NewSession has none and gives an empty log.
std::vector<std::string> Session::Log() const { return process_ ? process_->Log() : std::vector<std::string>{}; }

}  // namespace acp
