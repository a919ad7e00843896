// Where the language server says things are: the four location questions,
// the symbols of a file and of the project, the Problems list, and the
// diagnostic marks of the editing windows. Every answer either jumps
// straight to one place, offers a choice list, or says in the status bar
// why there is nothing. Answers come as events of the loop; one about a
// window acts only while that window is still on top.

#include <algorithm>
#include <map>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace app {

namespace {

// Puts a dialog title into the middle of a status line: "Type definition" becomes "type
// definition", as in "No type definition found".
std::string lowered(const std::string& title) { return base::ToLowerASCII(title); }

}  // namespace

// The default covers a severity that is missing or unknown as well as a plain error, so such a
// diagnostic gets the strongest mark instead of none. severityTag differs here: it leaves an
// unknown severity blank.
editor::Severity markSeverity(int severity) {
  switch (severity) {
    case lsp::SeverityWarning: return editor::MarkWarning;
    case lsp::SeverityInformation: return editor::MarkInformation;
    case lsp::SeverityHint: return editor::MarkHint;
    default: return editor::MarkError;
  }
}

editor::Marks marksFor(const std::vector<lsp::Diagnostic>& diagnostics) {
  editor::Marks marks;
  for (const lsp::Diagnostic& d : diagnostics) editor::AddMark(marks, d.Range.Start.Line, markSeverity(d.Severity));
  return marks;
}

// Every tag, the blank one included, is seven characters wide, so the file names after it line up
// in the Problems list. A new tag has to be padded to the same width.
std::string severityTag(int severity) {
  switch (severity) {
    case lsp::SeverityError: return "error  ";
    case lsp::SeverityWarning: return "warning";
    case lsp::SeverityInformation: return "info   ";
    case lsp::SeverityHint: return "hint   ";
    default: return "       ";
  }
}

std::string problemLabel(const lsp::FileDiagnostic& d) {
  std::string message = d.Diagnostic.Message;
  // A list row is a single line, so a message of several lines is joined with spaces.
  std::replace(message.begin(), message.end(), '\n', ' ');
  return fmt::format("{}  {}:{}  {}", severityTag(d.Diagnostic.Severity), base::BaseName(d.Path),
                     d.Diagnostic.Range.Start.Line + 1, message);
}

std::string outlineLabel(const lsp::PlacedSymbol& s) {
  // Two spaces for each level of nesting, so depth 2 gives four. A negative depth is raised to 0
  // first, since the cast to an unsigned size would turn it into a huge length.
  std::string out(static_cast<std::size_t>(std::max(s.Depth, 0)) * 2, ' ');
  out += s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  return out;
}

std::string projectLabel(const lsp::PlacedSymbol& s) {
  std::string out = s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  if (!s.Container.empty()) out += "  in " + s.Container;
  if (!s.Place.Path.empty()) out += "  (" + base::BaseName(s.Place.Path) + ")";
  return out;
}

// --- locations ---

void App::GoToDefinition() { askForLocations("Definition", lsp::Feature::Definition, &lsp::Link::Definition); }
void App::GoToTypeDefinition() {
  askForLocations("Type definition", lsp::Feature::TypeDefinition, &lsp::Link::TypeDefinition);
}
void App::FindImplementations() {
  askForLocations("Implementations", lsp::Feature::Implementation, &lsp::Link::Implementation);
}
void App::FindReferences() { askForLocations("References", lsp::Feature::References, &lsp::Link::References); }

// The location commands differ only in the Link method passed as question, so the rules for asking
// and answering live here once. The answer comes later through the callback, and w is kept just to
// tell whether the same window is still on top.
void App::askForLocations(const std::string& title, lsp::Feature f, locationQuestion question) {
  const editor::View* v = serverView();
  if (v == nullptr || !offered(f)) return;
  const ui::Window* w = desktop_->Active();
  ((*language_).*question)(spotOf(*v), [this, w, title](base::Expected<std::vector<lsp::Place>> answer) {
    // A jump from a window the user has left would take them elsewhere.
    if (stillOnTop(w)) showLocations(title, answer);
  });
}

void App::showLocations(const std::string& title, const base::Expected<std::vector<lsp::Place>>& answer) {
  // While the server is not ready its own status says more than the error text would; other
  // failures are shown after the lowered title.
  if (!answer) {
    Message(answer.error().Is(lsp::ErrNotReady) ? language_->Status()
                                                : lowered(title) + ": " + answer.error().Message());
    return;
  }
  if (answer->size() == 1) {
    jumpTo(answer->front());
  } else if (answer->size() > 1) {
    chooseLocation(title, *answer);
  } else {
    Message("No " + lowered(title) + " found");
  }
}

void App::chooseLocation(const std::string& title, const std::vector<lsp::Place>& places) {
  auto [d, list] = NewChoiceDialog(fmt::format("{} ({})", title, places.size()), locationLabels(places), 0,
                                   screenRect());
  ui::ListBox* rows = list;
  // The callback runs when the dialog closes, after the answer that places refers to may be gone,
  // so it captures a copy of the vector. locationLabels makes one row for each place in the same
  // order, which lets the selected row index the places directly.
  pushModal(std::move(d), [this, rows, places](ui::Result r) {
    const int i = rows->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(places.size())) {
      jumpTo(places[static_cast<std::size_t>(i)]);
    }
  });
}

