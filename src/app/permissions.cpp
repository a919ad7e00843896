// The permission queue and the dialog of one question.

#include "app/permissions.h"

#include <algorithm>

#include "app/dialogs.h"
#include "base/width.h"

namespace app {

// The check and the push share one lock, so a Forget on another task either comes first and the
// question is refused, or comes later and its Drop finds the question waiting. q is moved from
// only when it is queued, so it is still whole for Cancel.
void PermissionQueue::Add(question q) {
  bool queued = false;
  {
    std::scoped_lock l(mu_);
    if (!dropped_.contains(q.agent)) {
      waiting_.push_back(std::move(q));
      queued = true;
    }
  }
  if (!queued) {
    q.permission.Cancel();  // its window is gone: nobody is there to ask
    return;
  }
  // Called without mu_, so the callback may use the queue without locking it twice.
  if (wake_) wake_();
}

// The pointer leads into showing_ and holds only until Done.
const question* PermissionQueue::Take() {
  std::scoped_lock l(mu_);
  if (showing_ || waiting_.empty()) return nullptr;
  showing_ = std::move(waiting_.front());
  waiting_.pop_front();
  return &*showing_;
}

void PermissionQueue::Done() {
  std::scoped_lock l(mu_);
  showing_.reset();
  dialog_ = nullptr;
}

// Withdrawn questions are collected under the lock and cancelled after it. The one showing is only
// reported: it stays in showing_, and the caller has to end its dialog.
bool PermissionQueue::Drop(std::uint64_t agent) {
  std::vector<question> dropped;
  bool showing = false;
  {
    std::scoped_lock l(mu_);
    // Stable, so the other agents' questions keep their order.
    auto keep = std::stable_partition(waiting_.begin(), waiting_.end(),
                                      [agent](const question& q) { return q.agent != agent; });
    std::move(keep, waiting_.end(), std::back_inserter(dropped));
    waiting_.erase(keep, waiting_.end());
    showing = showing_ && showing_->agent == agent;
  }
  for (const question& q : dropped) q.permission.Cancel();
  return showing;
}

void PermissionQueue::Forget(std::uint64_t agent) {
  {
    std::scoped_lock l(mu_);
    // Marked before Drop: the other way round, a question added between the two steps would stay
    // in the queue.
    dropped_.insert(agent);
  }
  (void)Drop(agent);
}

// Leaves the question showing and the set of forgotten agents as they are.
void PermissionQueue::DropAll() {
  std::deque<question> dropped;
  {
    std::scoped_lock l(mu_);
    dropped.swap(waiting_);
  }
  for (const question& q : dropped) q.permission.Cancel();
}

std::size_t PermissionQueue::Waiting() const {
  std::scoped_lock l(mu_);
  return waiting_.size();
}

std::string trimTo(const std::string& text, int max) {
  if (max <= 0 || base::TextWidth(text) <= static_cast<std::size_t>(max)) return text;
  // The ellipsis takes the last cell.
  return text.substr(0, base::FitPrefix(std::string_view(text), static_cast<std::size_t>(max - 1))) + "…";
}

int buttonsWidth(const acp::Permission& p) {
  int w = 0;
  for (std::size_t i = 0; i < p.Options.size(); ++i) {
    if (i > 0) w += buttonGap;
    w += ui::ButtonWidth(p.Options[i].Name);
  }
  return w;
}

// The buttons plus 6 columns, held between 48 and the screen less 4. With buttons 21 wide on 80
// columns: min(max(48, 76), max(48, 27)) = 48.
int permissionWidth(const acp::Permission& p, int screenWidth) {
  return std::min(std::max(permissionMinWidth, screenWidth - 4), std::max(permissionMinWidth, buttonsWidth(p) + 6));
}

// The labels are inset by 3 columns on each side, hence 6; the detail gives up 2 more for its
// indent.
std::vector<std::string> permissionLines(const acp::Permission& p, int width) {
  std::vector<std::string> lines{trimTo(p.Title.empty() ? std::string(defaultPermissionTitle) : p.Title, width - 6)};
  if (p.Detail.empty()) return lines;
  lines.push_back("");
  lines.push_back("  " + trimTo(p.Detail, width - 8));
  return lines;
}

int buttonX(const acp::Permission& p, int index, int width) {
  int x = (width - buttonsWidth(p)) / 2;
  if (x <= 0) x = 1;
  for (int i = 0; i < index && i < static_cast<int>(p.Options.size()); ++i) {
    x += ui::ButtonWidth(p.Options[static_cast<std::size_t>(i)].Name) + buttonGap;
  }
  return x;
}

std::unique_ptr<ui::Dialog> permissionDialog(const question& q, std::shared_ptr<std::string> chosen,
                                             const ui::Rect& screen) {
  const acp::Permission& p = q.permission;
  const int width = permissionWidth(p, screen.W);
  const std::vector<std::string> lines = permissionLines(p, width);
  const int n = static_cast<int>(lines.size());
  auto d = ui::NewDialog(q.agentName.empty() ? std::string("Agent") : "Agent — " + q.agentName);
  // The labels start at row 2 and the buttons sit at row n + 3, which is what the 6 extra rows are
  // for.
  d->SetBounds({screen.X + (screen.W - width) / 2, screen.Y + (screen.H - n - 6) / 2, width, n + 6});
  for (int i = 0; i < n; ++i) {
    auto l = ui::NewLabel(lines[static_cast<std::size_t>(i)]);
    l->SetBounds(d->Layout(3, 2 + i, width - 6, 1));
    d->Add(std::move(l));
  }
  // The handlers live inside the dialog, so they hold a plain pointer to it; it stays valid when
  // the unique_ptr is handed to the caller.
  ui::Dialog* box = d.get();
  int rejectAt = -1;
  for (std::size_t i = 0; i < p.Options.size(); ++i) {
    const acp::PermissionOption& o = p.Options[i];
    auto b = ui::NewButton(o.Name, [box, chosen, id = o.OptionID] {
      *chosen = id;
      box->Close(ui::ResultOK);
    });
    b->SetBounds(d->Layout(buttonX(p, static_cast<int>(i), width), n + 3, ui::ButtonWidth(o.Name), 1));
    if (rejectAt < 0 && o.Kind == "reject_once") {
      b->Default = true;
      // The button is not added yet, so the number of controls so far is the index it will take.
      rejectAt = static_cast<int>(d->Controls().size());
    }
    d->Add(std::move(b));
  }
  if (rejectAt >= 0) {
    d->SetFocus(rejectAt);
  } else {
    // Every button would act on Enter: Enter waits until the user has
    // chosen where the focus goes.
    auto moved = std::make_shared<bool>(false);
    // True swallows the key. The flag is shared, so copies of the handler see the same value.
    // Space is held back like Enter, while the arrows and Tab set the flag and pass through to
    // move the focus.
    d->OnKey = [moved](const tty::KeyEvent& ev) {
      switch (ev.Code) {
        case tty::Key::Tab:
        case tty::Key::Backtab:
        case tty::Key::Up:
        case tty::Key::Down: *moved = true; return false;
        case tty::Key::Enter: return !*moved;
        case tty::Key::Rune: return !*moved && ev.Ch == U' ' && ev.Mods == tty::ModNone;
        default: return false;
      }
    };
  }
  return d;
}

void answerPermission(const acp::Permission& p, const std::string& chosen) {
  if (!chosen.empty()) {
    p.Answer(chosen);
    return;
  }
  // A dismissed question is never answered with an approving option.
  const std::string reject = p.RejectOption();
  if (!reject.empty()) {
    p.Answer(reject);
  } else {
    p.Cancel();
  }
}

}  // namespace app
