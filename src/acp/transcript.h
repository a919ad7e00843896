#pragma once
// The Transcript is the conversation of one agent session as an ordered list
// of entries: the user's prompts, the agent's streamed replies and thoughts,
// its tool calls with their status and output, its plan, and the session's
// notices. It also reads the agent's session/update records and applies each
// kind to the list. It has no lock of its own: its session changes and reads
// it under the session's lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "acp/shared_text.h"
#include "acp/wire.h"
#include "base/error.h"

namespace acp {

// The size at which a growing entry text is cut.
inline constexpr std::size_t MaxEntryBytes = 1048576;
// What follows a text that was cut.
inline constexpr std::string_view truncatedMark = "\n… (truncated)";

enum EntryKind : int {
  EntryUser = 0,
  EntryAgent = 1,
  EntryThought = 2,
  EntryTool = 3,
  EntryPlan = 4,
  EntryNotice = 5,
};

struct PlanEntry {
  std::string Content;
  std::string Priority;
  std::string Status;
};

struct CommandInput {
  std::string Hint;
};

// A command the agent offers ("/name").
struct Command {
  std::string Name;
  std::string Description;
  std::optional<CommandInput> Input;

  bool TakesInput() const { return Input.has_value(); }
  std::string Hint() const { return Input ? Input->Hint : std::string(); }
};

// One item of a tool call's "content".
struct ToolCallContent {
  std::string Type;
  ContentBlock Content;
  std::string Path;
  std::string OldText;
  std::string NewText;
};

// One session/update record as the agent sent it.
struct Update {
  std::string SessionUpdate;  // the kind
  JSON Content;               // a ContentBlock for chunks, a list of ToolCallContent for tool calls
  std::string ToolCallID;
  std::string Title;
  std::string Kind;
  std::string Status;
  JSON RawInput;
  std::vector<PlanEntry> Entries;
  std::vector<Command> AvailableCommands;
  bool HasAvailableCommands = false;
  std::int64_t Used = 0;
  std::int64_t Size = 0;
};

// Reads an update record; a member of the wrong type makes it unreadable.
base::Expected<Update> ReadUpdate(const JSON& j);
base::Expected<std::vector<Command>> ReadCommands(const JSON& j);

// One conversation entry. Copies share the text's bytes.
struct Entry {
  EntryKind Kind = EntryUser;
  std::string Speaker;
  SharedText Text;
  std::string ToolCallID;  // tool entries only
  std::string Status;      // tool entries only
  std::string Detail;      // tool entries only: a one-line summary of the input
  std::vector<PlanEntry> Plan;

  bool Failed() const { return Status == "failed"; }
};

class Transcript {
 public:
  void SetAgentName(std::string name) { agentName_ = std::move(name); }
  const std::string& AgentName() const { return agentName_; }
  std::size_t Len() const { return entries_.size(); }
  // A copy of the entries; it costs a few small strings an entry, never the
  // bytes of the texts.
  std::vector<Entry> Entries() const { return entries_; }

  void AddUser(std::string speaker, std::string_view text);
  // Ends the streamed run: the next chunk starts an entry of its own (a new
  // turn's reply is not glued to the last one's).
  void CloseRun() { closeRun(); }
  void AddNotice(std::string_view text);
  // Applies one update; false for a kind this transcript does not know
  // (the transcript is then unchanged).
  bool Apply(const Update& update);

 private:
  void closeRun() { open_ = false; }
  void appendChunk(EntryKind kind, const std::string& speaker, std::string_view text);
  void addToolCall(const Update& u);
  void updateToolCall(const Update& u);
  void fold(std::size_t at, const Update& u);
  std::optional<std::size_t> indexOfTool(const std::string& id) const;

  std::vector<Entry> entries_;  // only ever added to
  // Where each tool call's entry is, by its id.
  std::unordered_map<std::string, std::size_t> tools_;
  std::string agentName_;
  EntryKind openKind_ = EntryUser;
  bool open_ = false;
};

// Text + more, cut to MaxEntryBytes (on a character boundary) with the mark
// added when it grows past that.
void AppendCapped(SharedText& text, std::string_view more);
// A one-line summary of a tool call's input: the first non-empty of its
// members "cmd", "command", "path", "file_path", "pattern", "query", "url".
std::string summarise(const JSON& raw);
// Line breaks and runs of white space become single blanks; the ends are
// trimmed.
std::string oneLine(std::string_view text);
// The lines of a text: CR LF counts as LF, a final LF adds no empty line.
std::vector<std::string> splitLines(std::string_view text);
// The longest prefix of text at most n bytes long that ends on a character
// boundary.
std::string_view cutAt(std::string_view text, std::size_t n);

}  // namespace acp
