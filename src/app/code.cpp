// The language server's commands at the cursor: completion and describing
// the symbol there. Only files of the flavour's own language go to the
// server; with another window on top these commands do nothing. While no
// server is ready (with -no-lsp, before the start, after a failure or once
// it has stopped) the link's status text tells the user why nothing comes.
// A question goes to the link's own task and its answer comes back as an
// event of the loop, so typing goes on meanwhile.

#include <string_view>

#include "app/app.h"
#include "app/dialogs.h"
#include "base/text.h"
#include "base/utf8.h"
#include "syntax/registry.h"

namespace app {

std::string trimHover(const std::string& text) {
  std::string out;
  int kept = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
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

std::string featureName(lsp::Feature f) {
  switch (f) {
    case lsp::Feature::Completion: return "Completion";
    case lsp::Feature::Hover: return "Describe symbol";
    case lsp::Feature::Definition: return "Go to definition";
    case lsp::Feature::TypeDefinition: return "Go to type definition";
    case lsp::Feature::Implementation: return "Find implementations";
    case lsp::Feature::References: return "Find references";
    case lsp::Feature::DocumentSymbols: return "Symbol in file";
    case lsp::Feature::WorkspaceSymbols: return "Symbol in project";
  }
  return "";
}

bool App::forServer(const std::string& path) const {
  // The registry names languages in lower case ("python"), the profile as
  // the user reads it ("Python").
  return !path.empty() && syntax::LanguageOf(path, "").Name == base::ToLowerASCII(profile_.Language);
}

editor::View* App::serverView() const {
  editor::View* v = activeView();
  return v != nullptr && forServer(v->Buffer().Path()) ? v : nullptr;
}

bool App::offered(lsp::Feature f) {
  if (!language_->Offers(f)) {
    Message(featureName(f) + ": not offered by this language server");
    return false;
  }
  return true;
}

lsp::Spot App::spotOf(const editor::View& v) const {
  const buffer::Position c = v.Buffer().Cursor();
  return {v.Buffer().Path(), c.Line, c.Col, v.Buffer().Line(c.Line)};
}

bool App::stillOnTop(const ui::Window* w) const {
  return modals_.empty() && w != nullptr && desktop_->Active() == w && onDesktop(w);
}

// --- completion ---

void App::RequestCompletion() {
  editor::View* v = serverView();
  if (v == nullptr) return;
  if (!language_->Ready()) {
    Message(language_->Status());
    return;
  }
  if (!offered(lsp::Feature::Completion)) return;
  const lsp::Spot at = spotOf(*v);
  const std::uint64_t id = ++completionAsks_;
  const int word = static_cast<int>(base::CountRunes(v->WordBeforeCursor()));
  completionAsk_ = completionAsk{id, desktop_->Active(), at.Line, at.charCol - word};
  language_->Complete(at, [this, id](base::Expected<std::vector<lsp::CompletionItem>> items) {
    completionAnswered(id, std::move(items));
  });
}

bool App::inAskedWord(const completionAsk& ask) const {
  if (!stillOnTop(ask.window)) return false;
  const editor::View* v = editorViewOf(ask.window);
  if (v == nullptr) return false;
  const buffer::Position c = v->Buffer().Cursor();
  const int word = static_cast<int>(base::CountRunes(v->WordBeforeCursor()));
  return c.Line == ask.line && c.Col >= ask.wordStart && c.Col - word == ask.wordStart;
}

void App::completionAnswered(std::uint64_t id, base::Expected<std::vector<lsp::CompletionItem>> items) {
  // Only the last question counts, and only while its word is still typed.
  if (!completionAsk_ || completionAsk_->id != id) return;
  const completionAsk ask = *completionAsk_;
  completionAsk_.reset();
  if (!inAskedWord(ask)) return;
  editor::View* v = editorViewOf(ask.window);
  const std::string path = v->Buffer().Path();
  if (!items) {
    Message(items.error().Is(lsp::ErrNotReady) ? language_->Status() : "Completion: " + items.error().Message());
    return;
  }
  if (items->empty()) {
    Message(noCompletionsReason(path));
    return;
  }
  const auto [x, y] = v->CursorScreenPosition();
  completionFor_ = ask.window;
  completion_.Show(std::move(*items), v->WordBeforeCursor(), x, y, screenRect());
}

void App::dropCompletionAsk() {
  if (!completionAsk_) return;
  completionAsk_.reset();
  language_->CancelCompletion();
}

void App::dropStaleCompletionAsk() {
  if (completionAsk_ && !inAskedWord(*completionAsk_)) dropCompletionAsk();
}

std::string App::noCompletionsReason(const std::string& path) const {
  if (const auto err = language_->FirstError(path)) {
    return "No completions — this file does not compile: " + err->Message;
  }
  return "No completions here";
}

void App::refreshCompletionPrefix() {
  dropStaleCompletionAsk();
  if (!completion_.Visible()) return;
  if (const editor::View* v = activeView()) completion_.SetPrefix(v->WordBeforeCursor());
}

void App::acceptCompletion(const lsp::CompletionItem& item) {
  // Only into the buffer the items were asked for.
  if (desktop_->Active() != completionFor_) return;
  if (editor::View* v = activeView()) v->ReplaceWordBeforeCursor(item.Insertion());
}

// --- describing ---

void App::DescribeSymbol() {
  editor::View* v = serverView();
  if (v == nullptr) {
    ShowKeyboardHelp();
    return;
  }
  if (!offered(lsp::Feature::Hover)) return;
  const ui::Window* w = desktop_->Active();
  language_->Hover(spotOf(*v), [this, w](base::Expected<std::string> text) {
    if (!stillOnTop(w)) return;
    if (!text || base::TrimSpace(*text).empty()) {
      Message("Nothing to describe here");
      return;
    }
    pushModal(NewLongMessageDialog("Symbol", trimHover(*text), screenRect()), nullptr);
  });
}

}  // namespace app
