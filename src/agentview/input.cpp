// The agent view's behaviour: the chain of key handlers, editing the input
// box, the conversation caret and its line selection, copying, and the
// mouse.

#include <algorithm>

#include "agentview/keys.h"
#include "agentview/view.h"
#include "base/grapheme.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"

namespace agentview {

// Handlers are tried in order: the picker, the window keys, the input box while it has the focus,
// then the scroll keys. A window key stops the search even when its command declines, whereas a
// key the input box declines still reaches the scroll keys. The result says whether the key was
// used.
bool View::HandleKey(const tty::KeyEvent& key) {
  const std::string before = Input();
  bool answer = false;
  if (handlePickerKey(key)) {
    answer = true;
  } else if (const auto* row = ui::FindKey(WindowKeys(), key)) {
    answer = run(row->Run, key);  // a window key goes no further, taken or not
  } else if (onInput_ && inputKey(key)) {
    answer = true;
  } else {
    const auto* scroll = ui::FindKey(ScrollKeys(), key);
    answer = scroll != nullptr && run(scroll->Run, key);
  }
  // Compared by text rather than by key, so moving the caret leaves a dismissed picker dismissed
  // and only a real change to the input lifts it.
  if (Input() != before) picker_.dismissed = false;
  return answer;
}

// The key table comes first; a character key without a row there is typed. Modifiers are not
// checked on that second path, so Alt with é still types é.
bool View::inputKey(const tty::KeyEvent& key) {
  if (const auto* row = ui::FindKey(InputKeys(), key)) return run(row->Run, key);
  if (key.Code != tty::Key::Rune) return false;
  return run(Command::Type, key);
}

bool View::run(Command c, const tty::KeyEvent& key) {
  switch (c) {
    case Command::Take:
    case Command::TakeUntyped:
    case Command::Dismiss:
    case Command::Choose:
      return pickerKey(c, key);
    case Command::SwitchFocus:
      onInput_ = !onInput_;
      return true;
    case Command::Copy:
      return copySelection();
    case Command::Paste:
      return pasteClipboard();
    case Command::ClearOrCancel:
      return clearOrCancel();
    case Command::NewLine:
      insertNewline();
      return true;
    case Command::Send:
      // Counts as handled even if nothing was sent: Enter on blanks leaves the input as it is and
      // goes no further.
      Send();
      return true;
    case Command::DeleteBack:
      backspace();
      return true;
    case Command::DeleteForward:
      del();
      return true;
    case Command::CaretMove:
      moveInInput(key);
      return true;
    case Command::CaretRow:
      // False on the first or last row, which lets HandleKey pass Up or Down on to the
      // conversation caret.
      return moveInputRow(key.Code == tty::Key::Up ? -1 : +1);
    case Command::Type: {
      const char32_t ch = key.Ch;
      insertText(std::u32string_view(&ch, 1));
      return true;
    }
    case Command::Scroll:
      scrollKey(key);
      return true;
  }
  return false;
}

// Home and End work on the whole input line, not the wrapped row: with a 51-character line shown
// as two rows, End goes to column 51 from either.
void View::moveInInput(const tty::KeyEvent& key) {
  switch (key.Code) {
    case tty::Key::Right:
      moveRight();
      break;
    case tty::Key::Left:
      moveLeft();
      break;
    case tty::Key::Home:
      column_ = 0;
      break;
    case tty::Key::End:
      column_ = static_cast<int>(input_[static_cast<std::size_t>(cursor_)].size());
      break;
    default:
      break;
  }
}

void View::scrollKey(const tty::KeyEvent& key) {
  // What arrived since the last frame counts: the end may have moved.
  layOut();
  clampScroll();
  const bool extend = key.Has(tty::ModShift);
  // One line less than the height, so a page keeps a line of context: 8 rows move the caret by 7.
  // The lower bound keeps the key working when the height is 0 or 1.
  const int page = std::max(1, transcriptHeight() - 1);
  switch (key.Code) {
    case tty::Key::Up:
      moveCaret(caret_ - 1, extend);
      break;
    case tty::Key::Down:
      moveCaret(caret_ + 1, extend);
      break;
    case tty::Key::PgUp:
      moveCaret(caret_ - page, extend);
      break;
    case tty::Key::PgDn:
      moveCaret(caret_ + page, extend);
      break;
    case tty::Key::Home:
      moveCaret(0, extend);
      break;
    case tty::Key::End:
      moveCaret(laidOut_ - 1, extend);
      // Set here as well because moveCaret leaves follow_ alone while there are no lines.
      follow_ = true;
      break;
    default:
      break;
  }
}

// ---- the conversation caret and selection ----

void View::moveCaret(int target, bool extend) {
  if (!extend) {
    anchor_ = noSelection;
  } else if (anchor_ == noSelection) {
    // The anchor is fixed by the first extending move and kept by later ones, so the selection
    // always runs from where the caret stood before it began.
    anchor_ = caret_;
  }
  caret_ = std::max(0, target);
  if (laidOut_ > 0) caret_ = std::min(caret_, laidOut_ - 1);
  showCaret();
  // A caret moved off the last line holds the view where it is; one moved
  // back onto it follows the end again.
  if (laidOut_ > 0) follow_ = caret_ == laidOut_ - 1;
}

// Scrolls by the least that brings the caret into view. With 8 rows and scroll_ at 0, caret 8
// gives 8 - 8 + 1 = 1, making it the bottom row.
void View::showCaret() {
  const int height = transcriptHeight();
  if (height == 0) return;
  bool scrolled = false;
  if (caret_ < scroll_) {
    scroll_ = caret_;
    scrolled = true;
  } else if (caret_ >= scroll_ + height) {
    scroll_ = std::max(0, caret_ - height + 1);
    scrolled = true;
  }
  if (scrolled) follow_ = scroll_ >= std::max(0, laidOut_ - height);
}

// One thing per key press: a selection is dropped first, and only a further press cancels the
// running turn. With neither, the key is reported as unused.
bool View::clearOrCancel() {
  if (anchor_ != noSelection) {
    anchor_ = noSelection;
    return true;
  }
  if (session_->Running()) {
    CancelTurn();
    return true;
  }
  return false;
}

void View::CancelTurn() {
  std::vector<acp::Unsent> dropped = session_->Cancel();
  if (dropped.empty()) return;
  std::string text;
  for (acp::Unsent& u : dropped) {
    if (!text.empty()) text += "\n\n";
    text += u.Text;
    // The pastes go back along with the text, since the returned prompts still contain the tokens
    // that stand for them.
    for (acp::Paste& p : u.Pastes) pastes_.push_back(std::move(p));
  }
  // What is being typed goes last and untrimmed, after the older prompts. Input of blanks alone is
  // not carried over.
  if (const std::string typed = Input(); !base::TrimSpace(typed).empty()) text += "\n\n" + typed;
  SetInput(text);
}

// Copies the selected lines, both ends included, or without a selection the block around the
// caret. Gives nullopt when there are no lines or only blank ones.
std::optional<std::string> View::Copy() {
  layOut();
  if (laidOut_ == 0) return std::nullopt;
  int from = 0, to = 0;
  if (anchor_ != noSelection) {
    // Clamped because caret_ and anchor_ may date from a layout with more lines than the current
    // one.
    from = std::clamp(std::min(caret_, anchor_), 0, laidOut_ - 1);
    to = std::clamp(std::max(caret_, anchor_), 0, laidOut_ - 1);
  } else {
    const int at = std::clamp(caret_, 0, laidOut_ - 1);
    // Neighbouring lines with the same region number form one block, so the range grows both ways
    // until the number changes.
    const int region = layout_.RegionOf(at);
    from = to = at;
    while (from > 0 && layout_.RegionOf(from - 1) == region) --from;
    while (to + 1 < laidOut_ && layout_.RegionOf(to + 1) == region) ++to;
  }
  // Body lines are copied without the indentation they are drawn with.
  const std::string margin(static_cast<std::size_t>(indent), ' ');
  std::string text;
  for (int i = from; i <= to; ++i) {
    std::string_view t = layout_.At(i).Text;
    // Only one margin is removed, so a code line's own indentation survives; a line without the
    // full margin, such as a heading, is taken as it is.
    if (t.starts_with(margin)) t.remove_prefix(margin.size());
    if (i > from) text += '\n';
    text += t;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (base::TrimSpace(text).empty()) return std::nullopt;
  return text;
}

bool View::copySelection() {
  if (!OnCopy) return false;
  auto text = Copy();
  if (!text) return false;
  OnCopy(*text);
  // Dropped only once the text has been handed over; a copy that fails keeps the selection.
  anchor_ = noSelection;
  return true;
}

// ---- the input box ----

std::vector<inputRow> View::InputRows(int width) const {
  // Rows are half-open ranges that cover each line without gaps. An empty line still gives one
  // row, so there is a row for the caret on it.
  std::vector<inputRow> rows;
  for (std::size_t l = 0; l < input_.size(); ++l) {
    const std::u32string& s = input_[l];
    const int n = static_cast<int>(s.size());
    int start = 0;
    for (;;) {
      // The characters that fit in width cells from start.
      const int j = start + static_cast<int>(base::FitPrefix(std::u32string_view(s).substr(static_cast<std::size_t>(start)),
                                                             static_cast<std::size_t>(std::max(0, width))));
      if (j == n) {
        rows.push_back({static_cast<int>(l), start, n});
        break;
      }
      // After the last blank within the next width + 1 characters, the
      // blank staying at the end of this row.
      int end = -1;
      // The search starts at j itself, so a blank just past the width may end the row. With width
      // 37 and 30 letters, a blank and 20 letters, j is 37, the blank is found at 30, and the rows
      // are 0 to 31 and 31 to 51.
      for (int k = j; k >= start; --k) {
        if (s[static_cast<std::size_t>(k)] == U' ') {
          end = k + 1;
          break;
        }
      }
      // Without a blank the row is cut where the width ends, but takes at least one character;
      // otherwise a width of 0 or a too-wide character would loop forever.
      if (end < 0) end = std::max(j, start + 1);
      rows.push_back({static_cast<int>(l), start, end});
      start = end;
      // Reached when the blank that ended the row was also the line's last character; no empty row
      // is added after it.
      if (start >= n) break;
    }
  }
  return rows;
}

std::u32string_view View::rowText(const inputRow& row) const {
  return std::u32string_view(input_[static_cast<std::size_t>(row.line)])
      .substr(static_cast<std::size_t>(row.start), static_cast<std::size_t>(row.end - row.start));
}

void View::clampColumn() {
  column_ = std::clamp(column_, 0, static_cast<int>(input_[static_cast<std::size_t>(cursor_)].size()));
}

void View::insertText(std::u32string_view text) {
  clampColumn();
  std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  line.insert(static_cast<std::size_t>(column_), text);
  // Past the cluster the text ends in (a letter typed before a mark takes
  // it).
  column_ = base::ClusterEnd(line, column_ + static_cast<int>(text.size()));
}

void View::insertNewline() {
  clampColumn();
  std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  std::u32string rest = line.substr(static_cast<std::size_t>(column_));
  line.erase(static_cast<std::size_t>(column_));
  // The insertion may move the stored lines, so the reference line must not be used after this.
  input_.insert(input_.begin() + cursor_ + 1, std::move(rest));
  ++cursor_;
  column_ = 0;
}

void View::backspace() {
  clampColumn();
  std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  for (const tokenSpan& s : tokensIn(line)) {
    if (s.end == column_) {
      line.erase(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start));
      column_ = s.start;
      // Returns at once, as the remaining spans describe the line before the erase.
      return;
    }
  }
  if (column_ == 0) {
    if (cursor_ == 0) return;
    // Taken out before the erase, which invalidates line. The caret then lands on the seam: "ab"
    // and "cd" join with the caret at column 2.
    std::u32string moved = std::move(line);
    input_.erase(input_.begin() + cursor_);
    --cursor_;
    std::u32string& prev = input_[static_cast<std::size_t>(cursor_)];
    column_ = static_cast<int>(prev.size());
    prev += moved;
    return;
  }
  const int from = base::PreviousCluster(line, column_);
  line.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(column_ - from));
  // The characters on either side of the gap may now form one cluster, and the caret must not
  // stand inside it.
  column_ = base::ClusterEnd(line, from);
}

