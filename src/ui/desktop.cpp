#include "ui/desktop.h"

#include <algorithm>

#include "base/width.h"

namespace ui {
namespace {

constexpr int cascadeStep = 2;
constexpr char32_t desktopPattern = U'░';
constexpr int boxWidth = 3;
constexpr int maximizeOffset = 4;
constexpr int numberOffset = 6;

}  // namespace

Window::Window(std::string title, std::unique_ptr<Widget> content)
    : title_(std::move(title)), content_(std::move(content)) {}

std::unique_ptr<Window> NewWindow(std::string title, std::unique_ptr<Widget> content) {
  return std::make_unique<Window>(std::move(title), std::move(content));
}

void Window::SetBounds(const Rect& r) {
  bounds = r;
  if (content_) content_->SetBounds(r.Inset(1, 1));
}

void Window::Maximize(const Rect& area) {
  restore_ = bounds;
  maximized_ = true;
  SetBounds(area);
}

void Window::Restore() {
  maximized_ = false;
  SetBounds(restore_);
}

void Window::place(const Rect& r) {
  maximized_ = false;
  SetBounds(r);
}

Rect Window::fitRect(const Rect& b, const Rect& from, const Rect& to) const {
  int w = b.W, h = b.H;
  if (!from.IsEmpty()) {
    if (grow_ & GrowRight) w += to.Right() - from.Right();
    if (grow_ & GrowBottom) h += to.Bottom() - from.Bottom();
  }
  w = std::min(std::max(w, MinWindowWidth), to.W);
  h = std::min(std::max(h, MinWindowHeight), to.H);
  const int x = std::max(std::min(b.X, to.Right() - w), to.X);
  const int y = std::max(std::min(b.Y, to.Bottom() - h), to.Y);
  return {x, y, w, h};
}

void Window::followDesktop(const Rect& from, const Rect& to) {
  if (maximized_) restore_ = fitRect(restore_, from, to);
  SetBounds(fitRect(bounds, from, to));
}

void Window::drawTitleBar(const Painter& wp, const theme::Theme& th, const tty::Style& frame) const {
  const int w = bounds.W;
  if (closable_ && w > 7) wp.Text(2, 0, std::string_view("[x]"), frame);
  if (OnMaximize && w > 9) wp.Text(w - maximizeOffset, 0, maximized_ ? U"[▬]" : U"[■]", frame);
  if (!title_.empty() && w >= 15) {
    const tty::Style st = th.Style(active_ ? "window.title.active" : "window.title.inactive");
    const int n = base::TextCells(title_);
    const int len = n <= w - 11 ? n + 2 : w - 11;
    int x = (w - len) / 2;
    wp.SetCell(x++, 0, U' ', st);
    if (n <= w - 11) {
      x = wp.Text(x, 0, title_, st);
    } else {
      x = wp.TextLimited(x, 0, w - 13, title_, st);
    }
    wp.SetCell(x, 0, U' ', st);
  }
  if (number_ >= 1 && number_ <= 9 && w >= 10) {
    wp.SetCell(w - numberOffset, 0, static_cast<char32_t>(U'0' + number_), frame);
  }
}

void Window::Draw(Painter& p, const theme::Theme& th) {
  if (bounds.W < 2 || bounds.H < 2) return;
  DrawShadow(p, p.Local(bounds), th.Style("shadow"));
  const Painter wp = p.Sub(bounds);
  // The frame takes the edge cells; the content, or else the body's
  // colour, the rest.
  if (!content_ || !content_->PaintsEveryCell()) wp.Clear(th.Style("window.body"));
  const tty::Style frame = th.Style(active_ ? "window.frame.active" : "window.frame.inactive");
  DrawFrame(wp, wp.Size(), active_ ? FrameDouble : FrameSingle, frame);
  drawTitleBar(wp, th, frame);
  if (content_) {
    Painter cp = p.Sub(InteriorBounds());
    content_->Draw(cp, th);
  }
}

bool Window::HandleKey(const tty::KeyEvent& ev) { return content_ ? content_->HandleKey(ev) : false; }

bool Window::startFrameAction(const tty::MouseEvent& ev) {
  const int col = ev.X - bounds.X;
  const int row = ev.Y - bounds.Y;
  const int w = bounds.W;
  if (row == 0 && col >= 2 && col < 2 + boxWidth && closable_) {
    // The owner may remove and destroy this window from inside the
    // callback: call a copy and touch nothing afterwards.
    if (auto cb = OnClose) cb();
    return true;
  }
  if (row == 0 && col >= w - maximizeOffset && col < w - maximizeOffset + boxWidth && OnMaximize) {
    auto cb = OnMaximize;
    cb();
    return true;
  }
  dragMode mode = dragNone;
  if (row == bounds.H - 1 && col == w - 1) {
    mode = dragResize;
  } else if (row == 0) {
    mode = dragMove;
  }
  if (mode != dragNone) drag_ = {mode, ev.X, ev.Y, bounds};
  return true;
}

void Window::continueDrag(const tty::MouseEvent& ev) {
  const int dx = ev.X - drag_.startX, dy = ev.Y - drag_.startY;
  Rect r = drag_.origin;
  if (drag_.mode == dragMove) {
    r = r.Move(dx, dy);
    // The title row stays where it can be grabbed again.
    if (desktop_ != nullptr) r.Y = std::max(r.Y, desktop_->Bounds().Y);
  } else {
    r.W = std::max(r.W + dx, MinWindowWidth);
    r.H = std::max(r.H + dy, MinWindowHeight);
  }
  SetBounds(r);
  if (ev.Buttons == tty::ButtonNone) drag_ = {};
}

bool Window::HandleMouse(const tty::MouseEvent& ev) {
  if (Dragging()) {
    continueDrag(ev);
    return true;
  }
  if (!hit(ev)) return false;
  if (InteriorBounds().Contains(ev.X, ev.Y)) return content_ ? content_->HandleMouse(ev) : false;
  // On the frame: only a press does anything; motion with the button held
  // must not close, maximise or start a drag.
  if (!IsPress(ev)) return true;
  return startFrameAction(ev);
}

std::unique_ptr<Desktop> NewDesktop() { return std::make_unique<Desktop>(); }

std::size_t Desktop::indexOf(const Window* w) const {
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i].get() == w) return i;
  }
  return windows_.size();
}

