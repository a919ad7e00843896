#pragma once
// A View is the editing widget, the content of every editing window: one
// Buffer shown with a gutter of line numbers and diagnostic marks, syntax
// colours, the current line, the selection, two scroll bars and the cursor.
// It keeps its own scroll position, turns keys and mouse events into buffer
// operations, and offers the editing commands the application's menus call.
//
// The view owns its buffer; the Clipboard it copies to and pastes from
// belongs to the application and outlives every view.
//
// Columns: the buffer's positions count characters; display columns count
// cells (a tab reaching the next multiple of the tab width, a wide character
// two cells, a combining mark none) and serve only for drawing, horizontal
// scrolling and mouse positions.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/timer.h"
#include "buffer/buffer.h"
#include "editor/clipboard.h"
#include "editor/keys.h"
#include "syntax/cache.h"
#include "ui/widget.h"

namespace editor {

// The mark level of a line, from the language server's diagnostics.
enum Severity : int {
  MarkNone = 0,
  MarkHint = 1,
  MarkInformation = 2,
  MarkWarning = 3,
  MarkError = 4,
};

// Diagnostic marks by line (from 0); one mark per line, the strongest.
using Marks = std::map<int, Severity>;

// Marks line with s unless it already holds a stronger mark.
inline void AddMark(Marks& marks, int line, Severity s) {
  Severity& held = marks[line];
  if (s > held) held = s;
}

// The longest gap between two presses at one position that still counts as
// a repeated click.
inline constexpr std::chrono::milliseconds doubleClickWithin{400};
// Lines scrolled per wheel step.
inline constexpr int wheelStep = 3;

class View : public ui::FocusBox {
 public:
  View(buffer::Buffer buf, Clipboard& clipboard);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- Widget.
  // p covers the view's rectangle, with coordinates from its corner.
  void Draw(ui::Painter& p, const theme::Theme& th) override;
  bool PaintsEveryCell() const override { return true; }
  bool HandleKey(const tty::KeyEvent& ev) override;
  bool HandleMouse(const tty::MouseEvent& ev) override;

  // ---- Model.
  buffer::Buffer& Buffer() { return buf_; }
  const buffer::Buffer& Buffer() const { return buf_; }
  bool LineNumbers() const { return lineNumbers_; }
  void SetLineNumbers(bool show) { lineNumbers_ = show; }
  // Replaces the marks; an empty table clears them.
  void SetMarks(Marks m) { marks_ = std::move(m); }
  const Marks& GetMarks() const { return marks_; }
  // Detects the language again from the path and the first line.
  void RefreshSyntax();
  const syntax::Cache& HighlightCache() const { return highlight_; }
  // The clock double clicks are timed with.
  void SetClock(base::Clock clock) { now_ = std::move(clock); }

  // ---- Geometry and scrolling.
  // The text area's height.
  int VisibleLines() const;
  int Top() const { return top_; }
  int Left() const { return left_; }
  // Scrolls by the least amount that shows the cursor cell.
  void EnsureCursorVisible();
  // After a jump: a cursor line off screen comes to the middle row
  // ((h - 1) / 2 of h text rows), as far as the text allows.
  void RevealCursor();
  void ScrollTo(int line);
  void ScrollBy(int n) { ScrollTo(top_ + n); }

  // ---- Commands the application calls.
  bool Copy();
  bool Cut();
  bool Paste();
  bool Undo();
  bool Redo();
  void InsertLine();
  void DeleteLine();
  void SelectAll();
  // Goes to column 0 of line `line` counted from 1.
  void GoToLine(int line);
  // "LINE:COLUMN", both from 1, the column in characters.
  std::string CursorStatus() const;
  // The absolute screen cell of the cursor, not limited to the view.
  std::pair<int, int> CursorScreenPosition() const;
  // The word characters that end at the cursor on its line.
  std::string WordBeforeCursor() const;
  void ReplaceWordBeforeCursor(std::string_view text);
  // Inserts text, indenting every line after the first like the cursor's.
  void InsertSnippet(std::string_view text);
  // Tab's work: a tab, or blanks to the next multiple of IndentWidth
  // (character columns), as the file indents; with a selection, each of its
  // lines one level deeper.
  void Indent();
  // One level less on the cursor's line or each selected line.
  void Unindent();
  // Whether Tab inserts a tab character (else blanks); the owner decides
  // when the file is opened or reloaded (IndentsWithTabs).
  bool IndentTabs() const { return indentTabs_; }
  void SetIndentTabs(bool tabs) { indentTabs_ = tabs; }