void View::del() {
  clampColumn();
  std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  for (const tokenSpan& s : tokensIn(line)) {
    if (s.start == column_) {
      line.erase(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end - s.start));
      return;
    }
  }
  // At the end of a line nothing happens: unlike backspace, this does not join lines.
  if (column_ < static_cast<int>(line.size())) {
    line.erase(static_cast<std::size_t>(column_), static_cast<std::size_t>(base::NextCluster(line, column_) - column_));
    column_ = base::ClusterEnd(line, column_);
  }
}

void View::moveLeft() {
  clampColumn();
  for (const tokenSpan& s : tokensIn(input_[static_cast<std::size_t>(cursor_)])) {
    if (s.end == column_) {
      column_ = s.start;
      return;
    }
  }
  if (column_ > 0) {
    column_ = base::PreviousCluster(input_[static_cast<std::size_t>(cursor_)], column_);
  } else if (cursor_ > 0) {
    --cursor_;
    column_ = static_cast<int>(input_[static_cast<std::size_t>(cursor_)].size());
  }
}

void View::moveRight() {
  clampColumn();
  const std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  for (const tokenSpan& s : tokensIn(line)) {
    if (s.start == column_) {
      column_ = s.end;
      return;
    }
  }
  if (column_ < static_cast<int>(line.size())) {
    column_ = base::NextCluster(line, column_);
  } else if (cursor_ + 1 < static_cast<int>(input_.size())) {
    ++cursor_;
    column_ = 0;
  }
}

