/*
 * Keeps a screen in memory: drawing changes one grid, Show copies it to a second, and the
 * read-back methods use that copy unless asked for the frame being drawn. Events pass through a
 * queue under a mutex, and a condition variable wakes the polling thread. The lock covers only the
 * queue and its closed flag, not the grids or cursor.
 */
#include "tty/sim_screen.h"

#include <algorithm>

#include "base/utf8.h"

namespace tty {

SimScreen::SimScreen(int w, int h) {
  grid_.Resize(w, h);
  front_.Resize(w, h);
}

base::Status SimScreen::Init() { return base::Ok(); }

void SimScreen::Fini() { Close(); }

void SimScreen::ShowCursor(int x, int y) {
  cursorVisible_ = true;
  cursorX_ = x;
  cursorY_ = y;
}

void SimScreen::SetCursorStyle(CursorShape shape, Color color) {
  cursorShape_ = shape;
  cursorColor_ = color;
}

// Copies the whole grid, marks included, and counts a frame even when nothing changed.
void SimScreen::Show() {
  front_ = grid_;
  ++frames_;
}

std::optional<Event> SimScreen::PollEvent() {
  std::unique_lock l(mu_);
  cv_.wait(l, [this] { return !queue_.empty() || closed_; });
  // Empty here means closed; events queued before Close are still delivered first.
  if (queue_.empty()) return std::nullopt;
  Event e = queue_.front();
  queue_.pop_front();
  return e;
}

std::optional<Event> SimScreen::PollEventFor(std::chrono::milliseconds wait) {
  std::unique_lock l(mu_);
  // With a wait of 0 this checks the queue once and returns.
  cv_.wait_for(l, wait, [this] { return !queue_.empty() || closed_; });
  if (queue_.empty()) return std::nullopt;
  Event e = queue_.front();
  queue_.pop_front();
  return e;
}

void SimScreen::Requeue(Event e) {
  {
    std::scoped_lock l(mu_);
    queue_.push_front(std::move(e));
  }
  cv_.notify_all();
}

bool SimScreen::PostWakeup() {
  {
    std::scoped_lock l(mu_);
    // The limit holds for wake-ups only: with 256 events queued this one is dropped, while Inject
    // and Requeue still add theirs.
    if (queue_.size() >= kQueueLimit) return false;
    // Made in its place: a temporary would be moved in through every kind
    // the variant can hold, while only the wake-up can be there.
    queue_.emplace_back(std::in_place_type<InterruptEvent>);
  }
  cv_.notify_all();
  return true;
}

void SimScreen::Inject(const Event& e) {
  {
    std::scoped_lock l(mu_);
    queue_.push_back(e);
  }
  cv_.notify_all();
}

void SimScreen::InjectKey(Key k, std::uint8_t mods) {
  if (IsCtrlKey(k)) mods |= ModCtrl;
  Inject(KeyEvent{k, 0, mods});
}

void SimScreen::InjectRune(char32_t ch, std::uint8_t mods) { Inject(KeyEvent{Key::Rune, ch, mods}); }

void SimScreen::InjectText(std::string_view utf8) {
  for (char32_t c : base::DecodeUTF8(utf8)) InjectRune(c);
}

void SimScreen::SetSize(int w, int h) {
  // The grids change at once, before the program reads the ResizeEvent.
  grid_.Resize(w, h);
  front_.Resize(w, h);
  Inject(ResizeEvent{w, h});
}

void SimScreen::Close() {
  {
    // Set under the lock, so a poller cannot miss it between testing the flag and going to sleep.
    std::scoped_lock l(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::size_t SimScreen::Pending() const {
  std::scoped_lock l(mu_);
  return queue_.size();
}

std::string SimScreen::Text(int x, int y, int w, bool shown) const {
  const CellGrid& g = shown ? front_ : grid_;
  std::string out;
  // Clamped to the grid: x = -2 with w = 5 reads columns 0 to 2.
  for (int i = std::max(x, 0); i < x + w && i < g.Width(); ++i) {
    const Cell c = g.Get(i, y);
    if (c.Part == CellPart::Right) continue;
    base::AppendUTF8(out, c.Ch);
    for (char32_t m : g.MarksAt(i, y)) base::AppendUTF8(out, m);
  }
  return out;
}

std::string SimScreen::Row(int y, bool shown) const {
  const CellGrid& g = shown ? front_ : grid_;
  return Text(0, y, g.Width(), shown);
}

std::string SimScreen::Dump() const {
  std::string out;
  for (int y = 0; y < front_.Height(); ++y) {
    // Goes before every row but the first, so the text has no newline at its end.
    if (y > 0) out += '\n';
    out += Row(y);
  }
  return out;
}

}  // namespace tty
