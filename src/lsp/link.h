#pragma once
// A Link is the editor's one way to its language server, as a session is
// to an agent: it starts the server on a task of its own, keeps the status
// text, hands document announcements to a writer task and questions to a
// task per kind of question, and stores the diagnostics the server
// publishes, per file. It draws nothing, and it converts at its edge:
// callers speak of paths, the buffer's lines and character columns, never
// of URIs, UTF-16 units or lines the server counts where the buffer does
// not (see ServerLines). A server that ends while the editor runs is noticed, its
// diagnostics go with it, and the status says so; it is not restarted.
//
// Announcements never wait for the server: they go into a queue that the
// writer task sends in order. An edit is sent as the lines it replaced when
// the server takes ranges, else as the whole text; while the server is not
// reading, the queued changes of one document are merged, and past a bound
// collapse into one whole text, so the queue stays bounded.
//
// Questions never wait either: a question's task waits for the
// announcements queued before it, asks, and keeps the answer until the
// owner's loop takes it with Deliver, which calls the question's callback
// there. A slow answer holds up only the questions of its own kind, and a
// newer one of them replaces it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "buffer/buffer.h"
#include "lsp/client.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/server_copy.h"
#include "lsp/task_queue.h"
#include "profile/profile.h"

namespace lsp {

// A snapshot for the language-server status command.
struct Report {
  std::string Status;
  std::string ServerPath;
  std::string Root;
  bool Ready = false;
};

// A place the server named, in the buffer's lines: a file, a line, and the
// column in the units the server counts in (from the start of that line),
// which only the line's text turns into characters.
struct Place {
  std::string Path;
  int Line = 0;
  int utf16Col = 0;
  // The character column of this place on its line, whose text is given.
  int CharCol(std::string_view lineText) const;
  bool operator==(const Place&) const = default;
};

// A symbol of a file or of the project, and where it is.
struct PlacedSymbol {
  std::string Name;
  SymbolKind Kind = static_cast<SymbolKind>(0);
  std::string Container;
  int Depth = 0;
  lsp::Place Place;
};

// One entry of the Problems list.
struct FileDiagnostic {
  std::string Path;  // canonical
  lsp::Diagnostic Diagnostic;
  lsp::Place Start() const { return {Path, Diagnostic.Range.Start.Line, Diagnostic.Range.Start.Character}; }
};

// A file's diagnostics as last published; a list is replaced whole, never
// changed, so it may be read after the link's lock is released.
using DiagnosticList = std::shared_ptr<const std::vector<Diagnostic>>;

// Where a query asks about: a file, its cursor line (the buffer's) and
// character column, and the text of that line.
struct Spot {
  std::string Path;
  int Line = 0;
  int charCol = 0;
  std::string LineText;
};

// The queued changes of one document collapse into one whole text once
// they would take more memory than that text: never before this many
// changes or bytes, so that a small document is cheap to collapse, and for
// a large one no later than its size, so that a stalled server costs a
// whole copy of the text only once per text's worth of typing.
inline constexpr std::size_t maxQueuedChanges = 4096;
inline constexpr std::size_t maxQueuedChangeBytes = std::size_t{1} << 20;
// What one queued change costs beside its text, as counted for the above.
inline constexpr std::size_t queuedChangeCost = 64;

class Link {
 public:
  template <class T>
  using Answer = std::function<void(base::Expected<T>)>;

  Link(profile::Server server, std::string clientName, std::string languageID);
  ~Link();  // ends the writer and the question tasks and waits for the start task
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Called on any task after the status or the diagnostics changed, or an
  // answer waits for Deliver; never with the link's lock held. Set before
  // the start.
  std::function<void()> OnUpdate;

  // Runs Start on a task of its own, which the link waits for when it goes.
  void StartTask(const base::Context& ctx, const std::string& root);
  // Finds, starts and initialises the server; the status tells how it went.
  void Start(const base::Context& ctx, const std::string& root);
  // Ends the writer, the questions and the server; the status stays as it is.
  void Stop(const base::Context& ctx);

  std::string Status() const;
  bool Ready() const;
  lsp::Report Report() const;
  // Whether the server offers the feature; every feature counts as offered
  // until the server has said what it offers.
  bool Offers(Feature f) const;
  // The link names a file by its key: the final path its owner resolved
  // (base::ResolvePath) when the file was opened or saved, which the link
  // uses as it is and sends to the server as it is. Diagnostics the server
  // publishes are resolved as they come, on the reader's task.
  // A didOpen was sent (or is queued) for the file.
  bool Knows(const std::string& path) const;
  DiagnosticList Diagnostics(const std::string& path) const;
  // Every stored diagnostic, by path and then start line.
  std::vector<FileDiagnostic> AllDiagnostics() const;
  // The first published diagnostic of the file whose severity is error.
  std::optional<Diagnostic> FirstError(const std::string& path) const;

  // Announcements (main loop): queued for the writer; nothing happens with
  // no server connected or an empty path. b is the document's buffer as it
  // stands.
  void DidOpen(const std::string& path, const buffer::Buffer& b);
  void DidChange(const std::string& path, const buffer::Buffer& b);
  void DidSave(const std::string& path, const buffer::Buffer& b);
  void FileCreated(const std::string& path);
  // Also drops the file's diagnostics at once, connected or not.
  void DidClose(const std::string& path);

