/*
 * Keeps an editor in step with one language server. Start finds and launches it and attach takes
 * it over; document notices then go through writer_, while each kind of question has its own queue
 * in askers_. A question waits for writer_ to go idle before it is asked, and its answer waits in
 * answers_ until Deliver runs the callback. mu_ guards the server, status, documents and
 * diagnostics, answersMu_ the questions' bookkeeping; neither is held while a callback or OnUpdate
 * runs. Stop cancels what is under way, then stops the queues and the server.
 */
#include "lsp/link.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/final_path.h"
#include "base/signal_stack.h"
#include "lsp/convert.h"

namespace lsp {

namespace {

// One shared empty list stands for "none", so callers such as FirstError can dereference the
// result without a null check.
const DiagnosticList& noDiagnostics() {
  static const DiagnosticList none = std::make_shared<const std::vector<Diagnostic>>();
  return none;
}

std::string startupMessage(const profile::Server& wanted, const base::Error& err) {
  if (err.Is(ErrServerNotFound)) return "LSP: no " + wanted.Command + " — " + wanted.InstallHint;
  return "LSP: " + err.Message();
}

// The column stays in UTF-16 units here, because converting it needs the line's text, which a
// Location does not carry; Place::CharCol does it once the caller has the line.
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

Link::Link(profile::Server server, std::string clientName, std::string languageID)
    : wanted_(std::move(server)),
      clientName_(std::move(clientName)),
      languageID_(std::move(languageID)),
      stopCtx_(base::Background()),
      writer_([this](notice& n) { write(n); }) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  stopCtx_ = ctx;
  cancelAll_ = cancel;
  // A queue's index in askers_ is the numeric value of its Feature, which is how ask finds it.
  // kind is captured by value so that each queue keeps its own number.
  for (std::size_t kind = 0; kind < kinds; ++kind) {
    askers_.push_back(std::make_unique<TaskQueue<question>>([this, kind](question& q) { askNow(kind, q); }));
  }
}

// The first Stop sets stopped_, so a start task that reaches attach later does not keep its
// server. The join is needed because that task uses this object; it lasts until Start returns,
// which stopCtx_ does not hurry, as Start works under its caller's context.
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

// Failing to find or to launch the server ends here with a message in the status; client_ stays
// null, so the rest of the class acts as if not connected. Only a launched server reaches attach.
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
      // The move leaves s null, and the check after this block relies on that: a non-null s there
      // means that Stop came first and this function still owns the server.
      server_ = std::move(s);
      // The server ended between SetOnEnd and this lock. client_ stays null, so nothing is sent to
      // it, but server_ still holds the object for Stop to deal with.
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

// Runs whenever the server reports its end, even before attach has finished. endReason_ and
// client_ are handled under one lock, so exactly one side reports the end: attach when client_ is
// not set yet, this function otherwise. After Stop the end is expected and the status is left
// alone.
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

// Can be called again, as the destructor does: server_ is moved out under the lock, so a second
// call finds none to stop. The flags are set before the cancelling, so that a question ending
// because of it leaves no answer behind. The server goes last, since tasks on the queues may still
// be using its client.
void Link::Stop(const base::Context& ctx) {
  std::unique_ptr<Server> s;
  {
    std::scoped_lock lock(mu_);
    stopped_ = true;
    s = std::move(server_);
    client_ = nullptr;
  }
  {
    std::scoped_lock lock(answersMu_);
    questionsEnd_ = true;
  }
  // Ends a write or a question under way: every context comes from it.
  cancelAll_();
  writer_.Stop();
  for (auto& asker : askers_) asker->Stop();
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

// Called with no lock held, so OnUpdate may call back into methods that lock, such as Status or
// Diagnostics. It runs on whichever thread made the change, not on one fixed thread.
void Link::notify() {
  if (OnUpdate) OnUpdate();
}

std::string Link::Status() const {
  std::scoped_lock lock(mu_);
  return status_;
}

// Null before attach, after a failed start, after the server's end and after Stop. Callers take
// the pointer once and test that copy, as client_ can change between two calls.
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
  // Ready takes mu_ itself, so it is called after the block; the status and Ready may therefore
  // describe two slightly different moments.
  r.Ready = Ready();
  return r;
}

bool Link::Knows(const std::string& path) const {
  std::scoped_lock lock(mu_);
  return documents_.contains(path);
}

DiagnosticList Link::Diagnostics(const std::string& path) const {
  if (path.empty()) return noDiagnostics();
  std::scoped_lock lock(mu_);
  auto it = diagnostics_.find(path);
  // Only the pointer is copied under the lock. The list it points to is not changed after it is
  // stored, so the caller can go on reading it while a newer list takes its place.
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
  // Sorted outside the lock, on copies. The sort is stable, so two diagnostics on the same line of
  // a file keep the order they had in its list.
  std::stable_sort(out.begin(), out.end(), [](const FileDiagnostic& a, const FileDiagnostic& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    return a.Diagnostic.Range.Start.Line < b.Diagnostic.Range.Start.Line;
  });
  return out;
}

// First in the order of the stored list, which need not be the topmost line.
std::optional<Diagnostic> Link::FirstError(const std::string& path) const {
  const DiagnosticList list = Diagnostics(path);
  for (const Diagnostic& d : *list) {
    if (d.Severity == SeverityError) return d;
  }
  return std::nullopt;
}

void Link::receiveDiagnostics(const std::string& path, const std::vector<Diagnostic>& list) {
  // The server names a file as it likes; the documents' keys are final
  // paths, and so, resolved here on the reader's task, are these.
  const std::string key = base::ResolvePath(path);
  // A copy of its own, because the ranges are rewritten below before the list is shared as
  // read-only.
  auto stored = std::make_shared<std::vector<Diagnostic>>(list);
  {
    std::scoped_lock lock(mu_);
    // Only a document whose copy has Lines() needs its ranges translated from the server's text to
    // the buffer's; the other ranges are stored as they came.
    if (auto it = documents_.find(key); it != documents_.end() && it->second.copy.Lines()) {
      const ServerLines& lines = *it->second.copy.Lines();
      for (Diagnostic& d : *stored) d.Range = lines.ToBuffer(d.Range);
    }
    // Replaces the file's whole list, so an empty one clears it. Files that were never opened get
    // an entry too, which is how AllDiagnostics can show them.
    diagnostics_[key] = std::move(stored);
  }
  notify();
}

// Null both for an unknown document and for one whose copy has no Lines(); callers then use
// positions unchanged. The shared pointer keeps the lines alive after the lock is gone, even if
// DidChange or DidClose drops the copy meanwhile.
std::shared_ptr<const ServerLines> Link::serverLines(const std::string& key) const {
  std::scoped_lock lock(mu_);
  auto it = documents_.find(key);
  return it == documents_.end() ? nullptr : it->second.copy.Lines();
}

Spot Link::onServer(const Spot& at) const {
  const auto lines = serverLines(at.Path);
  if (!lines) return at;
  // The line, column and text must all come from the same lines object, as the server's line can
  // differ from the buffer's in each of them.
  const ServerPlace p = lines->ToServer(at.Line, at.charCol, at.LineText);
  return {at.Path, p.Line, p.Col, std::string(p.Text)};
}

void Link::onBuffer(Place& p) const {
  const auto lines = serverLines(p.Path);
  if (!lines) return;
  const Position at = lines->ToBuffer(Position{p.Line, p.utf16Col});
  p.Line = at.Line;
  p.utf16Col = at.Character;
}

// --- announcements ---

void Link::DidOpen(const std::string& path, const buffer::Buffer& b) {
  if (path.empty() || connected() == nullptr) return;
  // The path serves as the key unchanged, so it must be resolved already; receiveDiagnostics looks
  // documents up by the result of base::ResolvePath.
  const std::string& key = path;
  {
    // Known from the moment it is queued: a second opening notice for one
    // document is a protocol error.
    std::scoped_lock lock(mu_);
    if (documents_.contains(key)) return;
  }
  std::string text = b.Text();
  ServerCopy copy(b);
  {
    std::scoped_lock lock(mu_);
    // The text's size is kept as the first measure for DidChange, which weighs queued ranges
    // against it.
    documents_[key] = document{copy, text.size()};
  }
  enqueue(notice{notice::open, path, key, std::move(text), {}, 0});
}

// Works on a copy of the document's record: it moves the copy on to the buffer's present text,
// queues the difference and stores the copy at the end. A change is merged into the document's
// last queued notice where possible, so fast typing does not fill the queue with notices.
void Link::DidChange(const std::string& path, const buffer::Buffer& b) {
  Client* c = connected();
  if (path.empty() || c == nullptr) return;
  const SyncKind sync = c->Sync();
  if (sync == SyncKind::None) return;
  const std::string& key = path;
  document doc;
  {
    std::scoped_lock lock(mu_);
    auto it = documents_.find(key);
    // A document the server was not told about has no text there to change.
    if (it == documents_.end()) return;
    doc = it->second;
  }
  std::optional<ContentChange> change =
      sync == SyncKind::Incremental ? doc.copy.Follow(b) : std::optional<ContentChange>(doc.copy.Whole(b));
  // The size of a whole text queued: the measure of the next collapse.
  std::optional<std::size_t> whole;
  if (change) {
    if (!change->Range) whole = change->Text.size();
    bool merged = false;
    writer_.Edit([&](std::deque<notice>& queue) {
      // The last queued notice of this document, when it is a change that
      // the writer has not taken yet, takes this one too.
      for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (it->key != key) continue;
        // A change must not slip in ahead of a later notice. With change, save queued, adding to
        // that change would give the server text newer than the save, so the new one is queued
        // after the save.
        if (it->kind != notice::change) return;
        merged = true;
        // A whole text makes the ranges queued before it needless, so they are dropped.
        if (!change->Range) {
          it->changes.clear();
          it->rangeBytes = 0;
          it->changes.push_back(std::move(*change));
          return;
        }
        // The size is read before the move on the next line empties the text. The fixed cost per
        // change makes deletions count as well, though their text is empty.
        it->rangeBytes += change->Text.size() + queuedChangeCost;
        it->changes.push_back(std::move(*change));
        const bool many = it->changes.size() > maxQueuedChanges || it->rangeBytes > maxQueuedChangeBytes;
        // Ranges give way to one whole text only when there are many and they outweigh the last
        // whole text. With doc.bytes at 1000, ranges worth 900 stay however many there are; at
        // 1001 they collapse if either limit is passed.
        if (many && it->rangeBytes > doc.bytes) {
          it->changes.clear();
          it->rangeBytes = 0;
          // The buffer already contains every queued edit, this one included, so its whole text
          // can stand for them all.
          it->changes.push_back(doc.copy.Whole(b));
          whole = it->changes.back().Text.size();
        }
        return;
      }
    });
    if (!merged) {
      notice n{notice::change, path, key, {}, {}, 0};
      n.rangeBytes = change->Range ? change->Text.size() + queuedChangeCost : 0;
      n.changes.push_back(std::move(*change));
      enqueue(std::move(n));
    }
  }
  std::scoped_lock lock(mu_);
  // The lock was released in between, so the document may have been closed or its opening may have
  // failed. Looking it up, rather than assigning by key, keeps a forgotten document from coming
  // back.
  if (auto it = documents_.find(key); it != documents_.end()) {
    it->second.copy = doc.copy;
    if (whole) it->second.bytes = *whole;
  }
}

