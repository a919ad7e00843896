/*
 * Connects the editor to one language server across several threads. A start task finds and
 * launches the server, the writer thread sends queued notices in order, and a query waits for that
 * queue to drain before it asks. client_ is the switch for all of it: while it is null,
 * announcements are not queued and queries fail at once. mu_ guards the state and queueMu_ the
 * queue; where both are needed, queueMu_ is taken first, and the reverse order could deadlock.
 * DidOpen records the revision from which DidChange works out each later edit. Stop is final,
 * since the writer is not started again.
 */
#include "app/language.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "lsp/convert.h"

namespace app {

namespace {

// A character column past any line's end: the protocol takes it as the
// line's end.
constexpr int lineEnd = 1 << 30;

// One shared empty list, so that callers of Diagnostics can read the result without a null test.
const DiagnosticList& noDiagnostics() {
  static const DiagnosticList none = std::make_shared<const std::vector<lsp::Diagnostic>>();
  return none;
}

// Only a missing server program gets the install hint; other failures show their own message.
std::string startupMessage(const profile::Server& wanted, const base::Error& err) {
  if (err.Is(lsp::ErrServerNotFound)) return "LSP: no " + wanted.Command + " — " + wanted.InstallHint;
  return "LSP: " + err.Message();
}

}  // namespace

// The buffer tells how many lines are unchanged before (First) and after (Tail) the edit, and how
// many old lines gave way to how many new ones. From that the smallest run of whole lines is sent.
std::optional<lsp::ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since) {
  const buffer::LineChange c = b.ChangesSince(since);
  if (!c.Changed()) return std::nullopt;
  // With no unchanged line on either side there is nothing to anchor a range to. This also
  // guarantees that First is at least 1 further down, where the line before the change is read.
  if (c.Whole || (c.First == 0 && c.Tail == 0)) return lsp::ContentChange{std::nullopt, b.Text()};
  const std::string eol = b.CRLF() ? "\r\n" : "\n";
  lsp::ContentChange out;
  if (c.Tail > 0) {
    // Whole lines, each with its line end, before an unchanged line.
    out.Range = lsp::Range{{c.First, 0}, {c.First + c.OldCount, 0}};
    for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += b.Line(i) + eol;
    return out;
  }
  // The change reaches the last line: it starts at the end of the unchanged
  // line before it, so that no line end is left over or missing.
  const std::string prev = b.Line(c.First - 1);
  // The protocol counts columns in UTF-16 units, not characters. The line before the change is the
  // same on both sides, so its length here also holds for the server's copy.
  const lsp::Position start{c.First - 1, lsp::RuneToUTF16(prev, lineEnd)};
  lsp::Position end = start;
  // After a final line end the protocol sees one more, empty line, and the range ends at its
  // start. Changing b to c in "a\nb\n" replaces (0,1) to (2,0) with "\nc\n".
  if (b.FinalNewline()) {
    end = {c.First + c.OldCount, 0};
  } else if (c.OldCount > 0) {
    // The length of the old last line is not known any more, so the column past any end stands in
    // for it. With no old lines the range stays empty: appending c to "a\nb" inserts "\nc" at
    // (1,1).
    end = {c.First + c.OldCount - 1, lineEnd};
  }
  out.Range = lsp::Range{start, end};
  // Here the line end goes before each line, as the range starts behind the previous line's text.
  // Deleting b from "a\nb" leaves the text empty and takes the line end away with it.
  for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += eol + b.Line(i);
  if (b.FinalNewline()) out.Text += eol;
  return out;
}

Language::Language(profile::Server server, std::string clientName, std::string languageID)
    : wanted_(std::move(server)),
      clientName_(std::move(clientName)),
      languageID_(std::move(languageID)),
      writerCtx_(base::Background()) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  writerCtx_ = ctx;
  cancelWriter_ = cancel;
  // Started last, because the writer reads writerCtx_ without a lock. It runs before there is a
  // server and simply waits on the empty queue.
  writer_ = std::thread([this] { writeLoop(); });
}

// The start task uses this object, so it must be joined before the fields go. Its context is not
// cancelled here, so the wait lasts as long as Start does.
Language::~Language() {
  Stop(base::Background());
  if (starter_.joinable()) starter_.join();
  // A server the start task attached after Stop is stopped here.
  Stop(base::Background());
}

