/*
 * Checks the transcript from JSON text to finished entries, along with its text helpers. upd and
 * agentChunk build updates through ReadUpdate, so reading and applying are tested together. shape
 * flattens a transcript to one string, which lets the table in Updates compare order, speakers,
 * texts and tool states at once. Other tests cover refused records, the cut at MaxEntryBytes,
 * finding tool calls by id, and copies that keep their text while the transcript grows.
 */
#include "acp/transcript.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace acp {
namespace {

Update upd(std::string_view json) {
  auto u = ReadUpdate(JSON::parse(json));
  EXPECT_TRUE(u) << json << ": " << u.error().Message();
  // After a failed read the test goes on with an empty update, so the failure is reported and no
  // missing value is dereferenced.
  return u ? *u : Update{};
}

// Builds the record as a JSON value, so the text needs no escaping and a megabyte of it is not
// parsed from a string.
Update agentChunk(std::string_view text) {
  JSON j = {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", std::string(text)}}}};
  return *ReadUpdate(j);
}

// Entries as "kind:speaker:text" (tools add "[status|detail]").
std::string shape(const Transcript& t) {
  std::string out;
  for (const Entry& e : t.Entries()) {
    if (!out.empty()) out += " / ";
    out += std::to_string(e.Kind) + ":" + e.Speaker + ":" + e.Text.Str();
    if (e.Kind == EntryTool) out += "[" + e.Status + "|" + e.Detail + "]";
    if (e.Kind == EntryPlan) {
      for (const PlanEntry& p : e.Plan) out += "{" + p.Content + "=" + p.Status + "}";
    }
  }
  return out;
}

// Each case starts a fresh transcript and applies its updates in order. The numbers in want are
// EntryKind values, such as 1 for an agent reply and 3 for a tool call.
TEST(Transcript, Updates) {
  struct tc {
    std::string_view name;
    std::vector<std::string_view> updates;  // "user:TEXT" and "notice:TEXT" add entries
    std::string want;
  };
  // The \n is a JSON escape inside the raw string: the command holds a real line break, and the
  // summary turns it and the two blanks into one, giving "ls -l".
  const std::string_view toolCall =
      R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Run","status":"in_progress","rawInput":{"command":"ls\n  -l"}})";
  // In the repeated call the command is a list and gives no summary, so the path a.py becomes the
  // detail; it sends no status, so in_progress stays. In the plan case the new list takes the
  // first plan's place, before the notice.
  const tc cases[] = {
      {"chunks join",
       {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hel"}})",
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"lo"}})"},
       "1:Bot:Hello"},
      {"another kind starts an entry",
       {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})",
        R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"t"}})",
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})"},
       "1:Bot:a / 2:Bot:t / 1:Bot:b"},
      {"a tool update leaves the run open",
       {toolCall, R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})",
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})"},
       "3:Run:[completed|ls -l] / 1:Bot:ab"},
      {"a user entry closes the run",
       {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})", "user:hi",
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})"},
       "1:Bot:a / 0:You:hi / 1:Bot:b"},
      {"replayed user chunks have no speaker",
       {R"({"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"old"}})"}, "0::old"},
      {"an update of an unknown tool creates it",
       {R"({"sessionUpdate":"tool_call_update","toolCallId":"t9"})"}, "3::[pending|]"},
      {"tool output accumulates",
       {R"({"sessionUpdate":"tool_call","toolCallId":"t1","content":[{"type":"content","content":{"type":"text","text":"ok"}}]})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","content":[{"type":"content","content":{"type":"text","text":"ok"}}]})",
        R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","content":[{"type":"diff","path":"a.py","newText":"x"}]})"},
       "3::ok\nok\nedited a.py[pending|]"},
      {"a repeated tool call folds into its entry",
       {toolCall, R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"Run again","rawInput":{"command":["x"],"path":"a.py"}})"},
       "3:Run again:[in_progress|a.py]"},
      {"an empty id matches nothing",
       {R"({"sessionUpdate":"tool_call","title":"a"})", R"({"sessionUpdate":"tool_call","title":"b"})"},
       "3:a:[pending|] / 3:b:[pending|]"},
      {"a second plan replaces the first",
       {R"({"sessionUpdate":"plan","entries":[{"content":"one","status":"pending"}]})", "notice:between",
        R"({"sessionUpdate":"plan","entries":[{"content":"one","status":"completed"},{"content":"two"}]})"},
       "4::{one=completed}{two=} / 5::between"},
      {"empty texts and images change nothing",
       {R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":""}})",
        R"({"sessionUpdate":"agent_message_chunk","content":{"type":"image","data":"xx","mimeType":"image/png"}})",
        R"({"sessionUpdate":"agent_message_chunk","content":"not a block"})",
        R"({"sessionUpdate":"usage_update","used":1,"size":2})"},
       ""},
  };
  for (const tc& c : cases) {
    Transcript t;
    t.SetAgentName("Bot");
    for (std::string_view u : c.updates) {
      if (u.starts_with("user:")) {
        t.AddUser("You", u.substr(5));
      } else if (u.starts_with("notice:")) {
        t.AddNotice(u.substr(7));
      } else {
        EXPECT_TRUE(t.Apply(upd(u))) << c.name << ": " << u;
      }
    }
    EXPECT_EQ(shape(t), c.want) << c.name;
  }
}

