// The language link against the fake server over pipes: every status text,
// documents as the server ends up holding them, diagnostics by canonical
// path, queries answered on the owner's loop and their errors, what the
// server offers, a server that dies or stops reading, and stopping during
// the handshake.

#include "lsp/link.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/final_path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lsp/convert.h"
#include "lsp/test_fake_server.h"
#include "lsp/test_print.h"

namespace lsp {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::Folder;
using testing::WaitFor;

buffer::Buffer withText(const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetText(text);
  return b;
}

// --- the link ---

// What a query answers, once the link has delivered it.
template <class T, class Ask>
base::Expected<T> asked(Link& l, Ask ask) {
  std::optional<base::Expected<T>> got;
  ask([&](base::Expected<T> answer) { got = std::move(answer); });
  EXPECT_TRUE(WaitFor([&] {
    l.Deliver();
    return got.has_value();
  }));
  if (!got) return base::Fail(base::Errorf("no answer"));
  return std::move(*got);
}

base::Expected<std::string> hover(Link& l, const std::string& path) {
  return asked<std::string>(l, [&](auto done) { l.Hover({path, 0, 0, ""}, done); });
}
base::Expected<std::vector<Place>> definition(Link& l) {
  return asked<std::vector<Place>>(l, [&](auto done) { l.Definition({"", 0, 0, ""}, done); });
}

std::string textOf(Link& l, const std::string& path) {
  auto h = hover(l, path);
  if (!h) return "error: " + h.error().Message();
  return h->starts_with("TEXT:") ? h->substr(5) : "unexpected: " + *h;
}

class LinkTest : public ::testing::Test {
 protected:
  // A link started on the fake server with args, ready or failed.
  std::unique_ptr<Link> Started(std::vector<std::string> args = {}) {
    auto l = std::make_unique<Link>(FakeServer(std::move(args)), "Zavro Python", "python");
    l->OnUpdate = [this] { ++updates; };
    l->Start(base::Background(), dir.path);
    return l;
  }
  Folder dir;
  std::atomic<int> updates{0};
};

TEST_F(LinkTest, OffUntilStarted) {
  Link l(FakeServer(), "Zavro Python", "python");
  EXPECT_EQ(l.Status(), "LSP: off");
  EXPECT_FALSE(l.Ready());
  buffer::Buffer b = withText("x = 1\n");
  l.DidOpen(dir.path + "/a.py", b);
  EXPECT_FALSE(l.Knows(dir.path + "/a.py"));
  using Symbols = std::vector<PlacedSymbol>;
  EXPECT_TRUE(asked<std::vector<CompletionItem>>(l, [&](auto done) { l.Complete({}, done); }).error().Is(ErrNotReady));
  EXPECT_TRUE(hover(l, "").error().Is(ErrNotReady));
  EXPECT_TRUE(definition(l).error().Is(ErrNotReady));
  EXPECT_TRUE(asked<Symbols>(l, [&](auto done) { l.WorkspaceSymbols("x", done); }).error().Is(ErrNotReady));
  EXPECT_TRUE(asked<Symbols>(l, [&](auto done) { l.DocumentSymbols("", done); }).error().Is(ErrNotReady));
  // Nothing is said to be missing before the server has said what it has.
  EXPECT_TRUE(l.Offers(Feature::WorkspaceSymbols));
}

// What the framing makes of output that is not a frame.
const std::string brokenLength = R"(lsp: Content-Length is "x1", which is not a size)";
const std::string notTheProtocol = "lsp: reading the header: malformed MIME header line: HTTP/1.1 200 OK";

TEST_F(LinkTest, StartFailuresBecomeTheStatus) {
  // A program whose interpreter is missing: found, but it cannot start.
  const std::string broken = dir.Write("server.sh", "#!/zavro/no/such/interpreter\n");
  ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
  struct row {
    const char* name;
    profile::Server server;
    std::string status;
  };
  const std::vector<row> rows = {
      {"not found", {"zavro-no-such-server", {}, "pipx install python-lsp-server", {}},
       "LSP: no zavro-no-such-server — pipx install python-lsp-server"},
      {"cannot start", {broken, {}, "", {}},
       "LSP: lsp: starting " + broken + ": exec " + broken + ": no such file or directory"},
      {"handshake refused", FakeServer({"--init-error"}),
       "LSP: lsp: initialize: jsonrpc: peer error -32603: no workspace"},
      {"exit during the handshake", FakeServer({"--exit-in-init", "7"}), "LSP: lsp: initialize: exit status 7"},
      {"a broken length", FakeServer({"--init-reply", "Content-Length: x1\\r\\n\\r\\n{}"}),
       "LSP: lsp: initialize: " + brokenLength},
      {"not the protocol at all", FakeServer({"--init-reply", "HTTP/1.1 200 OK\\r\\n\\r\\n"}),
       "LSP: lsp: initialize: " + notTheProtocol},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Link l(r.server, "Zavro Python", "python");
    int calls = 0;
    l.OnUpdate = [&] { ++calls; };
    l.Start(base::Background(), dir.path);
    EXPECT_EQ(l.Status(), r.status);
    EXPECT_FALSE(l.Ready());
    EXPECT_GE(calls, 2);  // starting, then the failure
  }
}

TEST_F(LinkTest, ReadyAndItsReport) {
  auto l = Started();
  EXPECT_EQ(l->Status(), "LSP: ready");
  EXPECT_TRUE(l->Ready());
  const Report r = l->Report();
  EXPECT_EQ(r.Status, "LSP: ready");
  EXPECT_EQ(r.ServerPath, testing::fakeServerScript);
  EXPECT_EQ(r.Root, dir.path);
  EXPECT_TRUE(r.Ready);
  // The program's own stop changes nothing that is shown.
  l->Stop(base::Background());
  EXPECT_EQ(l->Status(), "LSP: ready");
  EXPECT_FALSE(l->Ready());
  EXPECT_TRUE(hover(*l, "").error().Is(ErrNotReady));
}

TEST_F(LinkTest, AServerThatEndsIsNoticed) {
  auto l = Started({"--exit-after-init", "3"});
  ASSERT_TRUE(WaitFor([&] { return l->Status() != "LSP: ready"; }));
  EXPECT_EQ(l->Status(), "LSP: stopped: exit status 3");
  EXPECT_FALSE(l->Ready());
  EXPECT_TRUE(hover(*l, "").error().Is(ErrNotReady));
}

TEST_F(LinkTest, AKilledServerIsNoticed) {
  const std::string pidfile = dir.path + "/pid";
  auto l = Started({"--pidfile", pidfile});
  ASSERT_TRUE(WaitFor([&] { return base::Stat(pidfile).has_value(); }));
  const std::string path = dir.Write("a.py", "");
  l->DidOpen(path, withText("ERR\n"));
  ASSERT_TRUE(WaitFor([&] { return !l->Diagnostics(path)->empty(); }));
  ASSERT_EQ(::kill(std::stoi(*base::ReadFile(pidfile)), SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return l->Status() != "LSP: ready"; }));
  EXPECT_EQ(l->Status(), "LSP: stopped: signal: killed");
  // What it said about the files went with it.
  EXPECT_TRUE(l->Diagnostics(path)->empty());
  EXPECT_TRUE(l->AllDiagnostics().empty());
}

bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  const std::size_t close = stat->rfind(')');
  return !(close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z');
}

TEST_F(LinkTest, StopDuringTheHandshakeLeavesNoServer) {
  const std::string pidfile = dir.path + "/pid";
  pid_t pid = 0;
  {
    Link l(FakeServer({"--silent", "--pidfile", pidfile}), "Zavro Python", "python");
    auto [ctx, cancel] = base::WithCancel(base::Background());
    l.StartTask(ctx, dir.path);
    ASSERT_TRUE(WaitFor([&] { return base::Stat(pidfile).has_value(); }));
    pid = std::stoi(*base::ReadFile(pidfile));
    // The program's shutdown: the link's stop, then the start-up context.
    l.Stop(base::Background());
    EXPECT_EQ(l.Status(), "LSP: starting…");
    cancel();
  }
  EXPECT_TRUE(WaitFor([&] { return !alive(pid); }));
}

// A burst of typing, a paste, an undo and a deleted line, each announced as
// the editing view does, for a server that takes ranges and one that takes
// whole texts; the second text holds a form feed, where the server ends a
// line and the buffer does not, until its line is deleted.
TEST_F(LinkTest, TheServerHoldsTheBuffersTextAfterEdits) {
  for (const std::string sync : {"2", "1"}) {
    for (const std::string text : {"import os\n\ndef f():\n    return 1\n", "import os\x0c\n\ndef f():\n    return 1\n"}) {
      SCOPED_TRACE("sync " + sync + " " + base::Quote(text));
      auto l = Started({"--sync", sync});
      const std::string path = dir.Write("a.py", "");
      buffer::Buffer b = withText(text);
      b.SetPath(path);
      l->DidOpen(path, b);
      ASSERT_EQ(textOf(*l, path), b.Text());
      b.SetCursor({3, 12});
      for (char32_t c : std::u32string(U" + 2 + 3")) {
        b.InsertRune(c);
        l->DidChange(path, b);
      }
      b.SetCursor({1, 0});
      b.Insert("x = [\n    1,\n]\n");
      l->DidChange(path, b);
      b.Undo();
      l->DidChange(path, b);
      b.SetCursor({0, 0});
      b.DeleteLine();
      l->DidChange(path, b);
      b.SetCursor({2, 0});
      b.InsertRune(U'#');
      l->DidChange(path, b);
      EXPECT_EQ(textOf(*l, path), b.Text());
    }
  }
}

