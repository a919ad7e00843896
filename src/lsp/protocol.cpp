/*
 * Turns editor protocol records into JSON and back, and reduces symbol answers to one flat list.
 * Reading runs in layers: a from_json checks that its value is an object, then hands each member
 * to a small typed reader, which leaves the target alone when the member is absent or null.
 * Defaults therefore come from the record itself, so callers pass freshly built ones. A value of
 * the wrong type throws from any depth; the two symbol decoders catch that and return a failed
 * result, while a direct from_json call lets it escape.
 */
#include "lsp/protocol.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

#include "base/text.h"
#include "jsonrpc/nesting.h"

namespace lsp {

namespace {

// Carries the reason a value could not be read up through nested from_json calls. It derives from
// std::runtime_error so that one catch of std::exception handles it together with the JSON
// library's own exceptions.
struct decodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs before the member readers. A lookup in a non-object finds nothing, so without this check an
// array or a number would pass as a record with every member missing.
void needObject(const JSON& j, const char* what) {
  if (!j.is_object()) throw decodeError(fmt::format("cannot read {} as {}", j.type_name(), what));
}

// Treats an explicit null like a missing member, so the readers built on this need no null case of
// their own. The pointer refers into j and is valid while j lives unchanged.
const JSON* member(const JSON& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

void readInt(const JSON& j, const char* key, int& out) {
  const JSON* m = member(j, key);
  if (m == nullptr) return;
  if (!m->is_number_integer()) throw decodeError(fmt::format("{} is not an integer", key));
  bool fits = true;
  // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed 64-bit number
  // would be -1 and slip through the range check.
  if (m->is_number_unsigned()) {
    fits = m->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  } else {
    const std::int64_t v = m->get<std::int64_t>();
    fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
  }
  if (!fits) throw decodeError(fmt::format("{} is out of range", key));
  out = static_cast<int>(m->get<std::int64_t>());
}

// Goes through an int that starts at the current value, so an absent member keeps the default.
// Numbers without an enumerator are kept, not refused: a completion kind of 11 is stored as 11,
// and code that switches on the enum must allow for it.
template <class E>
void readEnum(const JSON& j, const char* key, E& out) {
  int v = static_cast<int>(out);
  readInt(j, key, v);
  out = static_cast<E>(v);
}

void readString(const JSON& j, const char* key, std::string& out) {
  const JSON* m = member(j, key);
  if (m == nullptr) return;
  if (!m->is_string()) throw decodeError(fmt::format("{} is not a text", key));
  out = m->get<std::string>();
}

void readBool(const JSON& j, const char* key, bool& out) {
  const JSON* m = member(j, key);
  if (m == nullptr) return;
  if (!m->is_boolean()) throw decodeError(fmt::format("{} is not a flag", key));
  out = m->get<bool>();
}

// Picks the from_json overload by the type of out. Errors inside the nested record pass through
// unchanged and fail the outer record too.
template <class T>
void readRecord(const JSON& j, const char* key, T& out) {
  if (const JSON* m = member(j, key)) from_json(*m, out);
}

// A list that is present replaces the old contents, even when it is empty; an absent one keeps
// them. A null element becomes a default record, since from_json returns early on null, so the
// count matches the JSON. One bad element fails the whole list.
template <class T>
void readList(const JSON& j, const char* key, std::vector<T>& out) {
  const JSON* m = member(j, key);
  if (m == nullptr) return;
  if (!m->is_array()) throw decodeError(fmt::format("{} is not a list", key));
  out.clear();
  out.reserve(m->size());
  for (const JSON& e : *m) {
    T v;
    from_json(e, v);
    out.push_back(std::move(v));
  }
}

// For an answer that is itself the list, where readList handles a list held in a member. Null is
// refused here, so callers deal with a null answer first.
template <class T>
std::vector<T> listOf(const JSON& j) {
  if (!j.is_array()) throw decodeError(fmt::format("cannot read {} as a list", j.type_name()));
  std::vector<T> out;
  out.reserve(j.size());
  for (const JSON& e : j) {
    T v;
    from_json(e, v);
    out.push_back(std::move(v));
  }
  return out;
}

// The text of one MarkedString: a bare string, or {language, value}.
std::string markedString(const JSON& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return "";
  needObject(j, "hover contents");
  std::string v;
  readString(j, "value", v);
  return v;
}

// level is j's depth in the answer (whose list is level 1); a symbol's
// children lie two levels below it, inside its "children" list. The answer
// is held to the bound of the message it came in, which keeps this
// recursion, and the flattening's, short.
void decodeNode(const JSON& j, documentSymbolNode& v, int level) {
  if (j.is_null()) return;
  needObject(j, "a document symbol");
  readString(j, "name", v.Name);
  readEnum(j, "kind", v.Kind);
  readString(j, "detail", v.Detail);
  readRecord(j, "range", v.Range);
  readRecord(j, "selectionRange", v.SelectionRange);
  const JSON* kids = member(j, "children");
  if (kids == nullptr) return;
  if (!kids->is_array()) throw decodeError("children is not a list");
  // Checked before descending, so the recursion stops at the bound and not after it. A top-level
  // symbol enters at level 2, its children list lies at 3 and the children themselves at 4, the
  // number compared here.
  if (level + 2 > jsonrpc::maxDepth) throw decodeError(jsonrpc::ErrTooDeep.Message());
  v.Children.clear();
  v.Children.reserve(kids->size());
  for (const JSON& k : *kids) {
    documentSymbolNode child;
    decodeNode(k, child, level + 2);
    v.Children.push_back(std::move(child));
  }
}

// The flat form has no nesting to count, so Depth is 0 even when the server names a container.
Symbol fromSymbolInformation(const symbolInformation& s) { return Symbol{s.Name, s.Kind, s.ContainerName, 0, s.Location}; }

// Each symbol is pushed before its children, which puts a parent directly ahead of its subtree. A
// class A holding a method f gives A at depth 0 with container "", then f at depth 1 with
// container "A". The container is the nearest parent's name, not a full path.
void flattenSymbols(const std::vector<documentSymbolNode>& nodes, const std::string& uri, const std::string& container,
                    int depth, std::vector<Symbol>& out) {
  static const lsp::Range zero{};
  for (const documentSymbolNode& n : nodes) {
    // Nested symbols carry no URI, so the document's own is filled in. An absent selectionRange
    // was left at 0:0-0:0, and then the symbol's full range is used.
    out.push_back(Symbol{n.Name, n.Kind, container, depth,
                         Location{uri, n.SelectionRange == zero ? n.Range : n.SelectionRange}});
    flattenSymbols(n.Children, uri, n.Name, depth + 1, out);
  }
}

// Chooses between the two answer forms. The first element decides for the whole list, as
// selectionRange belongs to the nested form alone. An empty list, or one with a non-object in it,
// takes the flat path, where an empty list gives no symbols and a wrong element raises the error.
bool looksNested(const JSON& answer) {
  if (!answer.is_array() || answer.empty()) return false;
  for (const JSON& e : answer) {
    if (!e.is_object()) return false;
  }
  return answer.front().contains("selectionRange");
}

}  // namespace

std::string String(CompletionItemKind kind) {
  switch (kind) {
    case KindText: return "text";
    case KindMethod: return "method";
    case KindFunction: return "func";
    case KindConstructor: return "new";
    case KindField: return "field";
    case KindVariable: return "var";
    case KindClass: return "type";
    case KindInterface: return "iface";
    case KindModule: return "pkg";
    case KindProperty: return "prop";
    case KindKeyword: return "kw";
    case KindSnippet: return "snip";
    case KindConstant: return "const";
    case KindStruct: return "struct";
    case KindTypeParameter: return "typar";
  }
  // Reached by 0, when the server gave no kind, and by numbers without an enumerator, such as 11.
  return "?";
}

std::string String(SymbolKind kind) {
  switch (kind) {
    case SymbolModule: return "module";
    case SymbolNamespace: return "namespace";
    case SymbolPackage: return "package";
    case SymbolClass: return "class";
    case SymbolMethod: return "method";
    case SymbolProperty: return "property";
    case SymbolField: return "field";
    case SymbolConstructor: return "new";
    case SymbolEnum: return "enum";
    case SymbolInterface: return "interface";
    case SymbolFunction: return "func";
    case SymbolVariable: return "var";
    case SymbolConstant: return "const";
    case SymbolEnumMember: return "case";
    case SymbolStruct: return "struct";
    case SymbolTypeParameter: return "type param";
    case SymbolFile: break;
  }
  return "";
}

// A format of 0, meaning none was given, counts as plain text, so a "$" in such an item survives.
std::string CompletionItem::Insertion() const {
  const std::string& text = InsertText.empty() ? Label : InsertText;
  if (InsertTextFormat != InsertSnippet) return text;
  return stripSnippetPlaceholders(text);
}

// One pass that copies plain text and drops tab stops: "foo(${1:x}, $2)$0" becomes "foo(x, )".
std::string stripSnippetPlaceholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    // A "$" without a brace is dropped with the digits after it. Other text following it stays, so
    // "$name" gives "name".
    if (i + 1 >= text.size() || text[i + 1] != '{') {
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      continue;
    }
    // skipPlaceholder: ${N:default} keeps its default; the first "}" ends it.
    const std::size_t close = text.find('}', i + 2);
    // With no closing brace the rest of the text is cut off: "ab${1:c" gives "ab".
    if (close == std::string_view::npos) break;
    const std::string_view inner = text.substr(i + 2, close - (i + 2));
    // Splits at the first colon, so "${1:a:b}" gives "a:b"; "${1}" has no default and adds
    // nothing.
    if (const std::size_t colon = inner.find(':'); colon != std::string_view::npos) out += inner.substr(colon + 1);
    i = close + 1;
  }
  return out;
}

