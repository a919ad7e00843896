/*
 * Keeps a highlighted choice and a scroll position over a list known only by its length, and draws
 * the visible part in a frame. Changes of selection, length or room end in keepInView, which
 * adjusts top_; Reset simply zeroes both positions. ChoiceAt and Draw map rows to choices in the
 * same way, so a click finds the choice drawn there if both get the same rectangle.
 */
#include "ui/choice_list.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/width.h"

namespace ui {

bool BeginsFolded(std::string_view text, std::string_view prefix) {
  return base::FoldCase(text).starts_with(base::FoldCase(prefix));
}

// Returns indices in list order. An empty prefix matches every text.
std::vector<std::size_t> FoldedPrefixMatches(const std::vector<std::string>& texts, std::string_view prefix) {
  const std::string want = base::FoldCase(prefix);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (base::FoldCase(texts[i]).starts_with(want)) out.push_back(i);
  }
  return out;
}

// The upper limit is applied last, so most wins even over choiceMinWidth.
int ChoiceFrameWidth(int widest, int most) { return std::min(std::max(widest + 4, choiceMinWidth), most); }

void ChoiceList::Reset(int count) {
  count_ = std::max(count, 0);
  selected_ = 0;
  top_ = 0;
}

// The highlight keeps its index where it can: with choice 9 selected, shrinking to 4 choices
// selects 3.
void ChoiceList::Resize(int count) {
  count_ = std::max(count, 0);
  selected_ = std::clamp(selected_, 0, std::max(count_ - 1, 0));
  keepInView();
}

void ChoiceList::SetRoom(int rows) {
  room_ = std::max(rows, 1);
  keepInView();
}

int ChoiceList::Rows() const { return std::min({count_, choiceRows, room_}); }

void ChoiceList::keepInView() {
  // The first row shown never leaves rows unused below the last choice, and
  // the highlighted choice is always on a shown row.
  top_ = std::clamp(top_, 0, std::max(count_ - Rows(), 0));
  top_ = std::min(top_, selected_);
  // With 8 rows, top_ 0 and choice 10 selected, top_ becomes 3 and rows show 3 to 10.
  if (selected_ >= top_ + Rows()) top_ = selected_ - Rows() + 1;
}

void ChoiceList::Move(int by) {
  if (count_ == 0) return;
  Select(selected_ + by);
}

void ChoiceList::Select(int index) {
  // An empty list would give std::clamp an upper bound below its lower one, which is undefined.
  if (count_ == 0) return;
  selected_ = std::clamp(index, 0, count_ - 1);
  keepInView();
}

// Returns true for a movement key even when the highlight is already at the end and stays put.
bool ChoiceList::MoveKey(const tty::KeyEvent& ev) {
  switch (ev.Code) {
    case tty::Key::Up: Move(-1); return true;
    case tty::Key::Down: Move(1); return true;
    case tty::Key::PgUp: Move(-choiceRows); return true;
    case tty::Key::PgDn: Move(choiceRows); return true;
    default: return false;
  }
}

std::optional<int> ChoiceList::ChoiceAt(const Rect& frame, int x, int y) const {
  // The frame's top border takes one line, so with frame.Y at 5 a click at y 6 is row 0.
  const int row = y - frame.Y - 1;
  const bool inside = x > frame.X && x < frame.X + frame.W - 1 && row >= 0 && row < frame.H - 2;
  if (!inside || top_ + row >= count_) return std::nullopt;
  return top_ + row;
}

void ChoiceList::Draw(const Painter& p, const Rect& r, const theme::Theme& th, std::string_view title,
                      const DrawRow& drawRow) const {
  const tty::Style frame = th.Style("completion.frame");
  const tty::Style item = th.Style("completion.item");
  const tty::Style selected = th.Style("completion.selected");
  p.Fill(r, U' ', item);
  DrawFrame(p, r, FrameSingle, frame);
  // The width check also keeps r.W - 4 positive before the cast to an unsigned type.
  if (!title.empty() && r.W > 4) {
    p.Text(r.X + 2, r.Y, title.substr(0, base::FitPrefix(title, static_cast<std::size_t>(r.W - 4))), frame);
  }
  const int inner = r.W - 2;
  // The rectangle sets the number of rows here, not Rows(), so the highlight is sure to show only
  // if r.H is at least Rows() + 2.
  for (int row = 0; row < r.H - 2; ++row) {
    const int index = top_ + row;
    if (index >= count_) break;
    ChoiceRow line{{r.X + 1, r.Y + 1 + row, inner, 1}, index, index == selected_, index == selected_ ? selected : item};
    // Filling first carries the highlight across the full width, however little drawRow paints.
    p.Fill(line.Area, U' ', line.Style);
    if (drawRow) drawRow(p, line);
  }
}

}  // namespace ui
