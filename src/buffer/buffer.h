#pragma once
// A Buffer is the text of one open document: its lines, file path, modified
// flag, line-ending style, cursor and selection anchor, undo and redo
// histories and a revision number raised by every change of the text. It
// knows nothing of screens or keys, has no callbacks and no lock: the one
// editing view that owns it drives it on the main loop. Of the file it keeps
// only the digest of the bytes it last read or saved; which file its path
// names and which version of it the text is are its owner's to keep, told
// by Open, Reload and SaveAs.
//
// Columns count characters (code points) of a line; display columns count
// the cells they take on screen: a tab reaches the next tab stop, a wide
// character takes two cells, a combining mark none (DisplayColumn,
// RuneColumn). The buffer keeps a column summary of each long line it was
// asked about and follows it through edits, so that on a line of megabytes
// these cost about what they cost on a short one.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_stamp.h"
#include "base/grapheme.h"
#include "base/probe.h"
#include "buffer/line.h"
#include "buffer/line_columns.h"
#include "buffer/line_store.h"

namespace buffer {

class TextStream;

inline const base::Error ErrNoPath{"buffer: no file name; use SaveAs"};
inline const base::Error ErrModified{"buffer: unsaved changes; will not reload"};
// A file whose text would not fit in the memory left: refused before it is
// read, or given up once the read shows it, its own text saying which.
inline const base::Error ErrTooBig{"buffer: too big for the memory free"};
// A read that its progress callback stopped.
inline const base::Error ErrReadStopped{"buffer: read stopped"};

inline constexpr int DefaultTabWidth = 8;
inline constexpr mode_t defaultFileMode = 0644;
inline constexpr std::size_t maxUndoDepth = 1000;
// The memory an open leaves free for the rest of the editor (its frames,
// caches and undo, the language server's messages): a file is read only
// while its text and this still fit in what is free.
inline constexpr std::uint64_t memoryMargin = std::uint64_t{256} << 20;
// How long a read's progress callback waits at most while no piece comes.
inline constexpr std::chrono::milliseconds progressInterval{50};

// How a read of a file reports on itself as it goes.
struct ReadOptions {
  // Called on the thread that reads (the caller's) as pieces come in, and
  // every progressInterval at least while none does: the bytes read so far
  // and the size the file had when the read began (0 when its size tells
  // nothing). Returning false stops the read, which then fails with
  // ErrReadStopped and changes nothing.
  std::function<bool(std::uint64_t read, std::uint64_t size)> Progress;
  // Told of the read's steps (see base/probe.h); null for none.
  base::Probe* Probe = nullptr;
};

// A place in a text: line and character column, both from 0.
struct Position {
  int Line = 0;
  int Col = 0;

  bool Before(Position other) const { return Line < other.Line || (Line == other.Line && Col < other.Col); }
  bool After(Position other) const { return other.Before(*this); }
  friend bool operator==(Position, Position) = default;
};

// A half-open range of a text (End excluded).
struct Range {
  Position Start;
  Position End;

  bool IsEmpty() const { return Start == End; }
  bool Contains(Position p) const { return !p.Before(Start) && p.Before(End); }
  friend bool operator==(const Range&, const Range&) = default;
};

// The range from the earlier of a and b to the later.
Range NewRange(Position a, Position b);

// Whether r belongs to a word for word moves and word selection: the
// underscore, a Unicode letter (category L) or decimal digit (category Nd).
bool IsWordRune(char32_t r);

// What changed in the lines between an earlier revision and now, for a
// consumer that keeps per-line state (the highlight cache) and updates it
// incrementally. Lines before First are unchanged. The OldCount lines from
// First of the text at the earlier revision were replaced by the NewCount
// lines from First of the text now; every line after them is unchanged and
// moved by NewCount - OldCount; Tail counts them (the last Tail lines, then
// and now, are the same). When Whole is set the revision is unknown or too
// old to tell, and every line must be taken as changed (First 0, NewCount
// the line count, OldCount unknown and 0, Tail 0). Nothing changed: all 0.
struct LineChange {
  bool Whole = false;
  int First = 0;
  int OldCount = 0;
  int NewCount = 0;
  int Tail = 0;

