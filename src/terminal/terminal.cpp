/*
 * Connects a child program's session to an emulated screen using two threads. The reader waits on
 * the session, writes queued input, parses output into the screen and marks it dirty; the
 * refresher turns those marks into spaced-out change callbacks and reports the exit last. Callers
 * only queue input and wake the reader. Three mutexes split the state into parser and screen,
 * input queue, and refresher signals, and the methods here do not take one while holding another.
 * Close stops and joins both threads before it closes the session.
 */
#include "terminal/terminal.h"

#include <algorithm>
#include <utility>

#include "base/signal_stack.h"
#include "terminal/keys.h"

namespace terminal {

base::Expected<std::unique_ptr<Terminal>> OpenTerminal(ViewOptions options) {
  int width = options.Options.Width, height = options.Options.Height;
  // A missing width replaces the height too: 0 by 50 opens as 80 by 24, while 100 by 0 keeps its
  // width and gets one row.
  if (width <= 0) {
    width = 80;
    height = 24;
  }
  width = std::max(width, 1);
  height = std::max(height, 1);
  options.Options.Width = width;
  options.Options.Height = height;
  auto session = Start(options.Options);
  if (!session) return base::Fail(session.error());
  // The threads start only after construction, when every member exists. They keep a plain pointer
  // to the object, which stays valid because the destructor joins them.
  std::unique_ptr<Terminal> t(new Terminal(std::move(*session), width, height, std::move(options)));
  t->reader_ = base::StartThread([p = t.get()] { p->read(); });
  t->refresher_ = base::StartThread([p = t.get()] { p->refresh(); });
  return t;
}

Terminal::Terminal(std::unique_ptr<Session> session, int width, int height, ViewOptions options)
    : session_(std::move(session)),
      parser_(NewScreen(width, height)),
      name_(std::move(options.Name)),
      onChange_(std::move(options.OnChange)),
      onExit_(std::move(options.OnExit)),
      onRefused_(std::move(options.OnRefused)) {}

Terminal::~Terminal() { (void)Close(); }

// --- the tasks ---

void Terminal::read() {
  std::string buf(readChunk, '\0');
  for (;;) {
    bool wantWrite;
    {
      std::scoped_lock lock(inputMu_);
      wantWrite = inputSent_ < input_.size();
    }
    auto ready = session_->Wait(wantWrite);
    // Close sets stopping_ before it wakes the session, so a reader woken for that reason sees the
    // flag here.
    if (!ready || stopping_.load()) break;
    if (ready->Writable) writeQueued();
    if (!ready->Readable) continue;
    auto n = session_->Read(buf.data(), buf.size());
    if (!n) break;  // the program's end, or the terminal's
    if (*n == 0) continue;
    std::string answers;
    {
      std::scoped_lock lock(mu_);
      parser_.Write(std::string_view(buf.data(), *n));
      answers = parser_.TakeAnswers();
      ++outputs_;
    }
    // No wake is needed: this same thread looks at the queue again on its next pass.
    if (!answers.empty()) queue(answers);
    {
      std::scoped_lock lock(signalMu_);
      dirty_ = true;
    }
    signal_.notify_one();
  }
  finish();
}

void Terminal::raiseClosed() {
  {
    // closed_ is atomic for Exited, but it is set under the lock so that the refresher cannot test
    // it, miss the notification and then sleep.
    std::scoped_lock lock(signalMu_);
    closed_.store(true);
  }
  signal_.notify_one();
}

void Terminal::finish() {
  raiseClosed();
  {
    // Queued input will never be read now.
    std::scoped_lock lock(inputMu_);
    input_.clear();
    inputSent_ = 0;
  }
  {
    std::scoped_lock lock(signalMu_);
    // The refresher holds back onExit_ until this is set, so the queue has been emptied before the
    // exit is reported.
    readerDone_ = true;
  }
  signal_.notify_one();
}

void Terminal::refresh() {
  // Woken by output, at most once per interval: a program that floods its
  // terminal costs one redraw per interval, an idle one none.
  auto last = std::chrono::steady_clock::now() - refreshInterval;
  for (;;) {
    std::unique_lock lock(signalMu_);
    signal_.wait(lock, [this] { return dirty_ || closed_.load(); });
    if (closed_.load()) break;
    const auto due = last + refreshInterval;
    // Gives true only on closing; a timeout gives false and goes on to redraw. After a redraw
    // begun at 0 ms, output at 5 ms waits until 16 ms, and output at 100 ms is shown at once.
    if (signal_.wait_until(lock, due, [this] { return closed_.load(); })) break;
    // Cleared before the callback, so output that arrives while it runs causes another redraw.
    dirty_ = false;
    lock.unlock();
    last = std::chrono::steady_clock::now();
    if (onChange_) onChange_();
  }
  if (onChange_) onChange_();  // the last screen, once the output ended
  {
    std::unique_lock lock(signalMu_);
    signal_.wait(lock, [this] { return readerDone_; });
  }
  if (onExit_) onExit_();
}

void Terminal::writeQueued() {
  std::scoped_lock lock(inputMu_);
  if (inputSent_ >= input_.size()) return;
  auto n = session_->Write(std::string_view(input_).substr(inputSent_));
  if (!n) {
    input_.clear();  // the terminal is gone; its end comes as a read error
    inputSent_ = 0;
    return;
  }
  // A write may take only part. The sent front is cut off once it passes half, which avoids moving
  // the rest after each write: of 1000 bytes, 400 sent stay in place, 600 sent are erased.
  inputSent_ += *n;
  if (inputSent_ == input_.size()) {
    input_.clear();
    inputSent_ = 0;
  } else if (inputSent_ > input_.size() / 2) {
    input_.erase(0, inputSent_);
    inputSent_ = 0;
  }
}

bool Terminal::queue(std::string_view bytes) {
  std::scoped_lock lock(inputMu_);
  // Only unsent bytes count, and input is taken whole or not at all.
  if (input_.size() - inputSent_ + bytes.size() > inputLimit) return false;
  input_ += bytes;
  return true;
}

bool Terminal::send(std::string_view bytes) {
  if (Exited()) return false;
  if (!queue(bytes)) {
    if (onRefused_) onRefused_();
    // Refused input still returns true: the terminal is alive and has dealt with it. False means
    // that the output has ended.
    return true;
  }
  session_->Wake();  // the reader writes it as soon as the terminal takes it
  return true;
}

std::size_t Terminal::Queued() const {
  std::scoped_lock lock(inputMu_);
  return input_.size() - inputSent_;
}

// --- operations of the main loop ---

base::Status Terminal::Close() {
  // A second caller waits here until the first has finished, so the result can be read without a
  // lock. The callbacks run on the refresher and must not call this, since that thread would have
  // to join itself.
  std::call_once(closeOnce_, [this] {
    stopping_.store(true);
    raiseClosed();
    session_->Wake();
    // The reader is joined before the master is closed under it.
    if (reader_.joinable()) reader_.join();
    if (refresher_.joinable()) refresher_.join();
    closeResult_ = session_->Close();
  });
  return closeResult_;
}

std::string Terminal::Title() const {
  std::scoped_lock lock(mu_);
  if (!parser_.Title().empty()) return parser_.Title();
  if (!name_.empty()) return name_;
  return session_->Command();
}

void Terminal::Resize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  {
    std::scoped_lock lock(mu_);
    if (parser_.Screen().Size() == std::pair{width, height}) return;
    // The screen changes before the program is told, so what it redraws for the new size meets
    // rows of that size.
    parser_.Screen().Resize(width, height);
  }
  (void)session_->Resize(width, height);
}

// f must not call back into methods that take mu_, such as Title, Resize or SendKey: the mutex is
// not recursive.
void Terminal::WithScreen(const std::function<void(const Screen&)>& f) const {
  std::scoped_lock lock(mu_);
  f(parser_.Screen());
}

bool Terminal::SendKey(const tty::KeyEvent& ev) {
  if (Exited()) return false;
  bool app;
  {
    std::scoped_lock lock(mu_);
    app = parser_.Screen().ApplicationCursor();
  }
  std::string bytes = Encode(ev, app);
  if (bytes.empty()) return false;
  return send(bytes);
}

bool Terminal::Paste(std::string_view text) {
  if (Exited()) return false;
  // Line breaks go as the Enter key sends them.
  std::string typed(text);
  std::replace(typed.begin(), typed.end(), '\n', '\r');
  bool bracketed;
  {
    std::scoped_lock lock(mu_);
    bracketed = parser_.Screen().BracketedPaste();
  }
  return send(EncodePaste(typed, bracketed));
}

}  // namespace terminal
