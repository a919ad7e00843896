// The input side of the editing view: keys, mouse, and the editing commands
// the application calls.

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "editor/keys.h"
#include "editor/view.h"

namespace editor {

namespace {

using tty::Key;

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

// ---- Callbacks.

void View::notifyChange() {
  // An edit also counts as a cursor move, so listeners hear the change first and the move second.
  // A callback that is not set is skipped.
  if (OnChange) OnChange();
  if (OnCursorMove) OnCursorMove();
}

void View::cursorMoved() {
  if (OnCursorMove) OnCursorMove();
}

// ---- Keys.

bool View::HandleKey(const tty::KeyEvent& ev) {
  // The key table is asked before typing. A bound key is reported as consumed even when its
  // command had nothing to do, such as a copy with no selection.
  if (const auto* row = ui::FindKey(Keys(), ev)) {
    run(row->Run, ev);
    return true;
  }
  return typedKey(ev);
}

// Cases that break share the scroll at the end; those that return have already scrolled. The
// results of Copy, Cut, Paste, Undo and Redo are dropped here, so a failed command is silent.
void View::run(Command c, const tty::KeyEvent& ev) {
  switch (c) {
    case Command::Move:
      move(ev);
      return;
    case Command::Copy:
      Copy();
      break;
    case Command::Cut:
      Cut();
      break;
    case Command::Paste:
      Paste();
      break;
    case Command::SelectAll:
      SelectAll();
      break;
    case Command::Indent:
      Indent();
      break;
    case Command::Unindent:
      Unindent();
      break;
    case Command::Complete:
      if (OnCompletionRequest) OnCompletionRequest();
      break;
    case Command::InsertLine:
      InsertLine();
      break;
    case Command::Redo:
      Redo();
      break;
    case Command::DeleteLine:
      DeleteLine();
      break;
    case Command::Undo:
      Undo();
      break;
    // The editing keys tell of a change even when there was nothing to
    // delete.
    case Command::NewLine:
      buf_.InsertNewlineAndIndent();
      EnsureCursorVisible();
      notifyChange();
      return;
    case Command::DeleteBack:
      buf_.Backspace();
      EnsureCursorVisible();
      notifyChange();
      return;
    case Command::DeleteForward:
      buf_.Delete();
      EnsureCursorVisible();
      notifyChange();
      return;
  }
  EnsureCursorVisible();
}

// The switch only picks a step or a page direction. Applying it comes afterwards, so shift is
// handled once for all the keys.
void View::move(const tty::KeyEvent& ev) {
  using Move = void (buffer::Buffer::*)();
  const bool ctrl = (ev.Mods & tty::ModCtrl) != 0, shift = (ev.Mods & tty::ModShift) != 0;
  Move step = nullptr;
  int page = 0;
  switch (ev.Code) {
    case Key::Up:
      step = &buffer::Buffer::MoveUp;
      break;
    case Key::Down:
      step = &buffer::Buffer::MoveDown;
      break;
    case Key::Right:
      step = ctrl ? &buffer::Buffer::MoveWordRight : &buffer::Buffer::MoveRight;
      break;
    case Key::Left:
      step = ctrl ? &buffer::Buffer::MoveWordLeft : &buffer::Buffer::MoveLeft;
      break;
    case Key::Home:
      step = ctrl ? &buffer::Buffer::MoveBufferStart : &buffer::Buffer::MoveLineStart;
      break;
    case Key::End:
      step = ctrl ? &buffer::Buffer::MoveBufferEnd : &buffer::Buffer::MoveLineEnd;
      break;
    case Key::PgUp:
      page = -1;
      break;
    case Key::PgDn:
      page = 1;
      break;
    default:
      return;  // no movement key: the table gives none other
  }
  // Page keys leave step null, so they must be dealt with before the branches that call through
  // it.
  if (page != 0) {
    pageMove(page, shift);
  } else if (shift) {
    buf_.Extend([&] { (buf_.*step)(); });
  } else {
    (buf_.*step)();
    buf_.ClearSelection();
  }
  EnsureCursorVisible();
  cursorMoved();
}

void View::pageMove(int direction, bool extend) {
  const int page = std::max(VisibleLines(), 1);
  const buffer::Position c = buf_.Cursor();
  const long target = static_cast<long>(c.Line) + static_cast<long>(direction) * page;
  buffer::Position to;
  if (target < 0) {
    to = {0, 0};
  } else if (target >= buf_.LineCount()) {
    to = {buf_.LineCount() - 1, buf_.LineLen(buf_.LineCount() - 1)};
  } else {
    const int line = static_cast<int>(target);
    to = {line, std::min(c.Col, buf_.LineLen(line))};
  }
  if (extend) {
    buf_.SetCursorKeepingSelection(to);
  } else {
    buf_.SetCursor(to);
  }
  // The top may go as far as the last line: with 60 lines, top 40 and a page of 20, 60 is held to
  // 59.
  ScrollTo(static_cast<int>(
      std::clamp<long>(static_cast<long>(top_) + static_cast<long>(direction) * page, 0, buf_.LineCount() - 1)));
}

bool View::typedKey(const tty::KeyEvent& ev) {
  // Shift is let through because it is part of typing capitals. With Ctrl or Alt the event is
  // refused, so the caller can offer it elsewhere.
  if (ev.Code != Key::Rune || (ev.Mods & (tty::ModCtrl | tty::ModAlt)) != 0) return false;
  buf_.InsertRune(ev.Ch);
  EnsureCursorVisible();
  notifyChange();
  // The request goes out last, when the dot is in the buffer and the listeners know of the change.
  if (ev.Ch == U'.' && OnCompletionRequest) OnCompletionRequest();
  return true;
}

// ---- Mouse.

bool View::HandleMouse(const tty::MouseEvent& ev) {
  // The whole button mask is compared, so two buttons held together match no case and are not
  // consumed. An event without buttons ends a drag but is left unconsumed too.
  switch (ev.Buttons) {
    case tty::ButtonNone:
      selecting_ = false;
      return false;
    case tty::ButtonPrimary:
      pressOrDrag(ev);
      return true;
    case tty::WheelUp:
      ScrollBy(-wheelStep);
      return true;
    case tty::WheelDown:
      ScrollBy(wheelStep);
      return true;
    default:
      return false;
  }
}

buffer::Position View::positionAt(int x, int y) const {
  // Rows above or below the text land on the first or last line shown or held, never outside the
  // buffer.
  const int line = std::clamp(top_ + (y - bounds.Y), 0, buf_.LineCount() - 1);
  // The gutter is taken off and the sideways scroll added, with clicks in the gutter held to
  // column 0. With the view at x 0, a gutter of 2 and no scroll, x 10 is display column 8.
  const int displayCol = std::max(x - bounds.X - gutterWidth() + left_, 0);
  // Any cell of a cluster is the cluster: a second click on it is a repeat.
  return buf_.ClusterStart({line, buf_.RuneColumn(line, displayCol)});
}

void View::pressOrDrag(const tty::MouseEvent& ev) {
  const buffer::Position at = positionAt(ev.X, ev.Y);
  // Motion with the button held extends the selection; the button going
  // down is a new click, even when the release of the last one was lost.
  if (selecting_ && ev.Motion) {
    // A plain press leaves an empty selection, which reads as none. The anchor must be set before
    // the cursor moves, or the drag would start from its own end.
    if (!buf_.Selection()) buf_.StartSelection();
    buf_.SetCursorKeepingSelection(at);
  } else {
    if (countClick(at) > 1) {
      buf_.SelectWord(at);
    } else {
      buf_.SetCursor(at);
      buf_.StartSelection();
    }
    selecting_ = true;
  }
  EnsureCursorVisible();
  cursorMoved();
}

// A click is a repeat when it hits the same position within the time limit, the limit itself
// included. Each click replaces the stored one, so the gap is measured from the latest: three
// clicks 100 ms apart count 1, 2, 3. A clock that went backwards starts again at 1.
int View::countClick(buffer::Position at) {
  const auto t = now_();
  const bool repeated =
      lastClick_.count > 0 && lastClick_.at == at && t >= lastClick_.when && t - lastClick_.when <= doubleClickWithin;
  lastClick_ = click{at, t, repeated ? lastClick_.count + 1 : 1};
  return lastClick_.count;
}

// ---- Commands.

bool View::Copy() {
  // With nothing selected the clipboard keeps what it had.
  std::string text = buf_.SelectedText();
  if (text.empty()) return false;
  clipboard_->SetText(std::move(text));
  return true;
}

bool View::Cut() {
  // The text must reach the clipboard before it is deleted. With no selection nothing is changed
  // and no callback fires.
  if (!Copy()) return false;
  buf_.DeleteSelection();
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Paste() {
  if (clipboard_->Empty()) return false;
  buf_.Insert(clipboard_->Text());
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Undo() {
  if (!buf_.Undo()) return false;
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Redo() {
  if (!buf_.Redo()) return false;
  EnsureCursorVisible();
  notifyChange();
  return true;
}

void View::InsertLine() {
  buf_.InsertLineAbove();
  EnsureCursorVisible();
  notifyChange();
  cursorMoved();
}

void View::DeleteLine() {
  buf_.DeleteLine();
  EnsureCursorVisible();
  notifyChange();
  cursorMoved();
}

// This does not scroll. Through the key, run() brings the cursor into view afterwards; a direct
// call leaves the view where it is.
void View::SelectAll() {
  buf_.SelectAll();
  cursorMoved();
}

void View::GoToLine(int line) {
  if (line < 1) {
    buf_.SetCursor({0, 0});
  } else if (line > buf_.LineCount()) {
    buf_.SetCursor({buf_.LineCount() - 1, buf_.LineLen(buf_.LineCount() - 1)});
  } else {
    buf_.SetCursor({line - 1, 0});
  }
  RevealCursor();
  cursorMoved();
}

std::string View::CursorStatus() const {
  const buffer::Position c = buf_.Cursor();
  return fmt::format("{}:{}", c.Line + 1, c.Col + 1);
}

std::pair<int, int> View::CursorScreenPosition() const {
  const auto [cx, cy] = cursorCell();
  return {bounds.X + cx, bounds.Y + cy};
}

std::string View::WordBeforeCursor() const {
  const buffer::Position c = buf_.Cursor();
  const buffer::LineView line = buf_.LineAt(c.Line);
  const auto end = std::min(static_cast<std::size_t>(std::max(c.Col, 0)), line.Size());
  // Walks back from the cursor while the characters belong to a word: at the end of "x = pri" it
  // stops at column 4 and gives "pri". After a blank the result is empty.
  auto start = end;
  while (start > 0 && buffer::IsWordRune(line.At(start - 1))) --start;
  std::string word;
  for (auto i = start; i < end; ++i) base::AppendUTF8(word, line.At(i));
  return word;
}

void View::ReplaceWordBeforeCursor(std::string_view text) {
  // Columns count characters, not bytes: "é_9" is four bytes but three columns. When there is no
  // word, n is 0 and the empty range makes this a plain insertion.
  const int n = static_cast<int>(base::CountRunes(WordBeforeCursor()));
  const buffer::Position c = buf_.Cursor();
  const int col = std::min(c.Col, buf_.LineLen(c.Line));
  buf_.ReplaceRange({{c.Line, col - n}, {c.Line, col}}, text);
  EnsureCursorVisible();
  notifyChange();
}

// The first piece continues a line that is already indented, so only later ones get the indent,
// and empty ones stay empty. With a tab as indent, "a\nb\n" becomes "a\n\tb\n".
std::string indentContinuationLines(std::string_view text, std::string_view indent) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (;;) {
    const std::size_t nl = text.find('\n');
    const std::string_view piece = text.substr(0, nl);
    if (!first) {
      out += '\n';
      if (!piece.empty()) out += indent;
    }
    out += piece;
    first = false;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

void View::InsertSnippet(std::string_view text) {
  if (text.empty()) return;
  const buffer::LineView line = buf_.LineAt(buf_.Cursor().Line);
  std::string indent;
  // The indent is copied out before the buffer changes. Narrowing to char loses nothing, as only
  // blanks and tabs get this far.
  for (std::size_t i = 0; i < line.Size() && isBlank(line.At(i)); ++i) indent += static_cast<char>(line.At(i));
  buf_.Insert(indentContinuationLines(text, indent));
  EnsureCursorVisible();
  notifyChange();
}

// The first line that starts with a tab or a blank decides, whatever later lines do. The caller's
// choice counts only when no line is indented.
bool IndentsWithTabs(const buffer::Buffer& b, bool unindented) {
  for (int i = 0; i < b.LineCount(); ++i) {
    const buffer::LineView line = b.LineAt(i);
    if (line.Empty()) continue;
    if (line.At(0) == U'\t') return true;
    if (line.At(0) == U' ') return false;
  }
  return unindented;
}

buffer::LineStart stripOneIndent(const buffer::LineView& line) {
  if (!line.Empty() && line.At(0) == U'\t') return {1, ""};
  int n = 0;
  while (n < static_cast<int>(line.Size()) && line.At(static_cast<std::size_t>(n)) == U' ') ++n;
  // Without this exit, 0 % IndentWidth would be 0 and a whole level would be cut from the text of
  // an unindented line.
  if (n == 0) return {};
  // Goes back to the previous multiple of the width: with a width of 4, 10 blanks lose 2 and 8
  // lose 4.
  return {n % IndentWidth == 0 ? IndentWidth : n % IndentWidth, ""};
}

// Only the starts of the lines change, so every line keeps its ending and
// the undo step holds no more than the starts.
void View::reindent(buffer::Range r, const std::function<buffer::LineStart(const buffer::LineView&)>& change) {
  buf_.ChangeLineStarts(r.Start.Line, r.End.Line, change);
  EnsureCursorVisible();
  notifyChange();
}

void View::Indent() {
  const std::string level = indentTabs_ ? "\t" : std::string(IndentWidth, ' ');
  if (const auto sel = buf_.Selection()) {
    // Each selected line goes one full level deeper, whatever its present indent.
    reindent(*sel, [&level](const buffer::LineView&) { return buffer::LineStart{0, level}; });
    return;
  }
  const int col = buf_.Cursor().Col;
  // Blanks fill up to the next multiple of the width, counted in characters: with a width of 4,
  // column 1 gets 3 and column 8 gets 4.
  buf_.Insert(indentTabs_ ? level : std::string(static_cast<std::size_t>(IndentWidth - col % IndentWidth), ' '));
  EnsureCursorVisible();
  notifyChange();
}

void View::Unindent() {
  const int line = buf_.Cursor().Line;
  // Without a selection the range is the cursor's own line. Listeners are told of a change even if
  // there was no indent to take.
  reindent(buf_.Selection().value_or(buffer::Range{{line, 0}, {line, buf_.LineLen(line)}}), stripOneIndent);
}

}  // namespace editor
