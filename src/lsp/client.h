#pragma once
// Client speaks the Language Server Protocol to one server over a
// connection with "Content-Length" framing: the initialize handshake,
// document notifications, requests for completion, hover, locations and
// symbols, published diagnostics handed to its owner, and answers to the few
// requests a server makes of its client. It holds no user-interface state.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/conn.h"
#include "lsp/protocol.h"

namespace lsp {

// A query's answer is awaited this long; nothing waits for it meanwhile.
inline constexpr std::chrono::seconds RequestTimeout{15};
inline constexpr std::chrono::seconds ShutdownTimeout{3};
inline constexpr std::chrono::seconds InitializeTimeout{30};
// The longest the notice that ends the handshake waits for a server that has
// stopped reading its input; one that runs out leaves the connection closed.
inline constexpr std::chrono::seconds NotifyTimeout{5};
// The longest the notice that a question was given up waits for a server
// that is not reading: it only spares the server work.
inline constexpr std::chrono::seconds CancelTimeout{1};
inline constexpr int CodeMethodNotFound = jsonrpc::CodeMethodNotFound;
inline constexpr int CodeInternalError = jsonrpc::CodeInternalError;

inline const base::Error ErrNotReady{"lsp: the server is not ready yet"};

// How the server takes a document's changes, from its answer to initialize:
// the whole text each time, or only the replaced ranges.
enum class SyncKind { None = 0, Full = 1, Incremental = 2 };
// What a server may offer, as its answer to initialize says.
enum class Feature {
  Completion,
  Hover,
  Definition,
  TypeDefinition,
  Implementation,
  References,
  DocumentSymbols,
  WorkspaceSymbols,
};

// The very same value as the connection's.
inline const base::Error ErrClosed = jsonrpc::ErrClosed;

class Client {
 public:
  using DiagnosticsFunc = std::function<void(const std::string& path, const std::vector<Diagnostic>& diagnostics)>;
  using LogFunc = std::function<void(const std::string& text)>;

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The connection's reader loop; the owner runs it on a thread of its own
  // before Initialize. Diagnostics and log callbacks are called on it.
  base::Status Run();

  void SetOnDiagnostics(DiagnosticsFunc fn);
  void SetOnLog(LogFunc fn);

  // The handshake: "initialize" (at most InitializeTimeout), then
  // "initialized"; the client is ready from then on.
  base::Status Initialize(const base::Context& ctx);
  bool Ready();

  // What the server asked for in its answer to initialize (Full when it
  // named nothing).
  SyncKind Sync();
  // Whether the answer to initialize named the feature's provider as true
  // or as an object; false before that answer.
  bool Offers(Feature f);

  // Document notifications, each write waiting until ctx ends for a server
  // that is not reading. A document is named by its key, the final path
  // its owner resolved (base::ResolvePath) when it was opened or saved; the
  // client sends it as it is.
  base::Status DidOpen(const base::Context& ctx, const std::string& path, const std::string& text);
  // The changes apply one after the other; a change without a range is the
  // whole new text.
  base::Status DidChange(const base::Context& ctx, const std::string& path,
                         const std::vector<ContentChange>& changes);
  base::Status DidSave(const base::Context& ctx, const std::string& path, const std::string& text);
  base::Status FileCreated(const base::Context& ctx, const std::string& path);
  base::Status DidClose(const base::Context& ctx, const std::string& path);

  // Requests, each bounded by RequestTimeout and failing with ErrNotReady
  // before Initialize has succeeded; a document is named by its key, as
  // above. line and charCol count from 0, charCol
  // in characters of lineText; answers keep the server's UTF-16 columns.
  base::Expected<std::vector<CompletionItem>> Complete(const base::Context& ctx, const std::string& path, int line,
                                                       int charCol, const std::string& lineText);
  base::Expected<std::string> Hover(const base::Context& ctx, const std::string& path, int line, int charCol,
                                    const std::string& lineText);
  base::Expected<std::vector<Location>> Definition(const base::Context& ctx, const std::string& path, int line,
                                                   int charCol, const std::string& lineText);
  base::Expected<std::vector<Location>> TypeDefinition(const base::Context& ctx, const std::string& path, int line,
                                                       int charCol, const std::string& lineText);
  base::Expected<std::vector<Location>> Implementation(const base::Context& ctx, const std::string& path, int line,
                                                       int charCol, const std::string& lineText);
  base::Expected<std::vector<Location>> References(const base::Context& ctx, const std::string& path, int line,
                                                   int charCol, const std::string& lineText, bool includeDeclaration);
  base::Expected<std::vector<Symbol>> DocumentSymbols(const base::Context& ctx, const std::string& path);
  base::Expected<std::vector<Symbol>> WorkspaceSymbols(const base::Context& ctx, const std::string& query);

  // "shutdown" (at most 3 s), "exit" when that succeeded (its write bounded
  // by ctx), then the connection closed in any case.
  base::Status Shutdown(const base::Context& ctx);

  // The initialize parameters (exposed for tests of their exact form).
  JSON initializeParams() const;

 private:
  friend std::unique_ptr<Client> NewClient(std::shared_ptr<jsonrpc::Stream>, std::string, std::string,
                                           std::string);
  Client(std::string root, std::string name, std::string languageID);

  void handleNotification(const std::string& method, const JSON& params);
  void answerRequest(jsonrpc::Request req);
  base::Status notify(const base::Context& ctx, std::string_view method, JSON params);
  base::Status notifyEncoded(const base::Context& ctx, std::string_view method, const jsonrpc::Parts& params);
  base::Expected<JSON> request(const base::Context& ctx, std::string_view method, JSON params);
  // what names the request in an unreadable answer's error.
  base::Expected<std::vector<Location>> locations(const base::Context& ctx, std::string_view method,
                                                  std::string_view what, const std::string& path, int line,
                                                  int charCol, const std::string& lineText);

  std::shared_ptr<jsonrpc::Conn> conn_;
  std::string root_;
  std::mutex mu_;  // over ready_, sync_, offered_, versions_, OnDiagnostics, OnLog
  DiagnosticsFunc OnDiagnostics;
  LogFunc OnLog;
  bool ready_ = false;
  SyncKind sync_ = SyncKind::Full;
  std::vector<Feature> offered_;
  std::map<std::string, int> versions_;
  std::string name_;
  std::string languageID_;
};

// A client over stream with the "Content-Length" framing. name defaults to
// "zavro-editors"; languageID is lower-cased. Starts nothing.
std::unique_ptr<Client> NewClient(std::shared_ptr<jsonrpc::Stream> stream, std::string root, std::string name,
                                  std::string languageID);

// Decoders of the answers (exposed for tests).
base::Expected<std::vector<CompletionItem>> decodeCompletion(const JSON& answer);
// request names the question in the error of an unreadable answer
// ("definition", "type definition", "implementation", "references").
base::Expected<std::vector<Location>> decodeLocations(const JSON& answer, std::string_view request);

}  // namespace lsp