  // ---- Changes that come from outside the view's keys: nothing changes
  // its text behind it.
  // The whole text replaced by text as one undoable edit (an agent's
  // write): the cursor at the start, no selection. OnChange follows.
  void ReplaceText(std::string_view text);
  // Text put in place of the selection, or at the cursor, as one edit of
  // its own, never merged into a typing run and indented as it comes (a
  // paste); the cursor ends after it, in sight. OnChange follows.
  void PasteText(std::string_view text);
  // The buffer's file read again when it differs from what was last read
  // or saved (buffer::Reload, with its file, version and options: the
  // cursor kept where the new text allows, the history dropped); true when
  // the text changed, and then the colouring starts afresh and the cursor
  // stays in sight. Not an edit: OnChange is not called.
  base::Expected<bool> Reload(const std::string& file = {}, base::FileStamp* version = nullptr,
                              const buffer::ReadOptions& options = {});

  // Called after every change of the text made through the view.
  std::function<void()> OnChange;
  // Called after the cursor or the selection moved through the view.
  std::function<void()> OnCursorMove;
  // Called when completion is asked for (Ctrl+Space, a typed full stop).
  std::function<void()> OnCompletionRequest;

 private:
  struct click {
    buffer::Position at;
    std::chrono::steady_clock::time_point when;
    int count = 0;
  };
  struct frameStyles;
  // What a row of text shows, but for its text and colours.
  struct rowState {
    int line = -1;               // the line shown, -1 past the end of the text
    bool current = false;        // the cursor's line
    int shade = -1;              // the cursor's cell, where it is shown on the row
    int selFrom = 0, selTo = 0;  // the selected characters [selFrom, selTo)
    bool selBreak = false;       // and its line break
    int mark = MarkNone;
    friend bool operator==(const rowState&, const rowState&) = default;
  };
  // What a row of text was drawn from: a row is drawn again only when that
  // changes, or when something else wrote on the screen's row since (its
  // RowVersion moved on), so that a key typed draws the rows it changes.
  struct drawnRow {
    std::uint64_t version = 0;  // the screen row's, after the frame; 0: to be drawn
    rowState state;
    syntax::SpanList spans;
    int width = 0;  // the line's display width
  };
  // What every row was drawn with.
  struct drawnFrame {
    ui::Rect bounds;
    int gutter = 0, textW = 0, left = 0, tab = 0;
    bool numbers = false;
    std::uint64_t cover = 0;  // what windows above leave showing
    friend bool operator==(const drawnFrame&, const drawnFrame&) = default;
  };

  int gutterWidth() const;
  int textWidth() const;
  // Relative to the view's corner.
  std::pair<int, int> cursorCell() const;
  // Draws the text of the line s shows on row `row`; gives the line's
  // display width.
  int drawLine(const ui::Painter& p, int row, const rowState& s, const frameStyles& st, int g, int textW) const;
  void drawGutter(const ui::Painter& p, int row, int n, const frameStyles& st, int g) const;

  // The command of a row of the key table (editor/keys.h), for key ev.
  void run(Command c, const tty::KeyEvent& ev);
  void move(const tty::KeyEvent& ev);
  bool typedKey(const tty::KeyEvent& ev);
  void pageMove(int direction, bool extend);
  buffer::Position positionAt(int x, int y) const;
  void pressOrDrag(const tty::MouseEvent& ev);
  int countClick(buffer::Position at);
  void reindent(buffer::Range r, const std::function<buffer::LineStart(const buffer::LineView&)>& change);
  void notifyChange();
  void cursorMoved();

  buffer::Buffer buf_;
  syntax::Cache highlight_;
  Clipboard* clipboard_;
  int top_ = 0;
  int left_ = 0;
  // The cursor and revision of the last frame drawn.
  std::optional<std::pair<buffer::Position, std::uint64_t>> lastFrame_;
  bool lineNumbers_ = true;
  bool indentTabs_ = true;
  base::Clock now_ = base::SteadyNow;
  click lastClick_;
  Marks marks_;
  bool selecting_ = false;
  std::vector<drawnRow> drawn_;
  drawnFrame drawnFrame_;
  std::unique_ptr<frameStyles> drawnStyles_;
  std::uint64_t drawnRevision_ = 0;
};

// A focused view of buf with line numbers on, coloured in the language
// detected from the buffer's path and first line.
std::unique_ptr<View> NewView(buffer::Buffer buf, Clipboard& clipboard);

// The columns of one level of indentation made of blanks.
inline constexpr int IndentWidth = 4;
// Whether a file indents with tabs: its first indented line starts with a
// tab; a file without indented lines takes unindented.
bool IndentsWithTabs(const buffer::Buffer& b, bool unindented);
// The change of a line's start that removes one level: a leading tab, else
// the leading blanks back to the previous multiple of IndentWidth (1 to
// IndentWidth of them), else nothing.
buffer::LineStart stripOneIndent(const buffer::LineView& line);
// Every line after the first that is not empty gets indent put before it.
std::string indentContinuationLines(std::string_view text, std::string_view indent);

}  // namespace editor