// --- start and stop ---

void Language::StartTask(const base::Context& ctx, const std::string& root) {
  // The context and root are copied into the task, as the caller's may be gone by the time it
  // runs. Call this once at most: assigning over a thread that has not been joined ends the
  // program.
  starter_ = std::thread([this, ctx, root] { Start(ctx, root); });
}

// Finding and launching run without the lock, so the status can be read meanwhile. Each failure
// leaves its reason in the status and client_ null.
void Language::Start(const base::Context& ctx, const std::string& root) {
  {
    std::scoped_lock lock(mu_);
    root_ = root;
  }
  setStatus("LSP: starting…");
  auto found = lsp::FindServer(wanted_);
  if (!found) {
    setStatus(startupMessage(wanted_, found.error()));
    return;
  }
  {
    std::scoped_lock lock(mu_);
    serverPath_ = *found;
  }
  auto s = lsp::StartServerCommand(ctx, *found, wanted_.Args, root, clientName_, languageID_);
  if (!s) {
    setStatus(startupMessage(wanted_, s.error()));
    return;
  }
  attach(std::move(*s));
}

void Language::attach(std::unique_ptr<lsp::Server> s) {
  // The pointer stays good when s is moved below, since only the ownership changes hands, not the
  // server object.
  lsp::Client* c = &s->Client();
  c->SetOnDiagnostics([this](const std::string& path, const std::vector<lsp::Diagnostic>& list) {
    receiveDiagnostics(path, list);
  });
  // Connected before the server is handed over, so that an end that comes
  // at once is not missed; the status changes under the lock either way, so
  // whichever of the two comes last tells the truth.
  s->SetOnEnd([this](const std::string& reason) { serverEnded(reason); });
  {
    std::scoped_lock lock(mu_);
    if (!stopped_) {
      server_ = std::move(s);
      // The server ended between SetOnEnd and this lock. It is still kept in server_ so that Stop
      // deals with it, but client_ stays null.
      if (endReason_) {
        status_ = "LSP: stopped: " + *endReason_;
      } else {
        client_ = c;
        status_ = "LSP: ready";
      }
    }
  }
  // s is still set only if stopped_ kept it from being moved. It is stopped outside the lock,
  // because serverEnded takes mu_ too.
  if (s) {
    // The program is on its way out: the server goes as soon as it came.
    (void)s->Stop(base::Background());
    return;
  }
  notify();
}

// An end after Stop was asked for, so it leaves the status alone. One that comes before attach has
// set client_ only leaves its reason behind.
void Language::serverEnded(const std::string& reason) {
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return;
    endReason_ = reason;
    if (client_ == nullptr) return;  // attach tells it
    client_ = nullptr;
    status_ = "LSP: stopped: " + reason;
  }
  notify();
}

// May be called again: the second time there is no server to take and no writer to join. Notices
// still queued are dropped.
void Language::Stop(const base::Context& ctx) {
  std::unique_ptr<lsp::Server> s;
  {
    std::scoped_lock lock(mu_);
    stopped_ = true;
    s = std::move(server_);
    client_ = nullptr;
  }
  {
    std::scoped_lock lock(queueMu_);
    writerEnd_ = true;
  }
  queueChanged_.notify_all();
  // Cancelling ends a send that is stuck on a server that does not read; without it the join could
  // hang. The join comes before the server's stop because the writer uses the client the server
  // owns.
  cancelWriter_();
  if (writer_.joinable()) writer_.join();
  if (s) (void)s->Stop(ctx);
}

// --- state ---

void Language::setStatus(std::string text) {
  {
    std::scoped_lock lock(mu_);
    status_ = std::move(text);
  }
  notify();
}

// Call this without mu_ held: OnUpdate may ask for the status or the diagnostics, which lock it
// again.
void Language::notify() {
  if (OnUpdate) OnUpdate();
}

std::string Language::Status() const {
  std::scoped_lock lock(mu_);
  return status_;
}

// The pointer is used after the lock is released. A server that ends by itself stays in server_
// until Stop, so a pointer fetched just before does not dangle, but it must not be kept across a
// Stop.
lsp::Client* Language::connected() const {
  std::scoped_lock lock(mu_);
  return client_;
}