bool View::moveInputRow(int by) {
  const std::vector<inputRow> rows = InputRows(layoutWidth());
  const auto [row, col] = caretRow(rows);
  const int target = row + by;
  if (target < 0 || target >= static_cast<int>(rows.size())) return false;
  // The caret keeps its place on the screen: the display column within its
  // row, not the character count, so that it stays put over wide text.
  const int cells = base::DisplayColumnOf(rowText(rows[static_cast<std::size_t>(row)]), col, 0);
  const inputRow& r = rows[static_cast<std::size_t>(target)];
  std::u32string_view to = rowText(r);
  const bool continues = target + 1 < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(target) + 1].line == r.line;
  // A continued row's end is the next row's start, so the caret must stop one short of it. From
  // cell 36 onto a row of 30 letters and a blank, it lands on column 30, not 31.
  if (continues && !to.empty()) to.remove_suffix(1);
  cursor_ = r.line;
  // A cell in the middle of a wide character goes to its start: cell 3 over 日本語 gives column 1.
  column_ = base::ClusterStart(input_[static_cast<std::size_t>(cursor_)], r.start + base::CharColumnAt(to, cells, 0));
  leaveToken();
  return true;
}

// ---- the mouse ----

bool View::HandleMouse(const tty::MouseEvent& mouse) {
  if (!box_.Contains(mouse.X, mouse.Y)) {
    dragging_ = false;
    return false;
  }
  // No button held means a release or plain movement; it ends the drag, so the next press starts a
  // new selection.
  if (mouse.Buttons == tty::ButtonNone) {
    dragging_ = false;
    return false;
  }
  if (ui::PrimaryHeld(mouse)) {
    if (!clickPick(mouse.X, mouse.Y)) pressOrDrag(mouse);
    return true;
  }
  if (mouse.Buttons == tty::WheelUp || mouse.Buttons == tty::WheelDown) {
    if (wheelPick(mouse.X, mouse.Y, mouse.Buttons == tty::WheelUp ? -1 : 1)) return true;
    // Only the top is bounded here. The comparison below uses >=, so scrolling past the end still
    // counts as being at the end. The caret stays where it is.
    scroll_ = std::max(0, scroll_ + (mouse.Buttons == tty::WheelUp ? -3 : 3));
    follow_ = scroll_ >= std::max(0, laidOut_ - std::max(1, transcriptHeight()));
    return true;
  }
  return false;
}

void View::pressOrDrag(const tty::MouseEvent& mouse) {
  const int row = mouse.Y - box_.Y;
  if (row >= 0 && row < transcriptHeight()) {
    onInput_ = false;
    // dragging_ is still false on the press, which drops the old selection; later events extend.
    // Pressing row 2 and dragging to row 4 selects from scroll_ + 2 to scroll_ + 4.
    moveCaret(row + scroll_, dragging_);
    dragging_ = true;
    return;
  }
  onInput_ = true;
  dragging_ = false;
}

}  // namespace agentview
