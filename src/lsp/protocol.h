#pragma once
// The Language Server Protocol records the client sends and receives, the
// short labels of completion and symbol kinds, and the flat symbol list the
// application shows. Positions in these records stay in the server's UTF-16
// columns; convert.h turns them into character columns.
//
// Every record maps to JSON with to_json/from_json: members are written in
// the order declared, members a record does not know are ignored, and a
// member of the wrong type makes the whole answer unreadable.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "jsonrpc/conn.h"

namespace lsp {

using JSON = jsonrpc::JSON;

struct Position {
  int Line = 0;
  int Character = 0;  // UTF-16 code units from the start of the line
  bool operator==(const Position&) const = default;
};

struct Range {
  Position Start;
  Position End;  // excluded
  bool operator==(const Range&) const = default;
};

struct Location {
  std::string URI;
  lsp::Range Range;
  bool operator==(const Location&) const = default;
};

struct TextDocumentIdentifier {
  std::string URI;
};

struct VersionedTextDocumentIdentifier {
  std::string URI;
  int Version = 0;
};

struct TextDocumentItem {
  std::string URI;
  std::string LanguageID;
  int Version = 0;
  std::string Text;
};

struct TextDocumentPositionParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
};

struct referenceContext {
  bool IncludeDeclaration = false;
};

struct referenceParams {
  TextDocumentIdentifier TextDocument;
  lsp::Position Position;
  referenceContext Context;
};

struct DidOpenParams {
  TextDocumentItem TextDocument;
};

// The text that replaces Range, or the whole new text without one.
struct ContentChange {
  std::optional<lsp::Range> Range;
  std::string Text;
};

struct DidChangeParams {
  VersionedTextDocumentIdentifier TextDocument;
  std::vector<ContentChange> ContentChanges;
};

struct DidSaveParams {
  TextDocumentIdentifier TextDocument;
  std::string Text;  // left out when empty
};

struct DidCloseParams {
  TextDocumentIdentifier TextDocument;
};

enum FileChangeType : int { FileCreated = 1, FileChanged = 2, FileDeleted = 3 };

struct FileEvent {
  std::string URI;
  FileChangeType Type = FileCreated;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> Changes;
};

// 0 when the server gives none.
enum Severity : int { SeverityError = 1, SeverityWarning = 2, SeverityInformation = 3, SeverityHint = 4 };

struct Diagnostic {
  lsp::Range Range;
  lsp::Severity Severity = static_cast<lsp::Severity>(0);
  std::string Source;
  std::string Message;
  bool operator==(const Diagnostic&) const = default;
};

struct PublishDiagnosticsParams {
  std::string URI;
  std::vector<Diagnostic> Diagnostics;
};

struct MarkupContent {
  std::string Kind;
  std::string Value;
};

// Read from every form of hover contents the protocol has: MarkupContent, a
// bare string, a {language, value} MarkedString, or a list of the last two
// (their values joined by an empty line).
struct Hover {
  MarkupContent Contents;
  std::optional<lsp::Range> Range;
};

enum CompletionItemKind : int {
  KindText = 1,
  KindMethod = 2,
  KindFunction = 3,
  KindConstructor = 4,
  KindField = 5,
  KindVariable = 6,
  KindClass = 7,
  KindInterface = 8,
  KindModule = 9,
  KindProperty = 10,
  KindKeyword = 14,
  KindSnippet = 15,
  KindConstant = 21,
  KindStruct = 22,
  KindTypeParameter = 25,
};

// insertTextFormat: whether the insert text is plain or snippet syntax.
enum InsertTextFormat : int { InsertPlainText = 1, InsertSnippet = 2 };

struct CompletionItem {
  std::string Label;
  CompletionItemKind Kind = static_cast<CompletionItemKind>(0);
  std::string Detail;
  std::string SortText;
  std::string FilterText;
  std::string InsertText;
  lsp::InsertTextFormat InsertTextFormat = static_cast<lsp::InsertTextFormat>(0);

