#include "lsp/link.h"

#include <algorithm>
#include <utility>

#include "base/signal_stack.h"
#include "lsp/convert.h"

namespace lsp {

namespace {

// A character column past any line's end: the protocol takes it as the
// line's end.
constexpr int lineEnd = 1 << 30;

std::string pathKey(const std::string& path) { return CanonicalPath(path); }

const DiagnosticList& noDiagnostics() {
  static const DiagnosticList none = std::make_shared<const std::vector<Diagnostic>>();
  return none;
}

std::string startupMessage(const profile::Server& wanted, const base::Error& err) {
  if (err.Is(ErrServerNotFound)) return "LSP: no " + wanted.Command + " — " + wanted.InstallHint;
  return "LSP: " + err.Message();
}

Place placeOf(const Location& l) { return {URIToPath(l.URI), l.Range.Start.Line, l.Range.Start.Character}; }

std::vector<Place> placesOf(const std::vector<Location>& locations) {
  std::vector<Place> out;
  out.reserve(locations.size());
  for (const Location& l : locations) out.push_back(placeOf(l));
  return out;
}

std::vector<PlacedSymbol> placedSymbols(const std::vector<Symbol>& symbols) {
  std::vector<PlacedSymbol> out;
  out.reserve(symbols.size());
  for (const Symbol& s : symbols) out.push_back({s.Name, s.Kind, s.Container, s.Depth, placeOf(s.Location)});
  return out;
}

}  // namespace

int Place::CharCol(std::string_view lineText) const { return UTF16ToRune(lineText, utf16Col); }

std::optional<ContentChange> ChangeSince(const buffer::Buffer& b, std::uint64_t since) {
  // One edit since, on lines whose columns count UTF-16 units too: the
  // edit itself, however long its lines are.
  if (const auto e = b.EditSince(since); e && e->Narrow) {
    const buffer::Range& r = e->Replaced;
    return ContentChange{Range{{r.Start.Line, r.Start.Col}, {r.End.Line, r.End.Col}},
                         b.TextBetween(r.Start, e->NewEnd)};
  }
  const buffer::LineChange c = b.ChangesSince(since);
  if (!c.Changed()) return std::nullopt;
  if (c.Whole || (c.First == 0 && c.Tail == 0)) return ContentChange{std::nullopt, b.Text()};
  // Each line keeps its own ending: a file may mix LF and CR LF.
  const auto ending = [&b](int line) { return b.LineAt(line).EndsCRLF() ? "\r\n" : "\n"; };
  ContentChange out;
  if (c.Tail > 0) {
    // Whole lines, each with its line end, before an unchanged line.
    out.Range = Range{{c.First, 0}, {c.First + c.OldCount, 0}};
    for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += b.Line(i) + ending(i);
    return out;
  }
  // The change reaches the last line: it starts at the end of the unchanged
  // line before it, so that no line end is left over or missing.
  const std::string prev = b.Line(c.First - 1);
  const Position start{c.First - 1, RuneToUTF16(prev, lineEnd)};
  Position end = start;
  if (b.FinalNewline()) {
    end = {c.First + c.OldCount, 0};
  } else if (c.OldCount > 0) {
    end = {c.First + c.OldCount - 1, lineEnd};
  }
  out.Range = Range{start, end};
  for (int i = c.First; i < c.First + c.NewCount; ++i) out.Text += ending(i - 1) + b.Line(i);
  if (b.FinalNewline()) out.Text += ending(b.LineCount() - 1);
  return out;
}

Link::Link(profile::Server server, std::string clientName, std::string languageID)
    : wanted_(std::move(server)),
      clientName_(std::move(clientName)),
      languageID_(std::move(languageID)),
      writerCtx_(base::Background()) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  writerCtx_ = ctx;
  cancelWriter_ = cancel;
  writer_ = base::StartThread([this] { writeLoop(); });
  querier_ = base::StartThread([this] { queryLoop(); });
}

Link::~Link() {
  Stop(base::Background());
  if (starter_.joinable()) starter_.join();
  // A server the start task attached after Stop is stopped here.
  Stop(base::Background());
}

// --- start and stop ---

void Link::StartTask(const base::Context& ctx, const std::string& root) {
  starter_ = base::StartThread([this, ctx, root] { Start(ctx, root); });
}

