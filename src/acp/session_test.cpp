/*
 * Runs a real session against a scripted agent on the other end of a socket pair, so that a test
 * chooses each answer and can compare the exact lines sent. The fixture builds both ends; a test
 * then queues prompts or sends agent messages, and checks the wire on one side and the session's
 * accessors on the other. The session works on threads of its own, so state that changes after a
 * message is awaited through w before it is checked. Table tests build a new session for each case
 * and reset it at the end of the loop body.
 */
#include "acp/session.h"

#include <gtest/gtest.h>

#include "acp/test_agent.h"
#include "base/path.h"

namespace acp {
namespace {

using testing::fakeAgent;
using testing::textsOf;
using testing::waiter;

class SessionTest : public ::testing::Test {
 protected:
  // Connects a session to a new fake agent and returns with the handshake still open. The ASSERT
  // lines return from this helper alone, not from the test that called it, and they need its
  // return type to be void.
  void start(Options o = {}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The one socket is passed twice because it carries both directions.
    auto stream = jsonrpc::FdStream::New(sv[0], sv[0]);
    ASSERT_TRUE(stream);
    agent = std::make_unique<fakeAgent>(sv[1]);
    // This replaces any OnUpdate a test put in its options; the other callbacks are passed on as
    // given.
    o.OnUpdate = w.Hook();
    // The version is left empty on purpose: HandshakeMessages expects a clientInfo with a name and
    // a title and no version member.
    if (o.Client.Name.empty()) o.Client = {"zavro-python", "Zavro Python", ""};
    // The session runs over a bare stream with no process behind it, which is why Log() stays
    // empty. The relative "sub" lets HandshakeMessages check that the agent is told an absolute
    // directory.
    session = NewSession(*stream, Agent{"Bot", "bot", {}, {}, ""}, "sub", std::move(o));
  }
  void ready(Options o = {}) {
    start(std::move(o));
    agent->Handshake();
    // The agent's last answer may still be on its way through the session's reader when Handshake
    // returns, so readiness has to be awaited.
    ASSERT_TRUE(w.Until([&] { return session->Ready(); }));
  }
  // A request from the agent and the client's answer to it.
  JSON ask(const JSON& id, std::string_view method, const JSON& params) {
    // The next message received is taken as the answer, so this suits moments when the session has
    // nothing else to send. Callers compare agent->lastLine, which also fixes the member order and
    // the spelling of the reply.
    agent->Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return agent->Recv();
  }
  std::vector<std::string> notices() { return textsOf(*session, EntryNotice); }
  // An empty string stands for a session without a failure.
  std::string err() {
    auto e = session->Err();
    return e ? e->Message() : "";
  }