base::Expected<std::vector<Symbol>> decodeDocumentSymbols(const JSON& answer, const std::string& documentURI) {
  // Null means no symbols, a success; listOf would throw on it.
  if (answer.is_null()) return std::vector<Symbol>{};
  std::vector<Symbol> out;
  try {
    if (looksNested(answer)) {
      std::vector<documentSymbolNode> nodes = listOf<documentSymbolNode>(answer);
      flattenSymbols(nodes, documentURI, "", 0, out);
    } else {
      for (const symbolInformation& s : listOf<symbolInformation>(answer)) out.push_back(fromSymbolInformation(s));
    }
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("lsp: unreadable document symbols: {}", e.what()));
  }
  return out;
}

// Reads the flat form alone. Each symbol brings its own location, so no document URI is passed in.
base::Expected<std::vector<Symbol>> decodeWorkspaceSymbols(const JSON& answer) {
  if (answer.is_null()) return std::vector<Symbol>{};
  std::vector<Symbol> out;
  try {
    for (const symbolInformation& s : listOf<symbolInformation>(answer)) out.push_back(fromSymbolInformation(s));
  } catch (const std::exception& e) {
    return base::Fail(base::Errorf("lsp: unreadable workspace symbols: {}", e.what()));
  }
  return out;
}

void to_json(JSON& j, const Position& v) { j = JSON{{"line", v.Line}, {"character", v.Character}}; }
// Null leaves v untouched, as in the other readers below. Members are stored one by one, so after
// a throw v may be partly filled and should be discarded.
void from_json(const JSON& j, Position& v) {
  if (j.is_null()) return;
  needObject(j, "a position");
  readInt(j, "line", v.Line);
  readInt(j, "character", v.Character);
}

