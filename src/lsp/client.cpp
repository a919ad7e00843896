/*
 * Turns an editor's calls into Language Server Protocol messages on one JSON-RPC connection, and
 * the answers back into plain values. Queries go through request, which refuses them until
 * Initialize has stored the server's capabilities and set ready_; document notifications have no
 * such gate and go out through notify or notifyEncoded. What the server sends arrives through the
 * two handlers installed in NewClient, one for notifications and one for requests. mu_ guards the
 * state these handlers share with the caller's threads, and it is released before a message is
 * sent or a callback is run.
 */
#include "lsp/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "base/uri.h"
#include "lsp/convert.h"
#include "lsp/framing.h"

namespace lsp {

// An empty name falls back to the default. The language id is lower-cased once here, so "Python"
// goes out as "python" in each DidOpen. conn_ is still null after this; NewClient fills it in.
Client::Client(std::string r, std::string n, std::string lang)
    : root_(std::move(r)),
      name_(n.empty() ? std::string("zavro-editors") : std::move(n)),
      languageID_(base::ToLowerASCII(lang)) {}

// The client has to exist before its connection, because both handlers need its address.
std::unique_ptr<Client> NewClient(std::shared_ptr<jsonrpc::Stream> stream, std::string root, std::string name,
                                  std::string languageID) {
  // The constructor is private and this function is a friend, so plain new works where
  // std::make_unique could not reach it.
  std::unique_ptr<Client> c(new Client(std::move(root), std::move(name), std::move(languageID)));
  // The handlers keep this plain pointer, so the client must outlive the calls the connection
  // makes to them. Moving the unique_ptr to another owner is fine, as the object itself stays
  // where it is.
  Client* self = c.get();
  c->conn_ = jsonrpc::NewConn(
      std::move(stream), std::make_shared<Framing>(),
      [self](const std::string& method, const JSON& params) { self->handleNotification(method, params); },
      [self](jsonrpc::Request req) { self->answerRequest(std::move(req)); });
  // A question given up (replaced by a newer one, or out of time) leaves
  // the server nothing to work on.
  c->conn_->SetCancelNotice("$/cancelRequest", CancelTimeout);
  return c;
}

base::Status Client::Run() { return conn_->Run(); }

// Takes effect with the next notification. handleNotification copies the function under the same
// lock, so a call already under way still finishes with the old one, even after this returns.
void Client::SetOnDiagnostics(DiagnosticsFunc fn) {
  std::scoped_lock l(mu_);
  OnDiagnostics = std::move(fn);
}

void Client::SetOnLog(LogFunc fn) {
  std::scoped_lock l(mu_);
  OnLog = std::move(fn);
}

bool Client::Ready() {
  std::scoped_lock l(mu_);
  return ready_;
}

namespace {

// capabilities.textDocumentSync: a kind, or an object with "change".
SyncKind syncKindOf(const JSON& answer) {
  // Whatever is missing or has the wrong type on the way down ends in Full, so a server that names
  // no kind gets whole texts rather than nothing.
  if (!answer.is_object()) return SyncKind::Full;
  auto caps = answer.find("capabilities");
  if (caps == answer.end() || !caps->is_object()) return SyncKind::Full;
  auto sync = caps->find("textDocumentSync");
  if (sync == caps->end()) return SyncKind::Full;
  // kind points at the value itself or at its "change" member, so {"textDocumentSync":2} and
  // {"textDocumentSync":{"change":2}} both give Incremental.
  const JSON* kind = &*sync;
  if (sync->is_object()) {
    auto change = sync->find("change");
    if (change == sync->end()) return SyncKind::Full;
    kind = &*change;
  }
  if (!kind->is_number_integer()) return SyncKind::Full;
  // Only 0 and 2 need a case of their own: 1 is Full anyway, and an unknown number such as 7 joins
  // it.
  switch (kind->get<int>()) {
    case 0: return SyncKind::None;
    case 2: return SyncKind::Incremental;
    default: return SyncKind::Full;
  }
}

// The features whose providers the capabilities name as true or as an
// object.
std::vector<Feature> offeredBy(const JSON& answer) {
  // The result keeps the order of this table. A feature added to the enum needs a row here, or
  // Offers answers false for it whatever the server says.
  static constexpr std::pair<Feature, const char*> providers[] = {
      {Feature::Completion, "completionProvider"},
      {Feature::Hover, "hoverProvider"},
      {Feature::Definition, "definitionProvider"},
      {Feature::TypeDefinition, "typeDefinitionProvider"},
      {Feature::Implementation, "implementationProvider"},
      {Feature::References, "referencesProvider"},
      {Feature::DocumentSymbols, "documentSymbolProvider"},
      {Feature::WorkspaceSymbols, "workspaceSymbolProvider"},
  };
  std::vector<Feature> out;
  if (!answer.is_object()) return out;
  auto caps = answer.find("capabilities");
  if (caps == answer.end() || !caps->is_object()) return out;
  for (const auto& [feature, name] : providers) {
    auto it = caps->find(name);
    // The type is tested before get<bool>, which throws on a value that is not a boolean. So true
    // and {} count as offered, while false, null and a missing member do not.
    if (it != caps->end() && (it->is_object() || (it->is_boolean() && it->get<bool>()))) out.push_back(feature);
  }
  return out;
}

}  // namespace

JSON Client::initializeParams() const {
  // Members in the alphabetical order of their keys at every level.
  JSON textDocument = {
      {"completion", {{"completionItem", {{"documentationFormat", {"plaintext"}}, {"snippetSupport", false}}}}},
      {"hover", {{"contentFormat", {"plaintext", "markdown"}}}},
      {"implementation", JSON::object()},
      {"publishDiagnostics", JSON::object()},
      {"references", JSON::object()},
      {"synchronization", {{"didSave", true}}},
      {"typeDefinition", JSON::object()},
  };
  // The doubled braces matter: {{"configuration", true}} becomes the object
  // {"configuration":true}, where single braces would give the array ["configuration",true].
  // Declaring it invites the workspace/configuration requests that answerRequest replies to.
  JSON capabilities = {{"textDocument", textDocument}, {"workspace", {{"configuration", true}}}};
  return JSON{{"capabilities", capabilities},
              {"clientInfo", {{"name", name_}}},
              {"processId", nullptr},
              {"rootUri", PathToURI(root_)}};
}

// ready_ is set last, so no query can overtake the "initialized" notice. A failure in either step
// leaves ready_, sync_ and offered_ as they were. The answer is read by the connection's loop, so
// Run must already be going on another thread.
base::Status Client::Initialize(const base::Context& parent) {
  auto [ctx, cancel] = base::WithTimeout(parent, InitializeTimeout);
  JSON answer;
  base::Status st = conn_->Call(ctx, "initialize", initializeParams(), &answer);
  cancel();
  if (!st) return base::Fail(base::Wrap(st.error(), "lsp: initialize"));
  const SyncKind kind = syncKindOf(answer);
  std::vector<Feature> offered = offeredBy(answer);
  // The notice gets a time limit of its own, made from parent again, so a slow answer to
  // "initialize" does not use up the time for it.
  auto [nctx, ncancel] = base::WithTimeout(parent, NotifyTimeout);
  st = conn_->Notify(nctx, "initialized", JSON::object());
  ncancel();
  if (!st) return base::Fail(base::Wrap(st.error(), "lsp: initialized"));
  // All three change under one lock, so a thread that sees Ready answer true also finds the sync
  // kind and features of this answer.
  std::scoped_lock l(mu_);
  ready_ = true;
  sync_ = kind;
  offered_ = std::move(offered);
  return base::Ok();
}

bool Client::Offers(Feature f) {
  std::scoped_lock l(mu_);
  return std::find(offered_.begin(), offered_.end(), f) != offered_.end();
}

SyncKind Client::Sync() {
  std::scoped_lock l(mu_);
  return sync_;
}

base::Status Client::notify(const base::Context& ctx, std::string_view method, JSON params) {
  return conn_->Notify(ctx, method, std::move(params));
}

// The notifications that carry a whole document are written straight to
// text, in the members' order, without building the text into a JSON value
// first, and the document is quoted as the server reads it.
base::Status Client::notifyEncoded(const base::Context& ctx, std::string_view method, const jsonrpc::Parts& params) {
  return conn_->NotifyParts(ctx, method, params);
}

namespace {

// A document's URI from its key, the final path the caller resolved when
// the document was opened or saved: nothing is asked of the file system. The
// empty path names the working directory, as for an untitled buffer's
// questions.
std::string documentURI(const std::string& key) { return key.empty() ? PathToURI(key) : base::FileURI(key); }

void appendPosition(std::string& out, const Position& p) {
  out += "{\"line\":";
  out += std::to_string(p.Line);
  out += ",\"character\":";
  out += std::to_string(p.Character);
  out += '}';
}

}  // namespace

// The version starts at 1 on each open, also when the path was already known, and must agree with
// the literal 1 written into the message below.
base::Status Client::DidOpen(const base::Context& ctx, const std::string& path, const std::string& text) {
  {
    // The lock covers the map alone. The write further down may wait for a server that is not
    // reading, and must not hold up Ready or the handlers meanwhile.
    std::scoped_lock l(mu_);
    versions_[path] = 1;
  }
  // head stops just before the value of "text", so the document goes in as a quoted piece of its
  // own; the final "}}" closes textDocument and then the params.
  std::string head = "{\"textDocument\":{\"uri\":";
  jsonrpc::AppendQuoted(head, documentURI(path));
  head += ",\"languageId\":";
  jsonrpc::AppendQuoted(head, languageID_);
  head += ",\"version\":1,\"text\":";
  jsonrpc::Parts p;
  p.Raw(head).Quoted(text).Raw("}}");
  return notifyEncoded(ctx, "textDocument/didOpen", p);
}

// Builds the list by alternating punctuation with quoted texts: raw gathers everything up to a
// text, goes into p ahead of it, and starts again with what follows that text.
base::Status Client::DidChange(const base::Context& ctx, const std::string& path,
                               const std::vector<ContentChange>& changes) {
  int version = 0;
  {
    std::scoped_lock l(mu_);
    // A missing entry counts as 0, so the first change after DidOpen is version 2, and one to a
    // path that is not open is version 1. The number is taken under the lock but sent after it, so
    // changes to one document must be made one at a time to reach the server in order.
    version = ++versions_[path];
  }
  std::string raw = "{\"textDocument\":{\"uri\":";
  jsonrpc::AppendQuoted(raw, documentURI(path));
  raw += ",\"version\":";
  raw += std::to_string(version);
  raw += "},\"contentChanges\":[";
  jsonrpc::Parts p;
  bool first = true;
  // Two changes "a" and "b" without ranges give the pieces [{"text": then "a", then },{"text":
  // then "b", then }]}. With no changes the loop is skipped and an empty array is sent.
  for (const ContentChange& c : changes) {
    if (!first) raw += ',';
    first = false;
    raw += '{';
    if (c.Range) {
      raw += "\"range\":{\"start\":";
      appendPosition(raw, c.Range->Start);
      raw += ",\"end\":";
      appendPosition(raw, c.Range->End);
      raw += "},";
    }
    raw += "\"text\":";
    p.Raw(raw).Quoted(c.Text);
    // Closes the change just written. It waits in raw for either the next change's comma or the
    // closing "]}".
    raw = "}";
  }
  raw += "]}";
  p.Raw(raw);
  return notifyEncoded(ctx, "textDocument/didChange", p);
}

// An empty text means that none is sent: the "text" member is left out, so saving an empty
// document looks the same as saving without its content.
base::Status Client::DidSave(const base::Context& ctx, const std::string& path, const std::string& text) {
  std::string head = "{\"textDocument\":{\"uri\":";
  jsonrpc::AppendQuoted(head, documentURI(path));
  head += '}';
  jsonrpc::Parts p;
  if (text.empty()) {
    p.Raw(head);
  } else {
    p.Raw(head + ",\"text\":").Quoted(text);
  }
  p.Raw("}");
  return notifyEncoded(ctx, "textDocument/didSave", p);
}

base::Status Client::FileCreated(const base::Context& ctx, const std::string& path) {
  // The qualified lsp::FileCreated is the event type; the bare name would find this method
  // instead.
  return notify(ctx, "workspace/didChangeWatchedFiles",
                DidChangeWatchedFilesParams{{FileEvent{documentURI(path), lsp::FileCreated}}});
}

base::Status Client::DidClose(const base::Context& ctx, const std::string& path) {
  {
    std::scoped_lock l(mu_);
    // Dropping the entry keeps the map to open documents and makes a later count start afresh.
    versions_.erase(path);
  }
  return notify(ctx, "textDocument/didClose", DidCloseParams{TextDocumentIdentifier{documentURI(path)}});
}

// The gate and time limit for all queries. mu_ is not held during the call, so several queries can
// wait at once and the handlers go on working. ready_ is never cleared again, so after the
// connection has closed it is Call that reports the failure.
base::Expected<JSON> Client::request(const base::Context& parent, std::string_view method, JSON params) {
  if (!Ready()) return base::Fail(ErrNotReady);
  auto [ctx, cancel] = base::WithTimeout(parent, RequestTimeout);
  JSON answer;
  base::Status st = conn_->Call(ctx, method, std::move(params), &answer);
  cancel();
  // The error goes on without a prefix of its own, unlike in Initialize.
  if (!st) return base::Fail(st.error());
  return answer;
}

namespace {

// The protocol counts columns in UTF-16 units, so charCol is converted against lineText: with one
// emoji ahead of it that takes two units, column 12 becomes 13. lineText must be the text of that
// very line, or the result points elsewhere.
TextDocumentPositionParams positionParams(const std::string& path, int line, int charCol, const std::string& lineText) {
  return TextDocumentPositionParams{TextDocumentIdentifier{documentURI(path)},
                                    Position{line, RuneToUTF16(lineText, charCol)}};
}

// Every element of a JSON array as a T (throws on a malformed element, as
// from_json does).
template <class T>
std::vector<T> decodeEach(const JSON& array) {
  std::vector<T> out;
  out.reserve(array.size());
  // One malformed element throws out of the loop, so the caller gets an error for the whole answer
  // and never a part of the list.
  for (const JSON& e : array) {
    T item;
    from_json(e, item);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

// Takes null as no items, a bare array as the items, and sends everything else through
// CompletionList. Exceptions from decoding stop here and become an error value.
base::Expected<std::vector<CompletionItem>> decodeCompletion(const JSON& answer) {
  try {
    if (answer.is_null()) return std::vector<CompletionItem>{};
    if (answer.is_array()) return decodeEach<CompletionItem>(answer);
    CompletionList list;
    from_json(answer, list);
    // The move is spelled out because Items is a member of a local, which a return statement would
    // otherwise copy.
    return std::move(list.Items);
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("lsp: unreadable completion result: {}", e.what()));
  }
}

// A single object becomes a list of one, so callers handle one shape only. request appears just in
// the error, as in "lsp: unreadable type definition result: ...".
base::Expected<std::vector<Location>> decodeLocations(const JSON& answer, std::string_view request) {
  try {
    if (answer.is_null()) return std::vector<Location>{};
    if (answer.is_array()) return decodeEach<Location>(answer);
    Location loc;
    from_json(answer, loc);
    return std::vector<Location>{std::move(loc)};
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("lsp: unreadable {} result: {}", request, e.what()));
  }
}

base::Expected<std::vector<CompletionItem>> Client::Complete(const base::Context& ctx, const std::string& path,
                                                             int line, int charCol, const std::string& lineText) {
  auto answer = request(ctx, "textDocument/completion", positionParams(path, line, charCol, lineText));
  if (!answer) return base::Fail(answer.error());
  return decodeCompletion(*answer);
}

base::Expected<std::string> Client::Hover(const base::Context& ctx, const std::string& path, int line, int charCol,
                                          const std::string& lineText) {
  auto answer = request(ctx, "textDocument/hover", positionParams(path, line, charCol, lineText));
  if (!answer) return base::Fail(answer.error());
  try {
    // Qualified, because inside this method the name Hover alone means the method.
    lsp::Hover h;
    from_json(*answer, h);
    return h.Contents.Value;
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("jsonrpc: unreadable result: {}", e.what()));
  }
}

// Definition, TypeDefinition and Implementation differ only in the method sent and the words of
// the error, so they meet here. References cannot, as its parameters carry a context too.
base::Expected<std::vector<Location>> Client::locations(const base::Context& ctx, std::string_view method,
                                                        std::string_view what, const std::string& path, int line,
                                                        int charCol, const std::string& lineText) {
  auto answer = request(ctx, method, positionParams(path, line, charCol, lineText));
  if (!answer) return base::Fail(answer.error());
  return decodeLocations(*answer, what);
}

base::Expected<std::vector<Location>> Client::Definition(const base::Context& ctx, const std::string& path, int line,
                                                         int charCol, const std::string& lineText) {
  return locations(ctx, "textDocument/definition", "definition", path, line, charCol, lineText);
}

base::Expected<std::vector<Location>> Client::TypeDefinition(const base::Context& ctx, const std::string& path,
                                                             int line, int charCol, const std::string& lineText) {
  return locations(ctx, "textDocument/typeDefinition", "type definition", path, line, charCol, lineText);
}

base::Expected<std::vector<Location>> Client::Implementation(const base::Context& ctx, const std::string& path,
                                                             int line, int charCol, const std::string& lineText) {
  return locations(ctx, "textDocument/implementation", "implementation", path, line, charCol, lineText);
}

base::Expected<std::vector<Location>> Client::References(const base::Context& ctx, const std::string& path, int line,
                                                         int charCol, const std::string& lineText,
                                                         bool includeDeclaration) {
  const TextDocumentPositionParams p = positionParams(path, line, charCol, lineText);
  auto answer = request(ctx, "textDocument/references",
                        referenceParams{p.TextDocument, p.Position, referenceContext{includeDeclaration}});
  if (!answer) return base::Fail(answer.error());
  return decodeLocations(*answer, "references");
}

base::Expected<std::vector<Symbol>> Client::DocumentSymbols(const base::Context& ctx, const std::string& path) {
  // The same string goes to the server and to the decoder, which needs it to say where the symbols
  // are.
  const std::string uri = documentURI(path);
  auto answer = request(ctx, "textDocument/documentSymbol", JSON{{"textDocument", {{"uri", uri}}}});
  if (!answer) return base::Fail(answer.error());
  return decodeDocumentSymbols(*answer, uri);
}

base::Expected<std::vector<Symbol>> Client::WorkspaceSymbols(const base::Context& ctx, const std::string& query) {
  auto answer = request(ctx, "workspace/symbol", JSON{{"query", query}});
  if (!answer) return base::Fail(answer.error());
  return decodeWorkspaceSymbols(*answer);
}

// The connection is closed whatever the server answers. A failed "shutdown" takes precedence over
// an error from Close, and the outcome of "exit" is dropped. Both messages share one
// ShutdownTimeout, so a slow answer leaves less time for "exit".
base::Status Client::Shutdown(const base::Context& parent) {
  auto [ctx, cancel] = base::WithTimeout(parent, ShutdownTimeout);
  base::Status st = conn_->Call(ctx, "shutdown", std::nullopt, nullptr);
  if (st) (void)conn_->Notify(ctx, "exit", std::nullopt);
  cancel();
  base::Status closed = conn_->Close();
  if (!st) return st;
  return closed;
}

// Runs on the thread of the reader loop, so a slow callback delays the messages behind it. Methods
// not named here are ignored.
void Client::handleNotification(const std::string& method, const JSON& params) {
  if (method == "window/logMessage" || method == "window/showMessage") {
    LogFunc log;
    {
      // The function is copied out so that it runs without mu_; a callback that asks Ready or sets
      // a new callback would otherwise lock the same mutex twice.
      std::scoped_lock l(mu_);
      log = OnLog;
    }
    if (!log || !params.is_object()) return;
    auto it = params.find("message");
    // The order of the tests matters, as get_ref throws on a value that is not a string. An empty
    // message is dropped.
    if (it == params.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return;
    log(it->get<std::string>());
    return;
  }
  if (method == "textDocument/publishDiagnostics") {
    DiagnosticsFunc publish;
    {
      std::scoped_lock l(mu_);
      publish = OnDiagnostics;
    }
    if (!publish) return;
    PublishDiagnosticsParams p;
    try {
      from_json(params, p);
    } catch (const std::exception&) {
      return;  // unreadable: dropped
    }
    // An empty list is passed on as well, since that is how a server clears a file's earlier
    // diagnostics.
    publish(URIToPath(p.URI), p.Diagnostics);
  }
}

// Each branch replies exactly once, so the server is not left waiting for an answer.
void Client::answerRequest(jsonrpc::Request req) {
  if (req.Method == "workspace/configuration") {
    // configurationReply: one empty object for each item asked about.
    std::size_t n = 1;
    // n stays 1 when the params are no object, have no items or have an empty list, so the reply
    // holds at least one {}. Three items give [{},{},{}].
    if (req.Params.is_object()) {
      auto it = req.Params.find("items");
      if (it != req.Params.end() && it->is_array() && !it->empty()) n = it->size();
    }
    JSON answer = JSON::array();
    for (std::size_t i = 0; i < n; ++i) answer.push_back(JSON::object());
    req.Reply(std::move(answer));
    return;
  }
  if (req.Method == "client/registerCapability" || req.Method == "client/unregisterCapability" ||
      req.Method == "window/workDoneProgress/create") {
    // Accepted with a null result, but nothing is recorded: a capability registered this way does
    // not change what Offers answers.
    req.Reply(std::nullopt);
    return;
  }
  // The error's message is just the method's name, which tells the server's log what was turned
  // down.
  jsonrpc::ResponseError e{CodeMethodNotFound, req.Method, JSON()};
  req.Reply(std::nullopt, e.AsError());
}

}  // namespace lsp