void Desktop::refresh() {
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    Window& w = *windows_[i];
    w.number_ = static_cast<int>(i) + 1;
    w.active_ = false;
    // A drag belongs to the window that was on top when it began; a change
    // of the stacking order (or a release that never came) ends it.
    w.drag_ = {};
    if (auto* f = dynamic_cast<Focusable*>(w.content_.get())) f->SetFocused(false);
  }
  if (windows_.empty()) return;
  Window& top = *windows_.back();
  top.active_ = true;
  if (auto* f = dynamic_cast<Focusable*>(top.content_.get())) f->SetFocused(true);
}

Window* Desktop::Add(std::unique_ptr<Window> w) {
  Window* raw = w.get();
  raw->desktop_ = this;
  raw->OnMaximize = [this, raw] { ToggleMaximize(raw); };
  windows_.push_back(std::move(w));
  refresh();
  return raw;
}

std::unique_ptr<Window> Desktop::Remove(const Window* w) {
  const std::size_t i = indexOf(w);
  if (i == windows_.size()) return nullptr;
  std::unique_ptr<Window> out = std::move(windows_[i]);
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
  out->desktop_ = nullptr;
  refresh();
  return out;
}

bool Desktop::Focus(const Window* w) {
  auto taken = Remove(w);
  if (!taken) return false;
  Add(std::move(taken));
  return true;
}

bool Desktop::FocusNumber(int n) {
  if (n < 1 || n > static_cast<int>(windows_.size())) return false;
  return Focus(windows_[static_cast<std::size_t>(n - 1)].get());
}

void Desktop::Next() {
  if (windows_.size() >= 2) std::rotate(windows_.begin(), windows_.end() - 1, windows_.end());
  refresh();
}

void Desktop::SetBounds(const Rect& r) {
  const Rect previous = bounds;
  bounds = r;
  if (r == previous) return;
  // Nothing is refitted into a desktop without room; when room comes back
  // the windows are refitted from the last desktop that had some.
  if (r.IsEmpty()) return;
  const Rect from = previous.IsEmpty() ? lastRoomy_ : previous;
  lastRoomy_ = r;
  for (auto& w : windows_) w->followDesktop(from, r);
}