// A server that stops reading for a while: the changes typed meanwhile
// pile up behind the writer, merge, and past their bound collapse into the
// whole text; more typing follows the collapse. The server still ends
// with the buffer's text.
TEST_F(LinkTest, ChangesQueuedBehindABusyServerCollapseAndStayRight) {
  auto l = Started({"--sync", "2", "--pause-after-open", "1"});
  const std::string path = dir.Write("a.py", "");
  buffer::Buffer b = withText("def f():\n    return 1\n");
  b.SetPath(path);
  l->DidOpen(path, b);
  b.SetCursor({1, 12});
  for (int i = 0; i < 3 * static_cast<int>(maxQueuedChanges); ++i) {
    b.InsertRune(i % 50 == 49 ? U'\n' : U'x');
    l->DidChange(path, b);
  }
  EXPECT_LE(l->Queued(), 3u);
  EXPECT_EQ(textOf(*l, path), b.Text());
}

TEST_F(LinkTest, DocumentsAreOpenedOnce) {
  auto l = Started();
  const std::string path = dir.Write("a.py", "x = 1\n");
  buffer::Buffer b = withText("x = 1\n");
  EXPECT_FALSE(l->Knows(path));
  l->DidOpen(path, b);
  EXPECT_TRUE(l->Knows(path));
  l->DidOpen(path, b);  // a window announced twice
  ASSERT_EQ(textOf(*l, path), "x = 1\n");
  ASSERT_TRUE(WaitFor([&] { return !l->Diagnostics(path)->empty() || updates > 2; }));
  EXPECT_FALSE(l->FirstError(path).has_value());
  // An untitled buffer is neither sent nor remembered.
  l->DidOpen("", b);
  EXPECT_FALSE(l->Knows(""));
}

TEST_F(LinkTest, DiagnosticsByFile) {
  auto l = Started();
  const std::string a = dir.Write("a.py", "");
  const std::string bpath = dir.Write("b.py", "");
  ASSERT_EQ(::symlink(a.c_str(), (dir.path + "/link.py").c_str()), 0);
  buffer::Buffer ba = withText("ok\nWARN here\nERR first\nERR second\n");
  buffer::Buffer bb = withText("ERR\n");
  // Opened through the link: its key is the resolved path, and the server
  // publishes under it.
  const std::string key = base::ResolvePath(dir.path + "/link.py");
  EXPECT_EQ(key, a);
  l->DidOpen(key, ba);
  l->DidOpen(bpath, bb);
  ASSERT_TRUE(WaitFor([&] { return l->Diagnostics(a)->size() == 3 && l->Diagnostics(bpath)->size() == 1; }));
  const auto first = l->FirstError(a);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Message, "err on line 3");

  const std::vector<FileDiagnostic> all = l->AllDiagnostics();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].Path, a);
  EXPECT_EQ(all[0].Diagnostic.Range.Start.Line, 1);
  EXPECT_EQ(all[2].Diagnostic.Range.Start.Line, 3);
  EXPECT_EQ(all[3].Path, bpath);

  // Fixing the file: an empty publication clears its problems.
  const int before = updates;
  bb.SetText("ok\n");
  l->DidChange(bpath, bb);
  ASSERT_TRUE(WaitFor([&] { return l->Diagnostics(bpath)->empty(); }));
  EXPECT_GT(updates, before);
  // Closing drops them at once.
  l->DidClose(a);
  EXPECT_TRUE(l->Diagnostics(a)->empty());
  EXPECT_FALSE(l->Knows(a));
  EXPECT_TRUE(l->AllDiagnostics().empty());
}

