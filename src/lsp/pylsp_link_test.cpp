// The language link against the real pylsp: after a burst of typed
// characters, a paste, an undo and a deleted line, sent as the link sends
// them (ranges through the writer task), and after typing in a file that
// holds a form feed, the server's diagnostics are those of the buffer's
// text exactly; in a file holding a character the buffer keeps inside a
// line, diagnostics and definitions are where the buffer has them. Without
// pylsp the test is skipped, or fails when CI is "true".

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/path.h"
#include "lsp/link.h"
#include "lsp/server.h"
#include "lsp/test_fake_server.h"
#include "lsp/test_print.h"

namespace lsp {
namespace {

using testing::Folder;
using testing::WaitFor;

class PylspLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const profile::Server pylsp{"pylsp", {}, "", {"/usr/bin"}};
    if (auto found = FindServer(pylsp); !found) {
      if (base::Getenv("CI") == "true") FAIL() << "pylsp is needed under CI: " << found.error().Message();
      GTEST_SKIP() << "pylsp is not installed (python3-pylsp, python3-pyflakes)";
    }
    // The server keeps its caches under the home folder: a private one.
    oldHome = base::Getenv("HOME");
    setenv("HOME", dir.path.c_str(), 1);
    path = dir.Write("a.py", "");
    // The server's first start loads its analyser, which on a busy machine
    // can outlast the handshake's own bound: a start that ran out is tried
    // again, the server by then warm, for as long as the test is patient.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto started = [&] {
      auto l = std::make_unique<Link>(pylsp, "Zavro Python", "python");
      l->Start(base::Background(), dir.path);
      return l;
    };
    link = started();
    while (link->Status().ends_with(base::ErrDeadlineExceeded.Message()) && std::chrono::steady_clock::now() < until) {
      link = started();
    }
    ASSERT_EQ(link->Status(), "LSP: ready");
  }
  void TearDown() override {
    if (link) link->Stop(base::Background());
    link.reset();
    if (oldHome) setenv("HOME", oldHome->c_str(), 1);
  }

  // Applies f to the buffer and announces the change, as the editing view
  // does.
  void edit(const std::function<void()>& f) {
    f();
    link->DidChange(path, b);
  }
  // What the server reports, "line:column message", sorted.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const Diagnostic& d : *link->Diagnostics(path)) {
      out.push_back(std::to_string(d.Range.Start.Line) + ":" + std::to_string(d.Range.Start.Character) + " " +
                    d.Message);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool reports(const std::vector<std::string>& want) {
    return WaitFor([&] { return messages() == want; }, std::chrono::seconds(120));
  }
  // The definitions of the name at `at`, asked again while the server's
  // first answers come too late as it loads its analyser.
  base::Expected<std::vector<Place>> definition(const Spot& at) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      std::optional<base::Expected<std::vector<Place>>> got;
      link->Definition(at, [&](base::Expected<std::vector<Place>> answer) { got = std::move(answer); });
      if (!WaitFor([&] {
            link->Deliver();
            return got.has_value();
          })) {
        return base::Fail(base::Errorf("no answer"));
      }
      if (*got || !got->error().Is(base::ErrDeadlineExceeded) || std::chrono::steady_clock::now() > until) {
        return std::move(*got);
      }
    }
  }

  Folder dir;
  std::optional<std::string> oldHome;
  std::string path;
  std::unique_ptr<Link> link;
  buffer::Buffer b = buffer::New();
};

TEST_F(PylspLinkTest, TheServerSeesTheBuffersText) {
  b.SetText("import os\n\nx = 1\n");
  b.SetPath(path);
  link->DidOpen(path, b);
  b.SetCursor({2, 5});
  edit([&] { b.Insert("\n"); });
  for (char32_t c : std::u32string(U"print(undefined_zz)")) edit([&] { b.InsertRune(c); });
  edit([&] { b.Insert("\ny = [\n    1,\n]\nz = missing_q\n"); });  // a paste
  edit([&] { b.Undo(); });
  edit([&] { b.SetCursor({0, 0}); b.Insert("import sys\n"); });
  edit([&] { b.SetCursor({0, 0}); b.DeleteLine(); });
  ASSERT_EQ(b.Text(), "import os\n\nx = 1\nprint(undefined_zz)\n");
  // What the server reports must be about exactly that text.
  EXPECT_TRUE(reports({"0:0 'os' imported but unused", "3:6 undefined name 'undefined_zz'"}))
      << ::testing::PrintToString(messages());
}

