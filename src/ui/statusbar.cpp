/*
 * Draws a one-row bar of key and label items, or a message in their place, and runs the action of
 * an item that is pressed. Draw and HandleMouse walk the items separately, so both depend on
 * itemWidth and limit to agree on positions.
 */
#include "ui/statusbar.h"

#include <algorithm>

#include "base/width.h"

namespace ui {
namespace {

// The 3 is one blank between key and label and two after the label: "F2" and "Save" take 2 + 4 + 3
// = 9, just as far as Draw advances x.
int itemWidth(const StatusItem& it) { return base::TextCells(it.Key) + base::TextCells(it.Label) + 3; }

// The part of the extra text shown: what fits in max(W - 2, 0) cells.
std::string_view extraShown(const std::string& extra, int w) {
  return std::string_view(extra).substr(0, base::FitPrefix(extra, static_cast<std::size_t>(std::max(w - 2, 0))));
}

}  // namespace

std::unique_ptr<StatusBar> NewStatusBar(std::vector<StatusItem> items) {
  return std::make_unique<StatusBar>(std::move(items));
}

int StatusBar::limit() const {
  if (extra_.empty()) return bounds.W;
  return bounds.W - base::TextCells(extraShown(extra_, bounds.W)) - 1;
}

void StatusBar::Draw(Painter& p, const theme::Theme& th) {
  const Painter bp = p.Sub(bounds);
  const tty::Style st = th.Style("statusbar");
  bp.Clear(st);
  const int lim = limit();
  if (!extra_.empty()) {
    bp.Text(lim, 0, extraShown(extra_, bounds.W), th.Style("statusbar.hint"));
  }
  if (!message_.empty()) {
    bp.TextLimited(1, 0, lim - 1, message_, st);
    return;
  }
  const tty::Style key = th.Style("statusbar.key");
  int x = 1;
  for (const StatusItem& it : items_) {
    if (x + itemWidth(it) > lim) break;
    x = bp.Text(x, 0, it.Key, key);
    x = bp.Text(x + 1, 0, it.Label, st) + 2;
  }
}

bool StatusBar::HandleMouse(const tty::MouseEvent& ev) {
  if (!hit(ev)) return false;
  if (!IsPress(ev) || !message_.empty()) return true;
  const int lim = limit();
  int x = bounds.X + 1;
  for (const StatusItem& it : items_) {
    const int w = itemWidth(it);
    if (x - bounds.X + w > lim) break;
    if (ev.X >= x && ev.X < x + w) {
      // Runs a copy, since the action may call SetItems and destroy the stored function while it
      // is running.
      if (auto cb = it.Action) cb();
      break;
    }
    x += w;
  }
  return true;
}

}  // namespace ui