TEST_F(LinkTest, CloseDropsDiagnosticsWithoutAServer) {
  auto l = Started();
  const std::string path = dir.Write("a.py", "");
  l->DidOpen(path, withText("ERR\n"));
  ASSERT_TRUE(WaitFor([&] { return !l->Diagnostics(path)->empty(); }));
  l->Stop(base::Background());
  l->DidClose(path);
  EXPECT_TRUE(l->Diagnostics(path)->empty());
}

TEST_F(LinkTest, QueryErrorsPassThrough) {
  const std::string answers = dir.Write("answers.json", R"({
    "workspace/symbol": {"error": {"code": -32601, "message": "Method Not Found: workspace/symbol"}},
    "textDocument/definition": null,
    "textDocument/references": [
      {"uri": "file:///x/a.py", "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 1}}}
    ]
  })");
  auto l = Started({"--answers", answers});
  auto symbols = asked<std::vector<PlacedSymbol>>(*l, [&](auto done) { l->WorkspaceSymbols("x", done); });
  ASSERT_FALSE(symbols.has_value());
  EXPECT_EQ(symbols.error().Message(), "jsonrpc: peer error -32601: Method Not Found: workspace/symbol");
  auto none = definition(*l);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto refs = asked<std::vector<Place>>(*l, [&](auto done) { l->References({"", 0, 0, ""}, done); });
  ASSERT_TRUE(refs.has_value());
  ASSERT_EQ(refs->size(), 1u);
  // The answer speaks of paths, not of URIs.
  EXPECT_EQ(refs->front(), (Place{"/x/a.py", 1, 0}));
}

// What the server offers decides; a provider that is false or missing is
// not offered.
TEST_F(LinkTest, OffersWhatTheServerSays) {
  auto l = Started({"--offers", "completionProvider,hoverProvider,definitionProvider"});
  EXPECT_TRUE(l->Offers(Feature::Completion));
  EXPECT_TRUE(l->Offers(Feature::Hover));
  EXPECT_TRUE(l->Offers(Feature::Definition));
  EXPECT_FALSE(l->Offers(Feature::TypeDefinition));
  EXPECT_FALSE(l->Offers(Feature::WorkspaceSymbols));
  auto all = Started();
  EXPECT_TRUE(all->Offers(Feature::WorkspaceSymbols));
}

// The ids of the requests of method the fake server was sent, and those
// it was told to cancel, from its log.
struct sent {
  std::vector<std::string> asked;
  std::vector<std::string> cancelled;
};
sent sentTo(const std::string& log, const std::string& method) {
  sent out;
  for (const std::string& line : base::Split(base::ReadFile(log).value_or(""), '\n')) {
    if (line.starts_with(method + " ")) out.asked.push_back(line.substr(method.size() + 1));
    if (line.starts_with("$/cancelRequest ")) out.cancelled.push_back(line.substr(16));
  }
  return out;
}