bool Language::Ready() const {
  lsp::Client* c = connected();
  return c != nullptr && c->Ready();
}

app::Report Language::Report() const {
  app::Report r;
  {
    std::scoped_lock lock(mu_);
    r.Status = status_;
    r.ServerPath = serverPath_;
    r.Root = root_;
  }
  // Outside the block because Ready locks mu_ itself, so it may be slightly newer than the status
  // text.
  r.Ready = Ready();
  return r;
}

bool Language::Knows(const std::string& path) const {
  std::scoped_lock lock(mu_);
  return documents_.contains(pathKey(path));
}

DiagnosticList Language::Diagnostics(const std::string& path) const {
  if (path.empty()) return noDiagnostics();
  std::scoped_lock lock(mu_);
  auto it = diagnostics_.find(pathKey(path));
  return it == diagnostics_.end() ? noDiagnostics() : it->second;
}

std::vector<FileDiagnostic> Language::AllDiagnostics() const {
  std::vector<FileDiagnostic> out;
  {
    std::scoped_lock lock(mu_);
    for (const auto& [path, list] : diagnostics_) {
      for (const lsp::Diagnostic& d : *list) out.push_back({path, d});
    }
  }
  // The lists are copied under the lock and sorted after it. The sort is stable, so diagnostics on
  // one line keep the server's order.
  std::stable_sort(out.begin(), out.end(), [](const FileDiagnostic& a, const FileDiagnostic& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Diagnostic.Range.Start.Line < b.Diagnostic.Range.Start.Line;
  });
  return out;
}

// First means first in the published order, not nearest the top. Holding the list keeps it alive
// if a new one arrives during the loop.
std::optional<lsp::Diagnostic> Language::FirstError(const std::string& path) const {
  const DiagnosticList list = Diagnostics(path);
  for (const lsp::Diagnostic& d : *list) {
    if (d.Severity == lsp::SeverityError) return d;
  }
  return std::nullopt;
}

// Files that were never opened are stored as well. An empty list replaces the old one, which is
// how a file's problems go away.
void Language::receiveDiagnostics(const std::string& path, const std::vector<lsp::Diagnostic>& list) {
  auto stored = std::make_shared<const std::vector<lsp::Diagnostic>>(list);
  {
    std::scoped_lock lock(mu_);
    diagnostics_[pathKey(path)] = std::move(stored);
  }
  notify();
}

// --- announcements ---

void Language::DidOpen(const std::string& path, const buffer::Buffer& b) {
  if (path.empty() || connected() == nullptr) return;
  const std::string key = pathKey(path);
  {
    // Known from the moment it is queued: a second opening notice for one
    // document is a protocol error.
    std::scoped_lock lock(mu_);
    if (documents_.contains(key)) return;
  }
  std::string text = b.Text();
  {
    std::scoped_lock lock(mu_);
    // The revision is the base of the first DidChange, and the size is the first measure for
    // collapsing queued changes.
    documents_[key] = document{b.Revision(), text.size()};
  }
  enqueue(notice{notice::open, path, key, std::move(text), {}, 0});
}

