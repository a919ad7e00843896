/*
 * Draws the session's conversation, its state label and the input box, and turns the typed lines
 * into a prompt. Draw runs on the view's own corner of the screen: the transcript comes first and
 * settles the layout and scroll position, then the rule and the input box, and the picker last so
 * that it lies on top. transcriptHeight places all three bands, so they must agree on it. Send
 * reads the same input_ and pastes_ that drawing shows, then empties them.
 */
#include "agentview/view.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "base/width.h"

namespace agentview {

namespace {

// The style of key with the body's background.
tty::Style backgroundOf(const theme::Theme& th, std::string_view key, const tty::Style& body) {
  return th.Style(key).Background(body.Bg);
}

// Draws text from x over at most maxCells cells (a wide character that
// would cross the limit is left out); gives the column after it.
int drawCells(const ui::Painter& p, int x, int y, std::string_view text, int maxCells, const tty::Style& st) {
  // Without this test a negative limit would become a huge std::size_t in the cast below and the
  // text would not be cut at all.
  if (maxCells <= 0) return x;
  return p.Text(x, y, text.substr(0, base::FitPrefix(text, static_cast<std::size_t>(maxCells))), st);
}

}  // namespace

View::View(acp::Session& session) : Now([] { return std::chrono::system_clock::now(); }), session_(&session) {}

std::unique_ptr<View> NewView(acp::Session& session) { return std::make_unique<View>(session); }

// The error is tested before readiness: a session can fail during its handshake, and would
// otherwise still be titled as starting. ruleLabel keeps the same order.
std::string View::Title() const {
  std::string t = session_->Agent().Name;
  if (session_->Err()) return t + " — stopped";
  if (!session_->Ready()) return t + " — starting";
  if (session_->Running()) return t + " — thinking";
  return t;
}

void View::SetInput(std::string_view text) {
  input_.clear();
  for (const std::string& line : base::Split(text, '\n')) input_.push_back(base::DecodeUTF8(line));
  cursor_ = static_cast<int>(input_.size()) - 1;
  column_ = static_cast<int>(input_.back().size());
}

std::string View::Input() const {
  std::string s;
  for (std::size_t i = 0; i < input_.size(); ++i) {
    if (i > 0) s += '\n';
    s += base::EncodeUTF8(input_[i]);
  }
  return s;
}

void View::Send() {
  const std::string joined = Input();
  const std::string text(base::TrimSpace(joined));
  if (text.empty()) return;
  // The folded pastes and the mentions are collected before the input and pastes_ are emptied
  // below.
  std::vector<acp::Paste> pastes = pastesIn(text);
  std::vector<acp::Mention> files = mentions(text);
  session_->PromptWith(text, std::move(pastes), std::move(files));
  SetInput("");
  pastes_.clear();
  // The next draw then jumps to the end, even if the user had scrolled up.
  follow_ = true;
}

// ---- layout ----

void View::layOut() {
  layout_.Update(session_->Entries(), session_->AgentName(), layoutWidth());
  laidOut_ = layout_.Count();
}

void View::clampScroll() {
  // The highest first row that still fills the area: 20 lines in 8 rows give 12, and a
  // conversation shorter than the area gives 0.
  const int last = std::max(0, laidOut_ - transcriptHeight());
  scroll_ = follow_ ? last : std::clamp(scroll_, 0, last);
  // While the view follows the end, so does the caret: a key that moves it
  // then moves from the end, not from wherever the conversation began.
  if (follow_ && anchor_ == noSelection) caret_ = std::max(0, laidOut_ - 1);
}

// ---- drawing ----

void View::Draw(ui::Painter& parent, const theme::Theme& th) {
  const ui::Painter p = parent.Sub(box_);
  if (p.Size().W <= 0 || p.Size().H <= 0) return;
  const tty::Style body = th.Style("window.body");
  p.Clear(body);
  drawTranscript(p, th, body);
  drawRule(p, th);
  drawInput(p, th, body);
  drawPicker(p, th);
}

void View::drawTranscript(const ui::Painter& p, const theme::Theme& th, const tty::Style& body) {
  const int height = transcriptHeight();
  if (height == 0) return;
  // The order matters: clampScroll works from the line count that layOut stores.
  layOut();
  clampScroll();
  const int W = width();
  // Column 0 is kept for the caret mark and the last column for the scroll bar.
  const int cells = std::max(1, W - 2);
  // Row indexes start at 0, so the range -1 to -1 matches no row when nothing is selected.
  int selFrom = -1, selTo = -1;
  if (anchor_ != noSelection) {
    selFrom = std::min(caret_, anchor_);
    selTo = std::max(caret_, anchor_);
  }
  const tty::Style selection = th.Style("editor.selection");
  for (int row = 0; row < height && scroll_ + row < laidOut_; ++row) {
    const int i = scroll_ + row;
    const Line& line = layout_.At(i);
    if (i >= selFrom && i <= selTo) {
      p.Fill({0, row, W - 1, 1}, U' ', selection);
      drawCells(p, 1, row, line.Text, cells, selection);
    } else {
      drawLine(p, row, line, cells, th, body);
    }
  }
  // The conversation caret.
  if (focused_ && !onInput_ && laidOut_ > 0 && anchor_ == noSelection) {
    const int row = caret_ - scroll_;
    if (row >= 0 && row < height) p.SetCell(0, row, U'▌', selection);
  }
  ui::DrawVScrollBar(p, W - 1, 0, height, scroll_, height, laidOut_, th.Style("scrollbar"), th.Style("scrollbar.thumb"));
}

void View::drawLine(const ui::Painter& p, int y, const Line& line, int cells, const theme::Theme& th,
                    const tty::Style& body) const {
  if (line.Spans.empty()) {
    drawCells(p, 1, y, line.Text, cells, line.Style.empty() ? body : backgroundOf(th, line.Style, body));
    return;
  }
  // Spans count characters, so the text is decoded before it is cut to the cells. For each
  // character the first span holding it gives the style; characters in no span get the body style.
  const std::u32string text = base::DecodeUTF8(line.Text);
  const std::u32string_view shown = std::u32string_view(text).substr(0, base::FitPrefix(text, static_cast<std::size_t>(cells)));
  p.TextStyled(1, y, shown, [&](std::size_t col) {
    for (const syntax::Span& s : line.Spans) {
      if (static_cast<int>(col) >= s.Start && static_cast<int>(col) < s.End) {
        return backgroundOf(th, syntax::StyleKey(s.Class), body);
      }
    }
    return body;
  });
}

std::string View::pickerLabel() const {
  std::string s;
  if (!session_->Commands().empty()) s += "· / commands ";
  if (Files) s += "· @ files ";
  return s;
}

// A selection decides the label even while the input box has the keys, since Ctrl-C and Esc then
// act on it.
std::string View::readingLabel(std::string_view typing) const {
  if (anchor_ != noSelection) return " Ctrl-C copies the selection · Esc drops it ";
  if (onInput_) return std::string(typing) + pickerLabel();
  return " ↑↓ move · Shift-↑↓ select · Ctrl-C copies this block · Tab returns ";
}

std::string View::ruleLabel() const {
  if (session_->Err()) return " stopped ";
  if (!session_->Ready()) return " starting… ";
  if (!session_->Running()) return readingLabel(" Enter sends · Alt-Enter new line · Tab switches ");
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now().time_since_epoch()).count();
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(acp::SpinnerPeriod).count();
  // Wall time picks one of the ten frames: with a period of 120 ms, 1330 ms is step 11 and so
  // frame 1. Adding 10 keeps the index in range for a clock before the epoch, where % gives a
  // negative remainder: -3 becomes 7.
  const auto frame = static_cast<std::size_t>(((ns / period) % 10 + 10) % 10);
  std::string s = " ";
  base::AppendUTF8(s, spinnerFrames[frame]);
  return s + " thinking — Esc stops it ";
}

