// Integration tests against the real Python language server, pylsp, on a
// small project in a temporary directory with a private home directory.
// Without pylsp they are skipped, or fail when CI is "true".

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "lsp/convert.h"
#include "lsp/server.h"

namespace lsp {
namespace {

using namespace std::chrono_literals;

// Generous bounds for a busy machine; nothing here measures time.
constexpr auto patience = 120s;

const char* shapesSource =
    "class Shape:\n"
    "    def area(self):\n"
    "        return 0\n"
    "\n"
    "    def grow(self, n):\n"
    "        return n\n"
    "\n"
    "\n"
    "def make_shape():\n"
    "    return Shape()\n";

const char* mainSource =
    "from shapes import make_shape\n"
    "\n"
    "s = make_shape()\n"
    "s.ar\n";

// The unused import draws a diagnostic of its own, so tests must look for the one about
// undefined_name and not take the first.
const char* brokenSource =
    "import os\n"
    "\n"
    "print(undefined_name)\n";

// Gives every test its own project folder, home folder and running server. SetUp may end early by
// skipping or failing; TearDown still runs then, so it has to cope with a server that was never
// started and a folder that was never made.
class PylspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto program = FindServer(profile::Server{"pylsp", {}, "", {"/usr/bin"}});
    if (!program) {
      if (base::Getenv("CI") == "true") FAIL() << "pylsp is needed under CI: " << program.error().Message();
      GTEST_SKIP() << "pylsp is not installed (python3-pylsp, python3-pyflakes): " << program.error().Message();
    }
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/lsp-pylsp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top = *base::FinalPath(tmpl);
    root = top + "/proj";
    ASSERT_TRUE(base::MkdirAll(top + "/home", 0755).has_value());
    ASSERT_TRUE(base::MkdirAll(root, 0755).has_value());
    write("shapes.py", shapesSource);
    write("main.py", mainSource);
    write("broken.py", brokenSource);
    // The server reads its settings and keeps its caches under the home
    // directory: a private one keeps the user's away from the test.
    setenv("HOME", (top + "/home").c_str(), 1);
    // These variables take precedence over the folders under HOME, so a value left from the user's
    // session would bypass the private home.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");

    // The server's first start loads its analyser, which on a busy machine
    // can outlast the handshake's own bound; a start that ran out is tried
    // again, the server by then warm, until the test's patience ends.
    const auto until = std::chrono::steady_clock::now() + patience;
    auto started = StartServerCommand(base::Background(), *program, {}, root, "Zavro Python", "Python");
    // Only a start that ran out of time is repeated; any other error falls through to the
    // assertion at once.
    while (!started && started.error().Is(base::ErrDeadlineExceeded) && std::chrono::steady_clock::now() < until) {
      started = StartServerCommand(base::Background(), *program, {}, root, "Zavro Python", "Python");
    }
    ASSERT_TRUE(started.has_value()) << started.error().Message();
    server = std::move(*started);
    // Set before any test opens a file, so that diagnostics for opened files find the callback in
    // place. Each report replaces the path's earlier list, as the protocol has it, so a list can
    // also shrink.
    server->Client().SetOnDiagnostics([this](const std::string& path, const std::vector<Diagnostic>& d) {
      {
        std::scoped_lock l(mu);
        diagnostics[path] = d;
      }
      // Notified after the lock is released, so that a woken test can take mu without waiting for
      // this callback.
      changed.notify_all();
    });
  }

  void TearDown() override {
    // The result is ignored because stopping is judged by OrderlyShutdown, which also leaves
    // server null.
    if (server) (void)server->Stop(base::Background());
    if (!top.empty()) {
      std::string cmd = "rm -rf '" + top + "'";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
  }

  // The ASSERT macros return from the enclosing function, so the helpers using them must return
  // void, and a failure here ends only the helper.
  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(base::WriteFileAtomic(root + "/" + name, text, 0644).has_value());
  }
  std::string path(const std::string& name) { return root + "/" + name; }

