#pragma once
// The View is the widget inside an agent window: the conversation above, a
// rule line with a state label, and an input box of three rows below. It
// draws from the session's state on every frame (the rendered lines are
// cached by entry and width, so a long streamed reply costs only what
// changed), sends the input as prompts, cancels turns, copies a selection or
// the block under the caret, folds long pastes into tokens and offers
// pickers of project files ("@") and of the agent's commands ("/").
//
// The protocol side (acp) knows nothing of drawing; this component reads a
// session only through its locked accessors and drives it only through
// PromptWith and Cancel, all on the main loop.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acp/prompt.h"
#include "acp/session.h"
#include "agentview/keys.h"
#include "agentview/layout.h"
#include "agentview/picker.h"
#include "ui/widget.h"

namespace agentview {

// The rows of the input box.
inline constexpr int InputHeight = 3;
// The value of the selection's anchor when nothing is selected.
inline constexpr int noSelection = -1;
// The frames of the thinking spinner, one per 120 ms of wall time.
inline constexpr std::u32string_view spinnerFrames = U"⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏";

// One wrapped row of the input box: a stretch [start, end) of character
// columns of input line `line`.
struct inputRow {
  int line = 0;
  int start = 0;
  int end = 0;
  friend bool operator==(const inputRow&, const inputRow&) = default;
};

class View : public ui::Focusable {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // A view on the session, which must outlive it.
  explicit View(acp::Session& session);

  // --- what the application sets ---
  // Called with the text Ctrl-C copies.
  std::function<void(const std::string&)> OnCopy;
  // Asked for the text Ctrl-V pastes.
  std::function<std::string()> OnPaste;
  // The project's files offered after "@" (asked once per "@" word).
  std::function<std::vector<acp::Mention>()> Files;
  // The wall clock the spinner follows; the system clock unless replaced.
  Clock Now;

  // --- Widget ---
  ui::Rect Bounds() const override { return box_; }
  void SetBounds(const ui::Rect& r) override { box_ = r; }
  void Draw(ui::Painter& p, const theme::Theme& th) override;
  bool HandleKey(const tty::KeyEvent& key) override;
  bool HandleMouse(const tty::MouseEvent& mouse) override;
  bool CanFocus() const override { return true; }
  bool Focused() const override { return focused_; }
  void SetFocused(bool focused) override { focused_ = focused; }

  // The window title: the agent's name and its state (" — stopped",
  // " — starting", " — thinking").
  std::string Title() const;
  // Replaces the input: the text cut at LF, the caret at its end.
  void SetInput(std::string_view text);
  // The input lines joined with LF.
  std::string Input() const;
  // Sends the input (with its folded pastes and mentioned files) and empties
  // it; nothing for an input of only white space.
  void Send();
  // Stops the running turn; the prompts queued behind it come back into the
  // input box, before what is there, joined by blank lines.
  void CancelTurn();
  // Inserts pasted text at the caret: a long or multi-line text is folded
  // into one token that stands for it until the prompt is sent.
  void Paste(std::string_view text);
  // The text Ctrl-C would copy (the selection, else the block under the
  // conversation caret), or none when there is nothing to copy.
  std::optional<std::string> Copy();

  // --- state, for the application and tests ---
  bool OnInput() const { return onInput_; }
  int Caret() const { return caret_; }
  // The selection's other end, or noSelection.
  int Anchor() const { return anchor_; }
  int Scroll() const { return scroll_; }
  bool Following() const { return follow_; }
  // The input caret: line and character column.
  int CursorLine() const { return cursor_; }
  int CursorColumn() const { return column_; }
  const std::vector<acp::Paste>& Pastes() const { return pastes_; }
  // The choices of the open picker (none when it is closed).
  std::vector<Choice> Choices();
  // The wrapped input at a width in cells.
  std::vector<inputRow> InputRows(int width) const;

 private:
  // layout and drawing
  int width() const { return box_.W; }
  // The conversation's rows; the rule stands on the row after them, the
  // input box below it.
  int transcriptHeight() const { return std::max(0, box_.H - InputHeight - 1); }
  int layoutWidth() const { return std::max(1, box_.W - 3); }
  void layOut();
  void clampScroll();
  void drawTranscript(const ui::Painter& p, const theme::Theme& th, const tty::Style& body);
  void drawLine(const ui::Painter& p, int y, const Line& line, int cells, const theme::Theme& th,
                const tty::Style& body) const;
  void drawRule(const ui::Painter& p, const theme::Theme& th);
  void drawInput(const ui::Painter& p, const theme::Theme& th, const tty::Style& body);
  std::string ruleLabel() const;
  std::string readingLabel(std::string_view typing) const;
  std::string pickerLabel() const;
  // The characters of an input row.
  std::u32string_view rowText(const inputRow& row) const;
  // The caret's input row and its column within the row.
  std::pair<int, int> caretRow(const std::vector<inputRow>& rows) const;

  // keys: the command of a row of a key table (agentview/keys.h)
  bool run(Command c, const tty::KeyEvent& key);
  bool inputKey(const tty::KeyEvent& key);
  void moveInInput(const tty::KeyEvent& key);
  void scrollKey(const tty::KeyEvent& key);
  bool clearOrCancel();
  bool copySelection();
  void moveCaret(int target, bool extend);
  void showCaret();
  void insertText(std::u32string_view text);
  void insertNewline();
  void backspace();
  void del();
  void moveLeft();
  void moveRight();
  bool moveInputRow(int by);
  void clampColumn();
  void pressOrDrag(const tty::MouseEvent& mouse);

  // folded pastes
  bool pasteClipboard();
  std::vector<tokenSpan> tokensIn(std::u32string_view line) const;
  std::vector<acp::Paste> pastesIn(std::string_view text) const;
  void leaveToken();

  // pickers
  struct typedWord {
    std::u32string word;
    int start = 0;
  };
  typedWord currentWord() const;
  std::vector<Choice> choices();
  std::vector<Choice> refresh();
  bool handlePickerKey(const tty::KeyEvent& key);
  bool pickerKey(Command c, const tty::KeyEvent& key);
  bool clickPick(int x, int y);
  bool wheelPick(int x, int y, int by);
  // Where the picker of these choices stands, relative to the view's corner
  // (empty when it is not shown): drawing and the mouse share it.
  ui::Rect pickerRect(const std::vector<Choice>& cs) const;
  void take(const Choice& choice);
  void drawPicker(const ui::Painter& p, const theme::Theme& th);
  std::string pickerTitle() const;
  std::vector<acp::Mention> mentions(std::string_view text);
  const std::vector<acp::Mention>& fileList();

  acp::Session* session_;
  ui::Rect box_;
  std::vector<std::u32string> input_{std::u32string()};  // never empty
  int cursor_ = 0;  // the input line of the caret
  int column_ = 0;  // the caret's character column in that line
  std::vector<acp::Paste> pastes_;
  int pasteCount_ = 0;
  int scroll_ = 0;
  bool follow_ = true;
  bool onInput_ = true;
  bool focused_ = false;
  int laidOut_ = 0;
  int caret_ = 0;
  int anchor_ = noSelection;
  bool dragging_ = false;
  pickerState picker_;
  Layout layout_;
};

// A view on the session; the application sets OnCopy, OnPaste and Files and
// puts it into a window titled with Title().
std::unique_ptr<View> NewView(acp::Session& session);

}  // namespace agentview
