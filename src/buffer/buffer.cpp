// The text model: construction, whole-text conversions, read accessors, the
// cursor and its moves, screen columns and the record of changed lines.
#include "buffer/buffer.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "base/grapheme.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/unicode.h"
#include "base/width.h"

namespace buffer {

namespace {

// How many revisions ChangesSince can look back over.
constexpr std::size_t maxLineDeltas = 4096;

// Lines at least this long get a column summary; shorter ones are measured
// from their start.
constexpr std::size_t longLineChars = 16 * LineColumns::pieceChars;
// The summaries kept: enough for a screen full of long lines.
constexpr std::size_t maxMeasuredLines = 64;

}  // namespace

// Equal positions give an empty range at that place, so a caller may pass the two ends of a
// selection in either order.
Range NewRange(Position a, Position b) {
  if (b.Before(a)) return Range{b, a};
  return Range{a, b};
}

// ASCII is settled by plain comparisons, so the Unicode lookups are made only for characters from
// 0x80 up.
bool IsWordRune(char32_t r) {
  if (r < 0x80) {
    return r == U'_' || (r >= U'a' && r <= U'z') || (r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9');
  }
  return base::IsLetter(r) || base::IsDigit(r);
}

// The text holds at least one line, even when empty. Code here counts on it: LineCount() - 1 must
// be a valid index, and the clamps need an upper bound that is not below 0.
Buffer::Buffer() { lines_.push_back(buffer::Line()); }
Buffer::Buffer(Buffer&&) noexcept = default;
Buffer& Buffer::operator=(Buffer&&) noexcept = default;
Buffer::~Buffer() = default;

Buffer New() { return Buffer(); }

void Buffer::SetPath(std::string path) {
  // The stamp tells of bytes at the old path, so it goes when the path really changes and stays
  // when the same one is set again. The comparison has to come before path is moved from.
  if (path != path_) diskStamp_.reset();
  path_ = std::move(path);
}

// Zero or a negative width falls back to the default. Column summaries already built are not
// touched here: measuredOf sees that their tab width differs and rebuilds them when next asked.
void Buffer::SetTabWidth(int width) { tabWidth_ = width > 0 ? width : DefaultTabWidth; }

// ---- Whole text.

std::vector<Line> Buffer::splitLines(std::string_view text, bool crlf) {
  // n line breaks give n + 1 lines, so "a\n" gives "a" and an empty line, and empty text gives one
  // empty line. Unlike SetText, this leaves a "\r" before the break in the line, and the last
  // piece gets no ending set.
  std::vector<buffer::Line> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.push_back(Line::FromUTF8(text.substr(pos)));
      return out;
    }
    out.push_back(Line::FromUTF8(text.substr(pos, nl - pos)));
    out.back().SetEndsCRLF(crlf);
    pos = nl + 1;
  }
}

// A tie goes to CR LF, but a text without line breaks counts as LF: (1, 1) is true, (0, 0) is
// false.
bool Buffer::mostlyCRLF(std::size_t crlfCount, std::size_t lfCount) { return crlfCount > 0 && crlfCount >= lfCount; }

void Buffer::SetText(std::string_view text) {
  // Each line keeps the ending it comes with; a "\r" not followed by "\n"
  // is a character of its line.
  std::vector<buffer::Line> lines;
  std::size_t crlfCount = 0, lfCount = 0;
  std::size_t pos = 0;
  bool lastCRLF = false;
  bool finalNewline = false;
  for (;;) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A text that ends in a break gets no empty last line, only this flag. "a\r\nb\n" gives the
      // lines "a" and "b" with finalNewline true. Empty text has pos 0, so it takes the other way
      // and still adds its one empty line.
      finalNewline = pos == text.size() && pos > 0;
      if (!finalNewline) lines.push_back(Line::FromUTF8(text.substr(pos)));
      break;
    }
    // The test nl > pos keeps the look back inside this line: for an empty line text[nl - 1] would
    // be the break before it, or lie before the start of the text.
    const bool cr = nl > pos && text[nl - 1] == '\r';
    (cr ? crlfCount : lfCount)++;
    lines.push_back(Line::FromUTF8(text.substr(pos, nl - pos - (cr ? 1 : 0))));
    lines.back().SetEndsCRLF(cr);
    lastCRLF = cr;
    pos = nl + 1;
  }
  // The endings of the text as a whole change with it, and an undo brings
  // the old ones back: the text then saves as the same bytes again.
  const endings before = currentEndings();
  coalesce_ = false;  // a step of its own, which the endings belong to
  replaceLines(wholeRange(), std::move(lines));
  const bool crlf = mostlyCRLF(crlfCount, lfCount);
  // Without a final line break the last line has no ending of its own, so it is given the one that
  // new lines take. For "a\r\nb\n" the counts are 1 and 1: crlf is true while lastCRLF is false.
  const endings after{finalNewline, finalNewline ? lastCRLF : crlf, crlf};
  // This has to follow replaceLines, since it sets the ending on the last line of the new text.
  // The back entries of changes_ and undoStack_ used below are likewise taken to be the ones that
  // call added.
  restoreEndings(after);
  changes_.back().exact.reset();  // the endings of the whole text changed too
  undoStack_.back().endingsBefore = before;
  undoStack_.back().endingsAfter = after;
  cursor_ = Position{};
  anchor_.reset();
  coalesce_ = false;
}