  void open(const std::string& name, const std::string& text) {
    ASSERT_TRUE(server->Client().DidOpen(base::Background(), path(name), text).has_value());
  }

  // Repeats a request until it is answered: the server's first answers can
  // take longer than one request's deadline while it loads its analyser.
  template <class F>
  auto retry(F f) -> decltype(f()) {
    // The time is checked after an attempt, so f runs at least once, and when patience ends the
    // last deadline error is returned for the test to print. Errors other than a missed deadline
    // are returned straight away.
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      auto got = f();
      if (got || !got.error().Is(base::ErrDeadlineExceeded) || std::chrono::steady_clock::now() > until) return got;
    }
  }

  // Line and character column of needle in text (the first match).
  static std::pair<int, int> find(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return {line, static_cast<int>(at - lineStart)};
  }
  // Returns the line without its newline; the line must exist. On a last line with no newline the
  // length passed to substr is too large, and substr cuts it to what is left.
  static std::string lineOf(const std::string& text, int line) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  // root is the project given to the server and top is what TearDown removes. The private home
  // lies beside root, which keeps the server's caches out of the project.
  std::string top, root;
  std::unique_ptr<Server> server;
  // Guards diagnostics, which the client's callback fills while a test waits on changed.
  std::mutex mu;
  std::condition_variable changed;
  std::map<std::string, std::vector<Diagnostic>> diagnostics;
};

TEST_F(PylspTest, HandshakeMakesTheClientReady) { EXPECT_TRUE(server->Client().Ready()); }

TEST_F(PylspTest, DiagnosticsForAFileWithAnError) {
  open("broken.py", brokenSource);
  // Reports are stored under the path the client passes to the callback, so the lookup uses the
  // resolved form of the name.
  const std::string key = base::ResolvePath(path("broken.py"));
  std::unique_lock lk(mu);
  // The predicate is tested before sleeping, so a report that came before the wait is not missed.
  // A first list without the expected message does not end the wait either.
  const bool got = changed.wait_for(lk, patience, [&] {
    auto it = diagnostics.find(key);
    if (it == diagnostics.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const Diagnostic& d) { return d.Message.find("undefined_name") != std::string::npos; });
  });
  ASSERT_TRUE(got) << "no diagnostic about undefined_name for " << key;
  // wait_for returns with the lock held, so the list cannot change while it is read, and the
  // search below must find what the predicate just saw.
  const auto& list = diagnostics[key];
  auto d = std::find_if(list.begin(), list.end(),
                        [](const Diagnostic& x) { return x.Message.find("undefined_name") != std::string::npos; });
  EXPECT_EQ(d->Severity, SeverityError);
  EXPECT_EQ(d->Range.Start.Line, 2);
  EXPECT_EQ(d->Source, "pyflakes");
}

TEST_F(PylspTest, CompletionOfAMethod) {
  open("shapes.py", shapesSource);
  open("main.py", mainSource);
  auto [line, col] = find(mainSource, "s.ar");
  // The init-captures copy the structured bindings into plain variables, as lambdas could not
  // capture the bindings directly before C++20.
  auto items = retry([&, line = line, col = col] {
    // "s.ar" starts at column 0, so col + 4 is the position just after the "r", where a cursor
    // stands while typing.
    return server->Client().Complete(base::Background(), path("main.py"), line, col + 4, lineOf(mainSource, line));
  });
  ASSERT_TRUE(items.has_value()) << items.error().Message();
  // Matched by prefix, since a label may go on after the name, for example with parentheses.
  auto area = std::find_if(items->begin(), items->end(), [](const CompletionItem& i) { return i.Label.starts_with("area"); });
  ASSERT_NE(area, items->end()) << "no completion area among " << items->size();
  EXPECT_EQ(area->Insertion().substr(0, 4), "area");
}

