// Agent windows on the agent view: opening them from the configured agents,
// retitling, pasting and Esc.

#include "app/agent_windows.h"

#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "base/text.h"

namespace app {
namespace {

using acp::JSON;
using testing::K;

class AgentWindowTest : public testing::AgentTest {};

TEST_F(AgentWindowTest, ChoosingAnAgentTwiceOpensTwoSessions) {
  auto node = acp::testing::scriptedAgentNode();
  if (!node) GTEST_SKIP() << node.error().Message();
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
  Write(".zavro-python/acp.toml", "[[agent]]\nname = 'Scripted'\ncommand = '" + *node + "'\nargs = ['" +
                                      acp::testing::scriptedAgent + "']\n");
  a->NewAgent("Scripted");
  a->NewAgent("Scripted");
  ASSERT_EQ(a->Modals(), 0) << DialogText();
  const auto& ws = a->Desktop().Windows();
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(AppPeer::WindowsOpened(*a), 2);
  EXPECT_TRUE(AppPeer::AgentsOf(*a).Holds(ws[0].get()));
  EXPECT_TRUE(AppPeer::AgentsOf(*a).Holds(ws[1].get()));
  EXPECT_NE(ws[0]->Bounds(), ws[1]->Bounds());
  // The titles follow the views: "starting" until the agent is ready.
  ASSERT_TRUE(Pump([&] { return ws[0]->Title() == "Scripted" && ws[1]->Title() == "Scripted"; }))
      << ws[0]->Title() << " / " << ws[1]->Title();
  EXPECT_NE(AppPeer::AgentsOf(*a).Report().find("  ready"), std::string::npos);
  Key(K(tty::Key::CtrlW));
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
}

TEST_F(AgentWindowTest, AnAgentThatCannotStartOpensNoWindow) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
  Write(".zavro-python/acp.toml", "[[agent]]\nname = 'Nope'\ncommand = 'no-such-agent-program'\n");
  a->NewAgent("Nope");
  EXPECT_EQ(a->TopDialog()->Title(), "Agents");
  EXPECT_TRUE(a->Desktop().Windows().empty());
}

// An agent that ends by itself (leaving a child that holds its output open)
// is reaped then, and its window, still open, says that it stopped.
TEST_F(AgentWindowTest, AnAgentThatEndsByItselfIsReapedAndItsWindowSaysSo) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/.zavro-python'").c_str()), 0);
  Write(".zavro-python/acp.toml",
        "[[agent]]\nname = 'Brief'\ncommand = '/bin/sh'\nargs = ['-c', 'sleep 1000 & echo $$ > pid; exit 3']\n");
  a->NewAgent("Brief");
  ASSERT_EQ(a->Modals(), 0) << DialogText();
  ASSERT_EQ(a->Desktop().Windows().size(), 1u);
  const ui::Window* w = a->Desktop().Windows().back().get();
  ASSERT_TRUE(Pump([&] { return w->Title() == "Brief — stopped"; })) << w->Title();
  EXPECT_NE(AppPeer::AgentsOf(*a).Report().find("  stopped: the agent stopped (exit status 3)"), std::string::npos)
      << AppPeer::AgentsOf(*a).Report();
  const std::string pid(base::TrimSpace(Read("pid")));
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(Pump([&] { return !base::Stat("/proc/" + pid); })) << "the agent " << pid << " is left a zombie";
  EXPECT_TRUE(AppPeer::AgentsOf(*a).Holds(w));
}

// An agent that sends a message the editor cannot read stops, and its
// window says so and, on the next row, why, before any other prompt.
TEST_F(AgentWindowTest, AGarbledMessageShowsWhyUnderTheNotice) {
  fake& f = OpenAgent("Bot");
  f.session->PromptWith("go");
  f.agent->Expect("session/prompt");
  f.agent->SendLine("hello there");
  ASSERT_TRUE(Pump([&] { return !f.session->Running() && f.session->Err(); }));
  Frame();
  int row = -1;
  for (int y = 0; y < 25 && row < 0; ++y) {
    if (screen->Row(y).find("The agent stopped.") != std::string::npos) row = y;
  }
  ASSERT_GE(row, 0) << screen->Dump();
  EXPECT_NE(screen->Row(row + 1).find("jsonrpc: unreadable message:"), std::string::npos) << screen->Dump();
}

TEST_F(AgentWindowTest, PasteGoesIntoTheInputBox) {
  fake& f = OpenAgent("Bot");
  AppPeer::AgentsOf(*a).Copy("some text");
  a->Paste();
  EXPECT_EQ(f.view->Input(), "some text");
  // A bracketed paste is one text too: its line break does not send it.
  a->Handle(tty::PasteEvent{"!\n?", true});
  ASSERT_EQ(f.view->Pastes().size(), 1u);
  EXPECT_EQ(f.view->Pastes()[0].Text, "!\n?");
  EXPECT_EQ(f.view->Input(), "some text" + f.view->Pastes()[0].Token);
  EXPECT_FALSE(f.session->Running());
}

TEST_F(AgentWindowTest, EscGoesToTheQuestionFirstThenCancelsTheTurn) {
  fake& f = OpenAgent("Bot");
  f.session->PromptWith("hello");
  const JSON prompt = f.agent->Expect("session/prompt");
  ASSERT_TRUE(Pump([&] { return f.session->Running(); }));
  AskPermission(f, 2, "Bot's", Options3());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  Key(K(tty::Key::Escape));  // the question's, rejected once
  EXPECT_EQ(Reply(f)["result"]["outcome"]["optionId"], "no");
  ASSERT_EQ(a->Modals(), 0);
  EXPECT_TRUE(f.session->Running());
  Key(K(tty::Key::Escape));  // now the window's: the turn is cancelled
  EXPECT_EQ(f.agent->Expect("session/cancel")["params"]["sessionId"], "s1");
  f.agent->Reply(prompt["id"], {{"stopReason", "cancelled"}});
  ASSERT_TRUE(Pump([&] { return !f.session->Running(); }));
}

}  // namespace
}  // namespace app
