#include "terminal/view.h"

#include <algorithm>
#include <utility>

#include "terminal/keys.h"

namespace terminal {

base::Expected<std::unique_ptr<View>> NewView(ViewOptions options) {
  int width = options.Options.Width, height = options.Options.Height;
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
  std::unique_ptr<View> v(new View(std::move(*session), width, height, std::move(options)));
  v->reader_ = std::thread([p = v.get()] { p->read(); });
  v->refresher_ = std::thread([p = v.get()] { p->refresh(); });
  return v;
}

View::View(std::unique_ptr<Session> session, int width, int height, ViewOptions options)
    : session_(std::move(session)),
      parser_(NewScreen(width, height)),
      name_(std::move(options.Name)),
      onChange_(std::move(options.OnChange)),
      onExit_(std::move(options.OnExit)),
      onRefused_(std::move(options.OnRefused)) {
  focused = true;
}

View::~View() { (void)Close(); }

// --- the tasks ---

void View::read() {
  std::string buf(readChunk, '\0');
  for (;;) {
    bool wantWrite;
    {
      std::scoped_lock lock(inputMu_);
      wantWrite = inputSent_ < input_.size();
    }
    auto ready = session_->Wait(wantWrite);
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
      scrollOffset_ = 0;  // output brings the view back to the live screen
    }
    if (!answers.empty()) queue(answers);
    {
      std::scoped_lock lock(signalMu_);
      dirty_ = true;
    }
    signal_.notify_one();
  }
  finish();
}

void View::raiseClosed() {
  {
    std::scoped_lock lock(signalMu_);
    closed_.store(true);
  }
  signal_.notify_one();
}

void View::finish() {
  raiseClosed();
  {
    // Queued input will never be read now.
    std::scoped_lock lock(inputMu_);
    input_.clear();
    inputSent_ = 0;
  }
  if (onExit_) onExit_();
}

void View::refresh() {
  // Woken by output, at most once per interval: a program that floods its
  // terminal costs one redraw per interval, an idle one none.
  auto last = std::chrono::steady_clock::now() - refreshInterval;
  for (;;) {
    std::unique_lock lock(signalMu_);
    signal_.wait(lock, [this] { return dirty_ || closed_.load(); });
    if (closed_.load()) break;
    const auto due = last + refreshInterval;
    if (signal_.wait_until(lock, due, [this] { return closed_.load(); })) break;
    dirty_ = false;
    lock.unlock();
    last = std::chrono::steady_clock::now();
    if (onChange_) onChange_();
  }
  if (onChange_) onChange_();  // the last screen, once the output ended
}

void View::writeQueued() {
  std::scoped_lock lock(inputMu_);
  if (inputSent_ >= input_.size()) return;
  auto n = session_->Write(std::string_view(input_).substr(inputSent_));
  if (!n) {
    input_.clear();  // the terminal is gone; its end comes as a read error
    inputSent_ = 0;
    return;
  }
  inputSent_ += *n;
  if (inputSent_ == input_.size()) {
    input_.clear();
    inputSent_ = 0;
  } else if (inputSent_ > input_.size() / 2) {
    input_.erase(0, inputSent_);
    inputSent_ = 0;
  }
}

bool View::queue(std::string_view bytes) {
  std::scoped_lock lock(inputMu_);
  if (input_.size() - inputSent_ + bytes.size() > inputLimit) return false;
  input_ += bytes;
  return true;
}

bool View::send(std::string_view bytes) {
  if (Exited()) return false;
  if (!queue(bytes)) {
    if (onRefused_) onRefused_();
    return true;
  }
  session_->Wake();  // the reader writes it as soon as the terminal takes it
  return true;
}

std::size_t View::Queued() const {
  std::scoped_lock lock(inputMu_);
  return input_.size() - inputSent_;
}

// --- operations of the main loop ---

