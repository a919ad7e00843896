// Where the language server says things are: the four location questions,
// the symbols of a file and of the project, the Problems list, and the
// labels of their rows. Every answer either jumps straight to one place,
// offers a choice list, or says in the status bar why there is nothing.
// Answers come as events of the loop; one about the cursor acts only while
// the window, its text and its cursor are as they were when it was asked.

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/code_features.h"
#include "app/dialogs.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace app {

namespace {

// For titles used inside a sentence: "Type definition" becomes "type definition" in "No type
// definition found".
std::string lowered(const std::string& title) { return base::ToLowerASCII(title); }

}  // namespace

// The default also takes in numbers the protocol does not name, so an unknown severity is shown as
// an error rather than lost.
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

// Each tag is padded to the length of "warning" so that the file names line up. An unknown
// severity gives seven blanks here, although markSeverity shows it as an error.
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
  std::replace(message.begin(), message.end(), '\n', ' ');
  return fmt::format("{}  {}:{}  {}", severityTag(d.Diagnostic.Severity), base::BaseName(d.Path),
                     d.Diagnostic.Range.Start.Line + 1, message);
}

std::string outlineLabel(const lsp::PlacedSymbol& s) {
  // Two blanks for each level, so depth 1 gives "  bar  method". A negative depth is raised to 0
  // first, since cast to size_t it would ask for an enormous string.
  std::string out(static_cast<std::size_t>(std::max(s.Depth, 0)) * 2, ' ');
  out += s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  return out;
}

// Parts that are empty are left out with their punctuation. With all of them present a row reads
// "foo  func  in Foo  (a.py)".
std::string projectLabel(const lsp::PlacedSymbol& s) {
  std::string out = s.Name;
  if (const std::string kind = lsp::String(s.Kind); !kind.empty()) out += "  " + kind;
  if (!s.Container.empty()) out += "  in " + s.Container;
  if (!s.Place.Path.empty()) out += "  (" + base::BaseName(s.Place.Path) + ")";
  return out;
}

// --- locations ---

void CodeFeatures::GoToDefinition() { askForLocations("Definition", lsp::Feature::Definition, &lsp::Link::Definition); }
void CodeFeatures::GoToTypeDefinition() {
  askForLocations("Type definition", lsp::Feature::TypeDefinition, &lsp::Link::TypeDefinition);
}
void CodeFeatures::FindImplementations() {
  askForLocations("Implementations", lsp::Feature::Implementation, &lsp::Link::Implementation);
}
void CodeFeatures::FindReferences() { askForLocations("References", lsp::Feature::References, &lsp::Link::References); }

// The common path of the four location questions, which differ only in title, feature and the Link
// method passed as question. The window, revision and cursor are recorded at the moment of asking;
// if any has changed when the answer comes, it is dropped without a message, errors included.
void CodeFeatures::askForLocations(const std::string& title, lsp::Feature f, locationQuestion question) {
  const editor::View* v = serverView();
  // The window is checked first because offered() puts a message in the status bar: with no file
  // for the server on top, nothing is said.
  if (v == nullptr || !offered(f)) return;
  ((*link_).*question)(spotOf(*v), [this, at = here(*v), title](base::Expected<std::vector<lsp::Place>> answer) {
    // A jump from a window the user has left, or from a word they have
    // typed on in, would take them elsewhere mid-word.
    if (stillAt(at)) showLocations(title, answer);
  });
}

void CodeFeatures::showLocations(const std::string& title,
                                 const base::Expected<std::vector<lsp::Place>>& answer) {
  if (!answer) {
    host_.Message(failure(answer.error(), lowered(title)));
    return;
  }
  // A single place needs no choosing, so the jump is made at once.
  if (answer->size() == 1) {
    host_.JumpTo(answer->front());
  } else if (answer->size() > 1) {
    choosePlace(title, locationLabels(*answer), *answer);
  } else {
    host_.Message("No " + lowered(title) + " found");
  }
}

// rows and places run in parallel: row i describes places[i], and the index selected in the list
// is used directly to find the place.
void CodeFeatures::choosePlace(const std::string& title, std::vector<std::string> rows,
                               std::vector<lsp::Place> places) {
  // Made before rows is moved into the dialog, as its size could not be relied on afterwards. Five
  // references give "References (5)".
  const std::string heading = fmt::format("{} ({})", title, rows.size());
  auto [d, list] = NewChoiceDialog(heading, std::move(rows), 0, host_.ScreenRect());
  ui::ListBox* box = list;
  // box points into the dialog now handed to the host, so the dialog has to live until this
  // callback has run.
  host_.PushModal(std::move(d), [this, box, places = std::move(places)](ui::Result r) {
    const int i = box->Selected();
    // Anything but OK leaves the cursor alone, and the range check covers a list with nothing
    // selected.
    if (r == ui::ResultOK && i >= 0 && i < static_cast<int>(places.size())) {
      host_.JumpTo(places[static_cast<std::size_t>(i)]);
    }
  });
}

