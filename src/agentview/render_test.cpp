/*
 * Checks the rendering in two ways. The SplitBlocks and Lines tests compare small inputs with
 * expected blocks, texts, styles and block numbers written out by hand. The Layout test feeds a
 * long reply in random small chunks to a Layout that lives on between updates, and after each
 * chunk compares it with a fresh call of Lines. Lines is thus the reference for the incremental
 * path, so its own tests have to hold for that comparison to mean much.
 */
#include "agentview/render.h"

#include <gtest/gtest.h>

#include <random>

#include "agentview/layout.h"
#include "agentview/test_view.h"

namespace agentview {
namespace {

// Leaves Status, Detail and Plan at their defaults; tests that need them set them afterwards.
acp::Entry entry(acp::EntryKind kind, std::string_view text, std::string speaker = "") {
  acp::Entry e;
  e.Kind = kind;
  e.Speaker = std::move(speaker);
  e.Text = acp::SharedText(text);
  return e;
}

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.Text);
  return out;
}

TEST(SplitBlocks, CutsAtFences) {
  // A language name survives only if the registry knows it, so without this the python and bash
  // cases would come back with an empty language.
  testing::registerLanguages();
  struct tc {
    std::string text;
    std::vector<Block> want;
  };
  // The cases cover an indented fence with an upper-case word, an unclosed fence, an alias, a word
  // with an argument, a fence holding no line, and blank prose. In the last one two empty lines
  // join with a single newline between them, so Text is one newline.
  const tc cases[] = {
      {"a\n```python\nx = 1\ny\n```\nb",
       {{"", false, "a"}, {"python", true, "x = 1\ny"}, {"", false, "b"}}},
      {"  ```Python  \ncode\n```", {{"python", true, "code"}}},
      {"```py\ncode", {{"", true, "code"}}},  // unclosed; py names nothing
      {"```sh\nls\n```", {{"bash", true, "ls"}}},
      {"```python main.py\nx\n```", {{"", true, "x"}}},
      {"```\n```\nafter", {{"", false, "after"}}},
      {"\n\n```\nx\n```", {{"", false, "\n"}, {"", true, "x"}}},
  };
  for (const tc& c : cases) EXPECT_EQ(SplitBlocks(c.text), c.want) << c.text;
}

TEST(Lines, AgentReplyWithCodeBlocks) {
  testing::registerLanguages();
  const std::vector<acp::Entry> entries = {
      entry(acp::EntryAgent, "Here:\n```python\ndef f():\n    return 1\n```\nand\n```cobol\nMOVE A\n```")};
  const std::vector<Line> lines = Lines(entries, "Bot", 30);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"‣ Bot", "  Here:", "  def f():", "      return 1", "  and",
                                                     "  MOVE A"}));
  EXPECT_EQ(lines[0].Style, "syntax.keyword");
  // Python is coloured past the indentation: "def" is a keyword at 2..5.
  ASSERT_FALSE(lines[2].Spans.empty());
  EXPECT_EQ(lines[2].Spans[0], (syntax::Span{2, 5, syntax::ClassKeyword}));
  // An unknown language draws in the body style.
  EXPECT_TRUE(lines[5].Spans.empty());
  EXPECT_EQ(lines[5].Style, "");
  // heading, prose, code, prose, code: five blocks.
  std::vector<int> regions;
  for (const Line& l : lines) regions.push_back(l.Region);
  // The two lines of the Python function share block 3; the heading has a number apart from the
  // prose because an agent's body marks its first block too.
  EXPECT_EQ(regions, (std::vector<int>{1, 2, 3, 3, 4, 5}));
}

TEST(Lines, CodeIsNotWrappedAndProseIs) {
  // Width 12 leaves 10 cells beside the indentation: "word word" takes 9, and a third word would
  // need 14. The code line is longer than 12 and stays whole.
  const std::vector<acp::Entry> entries = {
      entry(acp::EntryAgent, "word word word\n```\na_very_long_line_of_code()\n```")};
  EXPECT_EQ(texts(Lines(entries, "Bot", 12)),
            (std::vector<std::string>{"‣ Bot", "  word word", "  word", "  a_very_long_line_of_code()"}));
}