void Link::Start(const base::Context& ctx, const std::string& root) {
  {
    std::scoped_lock lock(mu_);
    root_ = root;
  }
  setStatus("LSP: starting…");
  auto found = FindServer(wanted_);
  if (!found) {
    setStatus(startupMessage(wanted_, found.error()));
    return;
  }
  {
    std::scoped_lock lock(mu_);
    serverPath_ = *found;
  }
  auto s = StartServerCommand(ctx, *found, wanted_.Args, root, clientName_, languageID_);
  if (!s) {
    setStatus(startupMessage(wanted_, s.error()));
    return;
  }
  attach(std::move(*s));
}

void Link::attach(std::unique_ptr<Server> s) {
  Client* c = &s->Client();
  c->SetOnDiagnostics([this](const std::string& path, const std::vector<Diagnostic>& list) {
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
      if (endReason_) {
        status_ = "LSP: stopped: " + *endReason_;
      } else {
        client_ = c;
        status_ = "LSP: ready";
      }
    }
  }
  if (s) {
    // The program is on its way out: the server goes as soon as it came.
    (void)s->Stop(base::Background());
    return;
  }
  notify();
}

void Link::serverEnded(const std::string& reason) {
  {
    std::scoped_lock lock(mu_);
    if (stopped_) return;
    endReason_ = reason;
    // What a server that has gone said about the files no longer holds.
    diagnostics_.clear();
    if (client_ == nullptr) return;  // attach tells it
    client_ = nullptr;
    status_ = "LSP: stopped: " + reason;
  }
  notify();
}

void Link::Stop(const base::Context& ctx) {
  std::unique_ptr<Server> s;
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
  {
    std::scoped_lock lock(queryMu_);
    queryEnd_ = true;
    queries_.clear();
  }
  queryChanged_.notify_all();
  // Ends a write or a question under way: both contexts come from it.
  cancelWriter_();
  if (writer_.joinable()) writer_.join();
  if (querier_.joinable()) querier_.join();
  if (s) (void)s->Stop(ctx);
}

// --- state ---

void Link::setStatus(std::string text) {
  {
    std::scoped_lock lock(mu_);
    status_ = std::move(text);
  }
  notify();
}

void Link::notify() {
  if (OnUpdate) OnUpdate();
}

std::string Link::Status() const {
  std::scoped_lock lock(mu_);
  return status_;
}

Client* Link::connected() const {
  std::scoped_lock lock(mu_);
  return client_;
}

bool Link::Ready() const {
  Client* c = connected();
  return c != nullptr && c->Ready();
}

lsp::Report Link::Report() const {
  lsp::Report r;
  {
    std::scoped_lock lock(mu_);
    r.Status = status_;
    r.ServerPath = serverPath_;
    r.Root = root_;
  }
  r.Ready = Ready();
  return r;
}

bool Link::Knows(const std::string& path) const {
  std::scoped_lock lock(mu_);
  return documents_.contains(pathKey(path));
}

DiagnosticList Link::Diagnostics(const std::string& path) const {
  if (path.empty()) return noDiagnostics();
  std::scoped_lock lock(mu_);
  auto it = diagnostics_.find(pathKey(path));
  return it == diagnostics_.end() ? noDiagnostics() : it->second;
}

std::vector<FileDiagnostic> Link::AllDiagnostics() const {
  std::vector<FileDiagnostic> out;
  {
    std::scoped_lock lock(mu_);
    for (const auto& [path, list] : diagnostics_) {
      for (const Diagnostic& d : *list) out.push_back({path, d});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const FileDiagnostic& a, const FileDiagnostic& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Diagnostic.Range.Start.Line < b.Diagnostic.Range.Start.Line;
  });
  return out;
}

std::optional<Diagnostic> Link::FirstError(const std::string& path) const {
  const DiagnosticList list = Diagnostics(path);
  for (const Diagnostic& d : *list) {
    if (d.Severity == SeverityError) return d;
  }
  return std::nullopt;
}

void Link::receiveDiagnostics(const std::string& path, const std::vector<Diagnostic>& list) {
  auto stored = std::make_shared<const std::vector<Diagnostic>>(list);
  {
    std::scoped_lock lock(mu_);
    diagnostics_[pathKey(path)] = std::move(stored);
  }
  notify();
}

// --- announcements ---

