/*
 * Turns session/update records into conversation entries. ReadUpdate checks the JSON and fills an
 * Update; Transcript::Apply then picks a path by its kind: chunks go to appendChunk, tool calls to
 * fold, and a plan replaces the plan entry. open_ and openKind_ say whether the last entry can
 * still take chunks, so code that pushes an entry must end the run first. tools_ maps a tool
 * call's id to an index in entries_, which holds because entries are neither removed nor
 * reordered.
 */
#include "acp/transcript.h"

#include <charconv>

#include "base/unicode.h"
#include "base/utf8.h"

namespace acp {

namespace {

base::Expected<std::vector<PlanEntry>> readPlan(const JSON& j) {
  std::vector<PlanEntry> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return base::Fail(base::Error("\"entries\" is not a list"));
  for (const JSON& e : j) {
    if (auto st = NeedObject(e, "a plan entry"); !st) return base::Fail(st.error());
    PlanEntry p;
    for (auto st : {ReadString(e, "content", p.Content), ReadString(e, "priority", p.Priority),
                    ReadString(e, "status", p.Status)}) {
      if (!st) return base::Fail(st.error());
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The output of a tool call update: the texts of its content items, and a
// line for each diff without text.
std::string toolOutput(const Update& u) {
  std::string out;
  if (!u.Content.is_array()) return out;
  bool first = true;
  auto add = [&](std::string_view piece) {
    if (!first) out += '\n';
    out += piece;
    first = false;
  };
  for (const JSON& item : u.Content) {
    if (!item.is_object()) return std::string();  // an unreadable list gives no items
    std::string type;
    std::string path;
    // One bad item also drops the texts gathered before it, so a list counts in full or not at
    // all.
    if (!ReadString(item, "type", type) || !ReadString(item, "path", path)) return std::string();
    auto block = ReadContentBlock(Member(item, "content"));
    if (!block) return std::string();
    if (!block->Text.empty()) {
      add(block->Text);
    } else if (type == "diff" && !path.empty()) {
      add("edited " + path);
    }
  }
  return out;
}

std::string numberText(const JSON& v) {
  // Unsigned goes first: is_number_integer is true for unsigned values as well, and one above the
  // int64 range would come out wrong through the signed branch.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

base::Expected<std::vector<Command>> ReadCommands(const JSON& j) {
  std::vector<Command> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return base::Fail(base::Error("\"availableCommands\" is not a list"));
  for (const JSON& c : j) {
    if (auto st = NeedObject(c, "a command"); !st) return base::Fail(st.error());
    Command cmd;
    for (auto st : {ReadString(c, "name", cmd.Name), ReadString(c, "description", cmd.Description)}) {
      if (!st) return base::Fail(st.error());
    }
    // An input of {} still sets Input, with an empty hint, so TakesInput() is true; a missing or
    // null one leaves it unset.
    if (const JSON in = Member(c, "input"); !in.is_null()) {
      if (auto st = NeedObject(in, "a command's input"); !st) return base::Fail(st.error());
      CommandInput input;
      if (auto st = ReadString(in, "hint", input.Hint); !st) return base::Fail(st.error());
      cmd.Input = std::move(input);
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

base::Expected<Update> ReadUpdate(const JSON& j) {
  if (auto st = NeedObject(j, "the update"); !st) return base::Fail(st.error());
  Update u;
  for (auto st : {ReadString(j, "sessionUpdate", u.SessionUpdate), ReadString(j, "toolCallId", u.ToolCallID),
                  ReadString(j, "title", u.Title), ReadString(j, "kind", u.Kind), ReadString(j, "status", u.Status),
                  ReadInt(j, "used", u.Used), ReadInt(j, "size", u.Size)}) {
    if (!st) return base::Fail(st.error());
  }
  // Kept as raw JSON since its shape depends on the kind. Apply and toolOutput read it later, and
  // there bad content counts as empty instead of failing the record.
  u.Content = Member(j, "content");
  u.RawInput = Member(j, "rawInput");
  auto plan = readPlan(Member(j, "entries"));
  if (!plan) return base::Fail(plan.error());
  u.Entries = std::move(*plan);
  const JSON commands = Member(j, "availableCommands");
  // Tells an empty list, which gives true, from a missing one: both yield no commands below.
  u.HasAvailableCommands = !commands.is_null();
  auto list = ReadCommands(commands);
  if (!list) return base::Fail(list.error());
  u.AvailableCommands = std::move(*list);
  return u;
}

// For "ab€" and n = 4, text[4] is the last byte of the three-byte sign. cut backs up to 2, and
// since 3 bytes reach past the 2 between cut and n, the result is "ab". text[n] exists because
// shorter texts have returned before.
std::string_view cutAt(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t cut = n;
  // Back over continuation bytes to the start of the character at the cut,
  // at most three of them: further back the bytes are not one character.
  for (int i = 0; i < 3 && cut > 0 && base::IsContinuationByte(static_cast<unsigned char>(text[cut])); ++i) --cut;
  // Only a lead byte whose sequence reaches past n makes the cut move.
  const std::size_t len = base::RuneLength(static_cast<unsigned char>(text[cut]));
  if (cut == n || len <= n - cut) return text.substr(0, n);
  return text.substr(0, cut);
}

// With 1,000,000 bytes held, a piece of 100,000 finds room for 48,576, so that much is appended
// and then the mark, which comes on top of MaxEntryBytes.
void AppendCapped(SharedText& text, std::string_view more) {
  if (text.size() + more.size() <= MaxEntryBytes) {
    text.Append(more);
    return;
  }
  const std::string_view now = text.View();
  // Backing up to a character start loses at most three bytes and the mark adds more than that, so
  // a cut text is over the bound and is recognised here. Later pieces are dropped, or the mark
  // would repeat.
  if (now.size() > MaxEntryBytes && now.ends_with(truncatedMark)) return;  // cut before: stays as it is
  if (now.size() <= MaxEntryBytes) {
    std::string tail(cutAt(more, MaxEntryBytes - now.size()));
    tail += truncatedMark;
    text.Append(tail);
    return;
  }
  // now views the bytes of text, so the cut is copied out before Assign replaces them.
  std::string cut(cutAt(now, MaxEntryBytes));
  cut += truncatedMark;
  text.Assign(cut);
}

std::string summarise(const JSON& raw) {
  if (!raw.is_object()) return std::string();
  // The order is the precedence. A list, an object, null or an empty string leaves value empty,
  // and the next key is tried.
  for (const char* key : {"cmd", "command", "path", "file_path", "pattern", "query", "url"}) {
    auto it = raw.find(key);
    if (it == raw.end()) continue;
    std::string value;
    if (it->is_string()) {
      value = it->get<std::string>();
    } else if (it->is_number()) {
      value = numberText(*it);
    } else if (it->is_boolean()) {
      value = it->get<bool>() ? "true" : "false";
    }
    if (!value.empty()) return oneLine(value);
  }
  return std::string();
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = base::DecodeRune(text, i);
    if (base::IsSpace(c)) {
      // A gap is only noted here and written before the next visible character, so blanks at the
      // end never reach out. While out is empty no gap is noted, which trims the start.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t stop = end;
    // Only a CR directly before an LF is dropped; one that ends a text without a final LF stays.
    if (lf != std::string_view::npos && stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The run ends first because appendChunk adds to the last entry: with the run open, an agent chunk
// would land in this user entry. The text is not held to MaxEntryBytes.
void Transcript::AddUser(std::string speaker, std::string_view text) {
  closeRun();
  Entry e;
  e.Kind = EntryUser;
  e.Speaker = std::move(speaker);
  e.Text = SharedText(text);
  entries_.push_back(std::move(e));
}

void Transcript::AddNotice(std::string_view text) {
  closeRun();
  Entry e;
  e.Kind = EntryNotice;
  e.Text = SharedText(text);
  entries_.push_back(std::move(e));
}

bool Transcript::Apply(const Update& u) {
  const std::string& kind = u.SessionUpdate;
  if (kind == "user_message_chunk" || kind == "agent_message_chunk" || kind == "agent_thought_chunk") {
    ContentBlock block;
    if (!u.Content.is_null()) {
      if (auto b = ReadContentBlock(u.Content)) block = std::move(*b);
    }
    // Images, empty texts and unreadable content end up here: the kind is known, so the answer is
    // true, but the run and the list stay as they are.
    if (block.Text.empty()) return true;
    if (kind == "user_message_chunk") {
      appendChunk(EntryUser, std::string(), block.Text);
    } else {
      appendChunk(kind == "agent_message_chunk" ? EntryAgent : EntryThought, agentName_, block.Text);
    }
    return true;
  }
  if (kind == "plan") {
    closeRun();
    for (std::size_t i = entries_.size(); i-- > 0;) {
      if (entries_[i].Kind == EntryPlan) {
        entries_[i].Plan = u.Entries;
        return true;
      }
    }
    Entry e;
    e.Kind = EntryPlan;
    e.Plan = u.Entries;
    entries_.push_back(std::move(e));
    return true;
  }
  if (kind == "tool_call") {
    addToolCall(u);
    return true;
  }
  if (kind == "tool_call_update") {
    updateToolCall(u);
    return true;
  }
  return kind == "usage_update" || kind == "current_mode_update" || kind == "available_commands_update";
}

void Transcript::appendChunk(EntryKind kind, const std::string& speaker, std::string_view text) {
  if (open_ && openKind_ == kind && !entries_.empty()) {
    AppendCapped(entries_.back().Text, text);
    return;
  }
  Entry e;
  e.Kind = kind;
  e.Speaker = speaker;
  AppendCapped(e.Text, text);  // a first chunk is held to the bound as later ones are
  entries_.push_back(std::move(e));
  openKind_ = kind;
  open_ = true;
}

std::optional<std::size_t> Transcript::indexOfTool(const std::string& id) const {
  // Calls without an id are not entered in tools_ either, so each makes an entry of its own.
  if (id.empty()) return std::nullopt;
  auto it = tools_.find(id);
  if (it == tools_.end()) return std::nullopt;
  return it->second;
}

void Transcript::addToolCall(const Update& u) {
  closeRun();
  if (auto at = indexOfTool(u.ToolCallID)) {
    fold(*at, u);
    return;
  }
  Entry e;
  e.Kind = EntryTool;
  e.Speaker = u.Title;
  e.ToolCallID = u.ToolCallID;
  e.Status = u.Status.empty() ? "pending" : u.Status;
  // Before the push, size() is the index the new entry will get, and e still holds its id.
  if (!e.ToolCallID.empty()) tools_.emplace(e.ToolCallID, entries_.size());
  entries_.push_back(std::move(e));
  fold(entries_.size() - 1, u);
}

void Transcript::updateToolCall(const Update& u) {
  if (auto at = indexOfTool(u.ToolCallID)) {
    fold(*at, u);
    return;
  }
  // An unknown id makes an entry and ends the run. A known one leaves the run open, since its
  // entry changes in place and the last entry stays last.
  addToolCall(u);
}

// An empty status, title or summary keeps the old value, while output is added to what is there:
// two updates with "ok" give two lines.
void Transcript::fold(std::size_t at, const Update& u) {
  Entry& e = entries_[at];
  if (!u.Status.empty()) e.Status = u.Status;
  if (!u.Title.empty()) e.Speaker = u.Title;
  if (std::string d = summarise(u.RawInput); !d.empty()) e.Detail = std::move(d);
  const std::string out = toolOutput(u);
  if (out.empty()) return;
  if (e.Text.empty()) {
    AppendCapped(e.Text, out);
  } else {
    AppendCapped(e.Text, "\n" + out);
  }
}

}  // namespace acp