std::vector<std::string> App::locationLabels(const std::vector<lsp::Place>& places) const {
  // Lines already fetched, by path: twenty references in one file read it once. A file that could
  // not be read is remembered too, as an empty list.
  std::map<std::string, std::vector<std::string>> files;
  std::vector<std::string> out;
  out.reserve(places.size());
  for (const lsp::Place& l : places) {
    auto it = files.find(l.Path);
    if (it == files.end()) it = files.emplace(l.Path, linesOf(l.Path)).first;
    const int line = l.Line;
    std::string row = fmt::format("{}:{}", base::BaseName(l.Path), line + 1);
    // The server may name a line that the text no longer has; such a row keeps just the name and
    // number, as in "app.py:42".
    if (line >= 0 && line < static_cast<int>(it->second.size())) {
      const std::string_view text = base::TrimSpace(it->second[static_cast<std::size_t>(line)]);
      if (!text.empty()) row += "  " + std::string(text);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> App::linesOf(const std::string& path) const {
  // An open window's buffer comes before the disk, so labels show unsaved edits.
  if (const editor::View* v = editorViewOf(windowFor(path))) return base::Split(v->Buffer().Text(), '\n');
  // Only a label is wanted: a file too big to read for it keeps its rows
  // short rather than holding the loop.
  const auto info = base::Stat(path);
  if (!info || !info->Exists || info->IsDir || info->Size > linesOfLimit) return {};
  auto text = base::ReadFile(path);
  if (!text) return {};
  return base::Split(*text, '\n');
}

// --- symbols ---

void App::SymbolInFile() {
  const editor::View* v = serverView();
  if (v == nullptr || !offered(lsp::Feature::DocumentSymbols)) return;
  const ui::Window* w = desktop_->Active();
  language_->DocumentSymbols(v->Buffer().Path(), [this, w](base::Expected<std::vector<lsp::PlacedSymbol>> answer) {
    if (stillOnTop(w)) showSymbols("Symbols in file", answer, outlineLabel);
  });
}

void App::SymbolInProject() {
  if (!offered(lsp::Feature::WorkspaceSymbols)) return;
  auto [d, field] = NewPromptDialog("Symbol in project", "Name:", "", screenRect());
  ui::InputLine* in = field;
  pushModal(std::move(d), [this, in](ui::Result r) {
    if (r != ui::ResultOK) return;
    const std::string query(base::TrimSpace(in->Text()));
    if (query.empty()) {
      Message("Nothing to look for");
      return;
    }
    // About the project rather than a window: shown whichever is on top,
    // once no dialog is open.
    language_->WorkspaceSymbols(query, [this, query](base::Expected<std::vector<lsp::PlacedSymbol>> answer) {
      if (modals_.empty()) showSymbols("Symbols matching " + query, answer, projectLabel);
    });
  });
}

void App::showSymbols(const std::string& title, const base::Expected<std::vector<lsp::PlacedSymbol>>& answer,
                      const std::function<std::string(const lsp::PlacedSymbol&)>& label) {
  if (!answer) {
    Message(answer.error().Is(lsp::ErrNotReady) ? language_->Status() : "Symbols: " + answer.error().Message());
    return;
  }
  if (answer->empty()) {
    Message("No symbols found");
    return;
  }
  std::vector<std::string> rows;
  rows.reserve(answer->size());
  for (const lsp::PlacedSymbol& s : *answer) rows.push_back(label(s));
  auto [d, list] = NewChoiceDialog(fmt::format("{} ({})", title, answer->size()), std::move(rows), 0, screenRect());
  ui::ListBox* box = list;
  // The symbols are copied into the callback because the answer does not outlive this call, while
  // the dialog does.
  pushModal(std::move(d), [this, box, symbols = *answer](ui::Result r) {
    const int i = box->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(symbols.size())) {
      jumpTo(symbols[static_cast<std::size_t>(i)].Place);
    }
  });
}

// --- problems ---

std::string App::noProblemsMessage() const {
  // An empty list means no problems only once the server is ready; before that its status is shown
  // instead.
  return language_->Ready() ? "No problems reported" : language_->Status();
}

void App::ShowProblems() {
  // A snapshot: the rows and the callback both use this copy, so diagnostics that arrive while the
  // dialog is open cannot shift which problem a row stands for.
  const std::vector<lsp::FileDiagnostic> all = language_->AllDiagnostics();
  if (all.empty()) {
    Message(noProblemsMessage());
    return;
  }
  std::vector<std::string> rows;
  rows.reserve(all.size());
  for (const lsp::FileDiagnostic& d : all) rows.push_back(problemLabel(d));
  // Built before the call below, because rows is moved from there and the order in which arguments
  // are evaluated is not fixed; the count could otherwise come out as 0.
  const std::string title = fmt::format("Problems ({})", rows.size());
  auto [d, list] = NewChoiceDialog(title, std::move(rows), 0, screenRect());
  ui::ListBox* box = list;
  pushModal(std::move(d), [this, box, all](ui::Result r) {
    const int i = box->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(all.size())) {
      jumpTo(all[static_cast<std::size_t>(i)].Start());
    }
  });
}

}  // namespace app