void Link::DidOpen(const std::string& path, const buffer::Buffer& b) {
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
    documents_[key] = document{b.Revision(), text.size()};
  }
  enqueue(notice{notice::open, path, key, std::move(text), {}, 0});
}

void Link::DidChange(const std::string& path, const buffer::Buffer& b) {
  Client* c = connected();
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
    it->second.revision = b.Revision();
    wholeBytes = it->second.bytes;
  }
  // A whole text queued: its size is the measure of the next collapse.
  const auto queuedWhole = [&](std::string_view text) {
    std::scoped_lock lock(mu_);
    if (auto it = documents_.find(key); it != documents_.end()) it->second.bytes = text.size();
  };
  const bool ranges = c->Sync() == SyncKind::Incremental;
  if (c->Sync() == SyncKind::None) return;
  std::optional<ContentChange> change =
      ranges ? ChangeSince(b, since) : std::optional<ContentChange>(ContentChange{std::nullopt, b.Text()});
  if (!change) return;
  {
    std::scoped_lock lock(queueMu_);
    // The last queued notice of this document, when it is a change that the
    // writer has not taken yet, takes this one too.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      if (it->key != key) continue;
      if (it->kind != notice::change) break;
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
      if (many && it->rangeBytes > wholeBytes) {
        it->changes.clear();
        it->rangeBytes = 0;
        it->changes.push_back(ContentChange{std::nullopt, b.Text()});
        queuedWhole(it->changes.back().Text);
      }
      return;
    }
  }
  if (!change->Range) queuedWhole(change->Text);
  notice n{notice::change, path, key, {}, {}, 0};
  n.rangeBytes = change->Range ? change->Text.size() + queuedChangeCost : 0;
  n.changes.push_back(std::move(*change));
  enqueue(std::move(n));
}

void Link::DidSave(const std::string& path, const buffer::Buffer& b) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::save, path, pathKey(path), b.Text(), {}, 0});
}

void Link::FileCreated(const std::string& path) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::created, path, pathKey(path), {}, {}, 0});
}