void to_json(JSON& j, const Range& v) { j = JSON{{"start", v.Start}, {"end", v.End}}; }
void from_json(const JSON& j, Range& v) {
  if (j.is_null()) return;
  needObject(j, "a range");
  readRecord(j, "start", v.Start);
  readRecord(j, "end", v.End);
}

void to_json(JSON& j, const Location& v) { j = JSON{{"uri", v.URI}, {"range", v.Range}}; }
void from_json(const JSON& j, Location& v) {
  if (j.is_null()) return;
  needObject(j, "a location");
  readString(j, "uri", v.URI);
  readRecord(j, "range", v.Range);
}

// A braced list made up of [string, value] pairs becomes a JSON object, so even this single pair
// gives an object and not an array.
void to_json(JSON& j, const TextDocumentIdentifier& v) { j = JSON{{"uri", v.URI}}; }
void to_json(JSON& j, const VersionedTextDocumentIdentifier& v) { j = JSON{{"uri", v.URI}, {"version", v.Version}}; }
void to_json(JSON& j, const TextDocumentItem& v) {
  j = JSON{{"uri", v.URI}, {"languageId", v.LanguageID}, {"version", v.Version}, {"text", v.Text}};
}
void to_json(JSON& j, const TextDocumentPositionParams& v) {
  j = JSON{{"textDocument", v.TextDocument}, {"position", v.Position}};
}
void to_json(JSON& j, const referenceParams& v) {
  j = JSON{{"textDocument", v.TextDocument},
           {"position", v.Position},
           {"context", JSON{{"includeDeclaration", v.Context.IncludeDeclaration}}}};
}
void to_json(JSON& j, const DidOpenParams& v) { j = JSON{{"textDocument", v.TextDocument}}; }
void to_json(JSON& j, const ContentChange& v) {
  j = JSON::object();
  if (v.Range) j["range"] = *v.Range;
  // Written even when empty, because a range with empty text is a deletion.
  j["text"] = v.Text;
}
void to_json(JSON& j, const DidChangeParams& v) {
  j = JSON{{"textDocument", v.TextDocument}, {"contentChanges", v.ContentChanges}};
}
void to_json(JSON& j, const DidSaveParams& v) {
  j = JSON{{"textDocument", v.TextDocument}};
  if (!v.Text.empty()) j["text"] = v.Text;
}
void to_json(JSON& j, const DidCloseParams& v) { j = JSON{{"textDocument", v.TextDocument}}; }
void to_json(JSON& j, const FileEvent& v) { j = JSON{{"uri", v.URI}, {"type", static_cast<int>(v.Type)}}; }
void to_json(JSON& j, const DidChangeWatchedFilesParams& v) { j = JSON{{"changes", v.Changes}}; }