void Link::DidSave(const std::string& path, const buffer::Buffer& b) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::save, path, path, b.Text(), {}, 0});
}

void Link::FileCreated(const std::string& path) {
  if (path.empty() || connected() == nullptr) return;
  enqueue(notice{notice::created, path, path, {}, {}, 0});
}

void Link::DidClose(const std::string& path) {
  const std::string& key = path;
  bool known = false;
  {
    std::scoped_lock lock(mu_);
    known = documents_.erase(key) > 0;
    diagnostics_.erase(key);
  }
  // A close is announced only for a document that was recorded as open. The record is gone by now,
  // so a DidOpen right after this queues its opening behind the close.
  if (known && !path.empty() && connected() != nullptr) enqueue(notice{notice::close, path, key, {}, {}, 0});
  notify();
}

std::size_t Link::Queued() const { return writer_.Size(); }

// Counts a question from ask until it is settled: passed by Deliver, whether or not its callback
// ran, dropped by askNow, or pushed out of its queue by a newer one.
std::size_t Link::Unanswered() const {
  std::scoped_lock lock(answersMu_);
  return unanswered_;
}

void Link::enqueue(notice n) { (void)writer_.Push(std::move(n)); }

void Link::write(notice& n) {
  Client* c = connected();
  const bool ok = c != nullptr && send(*c, n);
  // Only a failed opening is undone. Without that, DidOpen would take the document for known and
  // never announce it again.
  if (!ok && n.kind == notice::open) {
    // Unknown again, so the next save opens it anew.
    std::scoped_lock lock(mu_);
    documents_.erase(n.key);
  }
}

