/*
 * Checks permission questions at three levels. The layout functions are called directly with fixed
 * widths; the queue is driven alone, with a counter as its wake callback; the fixture runs a whole
 * app, where fake agents ask, keys are sent to the top dialog and the reply each agent receives is
 * compared. Since questions reach the loop from other tasks, the app tests use Pump to wait for a
 * dialog or a waiting count before they press keys or check the order.
 */
#include "app/permissions.h"

#include <gtest/gtest.h>

#include "app/agent_test_util.h"

namespace app {
namespace {

using acp::JSON;
using testing::K;

// Each name doubles as the option's id, and every option is of the approving kind, even one called
// "Reject". That is enough for layout and queueing, but not for tests of the rejecting default.
acp::Permission withOptions(std::vector<std::string> names, std::string title = "", std::string detail = "") {
  acp::Permission p;
  p.Title = std::move(title);
  p.Detail = std::move(detail);
  for (std::string& n : names) p.Options.push_back({n, n, "allow_once"});
  return p;
}

TEST(PermissionLayout, WidthAndButtons) {
  const acp::Permission p = withOptions({"Allow", "Reject"});
  // The buttons need only 21 + 6 = 27 columns, so the minimum of 48 decides.
  EXPECT_EQ(permissionWidth(p, 80), 48);
  EXPECT_EQ(buttonsWidth(p), 9 + 2 + 10);
  // (48 - 21) / 2, rounded down.
  EXPECT_EQ(buttonX(p, 0, 48), 13);
  EXPECT_EQ(buttonX(p, 1, 48), 13 + 9 + 2);
  // Many buttons widen the dialog up to the screen, and start at 1 when
  // they do not fit.
  const acp::Permission wide = withOptions({"Allow this once", "Allow for the session", "Reject this once",
                                            "Reject for the session"});
  // On 80 columns the screen is the limit, 80 - 4; on 200 the buttons are. On 30 the minimum wins,
  // although it is wider than the screen.
  EXPECT_EQ(permissionWidth(wide, 80), 76);
  EXPECT_EQ(permissionWidth(wide, 200), buttonsWidth(wide) + 6);
  EXPECT_EQ(buttonX(wide, 0, 76), 1);
  EXPECT_EQ(permissionWidth(wide, 30), 48);
}

TEST(PermissionLayout, Lines) {
  struct row {
    std::string title, detail;
    std::vector<std::string> want;
  };
  // At width 48 the title has 42 cells and the detail 40, so 60 and 50 letters are cut to 41 and
  // 39 plus the ellipsis.
  const std::string sixty(60, 't');
  const row rows[] = {
      {"", "", {"The agent wants to act"}},
      {"Edit a.py", "", {"Edit a.py"}},
      {"Edit a.py", "path: a.py", {"Edit a.py", "", "  path: a.py"}},
      {sixty, std::string(50, 'd'), {std::string(41, 't') + "…", "", "  " + std::string(39, 'd') + "…"}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(permissionLines(withOptions({"Allow", "Reject"}, r.title, r.detail), 48), r.want) << r.title;
  }
}

// A closed window's agent may still ask while its session is closing:
// nobody is there to answer, so the question never waits. A turn that was
// only cancelled keeps asking.
TEST(PermissionQueueTest, AForgottenAgentsQuestionsAreNeverQueued) {
  int wakes = 0;
  PermissionQueue q([&] { ++wakes; });
  q.Forget(1);
  q.Add({1, "One", withOptions({"Allow"})});
  EXPECT_EQ(q.Waiting(), 0u);
  EXPECT_EQ(wakes, 0);
  // Drop is false as nothing is showing. Unlike Forget it leaves no mark on agent 2, so the
  // question added next is queued and wakes the loop.
  EXPECT_FALSE(q.Drop(2));
  q.Add({2, "Two", withOptions({"Allow"})});
  EXPECT_EQ(q.Waiting(), 1u);
  EXPECT_EQ(wakes, 1);
  ASSERT_NE(q.Take(), nullptr);
  EXPECT_EQ(q.Take(), nullptr);  // one showing at a time
}

TEST(PermissionLayout, TrimTo) {
  EXPECT_EQ(trimTo("abcdef", 4), "abc…");
  EXPECT_EQ(trimTo("abcd", 4), "abcd");
  // Cells are counted, not bytes: each of these letters is two bytes in UTF-8 but one cell wide.
  EXPECT_EQ(trimTo("äöüäöü", 3), "äö…");
  EXPECT_EQ(trimTo("abcdef", 0), "abcdef");
  // Wide characters take two cells each: one that would cross into the
  // ellipsis's cell is left out whole.
  EXPECT_EQ(trimTo("漢字漢字", 8), "漢字漢字");
  // Of 7 cells, 6 are left for text, which is three characters. Of 6 cells, 5 are left, which hold
  // only two, so that result is 5 cells wide.
  EXPECT_EQ(trimTo("漢字漢字", 7), "漢字漢…");
  EXPECT_EQ(trimTo("漢字漢字", 6), "漢字…");
}

class PermissionTest : public testing::AgentTest {
 protected:
  // Null when the focus is on something other than a button. A dialog must be open.
  ui::Button* FocusedButton() { return dynamic_cast<ui::Button*>(a->TopDialog()->Focused()); }
  // A reply without a result is returned whole, so a failed comparison prints what the agent
  // really got. The outcome taken from the result is itself an object with an "outcome" key, the
  // shape Selected and Cancelled build.
  static JSON Outcome(const JSON& reply) {
    return reply.is_object() && reply.contains("result") ? reply["result"].value("outcome", JSON()) : reply;
  }
  static JSON Selected(const std::string& id) { return {{"outcome", "selected"}, {"optionId", id}}; }
  static JSON Cancelled() { return {{"outcome", "cancelled"}}; }
};

TEST_F(PermissionTest, DialogNamesTheAgentAndEnterRejectsOnce) {
  fake& f = OpenAgent("Claude");
  AskPermission(f, 7, "Edit a.py", Options3());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  ui::Dialog* d = a->TopDialog();
  EXPECT_EQ(d->Title(), "Agent — Claude");
  EXPECT_EQ(DialogText(), "Edit a.py");
  ASSERT_NE(FocusedButton(), nullptr);
  EXPECT_EQ(FocusedButton()->Label(), "Reject");
  EXPECT_TRUE(FocusedButton()->Default);
  // No key has moved the focus, so this Enter acts on the button focused at the start.
  Key(K(tty::Key::Enter));
  const JSON reply = Reply(f);
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(Outcome(reply), Selected("no"));
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(PermissionTest, AnswersByKey) {
  // Neither option rejects once, so the dialog opens without a default button and Escape has
  // nothing to choose but "cancelled".
  const JSON allowOnly = JSON::array({{{"optionId", "yes"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                      {{"optionId", "always"}, {"name", "Always"}, {"kind", "allow_always"}}});
  struct row {
    std::string name;
    JSON options;
    std::vector<tty::KeyEvent> keys;
    JSON want;
  };
  // In the third row Enter and Space are swallowed, Tab moves the focus from "Allow" to "Always"
  // and lifts the block, and the second Enter presses "Always". Had either of the first two keys
  // worked, the answer would have been "yes".
  const std::vector<row> rows = {
      {"Esc rejects once", Options3(), {K(tty::Key::Escape)}, Selected("no")},
      {"Esc without a reject-once option cancels", allowOnly, {K(tty::Key::Escape)}, Cancelled()},
      {"Enter does nothing until the focus moves", allowOnly,
       {K(tty::Key::Enter), testing::R(U' '), K(tty::Key::Tab), K(tty::Key::Enter)}, Selected("always")},
      {"Tab and Enter choose", Options3(), {K(tty::Key::Backtab), K(tty::Key::Enter)}, Selected("yes")},
      {"a hot key chooses",
       JSON::array({{{"optionId", "yes"}, {"name", "~A~llow"}, {"kind", "allow_once"}},
                    {{"optionId", "no"}, {"name", "~R~eject"}, {"kind", "reject_once"}}}),
       {testing::Alt(U'a')},
       Selected("yes")},
      // The labels are the agent's: a letter typed without Alt approves
      // nothing.
      {"a plain letter is no answer",
       JSON::array({{{"optionId", "yes"}, {"name", "~A~llow"}, {"kind", "allow_once"}},
                    {{"optionId", "no"}, {"name", "~R~eject"}, {"kind", "reject_once"}}}),
       {testing::R(U'a'), testing::R(U'r'), K(tty::Key::Escape)},
       Selected("no")},
  };
  fake& f = OpenAgent("Bot");
  int id = 1;
  for (const row& r : rows) {
    AskPermission(f, id, "Run", r.options);
    ASSERT_TRUE(Pump([&] { return a->Modals() == 1; })) << r.name;
    for (std::size_t i = 0; i < r.keys.size(); ++i) {
      // Shows that no earlier key has answered the question; otherwise a dialog closed too soon
      // could pass unnoticed and the remaining keys would go elsewhere.
      EXPECT_EQ(a->Modals(), 1) << r.name << ": closed before key " << i;
      Key(r.keys[i]);
    }
    const JSON reply = Reply(f);
    EXPECT_EQ(reply["id"], id) << r.name;
    EXPECT_EQ(Outcome(reply), r.want) << r.name;
    EXPECT_EQ(a->Modals(), 0) << r.name;
    // A new id for each row ties the reply to its own question, as all rows share one agent.
    ++id;
  }
}

// With nothing to choose from, the agent gets its answer without any key being pressed.
TEST_F(PermissionTest, WithoutOptionsCancelledAtOnce) {
  fake& f = OpenAgent("Bot");
  AskPermission(f, 3, "Run", JSON::array());
  const JSON reply = Reply(f);
  EXPECT_EQ(Outcome(reply), Cancelled());
  EXPECT_EQ(a->Modals(), 0);
}

TEST_F(PermissionTest, TwoAgentsAskInTurn) {
  fake& one = OpenAgent("One");
  fake& two = OpenAgent("Two");
  AskPermission(one, 1, "First", Options3());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  AskPermission(two, 2, "Second", Options3());
  // The count leaves out the question on screen, which Take has moved out of the queue: two asked,
  // one waiting.
  ASSERT_TRUE(Pump([&] { return AppPeer::AgentsOf(*a).WaitingQuestions() == 1; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — One");
  Key(K(tty::Key::Backtab));
  Key(K(tty::Key::Enter));
  EXPECT_EQ(Outcome(Reply(one)), Selected("yes"));
  // The second question opens only once the first is done, so the loop is pumped again before the
  // title is read.
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Two");
  EXPECT_EQ(DialogText(), "Second");
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Outcome(Reply(two)), Selected("no"));
}

TEST_F(PermissionTest, OpensOverAMessageBox) {
  fake& f = OpenAgent("Bot");
  a->ShowMessage("Note", "Something");
  AskPermission(f, 1, "Run", Options3());
  // Two modals: the question does not wait for the message box to be closed, and answering it
  // uncovers the box again.
  ASSERT_TRUE(Pump([&] { return a->Modals() == 2; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Bot");
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Outcome(Reply(f)), Selected("no"));
  EXPECT_EQ(a->TopDialog()->Title(), "Note");
}

TEST_F(PermissionTest, CancellingATurnWithdrawsOnlyThatAgentsQuestions) {
  fake& one = OpenAgent("One");
  fake& two = OpenAgent("Two");
  fake& three = OpenAgent("Three");
  // One's question is on screen; Two's and Three's wait behind it.
  AskPermission(one, 1, "First", Options3());
  // Waiting here before the others ask settles which question is on screen and which ones queue
  // behind it.
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  AskPermission(two, 2, "Second", Options3());
  AskPermission(three, 3, "Third", Options3());
  ASSERT_TRUE(Pump([&] { return AppPeer::AgentsOf(*a).WaitingQuestions() == 2; }));

  // Two's turn is cancelled: its waiting question is answered "cancelled";
  // One's stays on screen.
  a->Desktop().Focus(two.window);
  // The turn cancelled is that of the focused window, even while another agent's question is on
  // top.
  a->CancelAgentTurn();
  EXPECT_EQ(Outcome(Reply(two)), Cancelled());
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — One");
  EXPECT_EQ(AppPeer::AgentsOf(*a).WaitingQuestions(), 1u);

  // One's: its dialog goes, answered "cancelled"; Three's comes next.
  a->Desktop().Focus(one.window);
  a->CancelAgentTurn();
  EXPECT_EQ(Outcome(Reply(one)), Cancelled());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Three");
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Outcome(Reply(three)), Selected("no"));
}

TEST_F(PermissionTest, ClosingAnAgentWindowTakesItsQuestionsAway) {
  fake& one = OpenAgent("One");
  fake& two = OpenAgent("Two");
  AskPermission(one, 1, "First", Options3());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  AskPermission(two, 2, "Second", Options3());
  AskPermission(one, 3, "Again", Options3());
  // Waiting are Two's question and One's second one; One's first is on screen. Closing One's
  // window must remove both of its questions.
  ASSERT_TRUE(Pump([&] { return AppPeer::AgentsOf(*a).WaitingQuestions() == 2; }));
  AppPeer::AgentsOf(*a).Close(one.window);
  EXPECT_FALSE(AppPeer::AgentsOf(*a).Holds(one.window));
  EXPECT_EQ(a->Desktop().Windows().size(), 1u);
  // Two's question is the one left, and shows next.
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Two");
  // Had One's second question survived, it would still be counted here.
  EXPECT_EQ(AppPeer::AgentsOf(*a).WaitingQuestions(), 0u);
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Outcome(Reply(two)), Selected("no"));
}

// An agent that asks faster than anyone answers: Ctrl-W on its question
// closes its window and answers every question it has waiting; another
// agent's question is still asked.
TEST_F(PermissionTest, CtrlWOnAQuestionClosesThatAgentsWindow) {
  fake& flood = OpenAgent("Flood");
  fake& other = OpenAgent("Other");
  constexpr int many = 50;
  for (int i = 1; i <= many; ++i) AskPermission(flood, i, "Question " + std::to_string(i), Options3());
  // Of the 50 questions one is showing, so 49 wait; the other agent's question then brings the
  // count back to 50, at the very end of the queue.
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1 && AppPeer::AgentsOf(*a).WaitingQuestions() == many - 1; }));
  AskPermission(other, 99, "Other's", Options3());
  ASSERT_TRUE(Pump([&] { return AppPeer::AgentsOf(*a).WaitingQuestions() == many; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Flood");
  Key(K(tty::Key::CtrlW));
  EXPECT_FALSE(AppPeer::AgentsOf(*a).Holds(flood.window));
  EXPECT_TRUE(AppPeer::AgentsOf(*a).Holds(other.window));
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1; }));
  EXPECT_EQ(a->TopDialog()->Title(), "Agent — Other");
  // The other agent's question was last in line; with it on screen and none waiting, the 49 before
  // it are gone.
  EXPECT_EQ(AppPeer::AgentsOf(*a).WaitingQuestions(), 0u);
  Key(K(tty::Key::Escape));
  EXPECT_EQ(Outcome(Reply(other)), Selected("no"));
  EXPECT_EQ(a->Modals(), 0);
}

// Alt-X on a question ends the program as it always does: unsaved work is
// asked about first, then every question is answered.
TEST_F(PermissionTest, AltXOnAQuestionEndsTheProgram) {
  // The unsaved text is what makes the exit ask first. Without it there would be no "Exit" dialog
  // to check.
  a->NewFile();
  Type("unsaved");
  fake& f = OpenAgent("Flood");
  for (int i = 1; i <= 20; ++i) AskPermission(f, i, "Question", Options3());
  ASSERT_TRUE(Pump([&] { return a->Modals() == 1 && AppPeer::AgentsOf(*a).WaitingQuestions() == 19; }));
  Key(testing::Alt(U'x'));
  // The exit dialog opens on top of the question, which stays open beneath it; the program is not
  // quitting until that dialog is answered.
  ASSERT_EQ(a->Modals(), 2);
  EXPECT_EQ(a->TopDialog()->Title(), "Exit");
  EXPECT_FALSE(a->Quitting());
  Key(testing::Alt(U'n'));
  EXPECT_TRUE(a->Quitting());
  // Both dialogs are gone, the question's as well as the exit's, and the 19 waiting questions with
  // them.
  EXPECT_EQ(a->Modals(), 0);
  EXPECT_EQ(AppPeer::AgentsOf(*a).WaitingQuestions(), 0u);
}

}  // namespace
}  // namespace app
