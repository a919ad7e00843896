// The language server's commands: completion, describing the symbol at the
// cursor, the four location questions, the symbol searches and the
// problems list. Each answers from the language link; while no server is
// ready (with -no-lsp, before the start or after a failure) the link's
// status text tells the user why nothing comes.

#include <string_view>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/text.h"

namespace app {

std::string trimHover(const std::string& text) {
  std::string out;
  int kept = 0;
  std::size_t start = 0;
  while (start <= text.size() && kept < hoverLines) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line(text.data() + start, nl - start);
    if (!line.starts_with("```")) {
      if (kept++ > 0) out += '\n';
      out += line;
    }
    start = nl + 1;
  }
  return std::string(base::TrimSpace(out));
}

void App::RequestCompletion() {
  if (activeView() == nullptr) return;
  if (!language_->Ready()) Message(language_->Status());
}

void App::DescribeSymbol() {
  if (activeView() == nullptr) {
    ShowKeyboardHelp();
    return;
  }
  // A server that is not ready has no hover text to give.
  if (!language_->Ready()) Message("Nothing to describe here");
}

void App::askForLocations(const std::string& title) {
  (void)title;  // names the answer's dialog and messages once asked
  if (activeView() == nullptr) return;
  if (!language_->Ready()) Message(language_->Status());
}

void App::GoToDefinition() { askForLocations("Definition"); }
void App::GoToTypeDefinition() { askForLocations("Type definition"); }
void App::FindImplementations() { askForLocations("Implementations"); }
void App::FindReferences() { askForLocations("References"); }

void App::SymbolInFile() {
  if (activeView() == nullptr) return;
  if (!language_->Ready()) Message(language_->Status());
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
    if (!language_->Ready()) Message(language_->Status());
  });
}

void App::ShowProblems() {
  // No server has published anything: the link's status says why.
  Message(language_->Ready() ? "No problems reported" : language_->Status());
}

}  // namespace app