  // Questions (main loop): each kind of question (each Feature) has a task
  // of its own, which waits for the announcements queued before it and
  // then asks, within RequestTimeout; questions of different kinds do not
  // wait for each other. A newer question of a kind replaces the older one
  // that has not been delivered yet: the older is dropped, or cancelled at
  // the server while it is being asked. The answer (ErrNotReady with no
  // server connected) is passed to done by Deliver. CancelCompletion drops
  // the completion asked for last.
  void Complete(const Spot& at, Answer<std::vector<CompletionItem>> done);
  void CancelCompletion();
  void Hover(const Spot& at, Answer<std::string> done);
  void Definition(const Spot& at, Answer<std::vector<Place>> done);
  void TypeDefinition(const Spot& at, Answer<std::vector<Place>> done);
  void Implementation(const Spot& at, Answer<std::vector<Place>> done);
  void References(const Spot& at, Answer<std::vector<Place>> done);
  void DocumentSymbols(const std::string& path, Answer<std::vector<PlacedSymbol>> done);
  void WorkspaceSymbols(const std::string& query, Answer<std::vector<PlacedSymbol>> done);
  // Calls the callbacks of the answers that have come (main loop).
  void Deliver();

  // How many announcements wait for the writer, and how many questions are
  // neither delivered nor dropped yet (for tests and benchmarks).
  std::size_t Queued() const;
  std::size_t Unanswered() const;

 private:
  // One announcement waiting for the writer.
  struct notice {
    enum Kind { open, change, save, created, close } kind = open;
    std::string path;
    std::string key;
    std::string text;                          // open, save
    std::vector<ContentChange> changes;        // change
    std::size_t rangeBytes = 0;                // text of the range changes
  };
  struct document {
    ServerCopy copy;          // what the server will hold once the queue is sent
    std::size_t bytes = 0;    // the size of the last whole text queued
  };
  // One question waiting for its kind's task: run asks and gives what
  // Deliver calls, or nothing when the question was dropped meanwhile.
  struct question {
    std::uint64_t serial = 0;
    base::Context ctx = base::Background();
    base::CancelFunc cancel;
    std::function<std::function<void()>(const base::Context&)> run;
  };
  // An answer waiting for Deliver, as the question of its kind numbered
  // serial.
  struct answer {
    std::size_t kind = 0;
    std::uint64_t serial = 0;
    std::function<void()> deliver;
  };
  static constexpr std::size_t kinds = static_cast<std::size_t>(Feature::WorkspaceSymbols) + 1;

  void setStatus(std::string text);
  void notify();
  void attach(std::unique_ptr<Server> s);
  void serverEnded(const std::string& reason);
  void receiveDiagnostics(const std::string& path, const std::vector<Diagnostic>& list);
  // The server's lines of the document keyed key, as its copy there will
  // stand once the queue is sent; null when they are the buffer's or the
  // server was not given it.
  std::shared_ptr<const ServerLines> serverLines(const std::string& key) const;
  // The place asked about, in the server's lines.
  Spot onServer(const Spot& at) const;
  // A place the server named, in the buffer's lines.
  void onBuffer(Place& p) const;
  Client* connected() const;
  void enqueue(notice n);
  void write(notice& n);
  bool send(Client& c, const notice& n);
  // Asks q on its kind's task and keeps the answer for Deliver.
  void askNow(std::size_t kind, question& q);
  // Hands the question call asks to its kind's task, in place of the one
  // of that kind asked before.
  template <class T, class F>
  void ask(Feature kind, Answer<T> done, F call);
  void locations(const Spot& at, Feature kind, Answer<std::vector<Place>> done);
  // A symbol search: the symbols fetch gets, each with its place.
  template <class F>
  void symbols(Feature kind, Answer<std::vector<PlacedSymbol>> done, F fetch);

  const profile::Server wanted_;
  const std::string clientName_;
  const std::string languageID_;

  mutable std::mutex mu_;  // over the fields down to endReason_
  std::unique_ptr<Server> server_;
  Client* client_ = nullptr;
  std::string serverPath_;
  std::string root_;
  std::string status_ = "LSP: off";
  std::map<std::string, DiagnosticList> diagnostics_;
  std::map<std::string, document> documents_;
  bool stopped_ = false;
  std::optional<std::string> endReason_;  // the server ended by itself

  // Every write and question is bounded by this context, which Stop ends.
  base::Context stopCtx_;
  base::CancelFunc cancelAll_;

  // The writer and the question tasks, each with its queue under a lock of
  // its own, never held with another.
  TaskQueue<notice> writer_;
  std::vector<std::unique_ptr<TaskQueue<question>>> askers_;

  // The answers waiting for Deliver and what decides whether a question
  // still counts, under their own lock (never held with the others).
  mutable std::mutex answersMu_;
  std::vector<answer> answers_;
  std::array<std::uint64_t, kinds> latest_{};  // the serial asked for last, per kind
  std::array<base::CancelFunc, kinds> cancelLatest_;
  std::uint64_t serials_ = 0;
  std::size_t unanswered_ = 0;
  bool questionsEnd_ = false;

  std::thread starter_;
};

}  // namespace lsp