  // Members are destroyed in reverse order: the session goes first, while the agent and the waiter
  // that its OnUpdate hook came from still exist. Moving w below session would break that.
  waiter w;
  std::unique_ptr<fakeAgent> agent;
  std::unique_ptr<Session> session;
};

TEST_F(SessionTest, HandshakeMessages) {
  start();
  JSON init = agent->Expect("initialize");
  // The whole line is compared, so a change in member order, in the first request id or in the
  // advertised capabilities shows up here.
  EXPECT_EQ(agent->lastLine,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":)"
            R"({"fs":{"readTextFile":true,"writeTextFile":true}},"clientInfo":{"name":"zavro-python","title":"Zavro Python"}}})");
  agent->Reply(init["id"], {{"protocolVersion", 1},
                            {"agentCapabilities", {{"promptCapabilities", {{"embeddedContext", true}}}}},
                            {"agentInfo", {{"name", "fake"}, {"version", "9"}}}});
  JSON created = agent->Expect("session/new");
  EXPECT_EQ(created["params"]["cwd"], *base::AbsPath("sub"));
  EXPECT_EQ(created["params"]["mcpServers"], JSON::array());
  // An answer to initialize is not enough: the session becomes ready once session/new has given it
  // an id.
  EXPECT_FALSE(session->Ready());
  agent->Reply(created["id"], {{"sessionId", "s1"}});
  ASSERT_TRUE(w.Until([&] { return session->Ready(); }));
  // AgentInfo is what the agent said of itself ("fake"), while AgentName comes from the record the
  // session was started with ("Bot").
  EXPECT_EQ(session->AgentInfo().Name, "fake");
  EXPECT_EQ(session->AgentInfo().Version, "9");
  EXPECT_EQ(session->AgentName(), "Bot");
  EXPECT_FALSE(session->Err());
  EXPECT_TRUE(notices().empty());
}

TEST_F(SessionTest, HandshakeFailures) {
  struct tc {
    std::string_view name;
    std::string_view init;     // the answer to initialize ("": an error reply)
    std::string_view created;  // the answer to session/new ("": an error reply; "-": not asked)
    std::string want;
  };
  // A "-" case must fail on the first answer, before session/new is sent. Two log-in methods are
  // offered and the message names the first, Browser. A protocolVersion of "1" is refused as a
  // text instead of being converted to the number 1.
  const tc cases[] = {
      {"protocol version 2", R"({"protocolVersion":2})", "-", "the agent speaks protocol version 2; this editor speaks 1"},
      {"log-in wanted",
       R"({"protocolVersion":1,"authMethods":[{"id":"a","name":"Browser"},{"id":"b","name":"Key"}]})", "-",
       "the agent wants to be logged in first (Browser); log in with its own command and start it again"},
      {"initialize refused", "", "-", "the agent would not start a conversation: jsonrpc: peer error -32000: no"},
      {"unreadable answer", R"({"protocolVersion":"1"})", "-",
       "the agent would not start a conversation: \"protocolVersion\" is a text, not an integer"},
      {"session refused", R"({"protocolVersion":1})", "",
       "the agent would not open a session: jsonrpc: peer error -32000: no"},
      {"no session id", R"({"protocolVersion":1})", R"({"sessionId":""})", "the agent opened a session with no id"},
  };
  // Answers a request with the given result, or with a fixed error when the text is empty. The id
  // is copied from the request, since the session matches answers to requests by it.
  auto answer = [&](const JSON& id, std::string_view with) {
    if (with.empty()) {
      JSON m = JSON::parse(R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"no"}})");
      m["id"] = id;
      agent->Send(m);
    } else {
      agent->Reply(id, JSON::parse(with));
    }
  };
  for (const tc& c : cases) {
    start();
    // Queued before any answer, so each failure also has to deal with a waiting prompt.
    session->PromptWith("queued");
    answer(agent->Expect("initialize")["id"], c.init);
    if (c.created != "-") answer(agent->Expect("session/new")["id"], c.created);
    const std::string& want = c.want;
    ASSERT_TRUE(w.Until([&] { return session->Err().has_value(); })) << c.name;
    EXPECT_EQ(err(), want) << c.name;
    // There is no separate wait for the notice: in a failed handshake its text has to be in the
    // transcript by the time Err() is set.
    EXPECT_EQ(notices(), std::vector<std::string>{want}) << c.name;
    EXPECT_FALSE(session->Ready());
    // The queued prompt is dropped; its entry stays. A later prompt is noted.
    session->PromptWith("later");
    EXPECT_EQ(textsOf(*session, EntryUser), (std::vector<std::string>{"queued", "later"})) << c.name;
    EXPECT_EQ(notices().back(), "The agent is not running: " + want) << c.name;
    // A null means that nothing arrived: neither prompt was sent and, in the "-" cases, no
    // session/new either.
    EXPECT_TRUE(agent->Recv(100).is_null()) << c.name << ": " << agent->lastLine;
    session.reset();
  }
}