void Desktop::Tile() {
  const int n = static_cast<int>(windows_.size());
  if (n == 0) return;
  int cols = 1;
  while (cols * cols < n) ++cols;
  const int rows = (n + cols - 1) / cols;
  const int cw = std::max(bounds.W / cols, MinWindowWidth);
  const int ch = std::max(bounds.H / rows, MinWindowHeight);
  for (int i = 0; i < n; ++i) {
    windows_[static_cast<std::size_t>(i)]->place({bounds.X + cw * (i % cols), bounds.Y + ch * (i / cols), cw, ch});
  }
}

void Desktop::Cascade() {
  for (std::size_t k = 0; k < windows_.size(); ++k) {
    const int i = static_cast<int>(k);
    const int off = cascadeStep * i;
    windows_[k]->place({bounds.X + off, bounds.Y + off, std::max(bounds.W - off - 2, MinWindowWidth),
                        std::max(bounds.H - off - 2, MinWindowHeight)});
  }
}

void Desktop::ToggleMaximize(Window* w) {
  if (w->Maximized()) {
    w->Restore();
  } else {
    w->Maximize(bounds);
  }
}

void Desktop::placeLayers(const Rect& clip) {
  const std::size_t n = windows_.size();
  cover_.Reset(clip);
  overlapped_.assign(n, 0);
  hidden_.assign(n, 0);
  const auto drawn = [](const Rect& b) { return b.W >= 2 && b.H >= 2; };
  const auto inside = [](const Rect& outer, const Rect& r) { return r.IsEmpty() || outer.Intersect(r) == r; };
  // The cells a window writes: its rectangle and its shadow.
  const auto reach = [](const Rect& b) { return Rect{b.X, b.Y, b.W + ShadowWidth, b.H + ShadowHeight}; };
  for (std::size_t i = 0; i < n; ++i) {
    const Rect c = windows_[i]->Bounds();
    if (!drawn(c)) continue;
    const std::array<Rect, 2> over = ShadowOf(c);
    cover_.Add(static_cast<int>(i), c, over);
    for (std::size_t k = 0; k < i; ++k) {
      const Rect b = windows_[k]->Bounds();
      if (!drawn(b) || reach(b).Intersect(reach(c)).IsEmpty()) continue;
      overlapped_[k] = 1;
      // Hidden: what it shows lies under this one, and its shadow where
      // this one draws or shades the same cells the same way.
      if (inside(c, b.Intersect(clip)) && std::ranges::all_of(ShadowOf(b), [&](const Rect& s) {
            const Rect shown = s.Intersect(clip);
            return inside(c, shown) || inside(over[0], shown) || inside(over[1], shown);
          })) {
        hidden_[k] = 1;
      }
    }
  }
}

void Desktop::Draw(Painter& p, const theme::Theme& th) {
  // Each window draws only what the windows above it leave showing, and
  // what their shadows fall on already shaded; the pattern only where no
  // window lies. Each cell is written by one of them, once, so that a key
  // typed into one window costs no frame of the others, nor of the
  // desktop.
  placed_.clear();
  placed_.push_back(p.Clip());
  for (const auto& w : windows_) placed_.push_back(w->Bounds());
  if (placed_ != covered_) {
    placeLayers(p.Clip());
    std::swap(covered_, placed_);
  }
  const tty::Style shadow = th.Style("shadow");
  p.OnLayer(cover_, -1, shadow).Fill(p.Size(), desktopPattern, th.Style("desktop"));
  // A window that a window above it hides whole is not drawn at all.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    Window& w = *windows_[i];
    w.shown_ = hidden_[i] == 0;
    if (!w.shown_) continue;
    Painter layer = overlapped_[i] != 0 ? p.OnLayer(cover_, static_cast<int>(i), shadow) : p;
    w.Draw(layer, th);
  }
}

bool Desktop::HandleKey(const tty::KeyEvent& ev) {
  Window* a = Active();
  return a != nullptr && a->HandleKey(ev);
}

bool Desktop::HandleMouse(const tty::MouseEvent& ev) {
  if (Window* a = Active(); a != nullptr && a->Dragging()) return a->HandleMouse(ev);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window* w = it->get();
    if (!w->Bounds().Contains(ev.X, ev.Y)) continue;
    // Only a press raises: dragging across another window does not.
    if (IsPress(ev)) Focus(w);
    return w->HandleMouse(ev);
  }
  return false;
}

}  // namespace ui