Buffer::endings Buffer::currentEndings() const {
  return endings{finalNewline_, lines_[lines_.size() - 1].EndsCRLF(), crlf_};
}

// The last line's ending is the final line ending, which belongs to the
// text as a whole like finalNewline.
void Buffer::restoreEndings(const endings& e) {
  finalNewline_ = e.finalNewline;
  crlf_ = e.crlf;
  const std::size_t lastIndex = lines_.size() - 1;
  // Most of the time the ending already fits, and the line need not be copied and set again.
  // Nothing here raises the revision; that is left to the change this belongs to.
  if (lines_[lastIndex].EndsCRLF() == e.lastCRLF) return;
  buffer::Line last(lines_[lastIndex]);
  last.SetEndsCRLF(e.lastCRLF);
  lines_.Set(lastIndex, std::move(last));
}

std::string Buffer::Text() const {
  std::size_t estimate = 0;
  // The two extra bytes leave room for CR LF. Size counts characters, so text beyond ASCII may
  // still outgrow the estimate; it only saves copying.
  lines_.forEach([&](const LineView& l) { estimate += l.Size() + 2; });
  std::string out;
  out.reserve(estimate);
  const std::size_t last = lines_.size() - 1;
  std::size_t i = 0;
  lines_.forEach([&](const LineView& l) {
    l.AppendUTF8(out);
    // Every line but the last is followed by its own ending; the last one only when the text ends
    // in a line break.
    if (i++ < last || finalNewline_) out += l.EndsCRLF() ? "\r\n" : "\n";
  });
  return out;
}

// ---- Read accessors.

std::string Buffer::Line(int i) const {
  if (i < 0 || i >= LineCount()) return {};
  return lines_[static_cast<std::size_t>(i)].UTF8();
}

std::u32string Buffer::LineRunes(int i) const {
  if (i < 0 || i >= LineCount()) return {};
  return lines_[static_cast<std::size_t>(i)].Runes();
}

int Buffer::LineLen(int i) const {
  if (i < 0 || i >= LineCount()) return 0;
  return static_cast<int>(lines_[static_cast<std::size_t>(i)].Size());
}

LineView Buffer::LineAt(int i) const {
  i = std::clamp(i, 0, LineCount() - 1);
  return lines_[static_cast<std::size_t>(i)];
}

Position Buffer::clamp(Position p) const {
  // A line before the text gives its very start and a line after it its very end, whatever the
  // column: {-1, 5} becomes {0, 0}. Only for a line that exists is the column clamped by itself.
  if (p.Line < 0) return Position{};
  if (p.Line >= LineCount()) return Position{LineCount() - 1, LineLen(LineCount() - 1)};
  return Position{p.Line, std::clamp(p.Col, 0, LineLen(p.Line))};
}

Range Buffer::wholeRange() const { return Range{Position{}, Position{LineCount() - 1, LineLen(LineCount() - 1)}}; }

// ---- Changed lines.

void Buffer::noteChange(int first, int oldCount, int newCount) {
  changes_.push_back(lineDelta{first, oldCount, newCount, std::nullopt});
  if (changes_.size() > maxLineDeltas) {
    changes_.pop_front();
    ++changesBase_;
  }
  bumpRevision();
}

