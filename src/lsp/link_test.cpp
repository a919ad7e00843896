// The language link against the fake server over pipes: every status text,
// documents as the server ends up holding them, diagnostics by canonical
// path, queries answered on the owner's loop and their errors, what the
// server offers, a server that dies or stops reading, and stopping during
// the handshake.

#include "lsp/link.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lsp/convert.h"
#include "lsp/test_fake_server.h"

namespace lsp {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::Folder;
using testing::WaitFor;

// --- the change of a buffer as the server applies it ---

// The offset of a protocol position in text, as the protocol clamps it: a
// line past the last is the text's end, a column past a line its end.
std::size_t offsetOf(const std::string& text, const Position& p) {
  std::size_t start = 0;
  for (int line = 0; line < p.Line; ++line) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return text.size();
    start = nl + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  const std::string line = text.substr(start, end - start);
  const int col = UTF16ToRune(line, p.Character);
  std::size_t pos = 0;
  for (int i = 0; i < col && pos < line.size(); ++i) (void)base::DecodeRune(line, pos);
  return start + pos;
}

std::string applied(std::string text, const ContentChange& c) {
  if (!c.Range) return c.Text;
  const std::size_t from = offsetOf(text, c.Range->Start);
  const std::size_t to = offsetOf(text, c.Range->End);
  return text.substr(0, from) + c.Text + text.substr(to);
}

buffer::Buffer withText(const std::string& text) {
  buffer::Buffer b = buffer::New();
  b.SetText(text);
  return b;
}

TEST(ChangeSinceTest, TheServerEndsWithTheBuffersText) {
  struct row {
    const char* name;
    const char* text;
    std::function<void(buffer::Buffer&)> edit;
  };
  const std::vector<row> rows = {
      {"a character mid-line", "ab\ncd\n", [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.InsertRune(U'x'); }},
      {"a line break at the end, final newline", "ab\ncd\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("\n"); }},
      {"a line break at the end, no final newline", "ab\ncd",
       [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("\n"); }},
      {"typing on the last line, no final newline", "ab\ncd", [](buffer::Buffer& b) { b.SetCursor({1, 2}); b.Insert("x"); }},
      {"deleting the last line, no final newline", "ab\ncd\nef", [](buffer::Buffer& b) { b.SetCursor({2, 0}); b.DeleteLine(); }},
      {"deleting the last line, final newline", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({2, 0}); b.DeleteLine(); }},
      {"joining two lines", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.Backspace(); }},
      {"joining into the last line", "ab\ncd", [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.Backspace(); }},
      {"a pasted block", "ab\ncd\nef\n", [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Insert("X\nY\nZ"); }},
      {"a paste undone", "ab\ncd\nef\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Insert("X\nY\nZ"); b.Undo(); }},
      {"edits far apart", "a\nb\nc\nd\ne\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.Insert("1"); b.SetCursor({4, 1}); b.Insert("2\n3"); }},
      {"CR LF lines", "ab\r\ncd\r\nef", [](buffer::Buffer& b) { b.SetCursor({2, 2}); b.Insert("\nx"); }},
      {"a wide character before the change", "a😀b\ncd",
       [](buffer::Buffer& b) { b.SetCursor({1, 0}); b.DeleteLine(); }},
      {"the whole text replaced", "ab\ncd\n", [](buffer::Buffer& b) { b.SetText("x\ny\nz"); }},
      {"a one-line file emptied", "abc", [](buffer::Buffer& b) { b.SelectAll(); b.DeleteSelection(); }},
      {"the starts of lines in a mixed file changed", "a\r\n\tb\n\tc\r\nd",
       [](buffer::Buffer& b) {
         b.ChangeLineStarts(1, 3, [](const buffer::LineView&) { return buffer::LineStart{1, "  "}; });
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    buffer::Buffer b = withText(r.text);
    const std::string before = b.Text();
    const std::uint64_t since = b.Revision();
    r.edit(b);
    const auto change = ChangeSince(b, since);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(applied(before, *change), b.Text());
  }
}

TEST(ChangeSinceTest, NothingChangedGivesNothing) {
  buffer::Buffer b = withText("ab\n");
  b.SetCursor({0, 2});
  EXPECT_FALSE(ChangeSince(b, b.Revision()).has_value());
}

// One edit since the last announcement goes as itself, however long its
// line; a line with a character beyond U+FFFF, whose columns are not UTF-16
// units, goes whole; several edits go as the lines they changed.
TEST(ChangeSinceTest, OneEditSendsItselfOnly) {
  struct row {
    const char* name;
    std::string text;
    std::function<void(buffer::Buffer&)> edit;
    std::optional<Range> range;
    std::string sent;
    std::function<void(buffer::Buffer&)> before = nullptr;  // announced already
  };
  const std::string longLine(200000, 'v');
  const std::vector<row> rows = {
      {"a typed character", "first\nsecond\nthird\n",
       [](buffer::Buffer& b) { b.SetCursor({1, 6}); b.InsertRune(U'!'); }, Range{{1, 6}, {1, 6}}, "!"},
      {"a typed character in a long line", "x = [" + longLine + "]\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 4}); b.InsertRune(U'q'); }, Range{{0, 4}, {0, 4}}, "q"},
      {"a backspace", "ab\ncd\n", [](buffer::Buffer& b) { b.SetCursor({1, 1}); b.Backspace(); },
       Range{{1, 0}, {1, 1}}, ""},
      {"a line break in a CR LF file", "ab\r\ncd\r\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 1}); b.Insert("\n"); }, Range{{0, 1}, {0, 1}}, "\r\n"},
      {"after a wide character of two bytes", "\u00e9\u4e2d\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 2}); b.InsertRune(U'x'); }, Range{{0, 2}, {0, 2}}, "x"},
      {"an undone paste", "ab\ncd\n", [](buffer::Buffer& b) { b.Undo(); }, Range{{0, 1}, {1, 1}}, "",
       [](buffer::Buffer& b) {
         b.SetCursor({0, 1});
         b.Insert("X\nY");
       }},
      {"a line with a character beyond U+FFFF", "a\U0001F600b\ncd\n",
       [](buffer::Buffer& b) { b.SetCursor({0, 3}); b.InsertRune(U'x'); }, Range{{0, 0}, {1, 0}},
       "a\U0001F600bx\n"},
      {"two edits", "ab\ncd\nef\n",
       [](buffer::Buffer& b) {
         b.SetCursor({0, 1});
         b.InsertRune(U'1');
         b.SetCursor({1, 1});
         b.InsertRune(U'2');
       },
       Range{{0, 0}, {2, 0}}, "a1b\nc2d\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    buffer::Buffer b = withText(r.text);
    if (r.before) r.before(b);
    const std::uint64_t since = b.Revision();
    r.edit(b);
    const auto change = ChangeSince(b, since);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->Range, r.range);
    EXPECT_EQ(change->Text, r.sent);
  }
}

// Random edits of files with CR LF, LF and mixed line endings, a few at a
// time between two announcements: the change replayed on the text the
// server held gives the buffer's text byte for byte.
TEST(ChangeSinceTest, RandomEditsKeepEveryLinesEnding) {
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> pieces = {"a", "bc", " ", "é", "😀", "\n", "x\ny", "\n\n"};
  for (int sequence = 0; sequence < 3000; ++sequence) {
    std::string text;
    const int lines = 1 + pick(6);
    const int style = pick(3);  // all CR LF, all LF, mixed
    for (int i = 0; i < lines; ++i) {
      text += std::string(static_cast<std::size_t>(pick(4)), static_cast<char>('a' + i % 26));
      const bool crlf = style == 0 || (style == 2 && pick(2) == 0);
      if (i + 1 < lines || pick(2) == 0) text += crlf ? "\r\n" : "\n";
    }
    buffer::Buffer b = withText(text);
    std::string held = b.Text();
    std::uint64_t since = b.Revision();
    for (int step = 0; step < 6; ++step) {
      const int edits = 1 + pick(3);
      std::string done;
      for (int e = 0; e < edits; ++e) {
        const int line = pick(b.LineCount());
        b.SetCursor({line, pick(b.LineLen(line) + 1)});
        switch (pick(6)) {
          case 0: b.Insert(pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))]); break;
          case 1: b.Backspace(); break;
          case 2: b.Delete(); break;
          case 3: b.DeleteLine(); break;
          case 4: (void)b.Undo(); break;
          default: (void)b.Redo(); break;
        }
      }
      const auto change = ChangeSince(b, since);
      if (change) held = applied(held, *change);
      ASSERT_EQ(held, b.Text()) << "sequence " << sequence << " step " << step << " from " << base::Quote(text);
      since = b.Revision();
    }
  }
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

TEST_F(LinkTest, TheServerHoldsTheBuffersTextAfterEdits) {
  for (const std::string sync : {"2", "1"}) {
    SCOPED_TRACE("sync " + sync);
    auto l = Started({"--sync", sync});
    const std::string path = dir.Write("a.py", "");
    buffer::Buffer b = withText("import os\n\ndef f():\n    return 1\n");
    b.SetPath(path);
    l->DidOpen(path, b);
    ASSERT_EQ(textOf(*l, path), b.Text());
    // A burst of typing, a paste, an undo and a deleted line, each
    // announced as the editing view does.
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
    EXPECT_EQ(textOf(*l, path), b.Text());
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
  // Opened through the link, published under the resolved path.
  l->DidOpen(dir.path + "/link.py", ba);
  l->DidOpen(bpath, bb);
  ASSERT_TRUE(WaitFor([&] { return l->Diagnostics(a)->size() == 3 && l->Diagnostics(bpath)->size() == 1; }));
  EXPECT_EQ(l->Diagnostics(dir.path + "/link.py")->size(), 3u);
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

// A slow answer holds nothing up: other questions are asked meanwhile on
// the query task only after it, yet the caller goes on at once, and a
// newer completion drops the older one, as does a cancel.
TEST_F(LinkTest, ANewerCompletionDropsTheOlder) {
  const std::string answers = dir.Write("answers.json", R"({"textDocument/completion": [{"label": "late"}]})");
  auto l = Started({"--answers", answers, "--slow-completion", "1"});
  std::vector<std::string> got;
  const auto note = [&](const std::string& name) {
    return [&got, name](base::Expected<std::vector<CompletionItem>> items) {
      got.push_back(name + (items ? ":" + std::to_string(items->size()) : ":" + items.error().Message()));
    };
  };
  l->Complete({}, note("first"));
  l->Complete({}, note("second"));
  ASSERT_TRUE(WaitFor([&] {
    l->Deliver();
    return !got.empty();
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"second:1"}));
  got.clear();
  l->Complete({}, note("third"));
  l->CancelCompletion();
  // A question asked after it is answered; the cancelled one never is.
  EXPECT_TRUE(hover(*l, "").has_value());
  l->Deliver();
  EXPECT_TRUE(got.empty());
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
