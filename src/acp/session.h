#pragma once
// A Session is one conversation with one agent program over the Agent
// Client Protocol (version 1): it starts the agent, holds a JSON-RPC
// connection to it with one message a line, performs the handshake, sends
// the user's prompts as prompt turns (one at a time; later ones wait their
// turn), applies the agent's streamed updates to the transcript, answers the
// agent's requests, and lets the application read its state through locked
// accessors. Callbacks are called with the session's lock released.
//
// Threads: a reader (every incoming message, in arrival order), a handshake
// task, a task per running series of prompt turns with a redraw pulse, a
// task per cancel notification and per permission reply, and the agent
// process's standard-error reader.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "acp/agents.h"
#include "acp/permission.h"
#include "acp/process.h"
#include "acp/prompt.h"
#include "base/tasks.h"
#include "acp/transcript.h"
#include "acp/wire.h"
#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/conn.h"

namespace acp {

inline constexpr std::int64_t ProtocolVersion = 1;
inline constexpr std::chrono::seconds HandshakeTimeout{60};
inline constexpr std::chrono::milliseconds SpinnerPeriod{120};
// How long the reader waits for an agent whose output ended to exit, so
// that its exit status can be told.
inline constexpr std::chrono::milliseconds exitStatusWait{500};
// How long a request that found the agent gone waits for the reader to
// record why.
inline constexpr std::chrono::milliseconds readerGrace{2000};

struct Options {
  Implementation Client;  // the editor's identity, sent as "clientInfo"
  // After every change the screen should show; it must not block.
  std::function<void()> OnUpdate;
  // A permission question, on the reader thread; it must return quickly and
  // see that the question is answered later. Without it every question is
  // answered "cancelled".
  std::function<void(Permission)> OnPermission;
  std::function<base::Expected<std::string>(const std::string& path)> ReadTextFile;
  std::function<base::Status(const std::string& path, const std::string& content)> WriteTextFile;
  LogFunc OnLog;  // each standard-error line of the agent
  // The one deadline of the two handshake requests; tests shorten it.
  std::chrono::steady_clock::duration Handshake = HandshakeTimeout;
};

// A prompt that was queued and never sent: its text and the pastes it holds.
struct Unsent {
  std::string Text;
  std::vector<Paste> Pastes;
};

class Session {
 public:
  ~Session();  // Close
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one prompt (the text with its paste tokens; the pastes and
  // mentions it holds), or queues it while the agent is starting or busy
  // with another turn. On the main loop.
  void PromptWith(const std::string& text, std::vector<Paste> pastes = {}, std::vector<Mention> mentions = {});
  // Asks the agent to stop the running turn and drops the prompts queued
  // behind it, noting how many; nothing without a turn. Gives the dropped
  // prompts back, oldest first, so that their text is not lost.
  std::vector<Unsent> Cancel();
  // Ends the session: the connection, then the agent's process group. A
  // closed session records no failure and adds no notice.
  base::Status Close();
  // Adds a notice of the application's to the transcript (a request it
  // refused, say). From any thread.
  void Notice(std::string_view text) { note(text); }

  // Locked accessors, each giving a copy.
  std::vector<Entry> Entries() const;
  std::string AgentName() const;
  bool Ready() const;
  // True while a turn runs, and until the prompts queued behind it are sent.
  bool Running() const;
  // Why the session cannot go on; none while it can (or when the connection
  // just ended as a stream ends).
  std::optional<base::Error> Err() const;
  std::pair<std::int64_t, std::int64_t> Usage() const;
  std::vector<Command> Commands() const;
  std::int64_t Unknown() const;
  std::string Unreadable() const;
  Implementation AgentInfo() const;
  std::string StopReason() const;

  // The record the session runs (it never changes).
  const acp::Agent& Agent() const { return agent_; }
  // The agent's kept standard-error lines; none without a process.
  std::vector<std::string> Log() const;

 private:
  struct pending {
    std::string text;
    std::vector<Paste> pastes;
    std::vector<Mention> mentions;
    bool shown = false;  // its user entry is in the transcript
  };

  friend base::Expected<std::unique_ptr<Session>> Start(const acp::Agent&, const std::string&, Options);
  friend std::unique_ptr<Session> NewSession(std::shared_ptr<jsonrpc::Stream>, const acp::Agent&, const std::string&,
                                             Options);
  Session(acp::Agent agent, Options options);
  void begin(std::shared_ptr<jsonrpc::Stream> stream, const std::string& cwd, std::unique_ptr<process> proc);

  void run();
  void handshake(std::string cwd);
  base::Status initialize(const base::Context& ctx);
  base::Status newSession(const base::Context& ctx, const std::string& cwd);
  void turns(pending first);
  // The next queued prompt, its user entry added now if it has none yet;
  // under mu_, with one queued.
  pending nextQueued();
  // Drops the queued prompts when the session cannot go on: those without
  // a user entry get one, so that what was typed stays in view. Under mu_.
  void dropQueued();
  void send(const pending& p);
  void fail(const base::Error& err);
  void note(std::string_view text);
  void update();
  base::Expected<std::string> readFile(const std::string& path);

  void onNotification(const std::string& method, const JSON& params);
  void unreadableUpdate(const JSON& params, const base::Error& err);
  void onRequest(jsonrpc::Request req);
  base::Expected<JSON> readTextFile(const JSON& params);
  base::Expected<JSON> writeTextFile(const JSON& params);
  void askPermission(jsonrpc::Request req);

  const acp::Agent agent_;
  const Options options_;
  std::unique_ptr<process> process_;
  std::shared_ptr<jsonrpc::Conn> conn_;
  std::shared_ptr<base::TaskGroup> tasks_ = std::make_shared<base::TaskGroup>();
  std::thread reader_;
  std::thread handshaker_;
  std::atomic<bool> closing_{false};

  mutable std::mutex mu_;  // the session lock: guards every field below
  Transcript transcript_;
  std::string sessionID_;
  bool ready_ = false;
  std::optional<base::Error> failed_;
  bool failureNoted_ = false;  // the failure's text is in the transcript
  bool stoppedNoted_ = false;  // "The agent stopped." is in the transcript
  bool readerDone_ = false;
  std::condition_variable readerEnded_;  // readerDone_ became true
  bool turn_ = false;
  std::deque<pending> queued_;
  bool embeds_ = false;
  std::int64_t usedTokens_ = 0;
  std::int64_t sizeTokens_ = 0;
  std::vector<Command> commands_;
  Implementation agentInfo_;
  std::int64_t unknown_ = 0;
  std::string unreadable_;
  std::string stopReason_;
};

// Starts the agent in its working directory and a session with it. A
// failure to start leaves nothing running.
base::Expected<std::unique_ptr<Session>> Start(const acp::Agent& agent, const std::string& projectDir,
                                               Options options);
// A session over an already open stream; its tasks are started.
std::unique_ptr<Session> NewSession(std::shared_ptr<jsonrpc::Stream> stream, const acp::Agent& agent,
                                    const std::string& cwd, Options options);

}  // namespace acp