TEST_F(SessionTest, HandshakeDeadline) {
  Options o;
  // The agent reads initialize and never answers, so this short deadline is what ends the
  // handshake. The error keeps the wording of the step that was under way.
  o.Handshake = std::chrono::milliseconds(50);
  start(std::move(o));
  agent->Expect("initialize");
  ASSERT_TRUE(w.Until([&] { return session->Err().has_value(); }));
  EXPECT_EQ(err(), "the agent would not start a conversation: context deadline exceeded");
  EXPECT_EQ(notices(), std::vector<std::string>{err()});
}

TEST_F(SessionTest, PromptsWaitForTheHandshakeAndForEachOther) {
  start();
  session->PromptWith("one");
  session->PromptWith("");  // nothing at all
  session->PromptWith("two");
  // Prompts typed before the handshake ends get their entries at once, unlike those queued behind
  // a running turn. The empty prompt leaves no entry, and no message for it turns up later.
  EXPECT_EQ(textsOf(*session, EntryUser), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(session->Entries()[0].Speaker, "You");
  // Waiting prompts alone do not count as running; a turn has to have started.
  EXPECT_FALSE(session->Running());
  agent->Handshake();
  JSON first = agent->Expect("session/prompt");
  EXPECT_EQ(first["params"], JSON::parse(R"({"sessionId":"s1","prompt":[{"type":"text","text":"one"}]})"));
  EXPECT_TRUE(session->Running());
  session->PromptWith("three");  // behind the running turn
  // Both "two" and "three" are waiting here, and neither may go out before the first turn is
  // answered.
  EXPECT_TRUE(agent->Recv(100).is_null()) << "sent before its turn: " << agent->lastLine;
  agent->Reply(first["id"], {{"stopReason", "end_turn"}});
  JSON second = agent->Expect("session/prompt");
  EXPECT_EQ(second["params"]["prompt"][0]["text"], "two");
  // Running() stays true from one turn to the next while prompts are queued, so the application
  // sees no idle gap between them.
  EXPECT_TRUE(session->Running());
  agent->Reply(second["id"], {{"stopReason", "max_tokens"}});
  JSON third = agent->Expect("session/prompt");
  EXPECT_EQ(third["params"]["prompt"][0]["text"], "three");
  EXPECT_TRUE(session->Running());
  agent->Reply(third["id"], {{"stopReason", "end_turn"}});
  ASSERT_TRUE(w.Until([&] { return !session->Running(); }));
  // Three turns ended with end_turn, max_tokens and end_turn: a normal end is silent, so one
  // notice remains, and StopReason() tells of the last turn.
  EXPECT_EQ(notices(), std::vector<std::string>{"The turn ended: max_tokens"});
  EXPECT_EQ(session->StopReason(), "end_turn");
}

TEST_F(SessionTest, TurnEndings) {
  struct tc {
    JSON answer;  // a result, or {"error": ...}
    std::string want;
  };
  // An empty stop reason is as silent as end_turn, and another reason is quoted in a notice. An
  // error reply or a reason of the wrong type fails the turn but not the session, which must still
  // be ready afterwards.
  const tc cases[] = {
      {{{"stopReason", "end_turn"}}, ""},
      {{{"stopReason", ""}}, ""},
      {{{"stopReason", "refusal"}}, "The turn ended: refusal"},
      {{{"error", {{"code", -32000}, {"message", "boom"}}}}, "The turn failed: jsonrpc: peer error -32000: boom"},
      {{{"stopReason", 5}}, "The turn failed: \"stopReason\" is a number, not a text"},
  };
  for (const tc& c : cases) {
    ready();
    session->PromptWith("go");
    JSON p = agent->Expect("session/prompt");
    if (c.answer.contains("error")) {
      agent->Send({{"jsonrpc", "2.0"}, {"id", p["id"]}, {"error", c.answer["error"]}});
    } else {
      agent->Reply(p["id"], c.answer);
    }
    ASSERT_TRUE(w.Until([&] { return !session->Running(); }));
    EXPECT_EQ(notices(), c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want})
        << c.answer.dump();
    EXPECT_TRUE(session->Ready());
    session.reset();
  }
}