TEST(Lines, HeadingsOfEachKind) {
  acp::Entry tool = entry(acp::EntryTool, "out1\nout2", "Run");
  tool.Detail = "ls -la";
  acp::Entry plan;
  plan.Kind = acp::EntryPlan;
  // The fields are content, priority and status. The newline in the first content must become a
  // space, as a plan item is one display line.
  plan.Plan = {{"write\nit", "high", "completed"}, {"test", "", "in_progress"}, {"ship", "", "pending"}};
  const std::vector<acp::Entry> entries = {entry(acp::EntryUser, "hi"), entry(acp::EntryUser, "replayed", ""),
                                           entry(acp::EntryThought, "hmm", "Bot"), tool, plan,
                                           entry(acp::EntryNotice, "The agent stopped.")};
  const std::vector<Line> lines = Lines(entries, "Bot", 40);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{
                              "‣ You", "  hi", "", "‣ You", "  replayed", "", "‣ thinking", "  hmm", "",
                              "‣ Run  ls -la  … waiting", "  out1", "  out2", "", "‣ plan", "  [x] write it",
                              "  [~] test", "  [ ] ship", "", "  The agent stopped."}));
  EXPECT_EQ(lines[6].Style, "syntax.comment");
  EXPECT_EQ(lines[7].Style, "syntax.comment");
  EXPECT_EQ(lines[9].Style, "syntax.type");
  EXPECT_EQ(lines[10].Style, "syntax.comment");
  EXPECT_EQ(lines[18].Style, "diagnostic.error");
  // Blocks: entry heading 1, blank 2, entry from 3; tool output is a block
  // of its own.
  std::vector<int> regions;
  for (const Line& l : lines) regions.push_back(l.Region);
  // User, thought and plan entries are one block with their heading, while the tool's heading is 7
  // and its output 8. The notice has no heading, so its text alone is 12.
  EXPECT_EQ(regions, (std::vector<int>{1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 10, 10, 10, 11, 12}));
}

TEST(Lines, ToolStatusMarks) {
  struct tc {
    std::string status;
    std::string want;
    std::string style;
  };
  // Only the failed status changes the style; pending and the empty status share the waiting mark.
  const tc cases[] = {
      {"completed", "‣ Run  ls -la  ✓ done", "syntax.type"},
      {"failed", "‣ Run  ls -la  ✗ failed", "diagnostic.error"},
      {"in_progress", "‣ Run  ls -la  … running", "syntax.type"},
      {"pending", "‣ Run  ls -la  … waiting", "syntax.type"},
      {"", "‣ Run  ls -la  … waiting", "syntax.type"},
  };
  for (const tc& c : cases) {
    acp::Entry e = entry(acp::EntryTool, "", "Run");
    e.Detail = "ls -la";
    e.Status = c.status;
    const std::vector<Line> lines = Lines({e}, "Bot", 40);
    EXPECT_EQ(lines[0].Text, c.want) << c.status;
    EXPECT_EQ(lines[0].Style, c.style) << c.status;
  }
  acp::Entry untitled = entry(acp::EntryTool, "");
  untitled.Status = "completed";
  // The full heading would end in "done"; at 12 cells its last two letters fall off.
  EXPECT_EQ(Lines({untitled}, "Bot", 12)[0].Text, "‣ tool  ✓ do");  // cut to the width
}

TEST(Lines, NarrowWidthShowsHeadingsOnly) {
  // Width 2 less the indentation leaves no cell for prose, so the body gives no line, while a user
  // heading is not cut.
  EXPECT_EQ(texts(Lines({entry(acp::EntryUser, "hello")}, "Bot", 2)), (std::vector<std::string>{"‣ You"}));
}