void View::drawRule(const ui::Painter& p, const theme::Theme& th) {
  const int row = transcriptHeight();
  if (row >= p.Size().H) return;
  const tty::Style st = th.Style(focused_ && onInput_ ? "window.frame.active" : "window.frame.inactive");
  p.HLine(0, row, width(), U'─', st);
  // Leaves two columns of the line at either side; in a view of four columns or fewer no label is
  // drawn.
  drawCells(p, 2, row, ruleLabel(), std::max(0, width() - 4), st);
}

// Rows are half open, so a caret on a wrap boundary belongs to the row that starts there. With
// rows [0, 31) and [31, 61), column 31 is the second row's column 0. Column 61, the end of the
// line, lies in neither and goes to that line's last row, at column 30.
std::pair<int, int> View::caretRow(const std::vector<inputRow>& rows) const {
  int lastOfLine = -1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].line != cursor_) continue;
    if (rows[r].end > column_) return {static_cast<int>(r), column_ - rows[r].start};
    lastOfLine = static_cast<int>(r);
  }
  if (lastOfLine >= 0 && column_ == rows[static_cast<std::size_t>(lastOfLine)].end) {
    return {lastOfLine, column_ - rows[static_cast<std::size_t>(lastOfLine)].start};
  }
  return {static_cast<int>(rows.size()) - 1, 0};
}

void View::drawInput(const ui::Painter& p, const theme::Theme& th, const tty::Style& body) {
  const int ruleRow = transcriptHeight();
  const int available = p.Size().H - ruleRow - 1;
  if (available <= 0) return;
  const std::vector<inputRow> rows = InputRows(layoutWidth());
  const auto [caret, caretCol] = caretRow(rows);
  // Scrolls just far enough to put the caret on the bottom row: caret row 4 with 3 rows available
  // starts at row 2. The prompt sign shows only while the first row does.
  const int first = std::max(0, caret - available + 1);
  if (first == 0) p.SetCell(0, ruleRow + 1, U'>', backgroundOf(th, "syntax.keyword", body));
  const tty::Style tokenStyle = backgroundOf(th, "syntax.type", body);
  for (int r = first; r < static_cast<int>(rows.size()) && r - first < available; ++r) {
    const inputRow& row = rows[static_cast<std::size_t>(r)];
    // Tokens are found in the whole line and row.start is added back below, so a token wrapped
    // over two rows keeps its style on both.
    const std::vector<tokenSpan> spans = tokensIn(input_[static_cast<std::size_t>(row.line)]);
    // The rows fit the box by construction; the painter clips the rest.
    p.TextStyled(2, ruleRow + 1 + (r - first), rowText(row), [&](std::size_t i) {
      const int col = row.start + static_cast<int>(i);
      for (const tokenSpan& s : spans) {
        if (col >= s.start && col < s.end) return tokenStyle;
      }
      return body;
    });
  }
  if (focused_ && onInput_) {
    // The cursor is placed by cells, not characters: after two wide characters it stands at 2 + 4
    // = 6.
    const int caretX =
        2 + base::TextCells(rowText(rows[static_cast<std::size_t>(caret)]).substr(0, static_cast<std::size_t>(caretCol)));
    p.ShowCursor(caretX, ruleRow + 1 + (caret - first));
  }
}

}  // namespace agentview
