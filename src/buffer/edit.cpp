// Edits, undo and redo. Every change of the text goes through splice; the
// recorded ones through ReplaceRange, or ChangeLineStarts for a change of
// how several lines start. An undo record keeps only the side of a change
// that is not in the buffer, so a change costs the lines it touches and
// never a copy of the text.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>

#include "base/utf8.h"
#include "buffer/buffer.h"

namespace buffer {

std::vector<Line> Buffer::textIn(Range r) const {
  std::vector<buffer::Line> out;
  const auto sl = static_cast<std::size_t>(r.Start.Line), el = static_cast<std::size_t>(r.End.Line);
  const auto sc = static_cast<std::size_t>(r.Start.Col), ec = static_cast<std::size_t>(r.End.Col);
  if (sl == el) {
    out.push_back(Line::Concat({{lines_[sl], sc, ec}}));
    return out;
  }
  out.push_back(Line::Concat({{lines_[sl], sc, Line::npos}}));
  out.back().SetEndsCRLF(lines_[sl].EndsCRLF());
  for (std::size_t i = sl + 1; i < el; ++i) out.emplace_back(lines_[i]);
  out.push_back(Line::Concat({{lines_[el], 0, ec}}));
  return out;
}

Position Buffer::splice(Range r, std::vector<buffer::Line> ins, std::vector<buffer::Line>* removed) {
  assert(!ins.empty());
  const auto sl = static_cast<std::size_t>(r.Start.Line), el = static_cast<std::size_t>(r.End.Line);
  const auto sc = static_cast<std::size_t>(r.Start.Col), ec = static_cast<std::size_t>(r.End.Col);
  const LineView first = lines_[sl];
  const LineView last = lines_[el];

  if (removed != nullptr) {
    removed->clear();
    if (sl == el) {
      removed->push_back(Line::Concat({{first, sc, ec}}));
    } else {
      removed->reserve(el - sl + 1);
      removed->push_back(Line::Concat({{first, sc, Line::npos}}));
      removed->back().SetEndsCRLF(first.EndsCRLF());
      for (std::size_t i = sl + 1; i < el; ++i) removed->emplace_back(lines_[i]);
      removed->push_back(Line::Concat({{last, 0, ec}}));
    }
  }

  // An edit inside one line changes it where it lies when it can: a
  // keystroke in a line of megabytes copies none of it. The line keeps its
  // ending and its column summary.
  const std::size_t n = ins.size();
  const std::size_t k = el - sl + 1;
  const std::size_t inserted = ins[0].Size();
  if (n == 1 && k == 1 && lines_.SpliceInPlace(sl, sc, ec, ins[0])) {
    followLineEdit(r.Start.Line, sc, ec - sc, inserted);
    return Position{r.Start.Line, r.Start.Col + static_cast<int>(inserted)};
  }

  // Line endings go with the line breaks: the breaks inside r leave with
  // the removed text, those inside ins come with it, and the line the
  // range ends in keeps its own ending.
  Position end;
  if (n == 1) {
    end = Position{r.Start.Line, r.Start.Col + static_cast<int>(ins[0].Size())};
    ins[0] = Line::Concat({{first, 0, sc}, {ins[0], 0, Line::npos}, {last, ec, Line::npos}});
  } else {
    end = Position{r.Start.Line + static_cast<int>(n) - 1, static_cast<int>(ins[n - 1].Size())};
    const bool firstCRLF = ins[0].EndsCRLF();
    ins[0] = Line::Concat({{first, 0, sc}, {ins[0], 0, Line::npos}});
    ins[0].SetEndsCRLF(firstCRLF);
    ins[n - 1] = Line::Concat({{ins[n - 1], 0, Line::npos}, {last, ec, Line::npos}});
  }
  ins[n - 1].SetEndsCRLF(last.EndsCRLF());

  // Put the n new lines in place of the k old ones, moving only the lines
  // after them.
  const std::size_t common = std::min(n, k);
  for (std::size_t i = 0; i < common; ++i) lines_.Set(sl + i, std::move(ins[i]));
  if (n > k) {
    lines_.insert(sl + common, ins, k, n);
  } else if (k > n) {
    lines_.erase(sl + common, k - n);
  }
  // An edit inside one line keeps that line's column summary.
  if (n == 1 && k == 1) followLineEdit(r.Start.Line, sc, ec - sc, inserted);
  return end;
}

Position Buffer::ReplaceRange(Range r, std::string_view text) {
  // A line break typed, pasted or inserted takes the file's usual ending.
  return replaceLines(r, splitLines(text, crlf_));
}

Position Buffer::replaceLines(Range r, std::vector<buffer::Line> lines) {
  r.Start = clamp(r.Start);
  r.End = clamp(r.End);
  if (r.End.Before(r.Start)) std::swap(r.Start, r.End);

  edit e;
  e.rng = r;
  e.cursorBefore = cursor_;
  const bool narrow = narrowLines(r.Start.Line, r.End.Line);
  e.newEnd = splice(r, std::move(lines), &e.text);
  e.cursorAfter = e.newEnd;
  const Position end = e.newEnd;
  record(std::move(e));
  modified_ = true;
  noteEdit(r, end, narrow);
  // Text that ends where a cluster goes on (a letter typed before a mark)
  // takes the cursor past the cluster it made. Asked once the edit is
  // noted, so that what is kept about the line (its columns, its clusters)
  // follows the edit instead of being measured again.
  cursor_ = ClusterEnd(end);
  anchor_.reset();
  return end;
}

void Buffer::record(edit change) {
  redoStack_.clear();
  if (!(coalesce_ && mergeIntoLast(change))) {
    undoStack_.push_back(std::move(change));
    if (undoStack_.size() > maxUndoDepth) undoStack_.pop_front();
  }
  coalesce_ = false;
}

bool Buffer::mergeIntoLast(const edit& change) {
  if (undoStack_.empty()) return false;
  edit& last = undoStack_.back();
  // A change of line starts may look like a typed or deleted stretch (a
  // lone tab removed), but its record keeps only the starts.
  if (change.isLineStarts() || last.isLineStarts()) return false;
  const auto oneLineInserted = [](const edit& e) { return e.newEnd.Line == e.rng.Start.Line; };
  const auto oneLineRemoved = [](const edit& e) { return e.rng.End.Line == e.rng.Start.Line; };
  // Continued typing: the new characters follow the run's in the buffer.
  if (last.isInsertion() && change.isInsertion() && oneLineInserted(last) && oneLineInserted(change) &&
      change.rng.Start == last.cursorAfter) {
    last.newEnd = change.newEnd;
    last.cursorAfter = change.cursorAfter;
    return true;
  }
  // Continued backspacing: the removed characters stood just before the
  // run's.
  if (last.isDeletion() && change.isDeletion() && oneLineRemoved(last) && oneLineRemoved(change) &&
      change.rng.End == last.rng.Start) {
    last.text[0] = Line::Concat({{change.text[0], 0, Line::npos}, {last.text[0], 0, Line::npos}});
    last.rng.Start = change.rng.Start;
    last.newEnd = change.rng.Start;
    last.cursorAfter = change.cursorAfter;
    return true;
  }
  return false;
}

bool Buffer::Undo() {
  if (undoStack_.empty()) return false;
  edit e = std::move(undoStack_.back());
  undoStack_.pop_back();
  const bool narrow = narrowLines(e.rng.Start.Line, e.newEnd.Line);
  if (e.isLineStarts()) {
    swapLineStarts(e);
  } else {
    std::vector<buffer::Line> inserted;
    [[maybe_unused]] const Position end = splice(Range{e.rng.Start, e.newEnd}, std::move(e.text), &inserted);
    assert(end == e.rng.End);
    e.text = std::move(inserted);
  }
  const int first = e.rng.Start.Line;
  if (e.endingsBefore) {
    // The whole text's endings change with it.
    restoreEndings(*e.endingsBefore);
    noteChange(first, e.newEnd.Line - first + 1, e.rng.End.Line - first + 1);
  } else {
    noteEdit(Range{e.rng.Start, e.newEnd}, e.rng.End, narrow);
  }
  cursor_ = ClusterStart(e.cursorBefore);
  redoStack_.push_back(std::move(e));
  modified_ = true;
  anchor_.reset();
  coalesce_ = false;
  return true;
}

bool Buffer::Redo() {
  if (redoStack_.empty()) return false;
  edit e = std::move(redoStack_.back());
  redoStack_.pop_back();
  const bool narrow = narrowLines(e.rng.Start.Line, e.rng.End.Line);
  if (e.isLineStarts()) {
    swapLineStarts(e);
  } else {
    std::vector<buffer::Line> replaced;
    [[maybe_unused]] const Position end = splice(e.rng, std::move(e.text), &replaced);
    assert(end == e.newEnd);
    e.text = std::move(replaced);
  }
  const int first = e.rng.Start.Line;
  if (e.endingsAfter) {
    restoreEndings(*e.endingsAfter);
    noteChange(first, e.rng.End.Line - first + 1, e.newEnd.Line - first + 1);
  } else {
    noteEdit(e.rng, e.newEnd, narrow);
  }
  cursor_ = ClusterEnd(e.cursorAfter);
  undoStack_.push_back(std::move(e));
  modified_ = true;
  anchor_.reset();
  coalesce_ = false;
  return true;
}

// ---- Line starts.

Position Buffer::ChangeLineStarts(int first, int last, const std::function<LineStart(const LineView&)>& change) {
  first = std::clamp(first, 0, LineCount() - 1);
  last = std::clamp(last, 0, LineCount() - 1);
  if (last < first) std::swap(first, last);
  edit e;
  e.rng = Range{Position{first, 0}, Position{last, LineLen(last)}};
  e.cursorBefore = cursor_;
  const bool narrow = narrowLines(first, last);
  e.starts.reserve(static_cast<std::size_t>(last - first + 1));
  std::u32string removed;
  for (int i = first; i <= last; ++i) {
    const LineView l = lines_[static_cast<std::size_t>(i)];
    const LineStart s = change(l);
    assert(s.Insert.find('\n') == std::string::npos);
    const int remove = std::clamp(s.Remove, 0, static_cast<int>(l.Size()));
    l.AppendRunes(removed, 0, static_cast<std::size_t>(remove));
    buffer::Line ins = Line::FromUTF8(s.Insert);
    e.starts.push_back(lineStart{static_cast<int>(ins.Size()), remove});
    if (remove > 0 || !ins.Empty()) {
      std::vector<buffer::Line> put;
      put.push_back(std::move(ins));
      splice(Range{Position{i, 0}, Position{i, remove}}, std::move(put), nullptr);
    }
  }
  e.text.emplace_back(removed);
  e.newEnd = Position{last, LineLen(last)};
  e.cursorAfter = e.newEnd;
  cursor_ = e.newEnd;
  const Range replaced = e.rng;
  const Position end = e.newEnd;
  record(std::move(e));
  modified_ = true;
  noteEdit(replaced, end, narrow);
  anchor_.reset();
  return end;
}

void Buffer::swapLineStarts(edit& e) {
  const LineView kept = e.text[0];
  std::u32string taken;
  std::size_t at = 0;
  int line = e.rng.Start.Line;
  for (lineStart& s : e.starts) {
    const LineView l = lines_[static_cast<std::size_t>(line)];
    l.AppendRunes(taken, 0, static_cast<std::size_t>(s.here));
    const auto there = static_cast<std::size_t>(s.there);
    if (s.here > 0 || there > 0) {
      std::vector<buffer::Line> put;
      put.push_back(Line::Concat({{kept, at, at + there}}));
      splice(Range{Position{line, 0}, Position{line, s.here}}, std::move(put), nullptr);
    }
    at += there;
    std::swap(s.here, s.there);
    ++line;
  }
  e.text[0] = buffer::Line(taken);
}

// ---- Editing commands.

void Buffer::Insert(std::string_view text) {
  DeleteSelection();
  ReplaceRange(Range{cursor_, cursor_}, text);
}

void Buffer::InsertRune(char32_t r) {
  DeleteSelection();
  std::string s;
  base::AppendUTF8(s, r);
  ReplaceRange(Range{cursor_, cursor_}, s);
  coalesce_ = true;
}

void Buffer::Backspace() {
  if (DeleteSelection()) return;
  const Position c = cursor_;
  if (c.Line == 0 && c.Col == 0) return;
  if (c.Col > 0) {
    ReplaceRange(Range{Position{c.Line, PreviousCluster(c.Line, c.Col)}, c}, "");
  } else {
    ReplaceRange(Range{Position{c.Line - 1, LineLen(c.Line - 1)}, c}, "");
  }
  coalesce_ = true;
}

void Buffer::Delete() {
  if (DeleteSelection()) return;
  const Position c = cursor_;
  if (c.Col < LineLen(c.Line)) {
    ReplaceRange(Range{c, Position{c.Line, NextCluster(c.Line, c.Col)}}, "");
  } else if (c.Line < LineCount() - 1) {
    ReplaceRange(Range{c, Position{c.Line + 1, 0}}, "");
  }
  coalesce_ = false;
}

void Buffer::InsertNewlineAndIndent() {
  DeleteSelection();
  const LineView l = lines_[static_cast<std::size_t>(cursor_.Line)];
  std::size_t run = 0;
  while (run < l.Size() && (l.At(run) == U' ' || l.At(run) == U'\t')) ++run;
  run = std::min(run, static_cast<std::size_t>(cursor_.Col));
  std::string text = "\n";
  for (std::size_t i = 0; i < run; ++i) text += static_cast<char>(l.At(i));
  Insert(text);
}

void Buffer::InsertLineAbove() {
  const Position c = cursor_;
  ReplaceRange(Range{Position{c.Line, 0}, Position{c.Line, 0}}, "\n");
  SetCursor(Position{c.Line + 1, c.Col});
}

void Buffer::DeleteLine() {
  const Position c = cursor_;
  const int last = LineCount() - 1;
  if (last == 0) {
    ReplaceRange(Range{Position{0, 0}, Position{0, LineLen(0)}}, "");
  } else if (c.Line == last) {
    ReplaceRange(Range{Position{last - 1, LineLen(last - 1)}, Position{last, LineLen(last)}}, "");
  } else {
    ReplaceRange(Range{Position{c.Line, 0}, Position{c.Line + 1, 0}}, "");
  }
  SetCursor(Position{std::min(c.Line, LineCount() - 1), c.Col});
}

}  // namespace buffer