void Buffer::noteEdit(Range replaced, Position newEnd, bool narrow) {
  const int first = replaced.Start.Line;
  // Both counts include the first and the last line touched. A line break put in at {3, 4}
  // replaces an empty range and ends at {4, 0}: one old line, two new ones.
  noteChange(first, replaced.End.Line - first + 1, newEnd.Line - first + 1);
  changes_.back().exact = ExactEdit{replaced, newEnd, narrow};
}

bool Buffer::narrowLines(int first, int last) const {
  // Past this many lines the edit is told by its lines alone, which costs
  // no more than the edit itself.
  constexpr int mostLines = 1024;
  // False here means not known to be narrow, rather than that a wide character was found. Up to
  // 1024 lines are looked at.
  if (last - first >= mostLines) return false;
  for (int i = first; i <= last; ++i) {
    if (lines_[static_cast<std::size_t>(i)].Unit() > 2) return false;
  }
  return true;
}

std::optional<ExactEdit> Buffer::EditSince(std::uint64_t since) const {
  // The entry at the back describes the step from revision_ - 1 to revision_, so no other `since`
  // can be answered. The entry may itself hold no exact edit, as after SetText.
  if (since + 1 != revision_ || since < changesBase_) return std::nullopt;
  return changes_.back().exact;
}

std::string Buffer::TextBetween(Position from, Position to) const { return textBetween(from, to, true); }

std::string Buffer::textBetween(Position from, Position to, bool ownEndings) const {
  from = clamp(from);
  to = clamp(to);
  // The swap comes after the clamping, so that two positions out of range are ordered by where
  // they really land.
  if (to.Before(from)) std::swap(from, to);
  // Sized once for the characters and line breaks, as if each took a byte,
  // so that a large text is not copied again and again as it grows.
  std::size_t guess = 0;
  for (int i = from.Line; i <= to.Line; ++i) guess += lineAt(i).Size() + 2;
  std::string out;
  out.reserve(guess);
  for (int i = from.Line; i <= to.Line; ++i) {
    const LineView l = lineAt(i);
    const auto start = static_cast<std::size_t>(i == from.Line ? from.Col : 0);
    const std::size_t end = i == to.Line ? static_cast<std::size_t>(to.Col) : l.Size();
    if (end > start) l.AppendUTF8(out, start, end);
    // A break is added only between lines. Ending at column 0 of a line thus takes the break
    // before it and none of its characters.
    if (i < to.Line) out += ownEndings && l.EndsCRLF() ? "\r\n" : "\n";
  }
  return out;
}

void Buffer::bumpRevision() {
  ++revision_;
  assert(changesBase_ + changes_.size() == revision_);
}

LineChange Buffer::ChangesSince(std::uint64_t since) const {
  LineChange c;
  if (since == revision_) return c;
  // A revision yet to come, or one whose changes have been dropped from the front, cannot be told.
  if (since > revision_ || since < changesBase_) {
    c.Whole = true;
    c.NewCount = LineCount();
    return c;
  }
  // Entry k leads from revision changesBase_ + k to the next, so this is the first change made
  // after `since`. It exists, as `since` is below revision_ here.
  auto it = changes_.begin() + static_cast<std::ptrdiff_t>(since - changesBase_);
  // Grow one replaced block over every later change: [s, s+n) of the current
  // text stands for [s, s+o) of the text at `since`.
  std::int64_t s = it->First, o = it->OldCount, n = it->NewCount;
  for (++it; it != changes_.end(); ++it) {
    const std::int64_t b = it->First, bo = it->OldCount, bn = it->NewCount;
    const std::int64_t start = std::min(s, b);
    const std::int64_t end = std::max(s + n, b + bo);  // in the text between
    o = end - (n - o) - start;
    n = end + (bn - bo) - start;
    s = start;
  }
  c.First = static_cast<int>(s);
  c.OldCount = static_cast<int>(o);
  c.NewCount = static_cast<int>(n);
  c.Tail = LineCount() - c.First - c.NewCount;
  return c;
}

int Buffer::FirstChangedLine(std::uint64_t since) const {
  const LineChange c = ChangesSince(since);
  return c.Changed() ? c.First : -1;
}

// ---- Cursor.

void Buffer::SetCursor(Position p) {
  cursor_ = ClusterStart(p);
  anchor_.reset();
  coalesce_ = false;
}