bool Link::send(Client& c, const notice& n) {
  const base::Context& ctx = stopCtx_;
  switch (n.kind) {
    case notice::open: return c.DidOpen(ctx, n.path, n.text).has_value();
    case notice::change: return c.DidChange(ctx, n.path, n.changes).has_value();
    case notice::save: return c.DidSave(ctx, n.path, n.text).has_value();
    case notice::created: return c.FileCreated(ctx, n.path).has_value();
    case notice::close: return c.DidClose(ctx, n.path).has_value();
  }
  return false;
}

// --- questions ---

void Link::askNow(std::size_t kind, question& q) {
  std::function<void()> deliver = q.run(q.ctx);
  q.cancel();  // its context is done with
  bool kept = false;
  {
    std::scoped_lock lock(answersMu_);
    // A question replaced while it was asked is dropped like one replaced
    // before.
    if (deliver && !questionsEnd_ && latest_[kind] == q.serial) {
      answers_.push_back(answer{kind, q.serial, std::move(deliver)});
      kept = true;
    } else {
      // Deliver will not see this question, so it is counted off here.
      --unanswered_;
    }
  }
  if (kept) notify();
}

// Only the latest question of a kind counts. Each takes the next serial: if one with serial 5 is
// followed by another of its kind with 6, latest_ holds 6 and the answer carrying 5 is dropped in
// askNow or Deliver. done is called from Deliver, with the result or an error, and not at all for
// a question that was replaced.
template <class T, class F>
void Link::ask(Feature f, Answer<T> done, F call) {
  const auto kind = static_cast<std::size_t>(f);
  auto [ctx, cancel] = base::WithCancel(stopCtx_);
  question q;
  q.ctx = ctx;
  q.cancel = cancel;
  q.run = [this, done, call = std::move(call)](const base::Context& qctx) -> std::function<void()> {
    base::Expected<T> got = base::Fail(ErrNotReady);
    if (Client* c = connected()) {
      // The question is about the text as it stands: what is queued goes
      // first, within the same bound the client gives the answer.
      auto [fctx, fcancel] = base::WithTimeout(qctx, RequestTimeout);
      base::Status flushed = writer_.WaitIdle(fctx);
      fcancel();
      // If the queued notices did not get through, their error becomes the answer; asking anyway
      // would give positions in a text the server does not have yet.
      got = flushed ? call(*c, qctx) : base::Expected<T>(base::Fail(flushed.error()));
    }
    if (qctx.Done()) return nullptr;  // replaced or stopped while it was asked
    return [done, got = std::move(got)]() mutable { done(std::move(got)); };
  };
  base::CancelFunc older;
  // Read before answersMu_ is taken, so that mu_ is not locked inside it.
  const bool nobody = connected() == nullptr;
  bool answered = false;
  {
    std::scoped_lock lock(answersMu_);
    // The serial and the cancel function change under one lock, so both belong to the same
    // question.
    q.serial = latest_[kind] = ++serials_;
    older = std::exchange(cancelLatest_[kind], cancel);
    ++unanswered_;
    if (questionsEnd_ || nobody) {
      // Stopped, or not started yet: there is nobody to ask, and the next
      // Deliver says so.
      answers_.push_back(answer{kind, q.serial, [done] { done(base::Fail(ErrNotReady)); }});
      answered = true;
    }
  }
  // The older question of this kind ends where it is, at the server too.
  if (older) older();
  if (answered) return;
  std::vector<question> replaced;
  // At most one question per kind is left waiting. The replaced ones are moved out so that they
  // are cancelled after the edit, not within it.
  const bool queued = askers_[kind]->Edit([&](std::deque<question>& waiting) {
    std::move(waiting.begin(), waiting.end(), std::back_inserter(replaced));
    waiting.clear();
    waiting.push_back(std::move(q));
  });
  for (question& r : replaced) r.cancel();
  // If the queue took no more questions, the new one is lost too and must be counted off with
  // those it replaced.
  const std::size_t dropped = replaced.size() + (queued ? 0 : 1);
  if (dropped > 0) {
    std::scoped_lock lock(answersMu_);
    unanswered_ -= dropped;
  }
}