TEST_F(SessionTest, PromptTextIsSentAsValidUTF8) {
  ready();
  // The bytes C3 A9 are a valid two-byte character and pass unchanged. FF can never occur in
  // UTF-8, so on the wire it becomes U+FFFD, the bytes EF BF BD, while the transcript keeps what
  // was typed.
  session->PromptWith("caf\xC3\xA9 \xFF!");
  agent->Expect("session/prompt");
  EXPECT_NE(agent->lastLine.find("\"caf\xC3\xA9 \xEF\xBF\xBD!\""), std::string::npos) << agent->lastLine;
  EXPECT_EQ(textsOf(*session, EntryUser), std::vector<std::string>{"caf\xC3\xA9 \xFF!"});
}

TEST_F(SessionTest, Cancel) {
  ready();
  session->Cancel();  // no turn: nothing is sent
  session->PromptWith("long");
  JSON p = agent->Expect("session/prompt");
  session->Cancel();
  JSON c = agent->Expect("session/cancel");
  // A message without an id is a notification, so the agent owes no reply to it. The turn goes on
  // until the agent answers the prompt request itself.
  EXPECT_FALSE(c.contains("id"));
  EXPECT_EQ(c["params"], JSON::parse(R"({"sessionId":"s1"})"));
  agent->Reply(p["id"], {{"stopReason", "cancelled"}});
  ASSERT_TRUE(w.Until([&] { return !session->Running(); }));
  // Nothing was queued behind the turn, so there is no notice about dropped prompts.
  EXPECT_EQ(notices(), std::vector<std::string>{"The turn ended: cancelled"});
}

// A prompt queued behind a running turn gets its entry when it is sent: the
// running reply stays above it.
TEST_F(SessionTest, AQueuedPromptIsEnteredWhenSent) {
  ready();
  session->PromptWith("first");
  const JSON p1 = agent->Expect("session/prompt");
  session->PromptWith("second");
  EXPECT_EQ(textsOf(*session, EntryUser), std::vector<std::string>{"first"});
  agent->Update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "reply"}}}});
  // Waits until the reply is in the transcript before the turn is ended, so that the order checked
  // below is settled.
  ASSERT_TRUE(w.Until([&] { return !textsOf(*session, EntryAgent).empty(); }));
  agent->Reply(p1["id"], {{"stopReason", "end_turn"}});
  const JSON p2 = agent->Expect("session/prompt");
  EXPECT_EQ(p2["params"]["prompt"][0]["text"], "second");
  std::vector<std::string> shape;
  // Each entry becomes its kind's number and its text: 0 is a user entry and 1 an agent entry. The
  // second prompt's entry must come after the reply, though it was typed before the reply arrived.
  for (const Entry& e : session->Entries()) shape.push_back(std::to_string(e.Kind) + ":" + e.Text.Str());
  EXPECT_EQ(shape, (std::vector<std::string>{"0:first", "1:reply", "0:second"}));
  agent->Reply(p2["id"], {{"stopReason", "end_turn"}});
  ASSERT_TRUE(w.Until([&] { return !session->Running(); }));
}

