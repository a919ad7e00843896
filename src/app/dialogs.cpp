// The small dialogs: message, question, prompt, Find, choice, output and
// tool parameters. Positions are offsets from the dialog's own corner.

#include "app/dialogs.h"

#include <algorithm>

#include "base/width.h"
#include "ui/painter.h"
#include "ui/wrap.h"

namespace app {
namespace {

// A dialog of w by h centred in s, with nothing in it yet.
std::unique_ptr<ui::Dialog> newBox(const std::string& title, int w, int h, const ui::Rect& s) {
  auto d = ui::NewDialog(title);
  d->SetBounds(centeredRect(w, h, s));
  return d;
}

void addLabel(ui::Dialog& d, const std::string& text, int x, int y, int w) {
  auto l = ui::NewLabel(text);
  l->SetBounds(d.Layout(x, y, w, 1));
  d.Add(std::move(l));
}

ui::InputLine* addInput(ui::Dialog& d, const std::string& text, int x, int y, int w) {
  auto in = ui::NewInputLine(text);  // the cursor starts after the text
  in->SetBounds(d.Layout(x, y, w, 1));
  return d.Add(std::move(in));
}

// A button that closes the dialog with r; the first of a dialog is its
// default button, pressed by Enter.
ui::Button* addButton(ui::Dialog& d, const std::string& label, ui::Result r, int x, int y, bool isDefault) {
  ui::Dialog* box = &d;
  auto b = ui::NewButton(label, [box, r] { box->Close(r); });
  b->SetBounds(d.Layout(x, y, ui::ButtonWidth(label), 1));
  b->Default = isDefault;
  return d.Add(std::move(b));
}

// A message's lines, wrapped to fit a box on the screen (at its line
// breaks, then after the last blank that fits; a word longer than a line,
// such as a long path, is broken where it must): at the usual text width,
// or wider when the screen is and the lines would not fit its height; lines
// beyond the screen's height are left out, the last shown ending in "…".
// chrome is the rows of the box that are not text.
std::vector<std::string> fitMessage(const std::string& message, int chrome, const ui::Rect& screen, int& textWidth) {
  textWidth = smallDialogWidth - 6;
  const int rows = std::max(screen.H - chrome, 1);
  std::vector<std::string> lines = ui::Wrap(message, textWidth);
  if (static_cast<int>(lines.size()) > rows && screen.W - 6 > textWidth) {
    textWidth = screen.W - 6;
    lines = ui::Wrap(message, textWidth);
  }
  if (static_cast<int>(lines.size()) > rows) {
    lines.resize(static_cast<std::size_t>(rows));
    lines.back() += "…";
  }
  return lines;
}

}  // namespace

ui::Rect centeredRect(int w, int h, const ui::Rect& s) {
  return {s.X + (s.W - w) / 2, s.Y + (s.H - h) / 2, w, h};
}

std::unique_ptr<ui::Dialog> NewMessageDialog(const std::string& title, const std::string& message,
                                             const ui::Rect& screen) {
  // Nothing is cut: a long line wraps, and the box grows with its lines.
  int textWidth = 0;
  const std::vector<std::string> lines = fitMessage(message, 6, screen, textWidth);
  const int n = static_cast<int>(lines.size());
  const int w = textWidth + 6;
  auto d = newBox(title, w, n + 6, screen);
  for (int i = 0; i < n; ++i) addLabel(*d, lines[static_cast<std::size_t>(i)], 3, 2 + i, textWidth);
  const std::string ok = "~O~K";
  addButton(*d, ok, ui::ResultOK, (w - ui::ButtonWidth(ok)) / 2, n + 3, true);
  return d;
}

std::unique_ptr<ui::Dialog> NewConfirmDialog(const std::string& title, const std::string& message,
                                             const ui::Rect& screen, bool noByDefault) {
  int textWidth = 0;
  const std::vector<std::string> lines = fitMessage(message, 7, screen, textWidth);
  const int n = static_cast<int>(lines.size());
  auto d = newBox(title, textWidth + 6, n + 7, screen);
  for (int i = 0; i < n; ++i) addLabel(*d, lines[static_cast<std::size_t>(i)], 3, 2 + i, textWidth);
  addButton(*d, "~Y~es", ui::ResultOK, 6, n + 4, !noByDefault);
  const int no = static_cast<int>(d->Controls().size());
  addButton(*d, "~N~o", ui::ResultNo, 18, n + 4, noByDefault);
  addButton(*d, "~C~ancel", ui::ResultCancel, 29, n + 4, false);
  if (noByDefault) d->SetFocus(no);
  // No text field: a button's letter alone answers.
  d->PlainHotKeys = true;
  return d;
}

std::pair<std::unique_ptr<ui::Dialog>, ui::InputLine*> NewPromptDialog(const std::string& title,
                                                                       const std::string& label,
                                                                       const std::string& initial,
                                                                       const ui::Rect& screen) {
  auto d = newBox(title, smallDialogWidth, 8, screen);
  addLabel(*d, label, 3, 2, 42);
  ui::InputLine* in = addInput(*d, initial, 3, 3, 42);
  addButton(*d, "~O~K", ui::ResultOK, 22, 5, true);
  addButton(*d, "~C~ancel", ui::ResultCancel, 32, 5, false);
  return {std::move(d), in};
}

FindDialog NewFindDialog(const std::string& initial, bool matchCase, const ui::Rect& screen) {
  FindDialog f;
  f.dialog = newBox("Find", smallDialogWidth, 10, screen);
  ui::Dialog& d = *f.dialog;
  addLabel(d, "Text to find:", 3, 2, 42);
  f.needle = addInput(d, initial, 3, 3, 42);
  auto box = ui::NewCheckBox("~C~ase sensitive", matchCase);
  box->SetBounds(d.Layout(3, 5, 42, 1));
  f.matchCase = d.Add(std::move(box));
  addButton(d, "~O~K", ui::ResultOK, 22, 7, true);
  addButton(d, "Ca~n~cel", ui::ResultCancel, 32, 7, false);
  return f;
}

std::pair<std::unique_ptr<ui::Dialog>, ui::ListBox*> NewChoiceDialog(const std::string& title,
                                                                     std::vector<std::string> items, int selected,
                                                                     const ui::Rect& screen) {
  const int rows = std::min(static_cast<int>(items.size()), choiceDialogRows);
  // As wide as the rows need (and the scroll bar when they do not all fit),
  // up to the screen.
  int widest = 0;
  for (const std::string& it : items) widest = std::max(widest, base::TextCells(it));
  const int listW = widest + (static_cast<int>(items.size()) > rows ? 1 : 0);
  const int w = std::max(std::min(listW + 6, screen.W), choiceDialogMinWidth);
  auto d = newBox(title, w, rows + 6, screen);
  auto list = ui::NewListBox(std::move(items));
  list->SetBounds(d->Layout(3, 2, w - 6, rows));
  list->Select(selected);
  ui::Dialog* box = d.get();
  list->OnChoose = [box](int) { box->Close(ui::ResultOK); };
  ui::ListBox* l = d->Add(std::move(list));
  addButton(*d, "~O~K", ui::ResultOK, w - 26, rows + 3, true);
  addButton(*d, "~C~ancel", ui::ResultCancel, w - 16, rows + 3, false);
  return {std::move(d), l};
}

std::pair<std::unique_ptr<ui::Dialog>, ui::ListBox*> NewOutputDialog(const std::string& title,
                                                                     std::vector<std::string> lines,
                                                                     const ui::Rect& screen) {
  const int w = std::max(std::min(screen.W - 8, outputDialogMaxWidth), outputDialogMinWidth);
  const int h = std::max(std::min(screen.H - 6, outputDialogMaxHeight), outputDialogMinHeight);
  auto d = newBox(title, w, h, screen);
  auto list = ui::NewListBox(std::move(lines));
  list->SetBounds(d->Layout(3, 2, w - 6, h - 6));
  ui::ListBox* l = d->Add(std::move(list));
  const std::string close = "~C~lose";
  addButton(*d, close, ui::ResultOK, (w - ui::ButtonWidth(close)) / 2, h - 3, true);
  return {std::move(d), l};
}

std::unique_ptr<ui::Dialog> NewLongMessageDialog(const std::string& title, const std::string& message,
                                                 const ui::Rect& screen) {
  int textWidth = 0;
  const std::vector<std::string> fitted = fitMessage(message, 6, screen, textWidth);
  if (ui::Wrap(message, textWidth).size() <= fitted.size()) return NewMessageDialog(title, message, screen);
  // The list's last column is its scroll bar.
  const int w = std::max(std::min(screen.W - 8, outputDialogMaxWidth), outputDialogMinWidth);
  auto d = NewOutputDialog(title, ui::Wrap(message, w - 7), screen).first;
  d->SetFocus(0);  // the list, so that the keys scroll it
  return d;
}

ParametersDialog NewParametersDialog(const std::string& title, const std::vector<std::string>& labels,
                                     const std::map<std::string, std::string>& initial, const ui::Rect& screen) {
  ParametersDialog p;
  const int n = static_cast<int>(labels.size());
  p.dialog = newBox(title, smallDialogWidth, 2 * n + 6, screen);
  p.labels = labels;
  for (int i = 0; i < n; ++i) {
    const std::string& label = labels[static_cast<std::size_t>(i)];
    addLabel(*p.dialog, label + ":", 3, 2 + 2 * i, 42);
    const auto it = initial.find(label);
    p.fields.push_back(addInput(*p.dialog, it == initial.end() ? "" : it->second, 3, 3 + 2 * i, 42));
  }
  addButton(*p.dialog, "~O~K", ui::ResultOK, 22, 2 * n + 3, true);
  addButton(*p.dialog, "~C~ancel", ui::ResultCancel, 32, 2 * n + 3, false);
  return p;
}

std::map<std::string, std::string> ParametersDialog::Values() const {
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < labels.size() && i < fields.size(); ++i) values[labels[i]] = fields[i]->Text();
  return values;
}

int MaxParameterFields(int screenHeight) { return std::max((screenHeight - parameterChrome) / 2, 1); }

}  // namespace app
