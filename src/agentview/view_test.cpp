// The agent view drawn on the simulated screen: layout, the labels of each
// state of the session, the spinner, the input box and the title.

#include "agentview/view.h"

#include <gtest/gtest.h>

#include "agentview/test_view.h"

namespace agentview {
namespace {

using testing::K;
using testing::St;

class Drawing : public testing::ViewTest {};

TEST_F(Drawing, LabelsAndTitleFollowTheSession) {
  open();
  draw();
  EXPECT_EQ(rule(), ruleWith(" starting… "));
  EXPECT_EQ(view->Title(), "Bot — starting");
  EXPECT_EQ(styleAt(0, 8), St("window.frame.active"));

  agent->Handshake();
  ASSERT_TRUE(until([&] { return session->Ready(); }));
  draw();
  EXPECT_EQ(rule(), ruleWith(" Enter sends · Alt-Enter new line · Tab switches "));
  EXPECT_EQ(view->Title(), "Bot");
  view->Files = [] { return std::vector<acp::Mention>{}; };
  view->SetBounds({0, 0, 80, 12});
  draw();
  EXPECT_EQ(rule(), ruleWith(" Enter sends · Alt-Enter new line · Tab switches · @ files "));

  // The conversation has the keys: another label, the inactive frame style.
  view->HandleKey(K(tty::Key::Tab));
  draw();
  EXPECT_EQ(rule(), ruleWith(" ↑↓ move · Shift-↑↓ select · Ctrl-C copies this block · Tab returns "));
  EXPECT_EQ(styleAt(0, 8), St("window.frame.inactive"));
  view->HandleKey(K(tty::Key::Tab));

  // A running turn: the spinner advances with the clock.
  type("hi");
  view->HandleKey(K(tty::Key::Enter));
  agent->Expect("session/prompt");
  ASSERT_TRUE(until([&] { return session->Running(); }));
  EXPECT_EQ(view->Title(), "Bot — thinking");
  std::vector<std::string> frames;
  for (int i = 0; i < 3; ++i) {
    draw();
    frames.push_back(screen->Text(2, 8, 27, false));
    now += acp::SpinnerPeriod;
  }
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
  for (const std::string& f : frames) {
    EXPECT_NE(f.find(" thinking — Esc stops it "), std::string::npos) << f;
    const std::u32string chars = base::DecodeUTF8(f);
    EXPECT_NE(spinnerFrames.find(chars[1]), std::u32string_view::npos) << f;
  }
  // The agent hangs up: stopped.
  agent->Hangup();
  ASSERT_TRUE(until([&] { return session->Err().has_value(); }));
  draw();
  EXPECT_EQ(rule(), ruleWith(" stopped "));
  EXPECT_EQ(view->Title(), "Bot — stopped");
}

TEST_F(Drawing, FailedHandshakeShowsStopped) {
  open();
  acp::JSON m = agent->Expect("initialize");
  agent->Reply(m["id"], {{"protocolVersion", 2}});
  ASSERT_TRUE(until([&] { return session->Err().has_value(); }));
  draw();
  EXPECT_EQ(rule(), ruleWith(" stopped "));
  EXPECT_EQ(view->Title(), "Bot — stopped");
  EXPECT_EQ(lineAt(0), "   the agent speaks protocol version");
  EXPECT_EQ(lineAt(1), "   2; this editor speaks 1");
}

TEST_F(Drawing, TranscriptFollowsTheEnd) {
  ready();
  say("line 0");
  for (int i = 1; i < 15; ++i) say("\nline " + std::to_string(i));
  draw();
  const auto r = rows();
  // Eight transcript rows end with the last line; the scroll bar's thumb is
  // at the bottom of its track.
  EXPECT_EQ(r[7].substr(0, 10), "   line 14");
  EXPECT_EQ(r[0].substr(0, 9), "   line 7");
  EXPECT_EQ(screen->Text(39, 6, 1, false), "▓");
  EXPECT_EQ(screen->Text(39, 0, 1, false), "▲");
  EXPECT_EQ(styleAt(1, 7), St("window.body"));
}

TEST_F(Drawing, ColouredCodeAndWideText) {
  ready();
  const std::u32string wide = U"日本語の文章を折り返す長い行ですね十九二十";  // 20 characters, 40 cells
  say("```python\ndef f():\n```\n" + base::EncodeUTF8(wide));
  draw();
  EXPECT_EQ(lineAt(0), " ‣ Bot");
  EXPECT_EQ(styleAt(1, 0), St("syntax.keyword").Background(St("window.body").Bg));
  EXPECT_EQ(lineAt(1), "   def f():");
  EXPECT_EQ(styleAt(3, 1), St("syntax.keyword").Background(St("window.body").Bg));
  // The wide line wraps at the view's width in cells (40 less 3, less the
  // indentation: 35 cells, so 17 characters), each character two cells on.
  for (int k = 0; k < 17; ++k) EXPECT_EQ(screen->GetContent(3 + 2 * k, 2).Ch, wide[static_cast<std::size_t>(k)]) << k;
  for (int k = 17; k < 20; ++k) EXPECT_EQ(screen->GetContent(3 + 2 * (k - 17), 3).Ch, wide[static_cast<std::size_t>(k)]) << k;
}

TEST_F(Drawing, SmallViews) {
  ready({0, 0, 3, 3});
  say("hello");
  draw();
  // No transcript rows: the rule on row 0 and the input below it.
  EXPECT_EQ(row(0), "───");
  EXPECT_EQ(row(1), ">");
  view->SetBounds({0, 0, 20, 5});
  draw();
  EXPECT_EQ(row(0), "   hello");  // one transcript row, too short for a scroll bar
}

TEST_F(Drawing, InputBoxShowsAtMostThreeRows) {
  ready();
  view->SetInput("one\ntwo\nthree\nfour\nfive");
  draw();
  EXPECT_EQ(rows()[9], "  three");
  EXPECT_EQ(rows()[11], "  five");
  EXPECT_TRUE(screen->CursorVisible());
  EXPECT_EQ(screen->CursorPos(), (std::pair<int, int>{6, 11}));
  keys({K(tty::Key::Up), K(tty::Key::Up), K(tty::Key::Up), K(tty::Key::Up)});
  draw();
  EXPECT_EQ(rows()[9], "> one");
  EXPECT_EQ(rows()[11], "  three");
  EXPECT_EQ(screen->CursorPos(), (std::pair<int, int>{5, 9}));
  // A long line wraps after its last blank that fits in 37 cells.
  view->SetInput(std::string(30, 'a') + " " + std::string(30, 'b'));
  draw();
  EXPECT_EQ(rows()[9], "> " + std::string(30, 'a'));
  EXPECT_EQ(rows()[10], "  " + std::string(30, 'b'));
  // The cursor stands after the cells of the text before it.
  view->SetInput("日本語");
  view->HandleKey(K(tty::Key::Left));
  draw();
  EXPECT_EQ(screen->CursorPos(), (std::pair<int, int>{6, 9}));
  view->SetFocused(false);
  draw();
  EXPECT_FALSE(screen->CursorVisible());
}

TEST_F(Drawing, PasteTokensAreDrawnAsTypes) {
  ready();
  type("see ");
  view->Paste("a\nb");
  draw();
  EXPECT_EQ(rows()[9], "> see [Pasted #1 · 2 lines · 3 chars]");
  const tty::Style body = St("window.body");
  EXPECT_EQ(styleAt(3, 9), body);
  EXPECT_EQ(styleAt(6, 9), St("syntax.type").Background(body.Bg));
}

TEST_F(Drawing, ToolCallsAndThePlanFromTheAgent) {
  ready({0, 0, 40, 16});
  update({{"sessionUpdate", "tool_call"}, {"toolCallId", "t1"}, {"title", "Run"}, {"status", "pending"},
          {"rawInput", {{"command", "ls -la"}}}});
  update({{"sessionUpdate", "plan"},
          {"entries", {{{"content", "read"}, {"status", "completed"}}, {{"content", "write"}, {"status", "in_progress"}},
                       {{"content", "test"}, {"status", "pending"}}}}});
  update({{"sessionUpdate", "tool_call"}, {"toolCallId", "t2"}, {"title", "Edit"}, {"status", "failed"}});
  draw();
  EXPECT_EQ(lineAt(0), " ‣ Run  ls -la  … waiting");
  EXPECT_EQ(styleAt(1, 0), St("syntax.type").Background(St("window.body").Bg));
  // A tool without output yet has one empty output line.
  EXPECT_EQ(lineAt(1), "");
  EXPECT_EQ(lineAt(3), " ‣ plan");
  EXPECT_EQ(lineAt(4), "   [x] read");
  EXPECT_EQ(lineAt(5), "   [~] write");
  EXPECT_EQ(lineAt(6), "   [ ] test");
  EXPECT_EQ(lineAt(8), " ‣ Edit  ✗ failed");
  EXPECT_EQ(styleAt(1, 8), St("diagnostic.error").Background(St("window.body").Bg));
  update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t1"}, {"status", "in_progress"}});
  draw();
  EXPECT_EQ(lineAt(0), " ‣ Run  ls -la  … running");
  update({{"sessionUpdate", "tool_call_update"}, {"toolCallId", "t1"}, {"status", "completed"},
          {"content", {{{"type", "content"}, {"content", {{"type", "text"}, {"text", "a.py"}}}}}}});
  draw();
  EXPECT_EQ(lineAt(0), " ‣ Run  ls -la  ✓ done");
  EXPECT_EQ(lineAt(1), "   a.py");
  EXPECT_EQ(styleAt(3, 1), St("syntax.comment").Background(St("window.body").Bg));
}

TEST_F(Drawing, ControlsFromTheAgentAreDrawnAsPictures) {
  ready();
  say("bell\x07 esc\x1b[31m red");
  draw();
  EXPECT_EQ(lineAt(1), "   bell␇ esc␛[31m red");
}

}  // namespace
}  // namespace agentview
