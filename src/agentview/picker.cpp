// The pickers: project files after "@", the agent's commands after a "/"
// that starts the input; their keys, mouse and drawing, and the files a
// prompt mentions.

#include "agentview/picker.h"

#include <algorithm>

#include "agentview/keys.h"
#include "agentview/view.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "base/width.h"
#include "ui/painter.h"

namespace agentview {

namespace {

bool isWhite(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n'; }

// The choice's text after its label.
std::string restOf(const Choice& c) {
  std::string s;
  if (!c.Detail.empty()) s += "  " + c.Detail;
  if (!c.Hint.empty()) s += "  <" + c.Hint + ">";
  return s;
}

void drawClipped(const ui::Painter& p, int x, int y, std::string_view text, int limit, const tty::Style& st) {
  // Also keeps limit - x positive, as a negative width would turn into a huge size_t.
  if (limit <= x) return;
  p.Text(x, y, text.substr(0, base::FitPrefix(text, static_cast<std::size_t>(limit - x))), st);
}

}  // namespace

std::vector<Choice> CommandChoices(const std::vector<acp::Command>& commands, std::string_view prefix) {
  std::vector<Choice> out;
  for (const acp::Command& c : commands) {
    if (!ui::BeginsFolded(c.Name, prefix)) continue;
    // A command without input gets no trailing space, so the typed word then equals the label and
    // the next Enter sends it.
    out.push_back(Choice{"/" + c.Name, c.Description, c.Hint(), "/" + c.Name + (c.TakesInput() ? " " : "")});
  }
  return out;
}

// Matches are sorted into two groups that keep the files' order. For "mai", src/main.py and
// main.py come before docs/domain.md, whose base name merely contains it.
std::vector<Choice> fileChoices(const std::vector<acp::Mention>& files, const std::vector<std::string>& lowered,
                                std::string_view prefix) {
  const std::string want = base::FoldCase(prefix);
  std::vector<std::size_t> first, later;
  for (std::size_t i = 0; i < files.size() && i < lowered.size(); ++i) {
    const std::string& name = lowered[i];
    if (name.find(want) == std::string::npos) continue;
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    (base.starts_with(want) ? first : later).push_back(i);
  }
  std::vector<Choice> out;
  for (const auto* group : {&first, &later}) {
    for (std::size_t i : *group) {
      // The limit spans both groups, so base-name matches fill the list first.
      if (static_cast<int>(out.size()) == pickerMaxChoices) return out;
      out.push_back(Choice{"@" + files[i].Name, "", "", "@" + files[i].Name + " "});
    }
  }
  return out;
}

std::vector<Choice> FileChoices(const std::vector<acp::Mention>& files, std::string_view prefix) {
  std::vector<std::string> lowered;
  lowered.reserve(files.size());
  for (const acp::Mention& m : files) lowered.push_back(base::FoldCase(m.Name));
  return fileChoices(files, lowered, prefix);
}

// ---- the picker in the view ----

View::typedWord View::currentWord() const {
  // The word runs back from the caret to the nearest white space; what follows the caret is not
  // part of it. In "look at @sr" with the caret at 11, it is "@sr" starting at 8.
  const std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  const int col = std::clamp(column_, 0, static_cast<int>(line.size()));
  int start = col;
  while (start > 0 && !isWhite(line[static_cast<std::size_t>(start) - 1])) --start;
  return {line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(col - start)), start};
}

const std::vector<acp::Mention>& View::fileList() {
  if (!picker_.haveFiles) {
    picker_.files = Files ? Files() : std::vector<acp::Mention>{};
    picker_.lowered.clear();
    picker_.lowered.reserve(picker_.files.size());
    for (const acp::Mention& m : picker_.files) picker_.lowered.push_back(base::FoldCase(m.Name));
    // Set even when the list is empty, so a project without files is not walked again for the same
    // word.
    picker_.haveFiles = true;
  }
  return picker_.files;
}

// Works out the choices for the word at the caret. Callers go through refresh(), which first drops
// a file list that belongs to another word.
std::vector<Choice> View::choices() {
  if (!onInput_ || picker_.dismissed) return {};
  const typedWord w = currentWord();
  if (w.word.empty()) return {};
  const std::string rest = base::EncodeUTF8(std::u32string_view(w.word).substr(1));
  // Commands are offered just for a word at the very start of the input: first line, column 0.
  if (w.word[0] == commandRune && cursor_ == 0 && w.start == 0) return CommandChoices(session_->Commands(), rest);
  if (w.word[0] == mentionRune && Files) {
    fileList();
    // Records which word the file list belongs to; refresh() compares against this to decide
    // whether to keep it.
    picker_.wordLine = cursor_;
    picker_.wordStart = w.start;
    return fileChoices(picker_.files, picker_.lowered, rest);
  }
  return {};
}

std::vector<Choice> View::refresh() {
  // The file list is kept while the typed word stays one "@" word, so that
  // a word matching nothing does not walk the project on every key and
  // frame; a new "@" word fetches it afresh.
  const typedWord w = currentWord();
  const bool atWord = !w.word.empty() && w.word[0] == mentionRune;
  if (!atWord || cursor_ != picker_.wordLine || w.start != picker_.wordStart) {
    picker_.haveFiles = false;
    picker_.files.clear();
    picker_.lowered.clear();
    picker_.wordLine = picker_.wordStart = -1;
  }
  std::vector<Choice> cs = choices();
  const int n = static_cast<int>(cs.size());
  // A changed word starts the highlight afresh, while the same word keeps it, so a choice made
  // with Down survives the next frame or key.
  if (w.word != picker_.typed) {
    picker_.typed = w.word;
    picker_.list.Reset(n);
  } else {
    picker_.list.Resize(n);
  }
  // The picker stands over the transcript, so that many rows minus its
  // frame are all it can show.
  picker_.list.SetRoom(transcriptHeight() - 2);
  return cs;
}

// Not a plain getter: it may fetch the files and adjusts the highlight.
std::vector<Choice> View::Choices() { return refresh(); }

// Replaces the word up to the caret and puts the caret after the insertion. Taking "@src/main.py "
// for "@sr" at column 8 leaves it at 8 + 13 = 21.
void View::take(const Choice& choice) {
  const typedWord w = currentWord();
  std::u32string& line = input_[static_cast<std::size_t>(cursor_)];
  const std::u32string insert = base::DecodeUTF8(choice.Insert);
  line.replace(static_cast<std::size_t>(w.start), w.word.size(), insert);
  column_ = w.start + static_cast<int>(insert.size());
}

bool View::handlePickerKey(const tty::KeyEvent& key) {
  const auto* row = ui::FindKey(PickerKeys(), key);
  // False, from no row or a declined command, lets the key go on to the window's keys.
  return row != nullptr && pickerKey(row->Run, key);
}

bool View::pickerKey(Command c, const tty::KeyEvent& key) {
  // Refreshing first makes the highlight fit these very choices, and the empty check must come
  // before it is used as an index.
  const std::vector<Choice> cs = refresh();
  if (cs.empty()) return false;
  const Choice& chosen = cs[static_cast<std::size_t>(picker_.list.Selected())];
  switch (c) {
    case Command::TakeUntyped:
      // Declined when nothing would be completed, so that Enter reaches the window and sends the
      // input.
      if (base::EncodeUTF8(currentWord().word) == chosen.Label) return false;
      take(chosen);
      return true;
    case Command::Take:
      take(chosen);
      return true;
    case Command::Dismiss:
      // choices() returns nothing while this is set, which closes the picker without touching the
      // text.
      picker_.dismissed = true;
      return true;
    default:
      // Choose arrives here; the list tells from the key itself whether to move by a row or a
      // page.
      return picker_.list.MoveKey(key);
  }
}

// Gives the picker's box relative to the view, standing on the transcript's bottom row. It reads
// the list's row count, so refresh() must come first. Two choices over eight transcript rows give
// a height of 4 and a top at row 4.
ui::Rect View::pickerRect(const std::vector<Choice>& cs) const {
  const int area = transcriptHeight();
  if (cs.empty() || area <= 2) return {};
  const int h = picker_.list.Rows() + 2;
  int widest = 0;
  // Measures all the choices, not just those showing, so the frame keeps its width as the list
  // scrolls.
  for (const Choice& c : cs) widest = std::max(widest, base::TextCells(c.Label) + base::TextCells(restOf(c)));
  const int w = ui::ChoiceFrameWidth(widest, width());
  return {0, area - h, w, h};
}

bool View::clickPick(int x, int y) {
  const std::vector<Choice> cs = refresh();
  const ui::Rect r = pickerRect(cs);
  if (r.IsEmpty()) return false;
  // The mouse position includes the view's own offset, which pickerRect leaves out.
  const ui::Rect abs = r.Move(box_.X, box_.Y);
  if (!abs.Contains(x, y)) return false;
  // Only a row that shows a choice selects it; the frame selects nothing.
  if (const std::optional<int> index = picker_.list.ChoiceAt(abs, x, y)) {
    picker_.list.Select(*index);
    take(cs[static_cast<std::size_t>(*index)]);
  }
  // A click on the frame counts as taken too, so it doesn't reach the transcript underneath.
  return true;
}

bool View::wheelPick(int x, int y, int by) {
  const std::vector<Choice> cs = refresh();
  const ui::Rect r = pickerRect(cs);
  if (r.IsEmpty() || !r.Move(box_.X, box_.Y).Contains(x, y)) return false;
  // The wheel moves the highlight, as the arrow keys do.
  picker_.list.Move(by);
  return true;
}

std::string View::pickerTitle() const {
  // Uses the word that refresh() stored, so the title agrees with the choices made for it.
  const std::u32string& w = picker_.typed;
  return !w.empty() && w[0] == mentionRune ? " files " : " commands ";
}

void View::drawPicker(const ui::Painter& p, const theme::Theme& th) {
  const std::vector<Choice> cs = refresh();
  const ui::Rect r = pickerRect(cs);
  if (r.IsEmpty()) return;
  const tty::Style detail = th.Style("completion.detail");
  // The label, and right after it the detail and the hint.
  picker_.list.Draw(p, r, th, pickerTitle(), [&](const ui::Painter& q, const ui::ChoiceRow& row) {
    // row.Index counts through all the choices, not the rows on screen, so it still fits when the
    // list has scrolled.
    const Choice& c = cs[static_cast<std::size_t>(row.Index)];
    const int limit = row.Area.X + row.Area.W;
    drawClipped(q, row.Area.X, row.Area.Y, c.Label, limit, row.Style);
    const std::string rest = restOf(c);
    const int after = row.Area.X + base::TextCells(c.Label);
    // The selected row keeps one style across its whole text; elsewhere the detail has its own.
    if (!rest.empty() && after < limit) drawClipped(q, after, row.Area.Y, rest, limit, row.Selected ? row.Style : detail);
  });
}

std::vector<acp::Mention> View::mentions(std::string_view text) {
  // Text without an "@" returns before fileList(), which could walk the project.
  if (!Files || text.find('@') == std::string_view::npos) return {};
  std::vector<acp::Mention> out;
  for (const acp::Mention& m : fileList()) {
    // Searches the text itself, so a name typed by hand counts as much as one taken from the
    // picker.
    if (text.find("@" + m.Name) != std::string_view::npos) out.push_back(m);
  }
  return out;
}

}  // namespace agentview