void to_json(JSON& j, const Diagnostic& v) {
  j = JSON{{"range", v.Range}};
  // 0 is no severity of the protocol, so it is left out; reading the result back gives 0 again.
  if (v.Severity != 0) j["severity"] = static_cast<int>(v.Severity);
  if (!v.Source.empty()) j["source"] = v.Source;
  j["message"] = v.Message;
}
void from_json(const JSON& j, Diagnostic& v) {
  if (j.is_null()) return;
  needObject(j, "a diagnostic");
  readRecord(j, "range", v.Range);
  readEnum(j, "severity", v.Severity);
  readString(j, "source", v.Source);
  readString(j, "message", v.Message);
}

// An empty diagnostics list is a normal result and gives an empty vector, not an error.
void from_json(const JSON& j, PublishDiagnosticsParams& v) {
  if (j.is_null()) return;
  needObject(j, "diagnostics");
  readString(j, "uri", v.URI);
  readList(j, "diagnostics", v.Diagnostics);
}

void to_json(JSON& j, const MarkupContent& v) { j = JSON{{"kind", v.Kind}, {"value", v.Value}}; }
void from_json(const JSON& j, MarkupContent& v) {
  if (j.is_null()) return;
  needObject(j, "markup content");
  readString(j, "kind", v.Kind);
  readString(j, "value", v.Value);
}

// Contents go out as {kind, value} whichever form they were read from, so a hover read from a bare
// string is written back as markdown content.
void to_json(JSON& j, const Hover& v) {
  j = JSON{{"contents", v.Contents}};
  if (v.Range) j["range"] = *v.Range;
}
void from_json(const JSON& j, Hover& v) {
  if (j.is_null()) return;
  needObject(j, "a hover");
  if (const JSON* c = member(j, "contents")) {
    // The kind member is what tells MarkupContent from a {language, value} object, which also has
    // a value.
    if (c->is_object() && c->contains("kind")) {
      from_json(*c, v.Contents);
    } else if (c->is_array()) {
      v.Contents.Kind = "markdown";
      for (const JSON& part : *c) {
        std::string text = markedString(part);
        if (text.empty()) continue;
        // Separates non-empty parts only: "a", "", "b" join as "a", an empty line, "b". Parts are
        // appended, so v has to start with an empty Value.
        if (!v.Contents.Value.empty()) v.Contents.Value += "\n\n";
        v.Contents.Value += text;
      }
    } else {
      v.Contents.Kind = "markdown";
      v.Contents.Value = markedString(*c);
    }
  }
  if (const JSON* r = member(j, "range")) {
    // Read into a local first, so v.Range stays unset if the range turns out unreadable.
    lsp::Range range;
    from_json(*r, range);
    v.Range = range;
  }
}

void to_json(JSON& j, const CompletionItem& v) {
  j = JSON{{"label", v.Label}};
  if (v.Kind != 0) j["kind"] = static_cast<int>(v.Kind);
  if (!v.Detail.empty()) j["detail"] = v.Detail;
  if (!v.SortText.empty()) j["sortText"] = v.SortText;
  if (!v.FilterText.empty()) j["filterText"] = v.FilterText;
  if (!v.InsertText.empty()) j["insertText"] = v.InsertText;
  if (v.InsertTextFormat != 0) j["insertTextFormat"] = static_cast<int>(v.InsertTextFormat);
}
// A missing insertText stays empty, which makes Insertion fall back to the label.
void from_json(const JSON& j, CompletionItem& v) {
  if (j.is_null()) return;
  needObject(j, "a completion item");
  readString(j, "label", v.Label);
  readEnum(j, "kind", v.Kind);
  readString(j, "detail", v.Detail);
  readString(j, "sortText", v.SortText);
  readString(j, "filterText", v.FilterText);
  readString(j, "insertText", v.InsertText);
  readEnum(j, "insertTextFormat", v.InsertTextFormat);
}

// The items have to come inside an object; a bare array is refused by needObject.
void from_json(const JSON& j, CompletionList& v) {
  if (j.is_null()) return;
  needObject(j, "a completion list");
  readBool(j, "isIncomplete", v.IsIncomplete);
  readList(j, "items", v.Items);
}

void from_json(const JSON& j, symbolInformation& v) {
  if (j.is_null()) return;
  needObject(j, "a symbol");
  readString(j, "name", v.Name);
  readEnum(j, "kind", v.Kind);
  readString(j, "containerName", v.ContainerName);
  readRecord(j, "location", v.Location);
}

// A top-level symbol is an object in the answer's list.
void from_json(const JSON& j, documentSymbolNode& v) { decodeNode(j, v, 2); }

}  // namespace lsp