base::Status View::Close() {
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

std::string View::Title() const {
  std::scoped_lock lock(mu_);
  if (!parser_.Title().empty()) return parser_.Title();
  if (!name_.empty()) return name_;
  return session_->Command();
}

void View::SetBounds(const ui::Rect& r) {
  bounds = r;
  const int w = std::max(r.W, 1), h = std::max(r.H, 1);
  {
    std::scoped_lock lock(mu_);
    if (parser_.Screen().Size() == std::pair{w, h}) return;
    parser_.Screen().Resize(w, h);
    scrollOffset_ = std::min(scrollOffset_, parser_.Screen().ScrollbackLen());
  }
  (void)session_->Resize(w, h);
}

void View::ScrollBy(int rows) {
  std::scoped_lock lock(mu_);
  scrollOffset_ = std::clamp(scrollOffset_ + rows, 0, parser_.Screen().ScrollbackLen());
}

void View::ScrollToBottom() {
  std::scoped_lock lock(mu_);
  scrollOffset_ = 0;
}

int View::ScrollOffset() const {
  std::scoped_lock lock(mu_);
  return scrollOffset_;
}

void View::WithScreen(const std::function<void(const Screen&)>& f) const {
  std::scoped_lock lock(mu_);
  f(parser_.Screen());
}

namespace {

// A cell's style with the theme's colours where the program left the
// terminal's defaults.
tty::Style resolve(const Cell& c, const tty::Style& base) {
  tty::Style s = c.Style();
  if (s.Fg.IsDefault()) s.Fg = base.Fg;
  if (s.Bg.IsDefault()) s.Bg = base.Bg;
  return s;
}

void drawLine(const ui::Painter& p, int y, const Line& line, int width, const tty::Style& base) {
  const int n = std::min(line.Width(), width);
  for (int x = 0; x < n; ++x) {
    const Cell& c = line.At(x);
    if (c.Width == 0) continue;  // covered by the wide character before it
    const tty::Style st = resolve(c, base);
    if (c.Width == 2 && x + 1 >= width) {
      p.SetCell(x, y, U' ', st);  // half a wide character does not fit
      continue;
    }
    p.SetCell(x, y, c.Rune, st);
    if (line.HasMarks()) {
      for (char32_t m : line.Marks(x)) p.SetCell(x, y, m, st);
    }
  }
}

}  // namespace

void View::Draw(ui::Painter& p, const theme::Theme& th) {
  const tty::Style base = th.Style("terminal.text");
  const ui::Rect area = p.Size();
  p.Fill(area, U' ', base);
  std::scoped_lock lock(mu_);
  const Screen& s = parser_.Screen();
  const int history = s.ScrollbackLen();
  const int k = scrollOffset_;
  for (int r = 0; r < area.H; ++r) {
    if (r < k) {
      const int i = history - k + r;
      if (i >= 0) drawLine(p, r, s.ScrollbackLine(i), area.W, base);
    } else if (r - k < s.Height()) {
      drawLine(p, r, s.Line(r - k), std::min(area.W, s.Width()), base);  // hidden cells stay hidden
    }
  }
  if (k != 0 || !s.CursorVisible() || !focused) return;
  const Cursor c = s.Cursor();
  if (c.Col >= area.W || c.Row >= area.H) return;
  const tty::Cell under = p.CellAt(c.Col, c.Row);
  p.SetCell(c.Col, c.Row, under.Ch, th.Style("terminal.cursor"));
  p.ShowCursor(c.Col, c.Row);
}

int View::pageRows() const { return std::max(bounds.H - 1, 1); }

bool View::handleScrollKey(const tty::KeyEvent& ev) {
  if (!ev.Has(tty::ModShift)) return false;
  if (ev.Code == tty::Key::PgUp) {
    ScrollBy(pageRows());
    return true;
  }
  if (ev.Code == tty::Key::PgDn) {
    ScrollBy(-pageRows());
    return true;
  }
  return false;
}

bool View::HandleKey(const tty::KeyEvent& ev) {
  if (!focused) return false;
  if (handleScrollKey(ev)) return true;
  if (Exited()) return false;
  bool app;
  {
    std::scoped_lock lock(mu_);
    app = parser_.Screen().ApplicationCursor();
  }
  std::string bytes = Encode(ev, app);
  if (bytes.empty()) return false;
  ScrollToBottom();
  return send(std::move(bytes));
}

bool View::Paste(std::string_view text) {
  if (Exited()) return false;
  // Line breaks go as the Enter key sends them.
  std::string typed(text);
  std::replace(typed.begin(), typed.end(), '\n', '\r');
  bool bracketed;
  {
    std::scoped_lock lock(mu_);
    bracketed = parser_.Screen().BracketedPaste();
  }
  ScrollToBottom();
  return send(EncodePaste(typed, bracketed));
}

bool View::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  if (ev.Buttons & tty::WheelUp) {
    ScrollBy(wheelStep);
    return true;
  }
  if (ev.Buttons & tty::WheelDown) {
    ScrollBy(-wheelStep);
    return true;
  }
  // A click is taken and does nothing: no selection, nothing reported to
  // the program.
  return ev.Buttons == tty::ButtonPrimary;
}

}  // namespace terminal