// Cancelling drops the prompts queued behind the turn, says how many, and
// gives them back with their pastes; none of them is sent.
TEST_F(SessionTest, CancelDropsTheQueuedPrompts) {
  struct tc {
    std::vector<std::string> queued;
    std::string notice;
  };
  // One and two dropped prompts cover the singular and the plural wording.
  const tc cases[] = {
      {{"two"}, "Dropped 1 queued prompt"},
      {{"two", "three"}, "Dropped 2 queued prompts"},
  };
  for (const tc& c : cases) {
    ready();
    session->PromptWith("long");
    const JSON p = agent->Expect("session/prompt");
    // Each prompt has a paste of its own, so a paste handed back with the wrong prompt would be
    // noticed.
    for (const std::string& q : c.queued) session->PromptWith(q, {{"[paste]", "pasted " + q}});
    const std::vector<Unsent> dropped = session->Cancel();
    ASSERT_EQ(dropped.size(), c.queued.size()) << c.notice;
    for (std::size_t i = 0; i < dropped.size(); ++i) {
      EXPECT_EQ(dropped[i].Text, c.queued[i]);
      ASSERT_EQ(dropped[i].Pastes.size(), 1u);
      EXPECT_EQ(dropped[i].Pastes[0].Text, "pasted " + c.queued[i]);
    }
    agent->Expect("session/cancel");
    // Checked before the agent answers the prompt, because a "cancelled" answer adds a notice of
    // its own when the turn ends.
    EXPECT_EQ(notices(), std::vector<std::string>{c.notice});
    agent->Reply(p["id"], {{"stopReason", "cancelled"}});
    ASSERT_TRUE(w.Until([&] { return !session->Running(); })) << c.notice;
    // The dropped prompts were still without entries, and dropping them must not add any.
    EXPECT_EQ(textsOf(*session, EntryUser), std::vector<std::string>{"long"});
    EXPECT_TRUE(agent->Recv(100).is_null()) << agent->lastLine;
    session.reset();
  }
}

TEST_F(SessionTest, Updates) {
  ready();
  agent->Update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "Hi"}}}});
  agent->Update({{"sessionUpdate", "usage_update"}, {"used", 10}, {"size", 100}});
  agent->Update({{"sessionUpdate", "available_commands_update"},
                 {"availableCommands", {{{"name", "test"}, {"description", "run"}, {"input", {{"hint", "which"}}}}}}});
  agent->Update({{"sessionUpdate", "something_new"}});
  agent->Send(JSON::parse(R"({"jsonrpc":"2.0","method":"session/update","params":[1]})"));
  agent->Send(JSON::parse(R"({"jsonrpc":"2.0","method":"other/notice","params":{}})"));
  agent->Update({{"sessionUpdate", "tool_call"}, {"toolCallId", 7}});
  agent->Send(JSON::parse(R"({"jsonrpc":"2.0","id":99,"result":{"stopReason":"end_turn"}})"));  // nobody asked
  // Messages are handled in arrival order, so once the later, odd ones are counted, the text,
  // usage and commands sent before them have been applied and can be checked without further
  // waits.
  ASSERT_TRUE(w.Until([&] { return session->Unknown() == 3; }));
  EXPECT_EQ(session->Unreadable(), "tool_call: \"toolCallId\" is a number, not a text");
  EXPECT_EQ(textsOf(*session, EntryAgent), std::vector<std::string>{"Hi"});
  EXPECT_EQ(session->Usage(), (std::pair<std::int64_t, std::int64_t>{10, 100}));
  ASSERT_EQ(session->Commands().size(), 1u);
  EXPECT_EQ(session->Commands()[0].Hint(), "which");
  // An update that carries no list empties the commands instead of leaving the old ones in place.
  agent->Update({{"sessionUpdate", "available_commands_update"}});
  agent->Send(JSON::parse(R"({"jsonrpc":"2.0","method":"session/update","params":"x"})"));
  ASSERT_TRUE(w.Until([&] { return session->Unknown() == 4; }));
  EXPECT_TRUE(session->Commands().empty());
  // The newer text has replaced the one about toolCallId: the session keeps the latest unreadable
  // update, not a list of them.
  EXPECT_EQ(session->Unreadable(), "an update: the parameters are not an object");
  EXPECT_TRUE(session->Ready());
}