// A slow answer holds up nothing but its own kind: a newer question of the
// kind replaces it, and the server is told to drop it, while a question of
// another kind is answered meanwhile. A cancelled completion is never
// answered.
TEST_F(LinkTest, ANewerQuestionReplacesTheOlderAndOthersDoNotWait) {
  const std::string answers =
      dir.Write("answers.json", R"({"textDocument/completion": [{"label": "late"}], "textDocument/definition": null})");
  const std::string release = dir.path + "/release";
  const std::string log = dir.path + "/log";
  auto l = Started({"--answers", answers, "--hold", "textDocument/hover,textDocument/completion", "--release",
                    release, "--log", log});
  std::vector<std::string> got;
  const auto note = [&got](const std::string& name) {
    return [&got, name](const auto& answer) { got.push_back(name + (answer ? "" : ": " + answer.error().Message())); };
  };
  const auto sentOnce = [&](const std::string& method) {
    return WaitFor([&] { return sentTo(log, method).asked.size() == 1; });
  };
  // Each older question is on its way to the server when the newer comes.
  l->Hover({}, note("hover 1"));
  ASSERT_TRUE(sentOnce("textDocument/hover"));
  l->Hover({}, note("hover 2"));
  l->Complete({}, note("completion 1"));
  ASSERT_TRUE(sentOnce("textDocument/completion"));
  l->Complete({}, note("completion 2"));
  EXPECT_TRUE(definition(*l).has_value());
  EXPECT_TRUE(got.empty());
  // The server was told to drop the two older questions, and only those.
  ASSERT_TRUE(WaitFor([&] {
    const sent hovers = sentTo(log, "textDocument/hover");
    const sent completions = sentTo(log, "textDocument/completion");
    if (hovers.asked.size() != 2 || completions.asked.size() != 2) return false;
    std::vector<std::string> older = {hovers.asked[0], completions.asked[0]};
    std::vector<std::string> cancelled = hovers.cancelled;
    std::sort(older.begin(), older.end());
    std::sort(cancelled.begin(), cancelled.end());
    return cancelled == older;
  })) << base::ReadFile(log).value_or("");
  ASSERT_TRUE(base::WriteFileAtomic(release, "", 0644).has_value());
  ASSERT_TRUE(WaitFor([&] {
    l->Deliver();
    return l->Unanswered() == 0;
  }));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"completion 2", "hover 2"}));

  got.clear();
  l->Complete({}, note("completion 3"));
  l->CancelCompletion();
  ASSERT_TRUE(base::WriteFileAtomic(release, "", 0644).has_value());
  ASSERT_TRUE(WaitFor([&] {
    l->Deliver();
    return l->Unanswered() == 0;
  }));
  EXPECT_TRUE(got.empty());
}