// The layout kept between frames must give exactly the lines rendered from
// nothing, however the text grows.
TEST(Layout, StreamedTextRendersAsFromNothing) {
  testing::registerLanguages();
  // Picked for places where a chunk's end can mislead: a string spanning code lines, backticks in
  // mid-line, blank lines before a closing fence, wide characters of several bytes, two backticks
  // that never become a fence, a carriage return, and a fence left open at the end.
  const std::string reply =
      "Intro words that wrap around the edge\n\n```python\ns = '''a\nb'''\nx = 1\n\n```\n"
      "more prose ```\n```sh\necho hi\n\n\n```\n日本語の文章です。 end\n"
      "   a long line of words that   goes on and on well past the width of any view    here\n"
      "  ``\n ``` \nin a fence\n```\n\n```\nopen fence\r\nand a last line that grows and grows   ";
  // The fixed seed repeats the same cuts on each run. It is set once outside the loop, so the
  // widths see different cuts.
  std::mt19937 rng(7);
  // Width 1 is below the indentation, and 3 leaves a single cell for prose, less than a wide
  // character takes; 9 and 20 wrap normally.
  for (int width : {1, 3, 9, 20}) {
    // Kept for the whole width, so the second kind and the tool call arrive while earlier entries
    // are already laid out.
    Layout layout;
    acp::Transcript t;
    t.SetAgentName("Bot");
    t.AddUser("You", "question");
    // Fences count in agent entries only, so the same reply also runs as plain wrapped text.
    for (const char* kind : {"agent_message_chunk", "agent_thought_chunk"}) {
    std::size_t at = 0;
    while (at < reply.size()) {
      // Takes 1 to 7 bytes, capped at what is left, so a chunk can end inside a character or a
      // fence.
      const std::size_t n = std::min<std::size_t>(1 + rng() % 7, reply.size() - at);
      acp::Update u;
      u.SessionUpdate = kind;
      u.Content = {{"type", "text"}, {"text", reply.substr(at, n)}};
      t.Apply(u);
      at += n;
      const std::vector<acp::Entry> entries = t.Entries();
      layout.Update(entries, "Bot", width);
      const std::vector<Line> want = Lines(entries, "Bot", width);
      // Stops the test on a mismatch, since the loop below indexes want by the layout's count.
      ASSERT_EQ(layout.Count(), static_cast<int>(want.size())) << "width " << width << " at " << at;
      for (int i = 0; i < layout.Count(); ++i) {
        Line got = layout.At(i);
        // The layout reports the conversation-wide number through RegionOf, so it is put in before
        // whole lines are compared.
        got.Region = layout.RegionOf(i);
        ASSERT_EQ(got, want[static_cast<std::size_t>(i)]) << "line " << i << " width " << width << " at " << at;
      }
    }
    }
    // A tool entry whose status changes and whose output grows.
    acp::Update call;
    call.SessionUpdate = "tool_call";
    call.ToolCallID = "t1";
    call.Title = "Run";
    t.Apply(call);
    // The layout first sees the tool entry as running; the second round changes its mark to done,
    // so a heading kept from before would show here.
    for (const char* status : {"in_progress", "completed"}) {
      acp::Update up;
      up.SessionUpdate = "tool_call_update";
      up.ToolCallID = "t1";
      up.Status = status;
      up.Content = acp::JSON::array({{{"type", "content"}, {"content", {{"type", "text"}, {"text", "ok"}}}}});
      t.Apply(up);
      layout.Update(t.Entries(), "Bot", width);
      const std::vector<Line> want = Lines(t.Entries(), "Bot", width);
      ASSERT_EQ(layout.Count(), static_cast<int>(want.size()));
      for (int i = 0; i < layout.Count(); ++i) {
        EXPECT_EQ(layout.At(i).Text, want[static_cast<std::size_t>(i)].Text);
        EXPECT_EQ(layout.RegionOf(i), want[static_cast<std::size_t>(i)].Region);
      }
    }
  }
}

}  // namespace
}  // namespace agentview