TEST_F(SessionTest, FileRequests) {
  std::vector<std::pair<std::string, std::string>> writes;
  Options o;
  // The callback returns the whole file and the session cuts out the lines asked for. The mixed
  // line endings show that it leaves them as they are.
  o.ReadTextFile = [](const std::string& path) -> base::Expected<std::string> {
    if (path == "/missing") return base::Fail(base::Error("open /missing: no such file or directory"));
    return std::string("1\r\n2\n3\n4\n5");
  };
  o.WriteTextFile = [&](const std::string& path, const std::string& content) -> base::Status {
    writes.emplace_back(path, content);
    if (path == "/ro") return base::Fail(base::Error("open /ro: permission denied"));
    return base::Ok();
  };
  ready(std::move(o));
  // The length is needed because a plain literal would end at the NUL: 4 characters, the NUL and
  // 11 more make 16.
  const std::string nulPath("a.py\0/etc/passwd", 16);
  struct tc {
    JSON id;
    std::string method;
    JSON params;
    std::string want;  // the whole reply
  };
  const tc cases[] = {
      {0, "fs/read_text_file", {{"sessionId", "s1"}, {"path", "/a"}, {"line", 2}, {"limit", 2}},
       R"({"jsonrpc":"2.0","id":0,"result":{"content":"2\n3\n"}})"},
      {"r", "fs/read_text_file", {{"sessionId", "s1"}, {"path", "/a"}, {"line", nullptr}},
       R"({"jsonrpc":"2.0","id":"r","result":{"content":"1\r\n2\n3\n4\n5"}})"},
      {2, "fs/read_text_file", {{"path", "/missing"}},
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"open /missing: no such file or directory"}})"},
      {3, "fs/read_text_file", {{"path", 5}},
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"\"path\" is a number, not a text"}})"},
      {4, "fs/write_text_file", {{"sessionId", "s1"}, {"path", "/w"}, {"content", "new"}},
       R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {5, "fs/write_text_file", {{"path", "/ro"}, {"content", "x"}},
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32603,"message":"open /ro: permission denied"}})"},
      {6, "terminal/create", {{"command", "ls"}},
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"terminal/create"}})"},
      {nullptr, "fs/write_text_file", "not an object",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32602,"message":"the parameters are not an object"}})"},
      // Cut at the NUL, the path would name another file than the agent's.
      {7, "fs/read_text_file", {{"sessionId", "s1"}, {"path", nulPath}},
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"\"a.py\\x00/etc/passwd\" holds a NUL character"}})"},
      {8, "fs/write_text_file", {{"sessionId", "s1"}, {"path", nulPath}, {"content", "x"}},
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"\"a.py\\x00/etc/passwd\" holds a NUL character"}})"},
  };
  for (const tc& c : cases) {
    ask(c.id, c.method, c.params);
    EXPECT_EQ(agent->lastLine, c.want) << c.method << " " << c.params.dump();
  }
  // Just the two well-formed writes reached the callback; the one with the NUL and the one without
  // an object were refused before it.
  EXPECT_EQ(writes, (std::vector<std::pair<std::string, std::string>>{{"/w", "new"}, {"/ro", "x"}}));
}

TEST_F(SessionTest, FileRequestsWithoutCallbacks) {
  ready();
  ask(1, "fs/read_text_file", {{"path", "/a"}});
  EXPECT_EQ(agent->lastLine,
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"this editor cannot read files for an agent"}})");
  ask(2, "fs/write_text_file", {{"path", "/a"}, {"content", ""}});
  EXPECT_EQ(agent->lastLine,
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"this editor cannot write files for an agent"}})");
  // Unlike the file requests, a permission question without a callback gets a proper result,
  // "cancelled", and not an error.
  ask(3, "session/request_permission", {{"toolCall", {{"toolCallId", "t"}}}, {"options", JSON::array()}});
  EXPECT_EQ(agent->lastLine, R"({"jsonrpc":"2.0","id":3,"result":{"outcome":{"outcome":"cancelled"}}})");
}