void Link::DidClose(const std::string& path) {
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

std::size_t Link::Queued() const {
  std::scoped_lock lock(queueMu_);
  return queue_.size() + (writing_ ? 1 : 0);
}

void Link::enqueue(notice n) {
  {
    std::scoped_lock lock(queueMu_);
    if (writerEnd_) return;
    queue_.push_back(std::move(n));
  }
  queueChanged_.notify_all();
}

void Link::writeLoop() {
  for (;;) {
    notice n;
    {
      std::unique_lock lock(queueMu_);
      queueChanged_.wait(lock, [this] { return writerEnd_ || !queue_.empty(); });
      if (writerEnd_) return;
      n = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
    }
    Client* c = connected();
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
    queueChanged_.notify_all();
  }
}

bool Link::send(Client& c, const notice& n) {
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

base::Status Link::flush(const base::Context& ctx) {
  std::unique_lock lock(queueMu_);
  return ctx.Wait(lock, queueChanged_, [this] { return writerEnd_ || (queue_.empty() && !writing_); });
}

// --- queries ---

void Link::queryLoop() {
  for (;;) {
    query q;
    {
      std::unique_lock lock(queryMu_);
      queryChanged_.wait(lock, [this] { return queryEnd_ || !queries_.empty(); });
      if (queryEnd_) return;
      q = std::move(queries_.front());
      queries_.pop_front();
    }
    std::function<void()> answer = q.run(q.ctx);
    q.cancel();  // its context is done with
    if (!answer) continue;
    {
      std::scoped_lock lock(queryMu_);
      if (queryEnd_) return;
      answers_.push_back(std::move(answer));
    }
    notify();
  }
}

template <class T, class F>
void Link::ask(Answer<T> done, F question, bool completion) {
  auto [ctx, cancel] = base::WithCancel(writerCtx_);
  query q;
  q.ctx = ctx;
  q.cancel = cancel;
  q.run = [this, done, question = std::move(question)](
              const base::Context& qctx) -> std::function<void()> {
    base::Expected<T> got = base::Fail(ErrNotReady);
    if (Client* c = connected()) {
      // The question is about the text as it stands: what is queued goes
      // first, within the same bound the client gives the answer.
      auto [fctx, fcancel] = base::WithTimeout(qctx, RequestTimeout);
      base::Status flushed = flush(fctx);
      fcancel();
      got = flushed ? question(*c, qctx) : base::Expected<T>(base::Fail(flushed.error()));
    }
    if (qctx.Done()) return nullptr;  // dropped while it was asked
    return [done, got = std::move(got)]() mutable { done(std::move(got)); };
  };
  base::CancelFunc older;
  const bool nobody = connected() == nullptr;
  {
    std::scoped_lock lock(queryMu_);
    if (queryEnd_ || nobody) {
      // Stopped, or not started yet: there is nobody to ask, and the next
      // Deliver says so.
      answers_.push_back([done] { done(base::Fail(ErrNotReady)); });
      return;
    }
    if (completion) {
      older = std::move(cancelCompletion_);
      cancelCompletion_ = cancel;
    }
    queries_.push_back(std::move(q));
  }
  if (older) older();
  queryChanged_.notify_all();
}

void Link::Deliver() {
  std::vector<std::function<void()>> ready;
  {
    std::scoped_lock lock(queryMu_);
    ready.swap(answers_);
  }
  for (auto& answer : ready) answer();
}

void Link::Complete(const Spot& at, Answer<std::vector<CompletionItem>> done) {
  ask<std::vector<CompletionItem>>(
      std::move(done),
      [at](Client& c, const base::Context& ctx) { return c.Complete(ctx, at.Path, at.Line, at.charCol, at.LineText); },
      true);
}

void Link::CancelCompletion() {
  base::CancelFunc cancel;
  {
    std::scoped_lock lock(queryMu_);
    cancel = std::move(cancelCompletion_);
    cancelCompletion_ = nullptr;
  }
  // An answer already waiting for Deliver is dropped by the caller's own
  // bookkeeping; this ends the question on its way.
  if (cancel) cancel();
}

void Link::Hover(const Spot& at, Answer<std::string> done) {
  ask<std::string>(std::move(done), [at](Client& c, const base::Context& ctx) {
    return c.Hover(ctx, at.Path, at.Line, at.charCol, at.LineText);
  });
}

void Link::locations(const Spot& at, std::string_view method, Answer<std::vector<Place>> done) {
  ask<std::vector<Place>>(
      std::move(done),
      [at, method](Client& c, const base::Context& ctx) -> base::Expected<std::vector<Place>> {
        base::Expected<std::vector<Location>> got = base::Fail(ErrNotReady);
        if (method == "definition") {
          got = c.Definition(ctx, at.Path, at.Line, at.charCol, at.LineText);
        } else if (method == "typeDefinition") {
          got = c.TypeDefinition(ctx, at.Path, at.Line, at.charCol, at.LineText);
        } else if (method == "implementation") {
          got = c.Implementation(ctx, at.Path, at.Line, at.charCol, at.LineText);
        } else {
          got = c.References(ctx, at.Path, at.Line, at.charCol, at.LineText, true);
        }
        if (!got) return base::Fail(got.error());
        return placesOf(*got);
      });
}

void Link::Definition(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, "definition", std::move(done));
}
void Link::TypeDefinition(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, "typeDefinition", std::move(done));
}
void Link::Implementation(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, "implementation", std::move(done));
}
void Link::References(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, "references", std::move(done));
}

template <class F>
void Link::symbols(Answer<std::vector<PlacedSymbol>> done, F fetch) {
  ask<std::vector<PlacedSymbol>>(
      std::move(done),
      [fetch = std::move(fetch)](Client& c, const base::Context& ctx) -> base::Expected<std::vector<PlacedSymbol>> {
        auto got = fetch(c, ctx);
        if (!got) return base::Fail(got.error());
        return placedSymbols(*got);
      });
}

void Link::DocumentSymbols(const std::string& path, Answer<std::vector<PlacedSymbol>> done) {
  symbols(std::move(done), [path](Client& c, const base::Context& ctx) { return c.DocumentSymbols(ctx, path); });
}

void Link::WorkspaceSymbols(const std::string& query, Answer<std::vector<PlacedSymbol>> done) {
  symbols(std::move(done), [query](Client& c, const base::Context& ctx) { return c.WorkspaceSymbols(ctx, query); });
}

bool Link::Offers(Feature f) const {
  Client* c = connected();
  // Until the server has said what it offers, everything is.
  if (c == nullptr || !c->Ready()) return true;
  return c->Offers(f);
}

}  // namespace lsp