TEST(Transcript, UnknownKindChangesNothing) {
  Transcript t;
  t.AddNotice("n");
  EXPECT_FALSE(t.Apply(upd(R"({"sessionUpdate":"session_info_update","title":"x"})")));
  // Without a kind the record is still readable, but the empty kind matches none.
  EXPECT_FALSE(t.Apply(upd(R"({})")));
  EXPECT_EQ(shape(t), "5::n");
  for (const char* known : {"usage_update", "current_mode_update", "available_commands_update"}) {
    EXPECT_TRUE(t.Apply(upd(fmt::format(R"({{"sessionUpdate":"{}"}})", known)))) << known;
  }
}

// One member of the wrong type fails the record, even deep inside a command; [1] fails because the
// update itself is not an object.
TEST(Transcript, UnreadableUpdates) {
  for (std::string_view bad : {R"([1])", R"({"sessionUpdate":3})", R"({"toolCallId":{}})", R"({"used":"many"})",
                               R"({"entries":{}})", R"({"availableCommands":[{"name":1}]})"}) {
    EXPECT_FALSE(ReadUpdate(JSON::parse(bad))) << bad;
  }
  // A null kind counts as absent. Command b has an input and command a has none, which TakesInput
  // must tell apart.
  auto u = ReadUpdate(JSON::parse(R"({"sessionUpdate":null,"used":5,"availableCommands":[
      {"name":"a","description":"d"},{"name":"b","input":{"hint":"h"}}]})"));
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->Used, 5);
  ASSERT_EQ(u->AvailableCommands.size(), 2u);
  EXPECT_FALSE(u->AvailableCommands[0].TakesInput());
  EXPECT_EQ(u->AvailableCommands[1].Hint(), "h");
}

TEST(Transcript, LongMessageIsCutOnceAndStays) {
  Transcript t;
  const std::string piece(100000, 'x');
  // Ten pieces make 1,000,000 bytes; the eleventh gets the 48,576 left and the mark, and the
  // twelfth is dropped.
  for (int i = 0; i < 12; ++i) t.Apply(agentChunk(piece));
  std::string want(MaxEntryBytes, 'x');
  want += truncatedMark;
  EXPECT_EQ(t.Entries().back().Text.size(), want.size());
  EXPECT_EQ(t.Entries().back().Text, want);
  for (int i = 0; i < 3; ++i) t.Apply(agentChunk("more"));
  EXPECT_EQ(t.Entries().back().Text, want);
}

TEST(Transcript, CutNeverSplitsACharacter) {
  Transcript t;
  // "é" is two bytes: an odd number of single bytes first puts a character
  // across the limit.
  t.Apply(agentChunk("a"));
  std::string accents;
  for (std::size_t i = 0; i < MaxEntryBytes / 2 + 10; ++i) accents += "é";
  t.Apply(agentChunk(accents));
  const std::string text = t.Entries().back().Text.Str();
  ASSERT_TRUE(text.ends_with(truncatedMark));
  // After the "a" there is room for 1,048,575 bytes, an odd number, so the last accent would be
  // halved. The cut falls back to 1,048,574, and with the "a" the text is one byte short of the
  // bound before the mark.
  EXPECT_EQ(text.size(), MaxEntryBytes - 1 + truncatedMark.size());
  EXPECT_TRUE(base::ValidUTF8(text));
}

TEST(Transcript, AHugeFirstChunkIsCutAtOnce) {
  Transcript t;
  t.Apply(agentChunk(std::string(MaxEntryBytes + 10, 'y')));
  const std::string want = std::string(MaxEntryBytes, 'y') + std::string(truncatedMark);
  EXPECT_EQ(t.Entries().back().Text.View(), want);
  // The run is still open, so this chunk reaches the cut entry and must be dropped there, not
  // start another.
  t.Apply(agentChunk("z"));
  EXPECT_EQ(t.Entries().back().Text.View(), want);
}

