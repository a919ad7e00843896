// Where the language server says things are: the four location questions,
// the symbols of a file and of the project, the Problems list, and the
// diagnostic marks of the editing windows. Every answer either jumps
// straight to one place, offers a choice list, or says in the status bar
// why there is nothing.

#include <algorithm>
#include <map>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "lsp/convert.h"

namespace app {

namespace {

std::string lowered(const std::string& title) { return base::ToLowerASCII(title); }

}  // namespace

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

std::string severityTag(int severity) {
  switch (severity) {
    case lsp::SeverityError: return "error  ";
    case lsp::SeverityWarning: return "warning";
    case lsp::SeverityInformation: return "info   ";
    case lsp::SeverityHint: return "hint   ";
    default: return "       ";
  }
}

std::string problemLabel(const FileDiagnostic& d) {
  std::string message = d.Diagnostic.Message;
  std::replace(message.begin(), message.end(), '\n', ' ');
  return fmt::format("{}  {}:{}  {}", severityTag(d.Diagnostic.Severity), base::BaseName(d.Path),
                     d.Diagnostic.Range.Start.Line + 1, message);
}

std::string outlineLabel(const lsp::Symbol& s) {
  std::string out(static_cast<std::size_t>(std::max(s.Depth, 0)) * 2, ' ');
  out += s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  return out;
}

std::string projectLabel(const lsp::Symbol& s) {
  std::string out = s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  if (!s.Container.empty()) out += "  in " + s.Container;
  if (const std::string path = lsp::URIToPath(s.Location.URI); !path.empty()) {
    out += "  (" + base::BaseName(path) + ")";
  }
  return out;
}

// --- locations ---

void App::GoToDefinition() {
  askForLocations("Definition", [this](const base::Context& c, const std::string& p, int l, int col,
                                       const std::string& t) { return language_->Definition(c, p, l, col, t); });
}
void App::GoToTypeDefinition() {
  askForLocations("Type definition", [this](const base::Context& c, const std::string& p, int l, int col,
                                            const std::string& t) { return language_->TypeDefinition(c, p, l, col, t); });
}
void App::FindImplementations() {
  askForLocations("Implementations", [this](const base::Context& c, const std::string& p, int l, int col,
                                            const std::string& t) { return language_->Implementation(c, p, l, col, t); });
}
void App::FindReferences() {
  askForLocations("References", [this](const base::Context& c, const std::string& p, int l, int col,
                                       const std::string& t) { return language_->References(c, p, l, col, t); });
}

void App::askForLocations(const std::string& title, const locationQuestion& question) {
  const editor::View* v = activeView();
  if (v == nullptr) return;
  const buffer::Position c = v->Buffer().Cursor();
  showLocations(title, question(base::Background(), v->Buffer().Path(), c.Line, c.Col, v->Buffer().Line(c.Line)));
}

void App::showLocations(const std::string& title, const base::Expected<std::vector<lsp::Location>>& answer) {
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

void App::chooseLocation(const std::string& title, const std::vector<lsp::Location>& locations) {
  auto [d, list] = NewChoiceDialog(fmt::format("{} ({})", title, locations.size()), locationLabels(locations), 0,
                                   screenRect());
  ui::ListBox* rows = list;
  pushModal(std::move(d), [this, rows, locations](ui::Result r) {
    const int i = rows->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(locations.size())) {
      jumpTo(locations[static_cast<std::size_t>(i)]);
    }
  });
}

std::vector<std::string> App::locationLabels(const std::vector<lsp::Location>& locations) const {
  std::map<std::string, std::vector<std::string>> files;
  std::vector<std::string> out;
  out.reserve(locations.size());
  for (const lsp::Location& l : locations) {
    const std::string path = lsp::URIToPath(l.URI);
    auto it = files.find(path);
    if (it == files.end()) it = files.emplace(path, linesOf(path)).first;
    const int line = l.Range.Start.Line;
    std::string row = fmt::format("{}:{}", base::BaseName(path), line + 1);
    if (line >= 0 && line < static_cast<int>(it->second.size())) {
      const std::string_view text = base::TrimSpace(it->second[static_cast<std::size_t>(line)]);
      if (!text.empty()) row += "  " + std::string(text);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> App::linesOf(const std::string& path) const {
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
  const editor::View* v = activeView();
  if (v == nullptr) return;
  showSymbols("Symbols in file", language_->DocumentSymbols(base::Background(), v->Buffer().Path()), outlineLabel);
}

void App::SymbolInProject() {
  auto [d, field] = NewPromptDialog("Symbol in project", "Name:", "", screenRect());
  ui::InputLine* in = field;
  pushModal(std::move(d), [this, in](ui::Result r) {
    if (r != ui::ResultOK) return;
    const std::string query(base::TrimSpace(in->Text()));
    if (query.empty()) {
      Message("Nothing to look for");
      return;
    }
    showSymbols("Symbols matching " + query, language_->WorkspaceSymbols(base::Background(), query), projectLabel);
  });
}

void App::showSymbols(const std::string& title, const base::Expected<std::vector<lsp::Symbol>>& answer,
                      const std::function<std::string(const lsp::Symbol&)>& label) {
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
  for (const lsp::Symbol& s : *answer) rows.push_back(label(s));
  auto [d, list] = NewChoiceDialog(fmt::format("{} ({})", title, answer->size()), std::move(rows), 0, screenRect());
  ui::ListBox* box = list;
  pushModal(std::move(d), [this, box, symbols = *answer](ui::Result r) {
    const int i = box->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(symbols.size())) {
      jumpTo(symbols[static_cast<std::size_t>(i)].Location);
    }
  });
}

// --- problems ---

std::string App::noProblemsMessage() const {
  return language_->Ready() ? "No problems reported" : language_->Status();
}

void App::ShowProblems() {
  const std::vector<FileDiagnostic> all = language_->AllDiagnostics();
  if (all.empty()) {
    Message(noProblemsMessage());
    return;
  }
  std::vector<std::string> rows;
  rows.reserve(all.size());
  for (const FileDiagnostic& d : all) rows.push_back(problemLabel(d));
  const std::string title = fmt::format("Problems ({})", rows.size());
  auto [d, list] = NewChoiceDialog(title, std::move(rows), 0, screenRect());
  ui::ListBox* box = list;
  pushModal(std::move(d), [this, box, all](ui::Result r) {
    const int i = box->Selected();
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(all.size())) {
      const FileDiagnostic& f = all[static_cast<std::size_t>(i)];
      jumpTo(lsp::Location{lsp::PathToURI(f.Path), f.Diagnostic.Range});
    }
  });
}

}  // namespace app
