// The App with a real agent: the scripted agent written on the protocol's
// own TypeScript SDK (tests/agent), asking its questions and reading and
// writing files through the App. Skipped without node or the SDK, except
// under CI.

#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "base/path.h"
#include "sys/process.h"

namespace app {
namespace {

using testing::K;

// Starts the scripted agent and sets up its session, view and window by hand, then runs the loop
// until the session is ready. Tests drive it with Turn, which waits for a whole exchange, and read
// the outcome from the session's entries.
class SDKAgentTest : public testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    auto node = acp::testing::scriptedAgentNode();
    if (!node) {
      if (base::Getenv("CI") == "true") FAIL() << "the SDK agent is needed under CI: " << node.error().Message();
      GTEST_SKIP() << node.error().Message();
    }
    auto started = AppPeer::AgentsOf(*a).Start(acp::Agent{"Scripted", *node, {acp::testing::scriptedAgent}, {}, ""});
    ASSERT_TRUE(started) << started.error().Message();
    // A plain pointer. The session belongs to the started record, which is moved into the App's
    // agents at the end; view and window pointers are likewise taken before their owners are
    // moved.
    session = started->session.get();
    std::unique_ptr<agentview::View> v = agentview::NewView(*session);
    started->view = v.get();
    auto w = ui::NewWindow("Scripted", std::move(v));
    w->SetBounds({0, 1, 60, 15});
    window = w.get();
    started->window = window;
    a->Desktop().Add(std::move(w));
    AppPeer::AgentsOf(*a).Add(std::move(*started));
    // An error ends the wait as well, so a failed start is reported by the next line with its own
    // message.
    ASSERT_TRUE(Pump([&] { return session->Ready() || session->Err(); }));
    ASSERT_FALSE(session->Err()) << session->Err()->Message();
  }
  // Sends a prompt and runs the loop until its turn has ended.
  void Turn(const std::string& text, const std::function<void()>& onQuestion = nullptr) {
    // Counted before the prompt is sent. The turn counts as over only when at least two entries
    // have been added, so with 3 before, there must be 5. Without this, a pass of the loop before
    // the turn starts, when nothing is running, would look like its end.
    const std::size_t entries = session->Entries().size();
    session->PromptWith(text);
    bool asked = false;
    ASSERT_TRUE(Pump([&] {
      // The question is answered once, even if the dialog is still open on the next pass.
      if (onQuestion && !asked && a->Modals() == 1) {
        asked = true;
        onQuestion();
      }
      return !session->Running() && session->Entries().size() > entries + 1;
    })) << text;
  }
  std::string LastReply() {
    const std::vector<std::string> r = acp::testing::textsOf(*session, acp::EntryAgent);
    return r.empty() ? "" : r.back();
  }

  acp::Session* session = nullptr;
  ui::Window* window = nullptr;
};

TEST_F(SDKAgentTest, WritesAnOpenFileBehindAQuestion) {
  Write("a.py", "before\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  editor::View* v = View();
  a->Desktop().Focus(window);
  std::string title;
  // Enter alone takes the answer the dialog starts on, which must be the refusal.
  Turn("write a.py", [&] {
    title = a->TopDialog()->Title();
    Key(K(tty::Key::Enter));
  });
  EXPECT_EQ(title, "Agent — Scripted");
  EXPECT_EQ(LastReply().rfind("not written", 0), 0u) << LastReply();
  EXPECT_EQ(v->Buffer().Text(), "before\n");
  EXPECT_FALSE(v->Buffer().Modified());

  // Stepping back one control before Enter reaches the answer that allows the write. It changes
  // the open buffer and leaves the file on disk for the user to save.
  Turn("write a.py", [&] {
    Key(K(tty::Key::Backtab));
    Key(K(tty::Key::Enter));
  });
  EXPECT_EQ(LastReply(), "wrote it");
  EXPECT_EQ(v->Buffer().Text(), "written by the agent\n");
  EXPECT_TRUE(v->Buffer().Modified());
  EXPECT_EQ(Read("a.py"), "before\n");
}

TEST_F(SDKAgentTest, ReadsInsideTheProjectOnly) {
  Write("a.py", "1\n2\n3\n4\n");
  ASSERT_TRUE(a->Open(dir + "/a.py"));
  // The buffer now differs from the file, so the reply shows that an open file is read from its
  // buffer, here from the second line on.
  View()->Buffer().SetText("one\ntwo\nthree\n");
  Turn("read " + dir + "/a.py");
  EXPECT_EQ(LastReply(), "two\nthree\n");
  Turn("read /etc/hostname");
  const std::vector<std::string> notices = acp::testing::textsOf(*session, acp::EntryNotice);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "Refused to read — outside the project: /etc/hostname");
}

}  // namespace
}  // namespace app