  // False when the text has not changed since that revision.
  bool Changed() const { return Whole || OldCount != 0 || NewCount != 0; }
};

// The one edit between an earlier revision and the next, exactly: the
// range it replaced, in the coordinates before it, and the end of what it
// put there, in those after it. Narrow: the lines it replaced held no
// character of four bytes a unit, so that there a column counts UTF-16
// units as well as characters.
struct ExactEdit {
  Range Replaced;
  Position NewEnd;
  bool Narrow = false;
};

// How the start of one line changes: its first Remove characters give way
// to Insert (UTF-8, without a line break).
struct LineStart {
  int Remove = 0;
  std::string Insert;
};

// What a save wrote: the file (the final target of the path saved to) and
// the version of it written, its status taken from the descriptor written.
struct Saved {
  std::string File;
  base::FileStamp Version;
};

class Buffer {
 public:
  Buffer();
  Buffer(Buffer&&) noexcept;
  Buffer& operator=(Buffer&&) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // ---- Whole text.
  // Replaces the whole text as one recorded change. Each line keeps the
  // ending it has in text (LF or CR LF); new lines take CR LF when most
  // lines of text end so.
  void SetText(std::string_view text);
  // The whole text as it would be saved: each line with its own ending.
  std::string Text() const;

  // ---- Read accessors.
  // Line i as UTF-8, without its line ending; "" when out of range.
  std::string Line(int i) const;
  // A copy of the characters of line i; empty when out of range.
  std::u32string LineRunes(int i) const;
  int LineLen(int i) const;
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // Line i, clamped to the first or last line: a read-only view that stays
  // valid until the next change of the text.
  LineView LineAt(int i) const;

  const std::string& Path() const { return path_; }
  bool Modified() const { return modified_; }
  std::uint64_t Revision() const { return revision_; }
  int TabWidth() const { return tabWidth_; }
  // New lines end with CR LF (else LF): most lines of the file did.
  bool CRLF() const { return crlf_; }
  bool FinalNewline() const { return finalNewline_; }
  Position Cursor() const { return cursor_; }

  void SetPath(std::string path);
  void SetTabWidth(int width);

  // What changed in the lines since revision `since` (see LineChange). Cheap:
  // it walks only the changes made after `since`.
  LineChange ChangesSince(std::uint64_t since) const;
  // The edit that made the present revision from revision `since`, when
  // exactly one edit lies between them and it is known exactly (not a
  // change of the whole text).
  std::optional<ExactEdit> EditSince(std::uint64_t since) const;
  // The text from `from` to `to` (positions of the text now), each line
  // break in it the ending of the line it ends.
  std::string TextBetween(Position from, Position to) const;
  // The first line that changed since revision `since`, or -1 when nothing
  // did (0 when the revision is unknown).
  int FirstChangedLine(std::uint64_t since) const;

  // ---- Cursor. It stands between clusters, never inside one: a letter
  // with its marks, a syllable, a flag or an emoji sequence is one place
  // for it (base/grapheme.h); columns still count characters. A position
  // inside a cluster puts it at the cluster's start.
  void SetCursor(Position p);
  void MoveLeft();
  void MoveRight();
  void MoveUp();
  void MoveDown();
  void MoveLineStart();
  void MoveLineEnd();
  void MoveBufferStart();
  void MoveBufferEnd();
  void MoveWordLeft();
  void MoveWordRight();

  // ---- Clusters.
  // p clamped, its column moved to the start of the cluster it stands
  // inside (ClusterStart) or past its end (ClusterEnd); a column between
  // clusters stays.
  Position ClusterStart(Position p) const;
  Position ClusterEnd(Position p) const;
  // The column after the cluster at column col of the line (the line's
  // length at its end), and the one where the cluster before col begins
  // (0 at the start).
  int NextCluster(int line, int col) const;
  int PreviousCluster(int line, int col) const;

  // ---- Columns.
  // The display column where character charCol of the line begins.
  int DisplayColumn(int line, int charCol) const;
  // The character covering display column displayCol (either half of a
  // wide character gives it); past the end, the line's length.
  int RuneColumn(int line, int displayCol) const;
  // The display column after the line's last character.
  int DisplayWidth(int line) const;

  // ---- Edits (none fails: positions are clamped, ranges ordered).
  Position ReplaceRange(Range r, std::string_view text);
  void Insert(std::string_view text);
  void InsertRune(char32_t r);
  void Backspace();
  void Delete();
  void InsertNewlineAndIndent();
  void InsertLineAbove();
  void DeleteLine();
  // Changes the start of every line from first to last (both included) as
  // change says, as one recorded change: the rest of each line and its
  // ending stay as they are. The cursor ends at the end of the last line and
  // the selection is dropped. Recorded even when no line changed.
  Position ChangeLineStarts(int first, int last, const std::function<LineStart(const LineView&)>& change);
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !undoStack_.empty(); }
  bool CanRedo() const { return !redoStack_.empty(); }

  // ---- Search within lines; a match never spans lines.
  // The match, or nothing when the needle is empty or not found.
  std::optional<Range> Find(std::string_view needle, Position from, bool matchCase) const;
  std::optional<Range> FindPrevious(std::string_view needle, Position from, bool matchCase) const;

