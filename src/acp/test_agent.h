#pragma once
// Test fixtures for sessions: the far end of a session's socket, speaking
// one JSON message a line as a scripted agent, and a waiter that wakes on
// the session's OnUpdate.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "acp/session.h"
#include "base/file.h"
#include "sys/process.h"

namespace acp::testing {

// Generous: these waits only keep a broken test from hanging.
inline constexpr int patienceMs = 120000;

class fakeAgent {
 public:
  explicit fakeAgent(int fd) : fd_(fd) {}
  ~fakeAgent() { Hangup(); }

  void Hangup() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void SendLine(std::string_view line) {
    std::string l(line);
    l += '\n';
    ASSERT_EQ(write(fd_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void Send(const JSON& msg) { SendLine(jsonrpc::Encode(msg)); }
  void Reply(const JSON& id, const JSON& result) { Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }
  void Update(const JSON& update) {
    Send({{"jsonrpc", "2.0"},
          {"method", "session/update"},
          {"params", {{"sessionId", "s1"}, {"update", update}}}});
  }

  // The next message from the client, or null when it closed its end or
  // sent nothing within the patience.
  JSON Recv(int waitMs = patienceMs) {
    for (;;) {
      if (auto lf = buf_.find('\n'); lf != std::string::npos) {
        std::string line = buf_.substr(0, lf);
        buf_.erase(0, lf + 1);
        lastLine = line;
        return JSON::parse(line);
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, waitMs) != 1) return JSON();
      char tmp[65536];
      const ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n <= 0) return JSON();
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // The next message, which must be a request or notification of method.
  JSON Expect(std::string_view method) {
    JSON m = Recv();
    EXPECT_EQ(m.value("method", ""), method) << m.dump();
    return m;
  }
  // Answers initialize and session/new.
  void Handshake(const JSON& init = {{"protocolVersion", 1}}) {
    JSON m = Expect("initialize");
    Reply(m["id"], init);
    m = Expect("session/new");
    Reply(m["id"], {{"sessionId", "s1"}});
  }

  std::string lastLine;

 private:
  int fd_;
  std::string buf_;
};

// The scripted agent on the protocol's TypeScript SDK (tests/agent).
inline const std::string scriptedAgentDir = std::string(ZAVRO_SOURCE_DIR) + "/tests/agent";
inline const std::string scriptedAgent = scriptedAgentDir + "/scripted-agent.mjs";
// The node that runs it, or why it cannot run.
inline base::Expected<std::string> scriptedAgentNode() {
  auto node = sys::LookPath("node");
  if (!node) return node;
  if (!base::Stat(scriptedAgentDir + "/node_modules/@agentclientprotocol/sdk/package.json")) {
    return base::Fail(base::Error("the SDK is not installed in " + scriptedAgentDir +
                                  " (scripts/install-deps.sh runs npm ci there)"));
  }
  return node;
}

// Counts OnUpdate calls and waits for a condition over the session.
class waiter {
 public:
  std::function<void()> Hook() {
    return [this] {
      {
        std::scoped_lock l(mu_);
        ++updates_;
      }
      cv_.notify_all();
    };
  }
  // Waits until pred() holds, re-testing after every update (and now and
  // then, for state reached without one).
  bool Until(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    std::unique_lock lk(mu_);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      cv_.wait_for(lk, std::chrono::milliseconds(20));
    }
    return true;
  }
  int Updates() {
    std::scoped_lock l(mu_);
    return updates_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int updates_ = 0;
};

// The entries' texts of one kind, in order.
inline std::vector<std::string> textsOf(const Session& s, EntryKind kind) {
  std::vector<std::string> out;
  for (const Entry& e : s.Entries()) {
    if (e.Kind == kind) out.push_back(e.Text.Str());
  }
  return out;
}

}  // namespace acp::testing
