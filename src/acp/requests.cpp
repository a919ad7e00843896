// The agent's requests of a session: file reads and writes, and permission
// questions.

#include "acp/permission.h"
#include "acp/session.h"
#include "base/text.h"
#include "projectfile/toml.h"

namespace acp {

namespace {

// Gives a failure the JSON-RPC code for invalid parameters and keeps its message, so that the
// agent can tell a bad request from a file that could not be read.
base::Error invalidParams(const base::Error& why) {
  return jsonrpc::ResponseError{jsonrpc::CodeInvalidParams, why.Message(), JSON()}.AsError();
}

// A path holding a NUL would be cut there by every system call: the file
// served would not be the one the agent named (nor the one a question showed).
base::Status wholePath(const std::string& path) {
  if (auto st = projectfile::NoNUL(path, base::Quote(path)); !st) return base::Fail(invalidParams(st.error()));
  return base::Ok();
}

base::Expected<PermissionOption> readOption(const JSON& j) {
  if (auto st = NeedObject(j, "an option"); !st) return base::Fail(st.error());
  PermissionOption o;
  for (auto st : {ReadString(j, "optionId", o.OptionID), ReadString(j, "name", o.Name), ReadString(j, "kind", o.Kind)}) {
    if (!st) return base::Fail(st.error());
  }
  return o;
}

}  // namespace

std::string slice(std::string_view content, std::optional<std::int64_t> line, std::optional<std::int64_t> limit) {
  // With neither number the content goes back byte for byte; below, each line is rebuilt with
  // "\n", which drops a "\r" before it and adds a missing last line end.
  if (!line && !limit) return std::string(content);
  const std::vector<std::string> lines = splitLines(content);
  const std::size_t first = line && *line > 0 ? static_cast<std::size_t>(*line - 1) : 0;
  if (first >= lines.size()) return std::string();
  std::size_t count = lines.size() - first;
  // A negative limit counts as none. count can only shrink here, so first + count stays within the
  // lines even for a huge limit.
  if (limit && *limit >= 0 && static_cast<std::uint64_t>(*limit) < count) count = static_cast<std::size_t>(*limit);
  std::string out;
  for (std::size_t i = first; i < first + count; ++i) {
    out += lines[i];
    out += '\n';
  }
  return out;
}

// Sends the outcome at most once per question: copies of a Permission share pending_, and its
// once_flag lets the first Answer or Cancel through and ignores later ones. Without a pending_
// there is no request to answer, and nothing happens.
void Permission::settle(JSON outcome) const {
  if (!pending_) return;
  std::call_once(pending_->once, [&] {
    JSON result = JSON::object();
    result["outcome"] = std::move(outcome);
    auto reply = [p = pending_, result]() mutable { p->request.Reply(std::move(result)); };
    // tasks is held weakly, so a question the editor still keeps does not keep the session's tasks
    // alive. Going through them, the thread that answers does not wait for the reply to be
    // written.
    if (auto tasks = pending_->tasks.lock()) {
      tasks->Go(std::move(reply));
    } else {
      reply();  // the session has gone, and its connection with it: the reply fails at once
    }
  });
}

void Permission::Answer(const std::string& optionID) const {
  JSON outcome = JSON::object();
  outcome["outcome"] = "selected";
  if (!optionID.empty()) outcome["optionId"] = optionID;
  settle(std::move(outcome));
}

void Permission::Cancel() const {
  JSON outcome = JSON::object();
  outcome["outcome"] = "cancelled";
  settle(std::move(outcome));
}

// Gives the empty text when no one-time reject is offered; a lasting "reject_always" is not taken
// in its place. Answer turns an empty id into an outcome without an optionId.
std::string Permission::RejectOption() const {
  for (const PermissionOption& o : Options) {
    if (o.Kind == "reject_once") return o.OptionID;
  }
  return std::string();
}

// File requests are answered before this returns, while askPermission takes req over, so that its
// reply can come long after.
void Session::onRequest(jsonrpc::Request req) {
  auto answer = [&](base::Expected<JSON> r) {
    if (r) {
      req.Reply(std::move(*r));
    } else {
      req.Reply(std::nullopt, r.error());
    }
  };
  if (req.Method == "fs/read_text_file") {
    answer(readTextFile(req.Params));
  } else if (req.Method == "fs/write_text_file") {
    answer(writeTextFile(req.Params));
  } else if (req.Method == "session/request_permission") {
    askPermission(std::move(req));
  } else {
    req.Reply(std::nullopt, jsonrpc::ResponseError{jsonrpc::CodeMethodNotFound, req.Method, JSON()}.AsError());
  }
}

base::Expected<JSON> Session::readTextFile(const JSON& params) {
  std::string sid;
  std::string path;
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> limit;
  if (!params.is_object()) return base::Fail(invalidParams(base::Error("the parameters are not an object")));
  for (auto st : {ReadString(params, "sessionId", sid), ReadString(params, "path", path),
                  ReadInt(params, "line", line), ReadInt(params, "limit", limit)}) {
    if (!st) return base::Fail(invalidParams(st.error()));
  }
  if (auto st = wholePath(path); !st) return base::Fail(st.error());
  // Without a reader the agent is refused, where Session::readFile, used for the files mentioned
  // in a prompt, falls back to the disk.
  if (!options_.ReadTextFile) return base::Fail(base::Error("this editor cannot read files for an agent"));
  auto text = options_.ReadTextFile(path);
  if (!text) return base::Fail(text.error());
  JSON result = JSON::object();
  result["content"] = slice(*text, line, limit);
  return result;
}

base::Expected<JSON> Session::writeTextFile(const JSON& params) {
  std::string sid;
  std::string path;
  std::string content;
  if (!params.is_object()) return base::Fail(invalidParams(base::Error("the parameters are not an object")));
  for (auto st : {ReadString(params, "sessionId", sid), ReadString(params, "path", path),
                  ReadString(params, "content", content)}) {
    if (!st) return base::Fail(invalidParams(st.error()));
  }
  if (auto st = wholePath(path); !st) return base::Fail(st.error());
  if (!options_.WriteTextFile) return base::Fail(base::Error("this editor cannot write files for an agent"));
  if (auto st = options_.WriteTextFile(path, content); !st) return base::Fail(st.error());
  return JSON::object();
}

void Session::askPermission(jsonrpc::Request req) {
  const JSON& params = req.Params;
  Permission p;
  auto bad = [&](const base::Error& why) { req.Reply(std::nullopt, invalidParams(why)); };
  if (!params.is_object()) return bad(base::Error("the parameters are not an object"));
  std::string sid;
  if (auto st = ReadString(params, "sessionId", sid); !st) return bad(st.error());
  const JSON call = Member(params, "toolCall");
  if (auto st = NeedObject(call, "the tool call"); !st) return bad(st.error());
  std::string id, title, kind, status;
  for (auto st : {ReadString(call, "toolCallId", id), ReadString(call, "title", title), ReadString(call, "kind", kind),
                  ReadString(call, "status", status)}) {
    if (!st) return bad(st.error());
  }
  const JSON options = Member(params, "options");
  if (!options.is_null() && !options.is_array()) return bad(base::Error("\"options\" is not a list"));
  for (const JSON& o : options.is_array() ? options : JSON::array()) {
    auto opt = readOption(o);
    if (!opt) return bad(opt.error());
    p.Options.push_back(std::move(*opt));
  }
  p.Title = !title.empty() ? title : !kind.empty() ? kind : "the agent";
  p.Detail = summarise(Member(call, "rawInput"));
  p.pending_ = std::make_shared<Permission::pending>();
  // params refers into req, so the title, detail and options must be taken before this move.
  p.pending_->request = std::move(req);
  p.pending_->tasks = tasks_;
  // With no one to ask, the question is cancelled at once, so that the agent is not left waiting
  // for a reply.
  if (!options_.OnPermission) {
    p.Cancel();
    return;
  }
  options_.OnPermission(p);
  update();
}

}  // namespace acp