TEST_F(SessionTest, PermissionIsAnsweredOnce) {
  std::mutex mu;
  std::vector<Permission> asked;
  Options o;
  // Called on the session's reader thread, hence the lock. It stores the question and returns, so
  // that the reader can go on to the next message.
  o.OnPermission = [&](Permission p) {
    std::scoped_lock l(mu);
    asked.push_back(std::move(p));
  };
  ready(std::move(o));
  const JSON options = JSON::parse(R"([{"optionId":"a","name":"Allow","kind":"allow_once"},
                                       {"optionId":"r","name":"Reject","kind":"reject_once"}])");
  agent->Send({{"jsonrpc", "2.0"},
               {"id", 0},
               {"method", "session/request_permission"},
               {"params",
                {{"sessionId", "s1"},
                 {"toolCall", {{"toolCallId", "t1"}, {"title", "Edit a.py"}, {"rawInput", {{"file_path", "a.py"}}}}},
                 {"options", options}}}});
  // Sent while the first question is still open: an unanswered question must not hold up the next.
  // It has neither title nor kind, so its title falls back to "the agent".
  agent->Send({{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "session/request_permission"},
               {"params", {{"toolCall", {{"toolCallId", "t2"}}}, {"options", options}}}});
  auto count = [&] {
    std::scoped_lock l(mu);
    return asked.size();
  };
  ASSERT_TRUE(w.Until([&] { return count() == 2; }));
  EXPECT_EQ(asked[0].Title, "Edit a.py");
  EXPECT_EQ(asked[0].Detail, "a.py");
  ASSERT_EQ(asked[0].Options.size(), 2u);
  EXPECT_EQ(asked[0].Options[1].Kind, "reject_once");
  EXPECT_EQ(asked[1].Title, "the agent");
  // Copies share one answer: after "a" has been given, neither cancelling the copy nor answering
  // "r" may send anything.
  Permission copy = asked[0];
  asked[0].Answer("a");
  copy.Cancel();
  asked[0].Answer("r");
  // The first reply is read before the second question is answered. Each reply is sent by a task
  // of its own, so two at once could arrive in either order.
  JSON reply = agent->Recv();
  EXPECT_EQ(agent->lastLine, R"({"jsonrpc":"2.0","id":0,"result":{"outcome":{"outcome":"selected","optionId":"a"}}})");
  asked[1].Answer(asked[1].RejectOption());
  agent->Recv();
  EXPECT_EQ(agent->lastLine, R"({"jsonrpc":"2.0","id":1,"result":{"outcome":{"outcome":"selected","optionId":"r"}}})");
  EXPECT_TRUE(agent->Recv(100).is_null()) << agent->lastLine;
  // A question still open when the session goes can be answered: nothing
  // is sent any more.
  agent->Send({{"jsonrpc", "2.0"},
               {"id", 2},
               {"method", "session/request_permission"},
               {"params", {{"toolCall", {{"kind", "execute"}}}, {"options", options}}}});
  ASSERT_TRUE(w.Until([&] { return count() == 3; }));
  // With no title given, the tool call's kind is used in its place.
  EXPECT_EQ(asked[2].Title, "execute");
  Permission late = asked[2];
  session.reset();
  // The permission outlives its session here, so answering it must not depend on the session still
  // existing.
  late.Cancel();
  EXPECT_TRUE(agent->Recv(100).is_null()) << agent->lastLine;
}

TEST_F(SessionTest, AgentStopsMidTurn) {
  ready();
  session->PromptWith("go");
  agent->Expect("session/prompt");
  agent->Update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", "par"}}}});
  agent->Hangup();
  ASSERT_TRUE(w.Until([&] { return session->Err().has_value() && !session->Running(); }));
  EXPECT_EQ(err(), "the agent stopped");
  EXPECT_FALSE(session->Ready());
  // The notice gets a wait of its own, because it may be added after Err() is set and the turn is
  // over.
  ASSERT_TRUE(w.Until([&] { return notices().size() == 1; }));
  session->PromptWith("again");
  // The broken-off turn adds no "The turn failed" notice besides the one about the agent, and the
  // part of the reply already received stays.
  EXPECT_EQ(notices(), (std::vector<std::string>{"The agent stopped.", "The agent is not running: the agent stopped"}));
  EXPECT_EQ(textsOf(*session, EntryAgent), std::vector<std::string>{"par"});
}

