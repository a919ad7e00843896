// The language link against the real pylsp: after a burst of typed
// characters, a paste, an undo and a deleted line, sent as the link sends
// them (ranges through the writer task), the server's diagnostics are those
// of the buffer's text exactly. Without pylsp the test is skipped, or fails
// when CI is "true".

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "base/path.h"
#include "lsp/link.h"
#include "lsp/server.h"
#include "lsp/test_fake_server.h"

namespace lsp {
namespace {

using testing::Folder;
using testing::WaitFor;

TEST(PylspLinkTest, TheServerSeesTheBuffersText) {
  const profile::Server pylsp{"pylsp", {}, "", {"/usr/bin"}};
  if (auto found = FindServer(pylsp); !found) {
    if (base::Getenv("CI") == "true") FAIL() << "pylsp is needed under CI: " << found.error().Message();
    GTEST_SKIP() << "pylsp is not installed (python3-pylsp, python3-pyflakes)";
  }
  Folder dir;
  // The server keeps its caches under the home folder: a private one.
  const std::string oldHome = base::Getenv("HOME");
  setenv("HOME", dir.path.c_str(), 1);
  const std::string path = dir.Write("a.py", "");
  {
    // The server's first start loads its analyser, which on a busy machine
    // can outlast the handshake's own bound: a start that ran out is tried
    // again, the server by then warm, for as long as the test is patient.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto started = [&] {
      auto l = std::make_unique<Link>(pylsp, "Zavro Python", "python");
      l->Start(base::Background(), dir.path);
      return l;
    };
    std::unique_ptr<Link> link = started();
    while (link->Status().ends_with(base::ErrDeadlineExceeded.Message()) && std::chrono::steady_clock::now() < until) {
      link = started();
    }
    Link& l = *link;
    ASSERT_EQ(l.Status(), "LSP: ready");

    buffer::Buffer b = buffer::New();
    b.SetText("import os\n\nx = 1\n");
    b.SetPath(path);
    l.DidOpen(path, b);
    auto edit = [&](const std::function<void()>& f) {
      f();
      l.DidChange(path, b);
    };
    b.SetCursor({2, 5});
    edit([&] { b.Insert("\n"); });
    for (char32_t c : std::u32string(U"print(undefined_zz)")) edit([&] { b.InsertRune(c); });
    edit([&] { b.Insert("\ny = [\n    1,\n]\nz = missing_q\n"); });  // a paste
    edit([&] { b.Undo(); });
    edit([&] { b.SetCursor({0, 0}); b.Insert("import sys\n"); });
    edit([&] { b.SetCursor({0, 0}); b.DeleteLine(); });
    ASSERT_EQ(b.Text(), "import os\n\nx = 1\nprint(undefined_zz)\n");

    // What the server reports must be about exactly that text.
    auto messages = [&] {
      std::vector<std::string> out;
      for (const Diagnostic& d : *l.Diagnostics(path)) {
        out.push_back(std::to_string(d.Range.Start.Line) + ":" + std::to_string(d.Range.Start.Character) + " " +
                      d.Message);
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<std::string> want = {"0:0 'os' imported but unused", "3:6 undefined name 'undefined_zz'"};
    EXPECT_TRUE(WaitFor([&] { return messages() == want; }, std::chrono::seconds(120)))
        << ::testing::PrintToString(messages());
    l.Stop(base::Background());
  }
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace lsp