void Language::DidChange(const std::string& path, const buffer::Buffer& b) {
  lsp::Client* c = connected();
  if (path.empty() || c == nullptr) return;
  const std::string key = pathKey(path);
  std::uint64_t since = 0;
  std::size_t wholeBytes = 0;
  {
    std::scoped_lock lock(mu_);
    auto it = documents_.find(key);
    // A document the server was not told about has no text there to change.
    if (it == documents_.end()) return;
    since = it->second.revision;
    // Moved on when the change is queued, not when it is sent, so the next change builds on what
    // the server will have by then.
    it->second.revision = b.Revision();
    wholeBytes = it->second.bytes;
  }
  // A whole text queued: its size is the measure of the next collapse.
  const auto queuedWhole = [&](std::string_view text) {
    std::scoped_lock lock(mu_);
    if (auto it = documents_.find(key); it != documents_.end()) it->second.bytes = text.size();
  };
  const bool ranges = c->Sync() == lsp::SyncKind::Incremental;
  if (c->Sync() == lsp::SyncKind::None) return;
  std::optional<lsp::ContentChange> change =
      ranges ? ChangeSince(b, since) : std::optional<lsp::ContentChange>(lsp::ContentChange{std::nullopt, b.Text()});
  if (!change) return;
  {
    std::scoped_lock lock(queueMu_);
    // The last queued notice of this document, when it is a change that the
    // writer has not taken yet, takes this one too.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      // Searched from the back, so the document's newest notice is met first; those of other
      // documents do not matter. If that notice is an open or a save, the change must follow it
      // and gets a notice of its own.
      if (it->key != key) continue;
      if (it->kind != notice::change) break;
      // A whole text makes the changes queued before it pointless, so it replaces them.
      if (!change->Range) {
        it->changes.clear();
        it->rangeBytes = 0;
        queuedWhole(change->Text);
        it->changes.push_back(std::move(*change));
        return;
      }
      it->rangeBytes += change->Text.size() + queuedChangeCost;
      it->changes.push_back(std::move(*change));
      const bool many = it->changes.size() > maxQueuedChanges || it->rangeBytes > maxQueuedChangeBytes;
      // Each one-character change counts 1 + 64 = 65 bytes. The 4097th brings 266305, enough to
      // collapse a text of 100000 bytes; one of 1000000 bytes holds out until the 15385th change,
      // at 1000025.
      if (many && it->rangeBytes > wholeBytes) {
        it->changes.clear();
        it->rangeBytes = 0;
        // The buffer's text already contains the change just added, so nothing is lost with the
        // ranges.
        it->changes.push_back(lsp::ContentChange{std::nullopt, b.Text()});
        queuedWhole(it->changes.back().Text);
      }
      // No wake-up is needed: the notice was announced when it was queued and is still waiting.
      return;
    }
  }
  if (!change->Range) queuedWhole(change->Text);
  notice n{notice::change, path, key, {}, {}, 0};
  n.rangeBytes = change->Range ? change->Text.size() + queuedChangeCost : 0;
  n.changes.push_back(std::move(*change));
  enqueue(std::move(n));
}

// The text is copied now, since the buffer may have moved on by the time the writer sends it.
void Language::DidSave(const std::string& path, const buffer::Buffer& b) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::save, path, pathKey(path), b.Text(), {}, 0});
}

void Language::FileCreated(const std::string& path) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::created, path, pathKey(path), {}, {}, 0});
}

// Forgetting the document lets a later DidOpen announce it again. The server hears of the close
// only if it was told of the opening.
void Language::DidClose(const std::string& path) {
  const std::string key = pathKey(path);
  bool known = false;
  {
    std::scoped_lock lock(mu_);
    known = documents_.erase(key) > 0;
    diagnostics_.erase(key);
  }
  if (known && !path.empty() && connected() != nullptr) enqueue(notice{notice::close, path, key, {}, {}, 0});
  notify();
}

// The notice being written counts too, so zero means that nothing is left in hand.
std::size_t Language::Queued() const {
  std::scoped_lock lock(queueMu_);
  return queue_.size() + (writing_ ? 1 : 0);
}

void Language::enqueue(notice n) {
  {
    std::scoped_lock lock(queueMu_);
    if (writerEnd_) return;
    queue_.push_back(std::move(n));
  }
  queueChanged_.notify_all();
}

void Language::writeLoop() {
  for (;;) {
    notice n;
    {
      std::unique_lock lock(queueMu_);
      queueChanged_.wait(lock, [this] { return writerEnd_ || !queue_.empty(); });
      // Tested before the queue is, so a stop does not wait for the backlog.
      if (writerEnd_) return;
      n = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the removal; otherwise flush could see an empty queue while the
      // last notice is still unsent.
      writing_ = true;
    }
    // Looked up for each notice. Once the server has ended, the notices are taken and discarded,
    // so the queue still drains.
    lsp::Client* c = connected();
    const bool ok = c != nullptr && send(*c, n);
    if (!ok && n.kind == notice::open) {
      // Unknown again, so the next save opens it anew.
      std::scoped_lock lock(mu_);
      documents_.erase(n.key);
    }
    {
      std::scoped_lock lock(queueMu_);
      writing_ = false;
    }
    // Wakes a flush waiting for the queue to empty; the writer and flush share this one condition.
    queueChanged_.notify_all();
  }
}