// Each update reaches the entry of its own call, however many there are;
// an update of a call not seen yet starts an entry.
TEST(Transcript, ToolCallsAreFoundByTheirIds) {
  Transcript t;
  constexpr int calls = 2000;
  for (int i = 0; i < calls; ++i) {
    t.Apply(upd(fmt::format(R"({{"sessionUpdate":"tool_call","toolCallId":"c{}","title":"T{}"}})", i, i)));
    // A new tool call ends the run, so each of these chunks makes its own entry and call i sits at
    // index 2 * i.
    t.Apply(agentChunk("between"));
  }
  // Goes down from 1999 in steps of 7, so updates come in another order than the calls did. The
  // ids reached are those where (1999 - i) % 7 is 0, which the status check below relies on.
  for (int i = calls - 1; i >= 0; i -= 7) {
    t.Apply(upd(fmt::format(R"({{"sessionUpdate":"tool_call_update","toolCallId":"c{}","status":"completed"}})", i)));
  }
  t.Apply(upd(R"({"sessionUpdate":"tool_call_update","toolCallId":"late","status":"failed"})"));
  const std::vector<Entry> entries = t.Entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(2 * calls + 1));
  for (int i = 0; i < calls; ++i) {
    const Entry& e = entries[static_cast<std::size_t>(2 * i)];
    ASSERT_EQ(e.ToolCallID, "c" + std::to_string(i));
    EXPECT_EQ(e.Status, (calls - 1 - i) % 7 == 0 ? "completed" : "pending") << e.ToolCallID;
  }
  EXPECT_EQ(entries.back().ToolCallID, "late");
  EXPECT_EQ(entries.back().Status, "failed");
}

TEST(Transcript, CopiesKeepTheirText) {
  Transcript t;
  t.Apply(agentChunk("one"));
  const std::vector<Entry> before = t.Entries();
  t.Apply(agentChunk(" two"));
  std::vector<Entry> mid = t.Entries();
  t.Apply(agentChunk(" three"));
  EXPECT_EQ(before.back().Text, "one");
  EXPECT_EQ(mid.back().Text, "one two");
  EXPECT_EQ(t.Entries().back().Text, "one two three");
  // A copy that grows on its own does not disturb the transcript's text.
  mid.back().Text.Append("!");
  // mid and the transcript now both extend "one two" with different bytes, and neither may see the
  // other's.
  t.Apply(agentChunk(" four"));
  EXPECT_EQ(mid.back().Text, "one two!");
  EXPECT_EQ(t.Entries().back().Text, "one two three four");
}

TEST(Transcript, Summarise) {
  struct tc {
    std::string_view raw;
    std::string want;
  };
  // The empty cmd is passed over for command, and a list for path. 1e6 is read as a double and
  // must print without an exponent.
  const tc cases[] = {
      {R"({"cmd":"","command":"make  test\n-j4","path":"p"})", "make test -j4"},
      {R"({"command":["ls"],"path":"a.py"})", "a.py"},
      {R"({"pattern":3})", "3"},
      {R"({"query":0.5})", "0.5"},
      {R"({"query":1e6})", "1000000"},
      {R"({"url":true})", "true"},
      {R"({"other":"x"})", ""},
      {R"("a text")", ""},
      {"null", ""},
  };
  for (const tc& c : cases) EXPECT_EQ(summarise(JSON::parse(c.raw)), c.want) << c.raw;
}

TEST(Transcript, TextHelpers) {
  // U+00A0 takes two bytes in UTF-8, so finding it as white space needs decoded characters; with
  // the blanks around it, it makes one gap.
  EXPECT_EQ(oneLine("  a\n\tb \u00a0 c  "), "a b c");
  EXPECT_EQ(oneLine(""), "");
  EXPECT_EQ(splitLines(""), std::vector<std::string>{});
  EXPECT_EQ(splitLines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  // Byte 2 is the second half of é, so the cut moves back to 1.
  EXPECT_EQ(cutAt("aé", 2), "a");
  // Three steps back reach the "a", whose one byte ends before the cut, so the stray bytes do not
  // move it.
  EXPECT_EQ(cutAt("a\x80\x80\x80\x80", 3), std::string_view("a\x80\x80"));  // not a character: cut where asked
  EXPECT_EQ(cutAt("ab\xE2\x82\xAC", 4), std::string_view("ab"));
}

}  // namespace
}  // namespace acp