// pylsp ends a line at a form feed, where the buffer does not: a range
// edit after one would land a line too early in the server's copy ("2x =
// 1", an invalid decimal literal). A line typed after it shows that the
// server has the text.
TEST_F(PylspLinkTest, AFormFeedLeavesTheServersLinesRight) {
  b.SetText("import os\x0c\nx = 1\nprint(x, os)\n");
  b.SetPath(path);
  link->DidOpen(path, b);
  b.SetCursor({1, 5});
  edit([&] { b.InsertRune(U'2'); });
  b.SetCursor({2, 12});
  for (char32_t c : std::u32string(U"\nprint(missing_q)")) edit([&] { b.InsertRune(c); });
  ASSERT_EQ(b.Text(), "import os\x0c\nx = 12\nprint(x, os)\nprint(missing_q)\n");
  EXPECT_TRUE(reports({"3:6 undefined name 'missing_q'"})) << ::testing::PrintToString(messages());
}

// Each character the buffer keeps inside a line and a Python server may
// end a line at, in a string on the second line with code after it: the
// error of the third line is reported there, and the definition of a name
// used there is where the buffer has it. pylsp's positions count the lone
// CR as a line end (the protocol's rule, which its analysers follow) and
// none of the others; after a CR the name after it on its own line is
// asked about too. (pylsp clips a column to the length of the line of
// that number as Python's splitlines cuts its text, so after the other
// characters a column past their own line's part cannot be asked about.)
TEST_F(PylspLinkTest, PositionsAfterACharacterThatMayEndALine) {
  struct row {
    const char* name;
    std::string c;
  };
  const std::vector<row> rows = {{"CR", "\r"},
                                 {"VT", "\v"},
                                 {"FF", "\f"},
                                 {"FS", "\x1c"},
                                 {"GS", "\x1d"},
                                 {"RS", "\x1e"},
                                 {"NEL", "\u0085"},
                                 {"LINE SEPARATOR", "\u2028"},
                                 {"PARAGRAPH SEPARATOR", "\u2029"}};
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = "x = 1\ns = \"\"\"a" + r.c + "bbbbbbbbbbbbbbbb\"\"\"; y = x\nprint(x, s, y) +\n";
    const std::string file = dir.Write("c" + std::to_string(++n) + ".py", text);
    buffer::Buffer doc = buffer::New();
    doc.SetText(text);
    doc.SetPath(file);
    ASSERT_EQ(doc.LineCount(), 3);
    link->DidOpen(file, doc);
    ASSERT_TRUE(WaitFor([&] { return !link->Diagnostics(file)->empty(); }, std::chrono::seconds(120)));
    const DiagnosticList found = link->Diagnostics(file);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().Range.Start.Line, 2) << found->front().Message;

    const int y = 30;  // where y is defined on the second line
    ASSERT_EQ(doc.Line(1).substr(doc.Line(1).size() - 5), "y = x");
    auto used = definition({file, 2, 12, doc.Line(2)});
    ASSERT_TRUE(used.has_value()) << used.error().Message();
    ASSERT_EQ(used->size(), 1u);
    EXPECT_EQ(used->front().Path, file);
    EXPECT_EQ(used->front().Line, 1);
    EXPECT_EQ(used->front().CharCol(doc.Line(1)), y);
    if (r.c != "\r") continue;
    auto after = definition({file, 1, y + 4, doc.Line(1)});
    ASSERT_TRUE(after.has_value()) << after.error().Message();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front(), (Place{file, 0, 0}));
  }
}

}  // namespace
}  // namespace lsp