TEST_F(SessionTest, AgentStopsDuringTheHandshake) {
  start();
  session->PromptWith("queued");
  agent->Expect("initialize");
  agent->Hangup();
  ASSERT_TRUE(w.Until([&] { return session->Err().has_value(); }));
  EXPECT_EQ(err(), "the agent stopped");
  ASSERT_TRUE(w.Until([&] { return !notices().empty(); }));
  session->Close();
  // The hangup ends both the connection and the unanswered initialize request, yet it is to be
  // told once.
  EXPECT_EQ(notices(), std::vector<std::string>{"The agent stopped."});
}

// A message that cannot be read ends the session, and the transcript says
// at once that the agent stopped and, on the line after, why: in a turn as
// when none runs. A prompt after that is noted as after any failure.
TEST_F(SessionTest, AGarbledMessageSaysWhyAtOnce) {
  // The middle of this text is the JSON parser's own wording. It stops at column 1, on the "h" of
  // "hello there".
  const std::string notJSON =
      "jsonrpc: unreadable message: parse error at line 1, column 1: syntax error while parsing value - invalid "
      "literal; last read: 'h'";
  const std::string tooDeep = "jsonrpc: unreadable message: nested more than 1000 levels deep";
  // The 5000 arrays are opened and closed correctly, so the line is valid JSON and is refused for
  // its depth alone, being over the limit of 1000.
  const std::string deep = R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s1","update":)" +
                           std::string(5000, '[') + std::string(5000, ']') + "}}";
  struct tc {
    std::string name;
    bool inTurn;
    std::string line;
    std::string why;
  };
  // The batch is valid JSON too, but an array is not accepted as a message.
  const tc cases[] = {
      {"not JSON in a turn", true, "hello there", notJSON},
      {"not JSON between turns", false, "hello there", notJSON},
      {"nested too deep in a turn", true, deep, tooDeep},
      {"nested too deep between turns", false, deep, tooDeep},
      {"a batch in a turn", true, R"([{"jsonrpc":"2.0","method":"x"}])",
       "jsonrpc: unreadable message: cannot decode array into a message"},
  };
  for (const tc& c : cases) {
    ready();
    if (c.inTurn) {
      session->PromptWith("go");
      agent->Expect("session/prompt");
    }
    agent->SendLine(c.line);
    ASSERT_TRUE(w.Until([&] { return !notices().empty() && !session->Running(); })) << c.name;
    EXPECT_EQ(err(), c.why) << c.name;
    // The stop and its reason form one notice of two lines, and a turn that was running adds none
    // of its own.
    EXPECT_EQ(notices(), std::vector<std::string>{"The agent stopped.\n" + c.why}) << c.name;
    EXPECT_FALSE(session->Ready()) << c.name;
    session->PromptWith("again");
    EXPECT_EQ(notices().back(), "The agent is not running: " + c.why) << c.name;
    EXPECT_EQ(notices().size(), 2u) << c.name;
    session.reset();
  }
}

TEST_F(SessionTest, CloseRecordsNothing) {
  ready();
  session->PromptWith("go");
  agent->Expect("session/prompt");
  // The turn is still unanswered at this point. Closing again must succeed as well, since the
  // destructor also closes the session.
  EXPECT_TRUE(session->Close());
  EXPECT_TRUE(session->Close());
  EXPECT_FALSE(session->Err());
  // Checked without a wait: the turn must be over by the time Close returns.
  EXPECT_FALSE(session->Running());
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(session->Log().empty());
}

}  // namespace
}  // namespace acp