void Buffer::MoveLeft() {
  if (cursor_.Col > 0) {
    SetCursor(Position{cursor_.Line, PreviousCluster(cursor_.Line, cursor_.Col)});
  } else if (cursor_.Line > 0) {
    SetCursor(Position{cursor_.Line - 1, LineLen(cursor_.Line - 1)});
  }
}

void Buffer::MoveRight() {
  if (cursor_.Col < LineLen(cursor_.Line)) {
    SetCursor(Position{cursor_.Line, NextCluster(cursor_.Line, cursor_.Col)});
  } else if (cursor_.Line < LineCount() - 1) {
    SetCursor(Position{cursor_.Line + 1, 0});
  }
}

void Buffer::MoveUp() {
  if (cursor_.Line == 0) {
    SetCursor(Position{});
  } else {
    // The character column is carried over, not the display column, and is not remembered: going
    // from column 10 over a line of 3 characters leaves the cursor at 3 on the lines after it too.
    SetCursor(Position{cursor_.Line - 1, cursor_.Col});
  }
}

void Buffer::MoveDown() {
  if (cursor_.Line >= LineCount() - 1) {
    SetCursor(Position{LineCount() - 1, LineLen(LineCount() - 1)});
  } else {
    SetCursor(Position{cursor_.Line + 1, cursor_.Col});
  }
}

void Buffer::MoveLineStart() { SetCursor(Position{cursor_.Line, 0}); }
void Buffer::MoveLineEnd() { SetCursor(Position{cursor_.Line, LineLen(cursor_.Line)}); }
void Buffer::MoveBufferStart() { SetCursor(Position{}); }
void Buffer::MoveBufferEnd() { SetCursor(wholeRange().End); }

bool Buffer::wordCluster(int line, int from, int to) const {
  const LineView l = lines_[static_cast<std::size_t>(line)];
  for (int i = from; i < to; ++i) {
    if (IsWordRune(l.At(static_cast<std::size_t>(i)))) return true;
  }
  return false;
}

void Buffer::MoveWordLeft() {
  if (cursor_.Col == 0) {
    MoveLeft();
    return;
  }
  const int line = cursor_.Line;
  int col = cursor_.Col;
  // Back over the clusters that belong to no word, then over those of one.
  for (const bool word : {false, true}) {
    while (col > 0) {
      const int before = PreviousCluster(line, col);
      if (wordCluster(line, before, col) != word) break;
      col = before;
    }
  }
  SetCursor(Position{line, col});
}

void Buffer::MoveWordRight() {
  const int len = LineLen(cursor_.Line);
  if (cursor_.Col >= len) {
    MoveRight();
    return;
  }
  const int line = cursor_.Line;
  int col = cursor_.Col;
  // Over the clusters of a word, then over those that belong to none.
  for (const bool word : {true, false}) {
    while (col < len) {
      const int after = NextCluster(line, col);
      if (wordCluster(line, col, after) != word) break;
      col = after;
    }
  }
  SetCursor(Position{line, col});
}

// ---- Clusters.

Position Buffer::ClusterStart(Position p) const {
  p = clamp(p);
  const LineView l = lineAt(p.Line);
  // The search reads characters through the view by index. For a long line clustersOf adds what
  // earlier searches learnt; for a short one it gives null.
  p.Col = base::ClusterStart([&l](std::size_t i) { return l.At(i); }, l.Size(), p.Col, clustersOf(p.Line));
  return p;
}

Position Buffer::ClusterEnd(Position p) const {
  p = clamp(p);
  const LineView l = lineAt(p.Line);
  p.Col = base::ClusterEnd([&l](std::size_t i) { return l.At(i); }, l.Size(), p.Col, clustersOf(p.Line));
  return p;
}

int Buffer::NextCluster(int line, int col) const {
  // lineAt and clustersOf clamp the line number alike, so the characters and the memo belong to
  // the same line even when the number is out of range.
  const LineView l = lineAt(line);
  return base::NextCluster([&l](std::size_t i) { return l.At(i); }, l.Size(), col, clustersOf(line));
}

int Buffer::PreviousCluster(int line, int col) const {
  const LineView l = lineAt(line);
  return base::PreviousCluster([&l](std::size_t i) { return l.At(i); }, l.Size(), col, clustersOf(line));
}