  // The text a chosen item inserts: InsertText, else Label; snippet
  // placeholders are removed only from an item in snippet syntax.
  std::string Insertion() const;
};

struct CompletionList {
  bool IsIncomplete = false;
  std::vector<CompletionItem> Items;
};

enum SymbolKind : int {
  SymbolFile = 1,
  SymbolModule = 2,
  SymbolNamespace = 3,
  SymbolPackage = 4,
  SymbolClass = 5,
  SymbolMethod = 6,
  SymbolProperty = 7,
  SymbolField = 8,
  SymbolConstructor = 9,
  SymbolEnum = 10,
  SymbolInterface = 11,
  SymbolFunction = 12,
  SymbolVariable = 13,
  SymbolConstant = 14,
  SymbolEnumMember = 22,
  SymbolStruct = 23,
  SymbolTypeParameter = 26,
};

// The flat symbol form.
struct symbolInformation {
  std::string Name;
  SymbolKind Kind = static_cast<SymbolKind>(0);
  std::string ContainerName;
  lsp::Location Location;
};

// The nested symbol form.
struct documentSymbolNode {
  std::string Name;
  SymbolKind Kind = static_cast<SymbolKind>(0);
  std::string Detail;
  lsp::Range Range;
  lsp::Range SelectionRange;
  std::vector<documentSymbolNode> Children;
};

// One symbol of a flattened answer.
struct Symbol {
  std::string Name;
  SymbolKind Kind = static_cast<SymbolKind>(0);
  std::string Container;  // the enclosing symbol's name, or the server's container name
  int Depth = 0;          // 0 at the top level
  lsp::Location Location;
  bool operator==(const Symbol&) const = default;
};

// "func", "var", ...; "?" for a kind without a label.
std::string String(CompletionItemKind kind);
// "class", "method", ...; "" for a kind without a label (a file included).
std::string String(SymbolKind kind);

std::string stripSnippetPlaceholders(std::string_view text);

// A document symbol answer, nested or flat, as a flat list (depth first).
base::Expected<std::vector<Symbol>> decodeDocumentSymbols(const JSON& answer, const std::string& documentURI);
base::Expected<std::vector<Symbol>> decodeWorkspaceSymbols(const JSON& answer);

void to_json(JSON& j, const Position& v);
void from_json(const JSON& j, Position& v);
void to_json(JSON& j, const Range& v);
void from_json(const JSON& j, Range& v);
void to_json(JSON& j, const Location& v);
void from_json(const JSON& j, Location& v);
void to_json(JSON& j, const TextDocumentIdentifier& v);
void to_json(JSON& j, const VersionedTextDocumentIdentifier& v);
void to_json(JSON& j, const TextDocumentItem& v);
void to_json(JSON& j, const TextDocumentPositionParams& v);
void to_json(JSON& j, const referenceParams& v);
void to_json(JSON& j, const DidOpenParams& v);
void to_json(JSON& j, const ContentChange& v);
void to_json(JSON& j, const DidChangeParams& v);
void to_json(JSON& j, const DidSaveParams& v);
void to_json(JSON& j, const DidCloseParams& v);
void to_json(JSON& j, const FileEvent& v);
void to_json(JSON& j, const DidChangeWatchedFilesParams& v);
void to_json(JSON& j, const Diagnostic& v);
void from_json(const JSON& j, Diagnostic& v);
void from_json(const JSON& j, PublishDiagnosticsParams& v);
void to_json(JSON& j, const MarkupContent& v);
void from_json(const JSON& j, MarkupContent& v);
void to_json(JSON& j, const Hover& v);
void from_json(const JSON& j, Hover& v);
void to_json(JSON& j, const CompletionItem& v);
void from_json(const JSON& j, CompletionItem& v);
void from_json(const JSON& j, CompletionList& v);
void from_json(const JSON& j, symbolInformation& v);
void from_json(const JSON& j, documentSymbolNode& v);

}  // namespace lsp
