#pragma once
// The Language link is the application's one way to the language server: it
// starts the server on a task of its own, keeps the status text the status
// bar shows, hands document announcements to a writer task of its own and
// queries to the client, and stores the diagnostics the server publishes,
// per file. A server that ends while the editor runs is noticed, and the
// status says so; it is not restarted.
//
// Announcements never wait for the server: they go into a queue that the
// writer task sends in order. An edit is sent as the lines it replaced when
// the server takes ranges, else as the whole text; while the server is not
// reading, the queued changes of one document are merged, and past a bound
// collapse into one whole text, so the queue stays bounded.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "buffer/buffer.h"
#include "lsp/client.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "profile/profile.h"

namespace app {

// A snapshot for the language-server status command.
struct Report {
  std::string Status;
  std::string ServerPath;
  std::string Root;
  bool Ready = false;
};

// One entry of the Problems list.
struct FileDiagnostic {
  std::string Path;  // canonical
  lsp::Diagnostic Diagnostic;
};

// A file's diagnostics as last published; a list is replaced whole, never
// changed, so it may be read after the link's lock is released.
using DiagnosticList = std::shared_ptr<const std::vector<lsp::Diagnostic>>;

// The queued changes of one document collapse into one whole text once
// they would take more memory than that text: never before this many
// changes or bytes, so that a small document is cheap to collapse, and for
// a large one no later than its size, so that a stalled server costs a
// whole copy of the text only once per text's worth of typing.
inline constexpr std::size_t maxQueuedChanges = 4096;
inline constexpr std::size_t maxQueuedChangeBytes = std::size_t{1} << 20;
// What one queued change costs beside its text, as counted for the above.
inline constexpr std::size_t queuedChangeCost = 64;

// The change that takes the text b had at revision `since` to its text now:
// the replaced lines as a range and their new text, or the whole text (no
// range) when the buffer cannot tell; nullopt when nothing changed.
std::optional<lsp::ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since);

class Language {
 public:
  Language(profile::Server server, std::string clientName, std::string languageID);
  ~Language();  // ends the writer and waits for the start task
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

  // Called on any task after the status or the diagnostics changed; never
  // with the link's lock held. Set before the start.
  std::function<void()> OnUpdate;

  // Runs Start on a task of its own, which the link waits for when it goes.
  void StartTask(const base::Context& ctx, const std::string& root);
  // Finds, starts and initialises the server; the status tells how it went.
  void Start(const base::Context& ctx, const std::string& root);
  // Ends the writer and the server; the status stays as it is.
  void Stop(const base::Context& ctx);

  std::string Status() const;
  bool Ready() const;
  app::Report Report() const;
  // A didOpen was sent (or is queued) for the file.
  bool Knows(const std::string& path) const;
  DiagnosticList Diagnostics(const std::string& path) const;
  // Every stored diagnostic, by path and then start line.
  std::vector<FileDiagnostic> AllDiagnostics() const;
  // The first published diagnostic of the file whose severity is error.
  std::optional<lsp::Diagnostic> FirstError(const std::string& path) const;

  // Announcements (main loop): queued for the writer; nothing happens with
  // no server connected or an empty path. b is the document's buffer as it
  // stands.
  void DidOpen(const std::string& path, const buffer::Buffer& b);
  void DidChange(const std::string& path, const buffer::Buffer& b);
  void DidSave(const std::string& path, const buffer::Buffer& b);
  void FileCreated(const std::string& path);
  // Also drops the file's diagnostics at once, connected or not.
  void DidClose(const std::string& path);

  // Queries (main loop): ErrNotReady with no server connected; otherwise
  // the queued announcements are written first (so the answer is about the
  // text as it stands), then the client asks within its own deadline.
  base::Expected<std::vector<lsp::CompletionItem>> Complete(const base::Context& ctx, const std::string& path,
                                                            int line, int charCol, const std::string& lineText);
  base::Expected<std::string> Hover(const base::Context& ctx, const std::string& path, int line, int charCol,
                                    const std::string& lineText);
  base::Expected<std::vector<lsp::Location>> Definition(const base::Context& ctx, const std::string& path, int line,
                                                        int charCol, const std::string& lineText);
  base::Expected<std::vector<lsp::Location>> TypeDefinition(const base::Context& ctx, const std::string& path,
                                                            int line, int charCol, const std::string& lineText);
  base::Expected<std::vector<lsp::Location>> Implementation(const base::Context& ctx, const std::string& path,
                                                            int line, int charCol, const std::string& lineText);
  base::Expected<std::vector<lsp::Location>> References(const base::Context& ctx, const std::string& path, int line,
                                                        int charCol, const std::string& lineText);
  base::Expected<std::vector<lsp::Symbol>> DocumentSymbols(const base::Context& ctx, const std::string& path);
  base::Expected<std::vector<lsp::Symbol>> WorkspaceSymbols(const base::Context& ctx, const std::string& query);

  // How many announcements wait for the writer (for tests and benchmarks).
  std::size_t Queued() const;

 private:
  // One announcement waiting for the writer.
  struct notice {
    enum Kind { open, change, save, created, close } kind = open;
    std::string path;
    std::string key;
    std::string text;                          // open, save
    std::vector<lsp::ContentChange> changes;   // change
    std::size_t rangeBytes = 0;                // text of the range changes
  };
  struct document {
    std::uint64_t revision = 0;  // the buffer's revision the server will have
    std::size_t bytes = 0;       // the size of the last whole text queued
  };

  void setStatus(std::string text);
  void notify();
  void attach(std::unique_ptr<lsp::Server> s);
  void serverEnded(const std::string& reason);
  void receiveDiagnostics(const std::string& path, const std::vector<lsp::Diagnostic>& list);
  lsp::Client* connected() const;
  void enqueue(notice n);
  void writeLoop();
  bool send(lsp::Client& c, const notice& n);
  base::Status flush(const base::Context& ctx);
  template <class T, class F>
  base::Expected<T> ask(const base::Context& ctx, F&& question);

  const profile::Server wanted_;
  const std::string clientName_;
  const std::string languageID_;

  mutable std::mutex mu_;  // over the fields down to stopped_
  std::unique_ptr<lsp::Server> server_;
  lsp::Client* client_ = nullptr;
  std::string serverPath_;
  std::string root_;
  std::string status_ = "LSP: off";
  std::map<std::string, DiagnosticList> diagnostics_;
  std::map<std::string, document> documents_;
  bool stopped_ = false;
  std::optional<std::string> endReason_;  // the server ended by itself

  // The writer's queue, under its own lock (never held with mu_).
  mutable std::mutex queueMu_;
  std::condition_variable queueChanged_;
  std::deque<notice> queue_;
  bool writing_ = false;  // a notice taken from the queue is being written
  bool writerEnd_ = false;
  base::Context writerCtx_;
  base::CancelFunc cancelWriter_;
  std::thread writer_;
  std::thread starter_;
};

}  // namespace app