// ---- Columns.

int Buffer::DisplayColumn(int line, int charCol) const {
  const LineView l = lineAt(line);
  // A negative column has to become 0 before the cast, which would otherwise turn it into a huge
  // one.
  if (const LineColumns* c = columnsOf(line)) return c->DisplayColumn(l, static_cast<std::size_t>(std::max(charCol, 0)));
  return base::DisplayColumnOf([&l](std::size_t i) { return l.At(i); }, l.Size(), charCol, tabWidth_);
}

int Buffer::RuneColumn(int line, int displayCol) const {
  const LineView l = lineAt(line);
  if (const LineColumns* c = columnsOf(line)) return c->CharColumn(l, displayCol);
  return base::CharColumnAt([&l](std::size_t i) { return l.At(i); }, l.Size(), displayCol, tabWidth_);
}

int Buffer::DisplayWidth(int line) const { return DisplayColumn(line, INT_MAX); }

bool Buffer::followChanges(measuredLine& m) const {
  if (m.revision == revision_) return true;
  const LineChange c = ChangesSince(m.revision);
  m.revision = revision_;
  if (c.Whole) return false;
  if (!c.Changed() || m.line < c.First) return true;
  if (m.line < c.First + c.OldCount) return false;
  m.line += c.NewCount - c.OldCount;
  return true;
}

// Though const, this may add, move or drop entries of measured_, so the pointer it gives holds
// only until the next call or change of the text.
Buffer::measuredLine* Buffer::measuredOf(int line) const {
  line = std::clamp(line, 0, LineCount() - 1);
  const LineView l = lineAt(line);
  if (l.Size() < longLineChars) return nullptr;
  // The kept line numbers must be those of the present text before they are compared with `line`.
  followAllChanges();
  measuredLine* found = nullptr;
  for (measuredLine& m : measured_) {
    if (m.line == line) found = &m;
  }
  if (found == nullptr) {
    if (measured_.size() >= maxMeasuredLines) {
      // With the table full, the entry used longest ago is taken over in place, and everything in
      // it is built anew or forgotten below.
      found = &*std::min_element(measured_.begin(), measured_.end(),
                                 [](const measuredLine& a, const measuredLine& b) { return a.used < b.used; });
    } else {
      found = &measured_.emplace_back();
    }
    found->line = line;
    found->revision = revision_;
    found->columns.Build(l, tabWidth_);
    found->clusters.Forget();
  } else if (found->columns.Size() != l.Size()) {
    found->columns.Build(l, tabWidth_);
    found->clusters.Forget();
  } else if (found->columns.TabWidth() != tabWidth_) {
    found->columns.Build(l, tabWidth_);
  }
  found->used = ++measureClock_;
  return found;
}

const LineColumns* Buffer::columnsOf(int line) const {
  measuredLine* m = measuredOf(line);
  return m != nullptr ? &m->columns : nullptr;
}

base::grapheme::Memo* Buffer::clustersOf(int line) const {
  measuredLine* m = measuredOf(line);
  return m != nullptr ? &m->clusters : nullptr;
}

void Buffer::followAllChanges() const {
  std::size_t kept = 0;
  for (measuredLine& m : measured_) {
    if (followChanges(m)) {
      // The entries kept are moved down over the dropped ones. An entry already in its place is
      // left alone, as it must not be moved onto itself.
      if (&m != &measured_[kept]) measured_[kept] = std::move(m);
      ++kept;
    }
  }
  measured_.resize(kept);
}

void Buffer::followLineEdit(int line, std::size_t from, std::size_t removed, std::size_t inserted) {
  // To be called once the line holds its new characters but before the revision is raised. The
  // other summaries are brought up to the present revision first, so that `line` is compared with
  // current numbers.
  followAllChanges();
  for (measuredLine& m : measured_) {
    if (m.line != line) continue;
    const LineView now = lines_[static_cast<std::size_t>(line)];
    m.columns.Replace(now, from, removed, inserted);
    m.clusters.Replaced([&now](std::size_t i) { return now.At(i); }, from, removed, inserted);
    // The summary already includes the edit, so it is marked with the revision about to come. Left
    // at the present one, followChanges would find its line among the changed ones and drop it.
    m.revision = revision_ + 1;
    return;
  }
}

}  // namespace buffer
