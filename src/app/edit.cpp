// The edit and search commands: the Edit menu's operations on the active
// editing view, Find with Find next and Find previous, Go to line, and the
// jump to a place the language server names.

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lsp/convert.h"

namespace app {
namespace {

// A decimal whole number, the whole text; numbers too large for an int
// saturate (a line past the end goes to the last line anyway).
std::optional<long long> parseWhole(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return text[0] == '-' ? LLONG_MIN : LLONG_MAX;
  if (ec != std::errc()) return std::nullopt;
  return n;
}

}  // namespace

void App::Undo() {
  if (editor::View* v = activeView()) v->Undo();
}
void App::Redo() {
  if (editor::View* v = activeView()) v->Redo();
}
void App::InsertLine() {
  if (editor::View* v = activeView()) v->InsertLine();
}
void App::DeleteLine() {
  if (editor::View* v = activeView()) v->DeleteLine();
}
void App::Cut() {
  if (editor::View* v = activeView()) v->Cut();
}
void App::Copy() {
  if (editor::View* v = activeView()) v->Copy();
}
void App::Paste() {
  if (agents_.Paste(clipboard_.Text())) return;
  if (editor::View* v = activeView()) v->Paste();
}
void App::SelectAll() {
  if (editor::View* v = activeView()) v->SelectAll();
}

// --- search ---

void App::Find() {
  if (activeView() == nullptr) return;
  auto f = std::make_shared<FindDialog>(NewFindDialog(lastSearch_, lastMatchCase_, screenRect()));
  std::unique_ptr<ui::Dialog> d = std::move(f->dialog);
  // The close action keeps the controls' owner; the dialog itself lives on
  // the modal stack until the action has read them.
  pushModal(std::move(d), [this, f](ui::Result r) {
    if (r != ui::ResultOK) return;
    lastSearch_ = f->Needle();
    lastMatchCase_ = f->MatchCase();
    search(true);
  });
}

void App::FindNext() { search(true); }
void App::FindPrevious() { search(false); }

std::optional<buffer::Range> App::nextMatch(const buffer::Buffer& b, bool forwards) const {
  const std::optional<buffer::Range> sel = b.Selection();
  if (forwards) {
    // Past the first cluster of the selection (a match found last is
    // selected with the cursor at its end, so searching from the cursor
    // would skip a match that begins where it ends; one that begins inside
    // that cluster would be selected as the same clusters again), else one
    // past the cursor.
    const buffer::Position at = sel ? sel->Start : b.Cursor();
    const int from = sel ? b.NextCluster(at.Line, at.Col) : at.Col + 1;
    return b.Find(lastSearch_, buffer::Position{at.Line, from}, lastMatchCase_);
  }
  if (!sel) return b.FindPrevious(lastSearch_, b.Cursor(), lastMatchCase_);
  // The nearest match that begins before the selection's start, also one
  // overlapping the selection: a match beginning before column c ends at
  // or before c + n - 1.
  const int n = static_cast<int>(base::DecodeUTF8(lastSearch_).size());
  return b.FindPrevious(lastSearch_, buffer::Position{sel->Start.Line, sel->Start.Col + n - 1}, lastMatchCase_);
}

void App::search(bool forwards) {
  editor::View* v = activeView();
  if (v == nullptr || lastSearch_.empty()) return;
  buffer::Buffer& b = v->Buffer();
  const std::optional<buffer::Range> match = nextMatch(b, forwards);
  if (!match) {
    Message(base::Quote(lastSearch_) + " not found");
    return;
  }
  // The clusters the match touches are selected whole.
  b.SetCursor(match->Start);  // drops the selection, ends the typing run
  b.StartSelection();
  b.SetCursorKeepingSelection(b.ClusterEnd(match->End));
  v->RevealCursor();
}

void App::GoToLine() {
  editor::View* v = activeView();
  if (v == nullptr) return;
  auto [d, field] = NewPromptDialog("Go to line", "Line number:", "", screenRect());
  ui::InputLine* in = field;
  pushModal(std::move(d), [this, v, in](ui::Result r) {
    if (r != ui::ResultOK) return;
    const auto n = parseWhole(base::TrimSpace(in->Text()));
    if (!n || *n <= 0) {
      Message("Not a line number");
      return;
    }
    // The view that asked; nothing can have closed it behind the dialog, but
    // a stale view must never be reached.
    if (docs_.WindowOf(v) == nullptr) return;
    v->GoToLine(static_cast<int>(std::min<long long>(*n, INT_MAX)));
  });
}

void App::jumpTo(const lsp::Place& place) {
  const std::string& path = place.Path;
  Open(path);
  ui::Window* w = docs_.WindowFor(path);
  editor::View* v = editorViewOf(w);
  if (v == nullptr) return;  // not opened: Open has said why
  desktop_->Focus(w);
  buffer::Buffer& b = v->Buffer();
  const int line = place.Line;
  buffer::Position at;
  if (line >= b.LineCount()) {
    at = {b.LineCount() - 1, b.LineLen(b.LineCount() - 1)};
  } else if (line >= 0) {
    at = {line, place.CharCol(b.Line(line))};
  }
  b.SetCursor(at);  // clamped; drops the selection, ends the typing run
  v->RevealCursor();
}

}  // namespace app