// A lone CR ends a line for the server's positions and not for the
// buffer: diagnostics, locations of every kind and symbols come back in the
// buffer's lines, with columns the buffer's line text turns into its
// characters, and the places asked about go in the server's lines with
// that line's text. A file without one, or one the server was not given,
// keeps the server's lines.
TEST_F(LinkTest, PositionsGoBetweenTheServersLinesAndTheBuffers) {
  // The server's lines: "😀", "ab", "ERR", "y = 2".
  const std::string text = "😀\rab\nERR\ry = 2\n";
  const std::string a = dir.Write("a.py", text);
  const std::string plain = dir.Write("b.py", "x\ny\nz\nw\n");
  const auto at = [](const std::string& path, int line, int col) {
    return fmt::format(R"({{"uri": "{}", "range": {{"start": {{"line": {}, "character": {}}},
                       "end": {{"line": {}, "character": {}}}}}}})",
                       PathToURI(path), line, col, line, col + 1);
  };
  const std::string answers =
      dir.Write("answers.json", fmt::format(R"({{
        "textDocument/definition": {},
        "textDocument/typeDefinition": [{}],
        "textDocument/implementation": [{}],
        "textDocument/references": [{}, {}, {}, {}],
        "textDocument/documentSymbol": [{{"name": "f", "kind": 12, "location": {}}}],
        "workspace/symbol": [{{"name": "g", "kind": 12, "location": {}}}],
        "textDocument/completion": []
      }})",
                                            at(a, 3, 4), at(a, 1, 1), at(a, 0, 0), at(a, 2, 1), at(a, 3, 0),
                                            at(plain, 3, 0), at("/x/other.py", 3, 0), at(a, 3, 0), at(a, 1, 0)));
  const std::string positions = dir.path + "/positions";
  auto l = Started({"--answers", answers, "--positions", positions});
  buffer::Buffer b = withText(text);
  l->DidOpen(a, b);
  l->DidOpen(plain, withText("x\ny\nz\nw\n"));

  ASSERT_TRUE(WaitFor([&] { return !l->Diagnostics(a)->empty(); }));
  EXPECT_EQ(l->Diagnostics(a)->front().Range, (Range{{1, 0}, {1, 3}}));
  EXPECT_EQ(l->AllDiagnostics().front().Start(), (Place{a, 1, 0}));

  using Places = std::vector<Place>;
  const auto places = [&](auto ask, Spot spot) {
    auto got = asked<Places>(*l, [&](auto done) { ((*l).*ask)(spot, done); });
    return got ? *got : Places{};
  };
  const Places definition = places(&Link::Definition, {a, 0, 1, b.Line(0)});
  EXPECT_EQ(definition, (Places{{a, 1, 8}}));
  EXPECT_EQ(definition.front().CharCol(b.Line(1)), 8);
  const Places type = places(&Link::TypeDefinition, {a, 1, 0, b.Line(1)});
  EXPECT_EQ(type, (Places{{a, 0, 4}}));
  EXPECT_EQ(type.front().CharCol(b.Line(0)), 3);
  EXPECT_EQ(places(&Link::Implementation, {a, 0, 0, b.Line(0)}), (Places{{a, 0, 0}}));
  EXPECT_EQ(places(&Link::References, {a, 1, 3, b.Line(1)}),
            (Places{{a, 1, 1}, {a, 1, 4}, {plain, 3, 0}, {"/x/other.py", 3, 0}}));
  using Symbols = std::vector<PlacedSymbol>;
  auto file = asked<Symbols>(*l, [&](auto done) { l->DocumentSymbols(a, done); });
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  ASSERT_EQ(file->size(), 1u);
  EXPECT_EQ(file->front().Place, (Place{a, 1, 4}));
  auto project = asked<Symbols>(*l, [&](auto done) { l->WorkspaceSymbols("g", done); });
  ASSERT_TRUE(project.has_value()) << project.error().Message();
  ASSERT_EQ(project->size(), 1u);
  EXPECT_EQ(project->front().Place, (Place{a, 0, 3}));

  // Completion after the CR of the second line, a description after that
  // of the first: columns in UTF-16 units of the server's line, which the
  // wide character before the first CR is no part of.
  EXPECT_TRUE(asked<std::vector<CompletionItem>>(*l, [&](auto done) { l->Complete({a, 1, 6, b.Line(1)}, done); }));
  EXPECT_TRUE(asked<std::string>(*l, [&](auto done) { l->Hover({a, 0, 4, b.Line(0)}, done); }).has_value());
  EXPECT_EQ(base::Split(base::ReadFile(positions).value_or(""), '\n'),
            (std::vector<std::string>{"textDocument/definition 0:2", "textDocument/typeDefinition 2:0",
                                      "textDocument/implementation 0:0", "textDocument/references 2:3",
                                      "textDocument/completion 3:2", "textDocument/hover 1:2", ""}));
}

// A server that stops reading: the opening notice fills the pipe and the
// writer stays in it. Typing and a save go on meanwhile without waiting for
// it: enough changes that unmerged they would pass their bound, all given
// while the writer is still stuck, merge into one notice behind it.
TEST_F(LinkTest, AServerThatStopsReadingNeverHoldsTheCaller) {
  auto l = Started({"--stall"});
  const std::string path = dir.Write("big.py", "");
  // Four times what a pipe holds.
  constexpr int lines = 4096;
  std::string big;
  for (int i = 0; i < lines; ++i) big += std::string(63, 'x') + "\n";
  buffer::Buffer b = withText(big);
  l->DidOpen(path, b);
  // The writer has taken the opening notice and cannot finish it.
  ASSERT_TRUE(WaitFor([&] { return l->Queued() == 1; }));
  for (int i = 0; i <= static_cast<int>(maxQueuedChanges); ++i) {
    b.SetCursor({(i * 7) % lines, 0});
    b.InsertRune(U'y');
    l->DidChange(path, b);
  }
  b.Insert("\n");
  l->DidSave(path, b);
  // The opening notice, the merged changes and the save.
  EXPECT_EQ(l->Queued(), 3u);
  l->Stop(base::Background());
}

}  // namespace
}  // namespace lsp