  // ---- Selection: the range between the anchor and the cursor.
  void StartSelection();
  void Extend(const std::function<void()>& move);
  void SetCursorKeepingSelection(Position p);
  void ClearSelection();
  // The selected range, or nothing when no character is selected.
  std::optional<Range> Selection() const;
  void SelectAll();
  void SelectWord(Position p);
  // The selected characters, lines joined with "\n".
  std::string SelectedText() const;
  bool DeleteSelection();

  // ---- Files.
  // Reads file again (the one the buffer's owner knows its path to name;
  // empty: the file Path names) when its bytes differ from those last read
  // or saved; true when the text changed. version, when given, gets the
  // version of the file read (see Open), whether the text changed or not.
  // A read that fails (too big, stopped) leaves the buffer and version as
  // they were: the file counts as changed on disk.
  base::Expected<bool> Reload(const std::string& file = {}, base::FileStamp* version = nullptr,
                              const ReadOptions& options = {});
  // Writes Text() to path atomically, through a symbolic link to its target,
  // and gives the file written and the version written. file is the file
  // path names as the caller knows it (a final path), taken as long as it
  // is no link; empty, or a link by now, path is resolved here. With
  // unchanged, the file there must still be that version (the one the
  // caller holds), else the save fails with base::ErrChangedOnDisk and
  // writes nothing. probe, when given, is told of the save's steps and
  // writes.
  base::Expected<Saved> SaveAs(const std::string& path, const std::string& file = {},
                               const std::optional<base::FileStamp>& unchanged = std::nullopt,
                               base::Probe* probe = nullptr);
  // SaveAs the buffer's own path; ErrNoPath when it has none.
  base::Expected<Saved> Save(base::Probe* probe = nullptr);

  // A digest of a file's bytes, to tell whether they changed.
  struct Stamp {
    std::uint64_t Size = 0;
    std::array<std::uint8_t, 32> Digest{};
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };

 private:
  friend base::Expected<Buffer> Open(const std::string& path, base::FileStamp* version, const ReadOptions& options);
  struct loaded;

  // One undo step. The buffer holds one side of the change, the record the
  // other: on the undo history `text` is the replaced text, on the redo
  // history the inserted text.
  // What belongs to the text as a whole rather than to a line: whether it
  // ends in a line break, the ending of its last line, and the ending new
  // line breaks take.
  struct endings {
    bool finalNewline = false;
    bool lastCRLF = false;
    bool crlf = false;
  };
  // A change of line starts (ChangeLineStarts) keeps, for each line from
  // rng.Start.Line on, how many characters its start has in the buffer and
  // how many the record holds; the record's starts lie one after another in
  // its one line of text. The lines between are not copied, nor are their
  // endings touched.
  struct lineStart {
    int here = 0;
    int there = 0;
  };
  struct edit {
    Range rng;         // the replaced range, in the coordinates before the change
    Position newEnd;   // the end of the inserted text, in those after it
    std::vector<buffer::Line> text;
    Position cursorBefore;
    Position cursorAfter;
    // Set by a change of the whole text (SetText), which may change these.
    std::optional<endings> endingsBefore, endingsAfter;
    std::vector<lineStart> starts;
    bool isLineStarts() const { return !starts.empty(); }
    bool isInsertion() const { return rng.IsEmpty(); }
    bool isDeletion() const { return newEnd == rng.Start; }
  };
  endings currentEndings() const;
  void restoreEndings(const endings& e);