std::vector<std::string> CodeFeatures::locationLabels(const std::vector<lsp::Place>& places) const {
  // The lines of each file met so far, so that many places in one file cost one read. A file that
  // could not be read is remembered too, as an empty list.
  std::map<std::string, std::vector<std::string>> files;
  std::vector<std::string> out;
  out.reserve(places.size());
  for (const lsp::Place& l : places) {
    auto it = files.find(l.Path);
    if (it == files.end()) it = files.emplace(l.Path, linesOf(l.Path)).first;
    const int line = l.Line;
    std::string row = fmt::format("{}:{}", base::BaseName(l.Path), line + 1);
    if (line >= 0 && line < static_cast<int>(it->second.size())) {
      const std::string_view text = base::TrimSpace(it->second[static_cast<std::size_t>(line)]);
      if (!text.empty()) row += "  " + std::string(text);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> CodeFeatures::linesOf(const std::string& path) const {
  // An open window's text comes first, so the labels show unsaved changes, which the server has
  // been told of as well.
  if (const editor::View* v = host_.ViewFor(path)) return base::Split(v->Buffer().Text(), '\n');
  // Only a label is wanted: a file too big to read for it keeps its rows
  // short rather than holding the loop.
  const auto info = base::Stat(path);
  // A file of exactly linesOfLimit bytes is still read. An empty result is no error to the caller:
  // the rows just keep name and line.
  if (!info || !info->Exists || info->IsDir || info->Size > linesOfLimit) return {};
  auto text = base::ReadFile(path);
  if (!text) return {};
  return base::Split(*text, '\n');
}

// --- symbols ---

void CodeFeatures::SymbolInFile() {
  const editor::View* v = serverView();
  if (v == nullptr || !offered(lsp::Feature::DocumentSymbols)) return;
  // Asked by the file's key, as the question concerns the whole file, yet the answer is still held
  // to the window, text and cursor of the asking.
  link_->DocumentSymbols(host_.KeyOf(*v),
                         [this, at = here(*v)](base::Expected<std::vector<lsp::PlacedSymbol>> answer) {
                           if (stillAt(at)) showSymbols("Symbols in file", answer, outlineLabel);
                         });
}

void CodeFeatures::SymbolInProject() {
  // Checked before the prompt, so nobody types a name for a search that cannot be made. The window
  // on top does not matter here, so there is no serverView() check.
  if (!offered(lsp::Feature::WorkspaceSymbols)) return;
  auto [d, field] = NewPromptDialog("Symbol in project", "Name:", "", host_.ScreenRect());
  ui::InputLine* in = field;
  host_.PushModal(std::move(d), [this, in](ui::Result r) {
    if (r != ui::ResultOK) return;
    // Copied into a string of its own, because the query is used again when the answer comes,
    // after the prompt has closed. " foo " is looked for as "foo".
    const std::string query(base::TrimSpace(in->Text()));
    if (query.empty()) {
      host_.Message("Nothing to look for");
      return;
    }
    // About the project rather than a window: shown whichever is on top,
    // once no dialog is open.
    link_->WorkspaceSymbols(query, [this, query](base::Expected<std::vector<lsp::PlacedSymbol>> answer) {
      // With a dialog open the answer is dropped silently, a failure included, rather than put on
      // top of what the user is doing.
      if (!host_.DialogOpen()) showSymbols("Symbols matching " + query, answer, projectLabel);
    });
  });
}

// Shared by both symbol searches, with label making the row for each. Unlike showLocations, it
// offers a list even for a single symbol and never jumps unasked.
void CodeFeatures::showSymbols(const std::string& title,
                               const base::Expected<std::vector<lsp::PlacedSymbol>>& answer,
                               const std::function<std::string(const lsp::PlacedSymbol&)>& label) {
  if (!answer) {
    host_.Message(failure(answer.error(), "Symbols"));
    return;
  }
  if (answer->empty()) {
    host_.Message("No symbols found");
    return;
  }
  std::vector<std::string> rows;
  std::vector<lsp::Place> places;
  rows.reserve(answer->size());
  places.reserve(answer->size());
  // Row and place are added together, which keeps the equal indexes choosePlace relies on.
  for (const lsp::PlacedSymbol& s : *answer) {
    rows.push_back(label(s));
    places.push_back(s.Place);
  }
  choosePlace(title, std::move(rows), std::move(places));
}

// --- problems ---

std::string CodeFeatures::noProblemsMessage() const {
  // An empty list means "no problems" only once the server is ready; before that the link's status
  // tells why there is nothing yet.
  return link_->Ready() ? "No problems reported" : link_->Status();
}

// Works from the diagnostics already published, for all files and with any window on top, so no
// question is sent and the list opens at once. The local list serves for both rows and places, so
// the two cannot drift apart.
void CodeFeatures::ShowProblems() {
  const std::vector<lsp::FileDiagnostic> all = link_->AllDiagnostics();
  if (all.empty()) {
    host_.Message(noProblemsMessage());
    return;
  }
  std::vector<std::string> rows;
  std::vector<lsp::Place> places;
  rows.reserve(all.size());
  places.reserve(all.size());
  for (const lsp::FileDiagnostic& d : all) {
    rows.push_back(problemLabel(d));
    places.push_back(d.Start());
  }
  choosePlace("Problems", std::move(rows), std::move(places));
}

}  // namespace app