// Runs the callbacks on the calling thread. The answers are swapped out first, so a callback may
// ask again without meeting the lock; an answer that arrives meanwhile waits for the next call.
void Link::Deliver() {
  std::vector<answer> ready;
  {
    std::scoped_lock lock(answersMu_);
    ready.swap(answers_);
  }
  for (answer& a : ready) {
    bool current = false;
    {
      std::scoped_lock lock(answersMu_);
      // Checked just before each callback, because an earlier one in this batch may have asked
      // anew or cancelled the completion, which makes this answer out of date.
      current = latest_[a.kind] == a.serial;
    }
    if (current) a.deliver();
    std::scoped_lock lock(answersMu_);
    --unanswered_;
  }
}

void Link::Complete(const Spot& spot, Answer<std::vector<CompletionItem>> done) {
  // onServer runs while the lambda is built, so the spot is translated with the document's copy as
  // it stands at the call, not when the question reaches the front.
  ask<std::vector<CompletionItem>>(Feature::Completion, std::move(done),
                                   [at = onServer(spot)](Client& c, const base::Context& ctx) {
                                     return c.Complete(ctx, at.Path, at.Line, at.charCol, at.LineText);
                                   });
}

// Moves the serial on without asking anything new. The cancelled question stays in unanswered_
// until askNow or Deliver drops it, so the count may fall a little later.
void Link::CancelCompletion() {
  constexpr auto kind = static_cast<std::size_t>(Feature::Completion);
  base::CancelFunc cancel;
  {
    std::scoped_lock lock(answersMu_);
    cancel = std::exchange(cancelLatest_[kind], nullptr);
    // An answer on its way or waiting for Deliver no longer counts.
    latest_[kind] = ++serials_;
  }
  if (cancel) cancel();
}