  Position clamp(Position p) const;
  LineView lineAt(int i) const { return LineAt(i); }
  Range wholeRange() const;
  // The lines of text cut at every "\n"; each break gets the ending crlf.
  static std::vector<buffer::Line> splitLines(std::string_view text, bool crlf);
  static bool mostlyCRLF(std::size_t crlfCount, std::size_t lfCount);
  // ReplaceRange with the lines ready.
  Position replaceLines(Range r, std::vector<buffer::Line> lines);
  std::vector<buffer::Line> textIn(Range r) const;
  // Puts lines in place of r; returns the end of what it put and moves the
  // replaced lines into *removed when given.
  Position splice(Range r, std::vector<buffer::Line> lines, std::vector<buffer::Line>* removed);
  // Puts the line starts a record holds in place of those in the buffer,
  // and keeps those in the record: an undo or a redo of ChangeLineStarts.
  void swapLineStarts(edit& e);
  void record(edit change);
  bool mergeIntoLast(const edit& change);
  void noteChange(int first, int oldCount, int newCount);
  // An edit that replaced `replaced` with text ending at newEnd; narrow as
  // in ExactEdit, found by the caller before the edit.
  void noteEdit(Range replaced, Position newEnd, bool narrow);
  // The text from `from` to `to`, each line break in it the ending of the
  // line it ends (ownEndings) or LF.
  std::string textBetween(Position from, Position to, bool ownEndings) const;
  // Whether lines [first, last] hold no character of four bytes a unit.
  bool narrowLines(int first, int last) const;
  void bumpRevision();
  // Reads the file at path in large chunks, splitting it into lines as it
  // goes; a file of more than linesUpTo bytes is only digested. A file
  // whose lines would not fit in the memory left fails with ErrTooBig.
  static base::Expected<loaded> load(const std::string& path, std::uint64_t linesUpTo = UINT64_MAX,
                                     const ReadOptions& options = {});
  void takeLines(loaded&& l);
  // The text put out through out, in order; the bytes it takes, counted
  // from the lines as they went. Without out, only counted.
  base::Expected<std::uint64_t> streamText(TextStream* out) const;
  // The bytes the text takes, counted from its lines.
  std::uint64_t textLength() const;
  // The stamp of the bytes of the file open as fd, read from its start,
  // the read telling probe of its steps.
  static base::Expected<Stamp> digestOf(int fd, const std::string& path, base::Probe* probe);
  struct saving;
  // The text written to fd (fd < 0: only digested): the stamp of the bytes
  // put out, and the bytes the text takes as counted from its lines.
  struct written {
    Stamp stamp;
    std::uint64_t counted = 0;
  };
  base::Expected<written> putText(int fd, const std::string& what, base::Probe* probe = nullptr) const;
  // The stamp Text() would have, without making it.
  Stamp currentStamp() const;
  // Whether the cluster [from, to) of the line belongs to a word: a
  // character of it is a word character (a letter's marks go with it).
  bool wordCluster(int line, int from, int to) const;

  LineStore lines_;
  std::string path_;
  bool modified_ = false;
  bool crlf_ = false;
  bool finalNewline_ = false;
  Position cursor_;
  std::optional<Position> anchor_;
  int tabWidth_ = DefaultTabWidth;
  std::deque<edit> undoStack_;
  std::vector<edit> redoStack_;
  bool coalesce_ = false;
  std::uint64_t revision_ = 0;

  // Line changes of the most recent revisions: changes_[k] raised the
  // revision to changesBase_ + k + 1.
  struct lineDelta {
    int First, OldCount, NewCount;
    std::optional<ExactEdit> exact;
  };
  std::deque<lineDelta> changes_;
  std::uint64_t changesBase_ = 0;

  // Column summaries of long lines, and what the cluster searches learnt
  // on them: each for line `line` of the text at `revision`; the least
  // recently used gives way to a new one.
  struct measuredLine {
    int line = 0;
    std::uint64_t revision = 0;
    std::uint64_t used = 0;
    LineColumns columns;
    base::grapheme::Memo clusters;
  };
  // What is kept about line (clamped), brought up to date; nullptr for a
  // line short enough to measure from its start. columnsOf and clustersOf
  // give its parts.
  measuredLine* measuredOf(int line) const;
  const LineColumns* columnsOf(int line) const;
  base::grapheme::Memo* clustersOf(int line) const;
  // Moves a summary over the changes since its revision; false when its
  // line changed and it is to be dropped.
  bool followChanges(measuredLine& m) const;
  // followChanges for every summary, dropping those whose lines changed.
  void followAllChanges() const;
  // Characters [from, from + removed) of line `line` were just replaced by
  // `inserted` characters, to become the next revision.
  void followLineEdit(int line, std::size_t from, std::size_t removed, std::size_t inserted);
  mutable std::vector<measuredLine> measured_;
  mutable std::uint64_t measureClock_ = 0;

  // The bytes last read from or saved to path_, when known.
  std::optional<Stamp> diskStamp_;
};

// An untitled empty buffer.
Buffer New();
// The file at path; a file that does not exist gives an empty buffer with
// that path. Anything but a regular file fails at once. version, when
// given, gets the version of the file read: its status taken from the
// descriptor it was read through, so that nothing another program does
// meanwhile passes for it. When the file kept changing while it was read,
// the status before the last read, which the file no longer has, so that
// the text counts as changed on disk from the start. The empty stamp for a
// file not there. A file whose text would not fit in the memory left is
// refused with ErrTooBig, and a read that options stop fails with
// ErrReadStopped.
base::Expected<Buffer> Open(const std::string& path, base::FileStamp* version = nullptr,
                            const ReadOptions& options = {});

}  // namespace buffer
