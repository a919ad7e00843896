#pragma once
// A Cache is an editing view's highlight state. It reads the text line by
// line through a LineSource, keeps the scanner state at the start of every
// line it has scanned, and after an edit rescans from the first changed line
// only until the state at a line start is what it was before; the rest is
// reused, and so are the colours of the window's lines that the edit left
// as they were and that start in the state they started in before: a
// keystroke scans its own line again, not the whole window. It scans
// lazily: only as far down as a caller asks, and at most a bounded number
// of lines per Update, so a jump to the end of a huge file
// costs no more than a frame: the window is then coloured from a guess and
// the following Updates carry the exact scan down to it.
//
// Only the first colourColumns characters of a line are coloured; the rest
// is drawn plain, and the scanner's state at the end of the line is the one
// it reached at the cut. A line of megabytes then costs a keystroke no more
// than one of a few thousand characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "syntax/registry.h"
#include "syntax/scanner.h"
#include "syntax/span.h"
#include "syntax/state_list.h"

namespace syntax {

// What changed between two revisions of a text: the lines before First and
// the last Tail lines are the same as before (the tail moved by the change
// of the line count); the lines between were replaced. First + Tail never
// exceeds the smaller of the two line counts. Nothing changed: First is the
// line count and Tail 0. Several edits combine by taking the smallest First
// and the smallest Tail; a source that only knows the first changed line may
// give Tail 0, which is right but lets the cache reuse nothing below it.
struct LineChange {
  int First = 0;
  int Tail = 0;
};

// The characters of a line that are coloured: a scan reads no further.
inline constexpr std::size_t colourColumns = 3000;

// The text a Cache colours.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Changes whenever the text does.
  virtual std::uint64_t Revision() const = 0;
  virtual int LineCount() const = 0;
  // Replaces out with the first maxChars characters (all, when fewer) of
  // line i (0 <= i < LineCount()), without its line break.
  virtual void ReadLine(int i, std::u32string& out, std::size_t maxChars) const = 0;
  // What changed since the earlier revision `since`; nullopt when the
  // source cannot tell, and the cache then starts over.
  virtual std::optional<LineChange> ChangedSince(std::uint64_t since) const = 0;
};

class Cache {
 public:
  // Lines scanned at most per Update on the way down to a window.
  static constexpr int defaultStepLines = 10000;
  explicit Cache(syntax::Language language = {}, int stepLines = defaultStepLines);

  // Switches the language and forgets everything held, so the next Update
  // scans whatever the revision. The empty language switches colouring off.
  void SetLanguage(syntax::Language language);
  const syntax::Language& Language() const { return language_; }
  bool Enabled() const { return !language_.Empty(); }

  // Brings the cache to src's revision and makes lines [first, first+count)
  // ready (clamped to the text). Scans only what is needed: lines above
  // `first` whose start state is not known yet, and the asked lines.
  void Update(const LineSource& src, int first, int count);
  // The spans of a line made ready by the last Update; an empty list for
  // any other line, or when nothing is held. The list stays valid until the
  // next Update or SetLanguage.
  const SpanList& Line(int i) const;
  // Whether the lines made ready by the last Update are coloured as a scan
  // from the top colours them. While not, the window was coloured from a
  // guess of the state above it, and each further Update carries the exact
  // scan on until they are.
  bool Settled() const { return !guessed_; }

  // Line scans done so far, a measure of the work for tests and benchmarks.
  std::uint64_t ScannedLines() const { return scanned_; }

 private:
  void reset();
  void sync(const LineSource& src);
  void applyChange(LineChange change, int oldCount, int newCount);
  bool ensure(const LineSource& src, int line);
  void guessWindow(const LineSource& src, int first, int end);
  void settle(int line, LineState state);
  // Takes the window's lines through a change: those it left alone move
  // with it, the others go.
  void moveWindow(int first, int oldTail, int delta);
  LineState scan(const LineSource& src, int line, LineState state, SpanList& out);
  void updateWhole(const LineSource& src);

  syntax::Language language_;
  LineStep step_;
  bool whole_ = false;  // the language has no line step: colour the whole text

  bool synced_ = false;
  std::uint64_t revision_ = 0;
  int count_ = 0;

  // states_[i]: the scanner state at the start of line i, for the lines
  // scanned so far. dirty_: sorted, disjoint ranges [first, end) of entries
  // that may no longer follow from the line before and its entry; every
  // other entry does, so all entries before the first dirty one are exact.
  StateList states_;
  std::vector<std::pair<int, int>> dirty_;

  int stepLines_;
  bool guessed_ = false;  // the window was coloured from a guess
  bool windowValid_ = false;
  int windowFirst_ = 0;
  // A line of the window: its colours, and for an exact scan the states it
  // started and ended in.
  struct windowLine {
    int line = 0;
    bool exact = false;
    LineState start = 0, end = 0;
    SpanList spans;
  };
  std::vector<windowLine> window_;
  std::vector<windowLine> spare_;  // the window before, while the next is made

  bool wholeValid_ = false;
  std::vector<SpanList> wholeLines_;

  std::u32string line_;  // reused for every line read
  SpanList scratch_;
  std::uint64_t scanned_ = 0;
};

inline Cache NewCache(syntax::Language language) { return Cache(std::move(language)); }

}  // namespace syntax