void Link::Hover(const Spot& spot, Answer<std::string> done) {
  ask<std::string>(Feature::Hover, std::move(done), [at = onServer(spot)](Client& c, const base::Context& ctx) {
    return c.Hover(ctx, at.Path, at.Line, at.charCol, at.LineText);
  });
}

// The four kinds differ only in the client's method and in the queue they use, so asking for a
// definition does not replace a pending question about references.
void Link::locations(const Spot& spot, Feature kind, Answer<std::vector<Place>> done) {
  ask<std::vector<Place>>(
      kind, std::move(done),
      [this, at = onServer(spot), kind](Client& c, const base::Context& ctx) -> base::Expected<std::vector<Place>> {
        base::Expected<std::vector<Location>> got = base::Fail(ErrNotReady);
        switch (kind) {
          case Feature::Definition: got = c.Definition(ctx, at.Path, at.Line, at.charCol, at.LineText); break;
          case Feature::TypeDefinition: got = c.TypeDefinition(ctx, at.Path, at.Line, at.charCol, at.LineText); break;
          case Feature::Implementation: got = c.Implementation(ctx, at.Path, at.Line, at.charCol, at.LineText); break;
          default: got = c.References(ctx, at.Path, at.Line, at.charCol, at.LineText, true); break;
        }
        if (!got) return base::Fail(got.error());
        std::vector<Place> places = placesOf(*got);
        // Done on the asker's side when the answer arrives, with the lines each document has by
        // then; places in files without such lines stay as they are.
        for (Place& p : places) onBuffer(p);
        return places;
      });
}

void Link::Definition(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, Feature::Definition, std::move(done));
}
void Link::TypeDefinition(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, Feature::TypeDefinition, std::move(done));
}
void Link::Implementation(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, Feature::Implementation, std::move(done));
}
void Link::References(const Spot& at, Answer<std::vector<Place>> done) {
  locations(at, Feature::References, std::move(done));
}

template <class F>
void Link::symbols(Feature kind, Answer<std::vector<PlacedSymbol>> done, F fetch) {
  ask<std::vector<PlacedSymbol>>(kind, std::move(done),
                                 [this, fetch = std::move(fetch)](
                                     Client& c, const base::Context& ctx) -> base::Expected<std::vector<PlacedSymbol>> {
                                   auto got = fetch(c, ctx);
                                   if (!got) return base::Fail(got.error());
                                   std::vector<PlacedSymbol> placed = placedSymbols(*got);
                                   for (PlacedSymbol& s : placed) onBuffer(s.Place);
                                   return placed;
                                 });
}

// path is captured by value, as the question may run after this call has returned.
void Link::DocumentSymbols(const std::string& path, Answer<std::vector<PlacedSymbol>> done) {
  symbols(Feature::DocumentSymbols, std::move(done),
          [path](Client& c, const base::Context& ctx) { return c.DocumentSymbols(ctx, path); });
}

void Link::WorkspaceSymbols(const std::string& query, Answer<std::vector<PlacedSymbol>> done) {
  symbols(Feature::WorkspaceSymbols, std::move(done),
          [query](Client& c, const base::Context& ctx) { return c.WorkspaceSymbols(ctx, query); });
}

// True is no promise of an answer: without a client, ask still replies with ErrNotReady, so
// callers have to handle that error as well.
bool Link::Offers(Feature f) const {
  Client* c = connected();
  // Until the server has said what it offers, everything is.
  if (c == nullptr || !c->Ready()) return true;
  return c->Offers(f);
}

}  // namespace lsp