bool Language::send(lsp::Client& c, const notice& n) {
  const base::Context& ctx = writerCtx_;
  switch (n.kind) {
    case notice::open: return c.DidOpen(ctx, n.path, n.text).has_value();
    case notice::change: return c.DidChange(ctx, n.path, n.changes).has_value();
    case notice::save: return c.DidSave(ctx, n.path, n.text).has_value();
    case notice::created: return c.FileCreated(ctx, n.path).has_value();
    case notice::close: return c.DidClose(ctx, n.path).has_value();
  }
  return false;
}

// Also returns once the writer has ended, as nothing would empty the queue after that.
base::Status Language::flush(const base::Context& ctx) {
  std::unique_lock lock(queueMu_);
  return ctx.Wait(lock, queueChanged_, [this] { return writerEnd_ || (queue_.empty() && !writing_); });
}

// --- queries ---

template <class T, class F>
base::Expected<T> Language::ask(const base::Context& ctx, F&& question) {
  lsp::Client* c = connected();
  if (c == nullptr) return base::Fail(lsp::ErrNotReady);
  // The question is about the text as it stands: what is queued goes first,
  // within the same bound the client gives the answer.
  auto [fctx, cancel] = base::WithTimeout(ctx, lsp::RequestTimeout);
  // The shorter deadline covers only this wait; the question itself runs under the caller's
  // context.
  base::Status flushed = flush(fctx);
  cancel();
  if (!flushed) return base::Fail(flushed.error());
  return question(*c);
}

base::Expected<std::vector<lsp::CompletionItem>> Language::Complete(const base::Context& ctx,
                                                                    const std::string& path, int line, int charCol,
                                                                    const std::string& lineText) {
  // The captures by reference hold because ask runs the question before it returns. The other
  // queries rely on this too.
  return ask<std::vector<lsp::CompletionItem>>(
      ctx, [&](lsp::Client& c) { return c.Complete(ctx, path, line, charCol, lineText); });
}

base::Expected<std::string> Language::Hover(const base::Context& ctx, const std::string& path, int line, int charCol,
                                            const std::string& lineText) {
  return ask<std::string>(ctx, [&](lsp::Client& c) { return c.Hover(ctx, path, line, charCol, lineText); });
}

base::Expected<std::vector<lsp::Location>> Language::Definition(const base::Context& ctx, const std::string& path,
                                                                int line, int charCol, const std::string& lineText) {
  return ask<std::vector<lsp::Location>>(
      ctx, [&](lsp::Client& c) { return c.Definition(ctx, path, line, charCol, lineText); });
}

base::Expected<std::vector<lsp::Location>> Language::TypeDefinition(const base::Context& ctx,
                                                                    const std::string& path, int line, int charCol,
                                                                    const std::string& lineText) {
  return ask<std::vector<lsp::Location>>(
      ctx, [&](lsp::Client& c) { return c.TypeDefinition(ctx, path, line, charCol, lineText); });
}

base::Expected<std::vector<lsp::Location>> Language::Implementation(const base::Context& ctx,
                                                                    const std::string& path, int line, int charCol,
                                                                    const std::string& lineText) {
  return ask<std::vector<lsp::Location>>(
      ctx, [&](lsp::Client& c) { return c.Implementation(ctx, path, line, charCol, lineText); });
}

base::Expected<std::vector<lsp::Location>> Language::References(const base::Context& ctx, const std::string& path,
                                                                int line, int charCol, const std::string& lineText) {
  return ask<std::vector<lsp::Location>>(
      ctx, [&](lsp::Client& c) { return c.References(ctx, path, line, charCol, lineText, true); });
}

base::Expected<std::vector<lsp::Symbol>> Language::DocumentSymbols(const base::Context& ctx,
                                                                   const std::string& path) {
  return ask<std::vector<lsp::Symbol>>(ctx, [&](lsp::Client& c) { return c.DocumentSymbols(ctx, path); });
}

base::Expected<std::vector<lsp::Symbol>> Language::WorkspaceSymbols(const base::Context& ctx,
                                                                    const std::string& query) {
  // Not tied to one file, yet it goes through ask as well, so queued edits of all documents are
  // written before the search.
  return ask<std::vector<lsp::Symbol>>(ctx, [&](lsp::Client& c) { return c.WorkspaceSymbols(ctx, query); });
}

}  // namespace app