TEST_F(PylspTest, HoverDescribesAFunction) {
  open("shapes.py", shapesSource);
  open("main.py", mainSource);
  auto [line, col] = find(mainSource, "make_shape()");
  auto text = retry([&, line = line, col = col] {
    return server->Client().Hover(base::Background(), path("main.py"), line, col + 2, lineOf(mainSource, line));
  });
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_NE(text->find("make_shape"), std::string::npos) << *text;
}

TEST_F(PylspTest, DefinitionInAnotherFile) {
  open("shapes.py", shapesSource);
  open("main.py", mainSource);
  auto [line, col] = find(mainSource, "make_shape()");
  auto locs = retry([&, line = line, col = col] {
    return server->Client().Definition(base::Background(), path("main.py"), line, col + 1, lineOf(mainSource, line));
  });
  ASSERT_TRUE(locs.has_value()) << locs.error().Message();
  ASSERT_FALSE(locs->empty());
  EXPECT_EQ(URIToPath((*locs)[0].URI), base::ResolvePath(path("shapes.py")));
  EXPECT_EQ((*locs)[0].Range.Start.Line, find(shapesSource, "def make_shape").first);
}

TEST_F(PylspTest, ReferencesToAClass) {
  open("shapes.py", shapesSource);
  auto [line, col] = find(shapesSource, "Shape:");
  auto locs = retry([&, line = line, col = col] {
    return server->Client().References(base::Background(), path("shapes.py"), line, col + 1, lineOf(shapesSource, line),
                                       true);
  });
  ASSERT_TRUE(locs.has_value()) << locs.error().Message();
  std::vector<int> lines;
  for (const Location& l : *locs) {
    if (URIToPath(l.URI) == base::ResolvePath(path("shapes.py"))) lines.push_back(l.Range.Start.Line);
  }
  // Sorted so that the test does not depend on the order of the server's answer.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<int>{0, find(shapesSource, "return Shape()").first}));
}

TEST_F(PylspTest, DocumentSymbols) {
  open("shapes.py", shapesSource);
  auto symbols = retry([&] { return server->Client().DocumentSymbols(base::Background(), path("shapes.py")); });
  ASSERT_TRUE(symbols.has_value()) << symbols.error().Message();
  std::map<std::string, Symbol> byName;
  for (const Symbol& s : *symbols) byName[s.Name] = s;
  for (const char* name : {"Shape", "area", "grow", "make_shape"}) {
    EXPECT_TRUE(byName.count(name)) << "no symbol " << name;
  }
  // Indexing creates a default Symbol for a missing name, so after a failed check above these
  // lines still run and fail as comparisons.
  EXPECT_EQ(byName["Shape"].Kind, SymbolClass);
  EXPECT_EQ(byName["Shape"].Location.Range.Start.Line, 0);
  EXPECT_EQ(byName["make_shape"].Location.Range.Start.Line, find(shapesSource, "def make_shape").first);
}

TEST_F(PylspTest, OrderlyShutdown) {
  open("main.py", mainSource);
  auto st = server->Stop(base::Background());
  // The answer to "shutdown" is bounded by its own deadline; a machine too
  // busy for it still ends with the server stopped.
  if (!st) {
    EXPECT_TRUE(st.error().Is(base::ErrDeadlineExceeded)) << st.error().Message();
  }
  // Once stopped, notifications and requests alike must fail with ErrClosed, even if Stop itself
  // reported a missed deadline.
  EXPECT_TRUE(server->Client()
                  .DidChange(base::Background(), path("main.py"), {ContentChange{std::nullopt, "x"}})
                  .error()
                  .Is(ErrClosed));
  EXPECT_TRUE(server->Client().Hover(base::Background(), path("main.py"), 0, 0, "").error().Is(ErrClosed));
  // Leaves server null, so TearDown does not stop it a second time.
  server.reset();
}

}  // namespace
}  // namespace lsp
