// The input side of the editing view: keys, mouse, and the editing commands
// the application calls.

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "editor/view.h"

namespace editor {

namespace {

using tty::Key;

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

// ---- Callbacks.

void View::notifyChange() {
  if (OnChange) OnChange();
  if (OnCursorMove) OnCursorMove();
}

void View::cursorMoved() {
  if (OnCursorMove) OnCursorMove();
}

// ---- Keys.

bool View::HandleKey(const tty::KeyEvent& ev) {
  return moveKey(ev) || clipboardKey(ev) || commandKey(ev) || editKey(ev) || typedKey(ev);
}

bool View::moveKey(const tty::KeyEvent& ev) {
  using Move = void (buffer::Buffer::*)();
  const bool ctrl = (ev.Mods & tty::ModCtrl) != 0, shift = (ev.Mods & tty::ModShift) != 0;
  Move move = nullptr;
  int page = 0;
  switch (ev.Code) {
    case Key::Up:
      move = &buffer::Buffer::MoveUp;
      break;
    case Key::Down:
      move = &buffer::Buffer::MoveDown;
      break;
    case Key::Right:
      move = ctrl ? &buffer::Buffer::MoveWordRight : &buffer::Buffer::MoveRight;
      break;
    case Key::Left:
      move = ctrl ? &buffer::Buffer::MoveWordLeft : &buffer::Buffer::MoveLeft;
      break;
    case Key::Home:
      move = ctrl ? &buffer::Buffer::MoveBufferStart : &buffer::Buffer::MoveLineStart;
      break;
    case Key::End:
      move = ctrl ? &buffer::Buffer::MoveBufferEnd : &buffer::Buffer::MoveLineEnd;
      break;
    case Key::PgUp:
      page = -1;
      break;
    case Key::PgDn:
      page = 1;
      break;
    default:
      return false;
  }
  if (page != 0) {
    pageMove(page, shift);
  } else if (shift) {
    buf.Extend([&] { (buf.*move)(); });
  } else {
    (buf.*move)();
    buf.ClearSelection();
  }
  EnsureCursorVisible();
  cursorMoved();
  return true;
}

void View::pageMove(int direction, bool extend) {
  const int page = std::max(VisibleLines(), 1);
  const buffer::Position c = buf.Cursor();
  const long target = static_cast<long>(c.Line) + static_cast<long>(direction) * page;
  buffer::Position to;
  if (target < 0) {
    to = {0, 0};
  } else if (target >= buf.LineCount()) {
    to = {buf.LineCount() - 1, buf.LineLen(buf.LineCount() - 1)};
  } else {
    const int line = static_cast<int>(target);
    to = {line, std::min(c.Col, buf.LineLen(line))};
  }
  if (extend) {
    buf.SetCursorKeepingSelection(to);
  } else {
    buf.SetCursor(to);
  }
  ScrollTo(static_cast<int>(
      std::clamp<long>(static_cast<long>(top) + static_cast<long>(direction) * page, 0, buf.LineCount() - 1)));
}

bool View::clipboardKey(const tty::KeyEvent& ev) {
  const bool ctrl = (ev.Mods & tty::ModCtrl) != 0, shift = (ev.Mods & tty::ModShift) != 0;
  if (ev.Code == Key::CtrlC || (ev.Code == Key::Insert && ctrl)) {
    Copy();
  } else if (ev.Code == Key::CtrlX || (ev.Code == Key::Delete && shift)) {
    Cut();
  } else if (ev.Code == Key::CtrlV || (ev.Code == Key::Insert && shift)) {
    Paste();
  } else if (ev.Code == Key::CtrlA) {
    SelectAll();
  } else {
    return false;
  }
  EnsureCursorVisible();
  return true;
}

bool View::commandKey(const tty::KeyEvent& ev) {
  switch (ev.Code) {
    case Key::Tab:
      if ((ev.Mods & tty::ModShift) != 0) {
        Unindent();
      } else {
        Indent();
      }
      break;
    case Key::Backtab:
      Unindent();
      break;
    case Key::CtrlSpace:
      if (OnCompletionRequest) OnCompletionRequest();
      break;
    case Key::CtrlN:
      InsertLine();
      break;
    case Key::CtrlR:
      Redo();
      break;
    case Key::CtrlY:
      DeleteLine();
      break;
    case Key::CtrlZ:
      Undo();
      break;
    default:
      return false;
  }
  EnsureCursorVisible();
  return true;
}

bool View::editKey(const tty::KeyEvent& ev) {
  switch (ev.Code) {
    case Key::Backspace:
    case Key::Backspace2:
      buf.Backspace();
      break;
    case Key::Enter:
      buf.InsertNewlineAndIndent();
      break;
    case Key::Delete:
      buf.Delete();
      break;
    default:
      return false;
  }
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::typedKey(const tty::KeyEvent& ev) {
  if (ev.Code != Key::Rune || (ev.Mods & (tty::ModCtrl | tty::ModAlt)) != 0) return false;
  buf.InsertRune(ev.Ch);
  EnsureCursorVisible();
  notifyChange();
  if (ev.Ch == U'.' && OnCompletionRequest) OnCompletionRequest();
  return true;
}

// ---- Mouse.

bool View::HandleMouse(const tty::MouseEvent& ev) {
  switch (ev.Buttons) {
    case tty::ButtonNone:
      selecting = false;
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
  const int line = std::clamp(top + (y - bounds.Y), 0, buf.LineCount() - 1);
  const int displayCol = std::max(x - bounds.X - gutterWidth() + left, 0);
  return {line, buf.RuneColumn(line, displayCol)};
}

void View::pressOrDrag(const tty::MouseEvent& ev) {
  const buffer::Position at = positionAt(ev.X, ev.Y);
  // Motion with the button held extends the selection; the button going
  // down is a new click, even when the release of the last one was lost.
  if (selecting && ev.Motion) {
    if (!buf.Selection()) buf.StartSelection();
    buf.SetCursorKeepingSelection(at);
  } else {
    if (countClick(at) > 1) {
      buf.SelectWord(at);
    } else {
      buf.SetCursor(at);
      buf.StartSelection();
    }
    selecting = true;
  }
  EnsureCursorVisible();
  cursorMoved();
}

int View::countClick(buffer::Position at) {
  const auto t = now();
  const bool repeated =
      lastClick.count > 0 && lastClick.at == at && t >= lastClick.when && t - lastClick.when <= doubleClickWithin;
  lastClick = click{at, t, repeated ? lastClick.count + 1 : 1};
  return lastClick.count;
}

// ---- Commands.

bool View::Copy() {
  std::string text = buf.SelectedText();
  if (text.empty()) return false;
  clipboard->SetText(std::move(text));
  return true;
}

bool View::Cut() {
  if (!Copy()) return false;
  buf.DeleteSelection();
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Paste() {
  if (clipboard->Empty()) return false;
  buf.Insert(clipboard->Text());
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Undo() {
  if (!buf.Undo()) return false;
  EnsureCursorVisible();
  notifyChange();
  return true;
}

bool View::Redo() {
  if (!buf.Redo()) return false;
  EnsureCursorVisible();
  notifyChange();
  return true;
}

void View::InsertLine() {
  buf.InsertLineAbove();
  EnsureCursorVisible();
  notifyChange();
  cursorMoved();
}

void View::DeleteLine() {
  buf.DeleteLine();
  EnsureCursorVisible();
  notifyChange();
  cursorMoved();
}

void View::SelectAll() {
  buf.SelectAll();
  cursorMoved();
}

void View::GoToLine(int line) {
  if (line < 1) {
    buf.SetCursor({0, 0});
  } else if (line > buf.LineCount()) {
    buf.SetCursor({buf.LineCount() - 1, buf.LineLen(buf.LineCount() - 1)});
  } else {
    buf.SetCursor({line - 1, 0});
  }
  EnsureCursorVisible();
  cursorMoved();
}

std::string View::CursorStatus() const {
  const buffer::Position c = buf.Cursor();
  return fmt::format("{}:{}", c.Line + 1, c.Col + 1);
}

std::pair<int, int> View::CursorScreenPosition() const {
  const auto [cx, cy] = cursorCell();
  return {bounds.X + cx, bounds.Y + cy};
}

std::string View::WordBeforeCursor() const {
  const buffer::Position c = buf.Cursor();
  const buffer::Line& line = buf.LineAt(c.Line);
  const auto end = std::min(static_cast<std::size_t>(std::max(c.Col, 0)), line.Size());
  auto start = end;
  while (start > 0 && buffer::IsWordRune(line.At(start - 1))) --start;
  std::string word;
  for (auto i = start; i < end; ++i) base::AppendUTF8(word, line.At(i));
  return word;
}

void View::ReplaceWordBeforeCursor(std::string_view text) {
  const int n = static_cast<int>(base::CountRunes(WordBeforeCursor()));
  const buffer::Position c = buf.Cursor();
  const int col = std::min(c.Col, buf.LineLen(c.Line));
  buf.ReplaceRange({{c.Line, col - n}, {c.Line, col}}, text);
  EnsureCursorVisible();
  notifyChange();
}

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
  const buffer::Line& line = buf.LineAt(buf.Cursor().Line);
  std::string indent;
  for (std::size_t i = 0; i < line.Size() && isBlank(line.At(i)); ++i) indent += static_cast<char>(line.At(i));
  buf.Insert(indentContinuationLines(text, indent));
  EnsureCursorVisible();
  notifyChange();
}

std::string stripOneIndent(std::string_view line) {
  if (!line.empty() && line.front() == '\t') return std::string(line.substr(1));
  std::size_t n = 0;
  while (n < line.size() && n < 8 && line[n] == ' ') ++n;
  return std::string(line.substr(n));
}

void View::reindent(buffer::Range r, const std::function<std::string(std::string_view)>& transform) {
  std::string joined;
  for (int i = r.Start.Line; i <= r.End.Line; ++i) {
    if (i > r.Start.Line) joined += '\n';
    joined += transform(buf.Line(i));
  }
  buf.ReplaceRange({{r.Start.Line, 0}, {r.End.Line, buf.LineLen(r.End.Line)}}, joined);
  EnsureCursorVisible();
  notifyChange();
}

void View::Indent() {
  if (const auto sel = buf.Selection()) {
    reindent(*sel, [](std::string_view line) { return "\t" + std::string(line); });
    return;
  }
  buf.Insert("\t");
  EnsureCursorVisible();
  notifyChange();
}

void View::Unindent() {
  const int line = buf.Cursor().Line;
  reindent(buf.Selection().value_or(buffer::Range{{line, 0}, {line, buf.LineLen(line)}}), stripOneIndent);
}

}  // namespace editor
