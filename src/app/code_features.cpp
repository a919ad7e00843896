// The language server's side of the application: the documents it is told
// about, the marks and status it gives, completion and describing the symbol
// at the cursor, and the language server's status. While no server is ready
// (with -no-lsp, before the start, after a failure or once it has stopped)
// the link's status text tells the user why nothing comes.

#include "app/code_features.h"

#include <string_view>

#include "app/dialogs.h"
#include "base/path.h"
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

CodeFeatures::CodeFeatures(LanguageHost& host, const profile::Profile& p)
    : host_(host),
      // The registry names languages in lower case ("python"), the profile
      // as the user reads it ("Python").
      language_(base::ToLowerASCII(p.Language)),
      link_(std::make_unique<lsp::Link>(p.Server, p.Name, language_)) {
  link_->OnUpdate = [this] { host_.Wake(); };
  popup_.OnAccept = [this](const lsp::CompletionItem& item) { acceptCompletion(item); };
}

bool CodeFeatures::ForServer(const std::string& path) const {
  return !path.empty() && syntax::LanguageOf(path, "").Name == language_;
}

editor::View* CodeFeatures::serverView() const {
  editor::View* v = host_.ViewOf(host_.TopWindow());
  return v != nullptr && ForServer(v->Buffer().Path()) ? v : nullptr;
}

bool CodeFeatures::Available(lsp::Feature f) const { return serverView() != nullptr && link_->Offers(f); }

bool CodeFeatures::offered(lsp::Feature f) {
  if (!link_->Offers(f)) {
    host_.Message(featureName(f) + ": not offered by this language server");
    return false;
  }
  return true;
}

lsp::Spot CodeFeatures::spotOf(const editor::View& v) const {
  const buffer::Position c = v.Buffer().Cursor();
  return {host_.KeyOf(v), c.Line, c.Col, v.Buffer().Line(c.Line)};
}

CodeFeatures::askedAt CodeFeatures::here(const editor::View& v) const {
  return {host_.TopWindow(), v.Buffer().Revision(), v.Buffer().Cursor()};
}

bool CodeFeatures::stillAt(const askedAt& at) const {
  if (!host_.OnTop(at.window)) return false;
  const editor::View* v = host_.ViewOf(at.window);
  return v != nullptr && v->Buffer().Revision() == at.revision && v->Buffer().Cursor() == at.cursor;
}

std::string CodeFeatures::failure(const base::Error& err, const std::string& what) const {
  return err.Is(lsp::ErrNotReady) ? link_->Status() : what + ": " + err.Message();
}

std::string CodeFeatures::StatusText(const std::string& key) const {
  const auto err = link_->FirstError(key);
  return err ? "⚠ " + err->Message : link_->Status();
}

// --- documents ---

void CodeFeatures::Opened(const std::string& key, const buffer::Buffer& b) {
  if (ForServer(b.Path())) link_->DidOpen(key, b);
}

void CodeFeatures::Changed(const std::string& key, const buffer::Buffer& b) { link_->DidChange(key, b); }

void CodeFeatures::Saved(const std::string& key, const buffer::Buffer& b, bool created) {
  if (!ForServer(b.Path())) return;
  if (link_->Knows(key)) {
    link_->DidSave(key, b);
  } else {
    link_->DidOpen(key, b);
  }
  if (created) link_->FileCreated(key);
}

void CodeFeatures::Closed(const std::string& key) { link_->DidClose(key); }

void CodeFeatures::AnnounceOpenDocuments() {
  if (announced_ || !link_->Ready()) return;
  announced_ = true;
  for (const editor::View* v : host_.Views()) Opened(host_.KeyOf(*v), v->Buffer());
}

void CodeFeatures::RefreshMarks() {
  for (editor::View* v : host_.Views()) {
    const lsp::DiagnosticList list = link_->Diagnostics(host_.KeyOf(*v));
    v->SetMarks(list->empty() ? editor::Marks{} : marksFor(*list));
  }
}

// --- completion ---

void CodeFeatures::RequestCompletion() {
  editor::View* v = serverView();
  if (v == nullptr) return;
  if (!link_->Ready()) {
    host_.Message(link_->Status());
    return;
  }
  if (!offered(lsp::Feature::Completion)) return;
  const lsp::Spot at = spotOf(*v);
  const std::uint64_t id = ++asks_;
  const int word = static_cast<int>(base::CountRunes(v->WordBeforeCursor()));
  ask_ = completionAsk{id, host_.TopWindow(), at.Line, at.charCol - word};
  link_->Complete(at, [this, id](base::Expected<std::vector<lsp::CompletionItem>> items) {
    completionAnswered(id, std::move(items));
  });
}

bool CodeFeatures::inAskedWord(const completionAsk& ask) const {
  if (!host_.OnTop(ask.window)) return false;
  const editor::View* v = host_.ViewOf(ask.window);
  if (v == nullptr) return false;
  const buffer::Position c = v->Buffer().Cursor();
  const int word = static_cast<int>(base::CountRunes(v->WordBeforeCursor()));
  return c.Line == ask.line && c.Col >= ask.wordStart && c.Col - word == ask.wordStart;
}

void CodeFeatures::completionAnswered(std::uint64_t id, base::Expected<std::vector<lsp::CompletionItem>> items) {
  // Only the last question counts, and only while its word is still typed.
  if (!ask_ || ask_->id != id) return;
  const completionAsk ask = *ask_;
  ask_.reset();
  if (!inAskedWord(ask)) return;
  editor::View* v = host_.ViewOf(ask.window);
  const std::string key = host_.KeyOf(*v);
  if (!items) {
    host_.Message(failure(items.error(), "Completion"));
    return;
  }
  if (items->empty()) {
    host_.Message(noCompletionsReason(key));
    return;
  }
  const auto [x, y] = v->CursorScreenPosition();
  shownFor_ = ask;
  popup_.Show(std::move(*items), v->WordBeforeCursor(), x, y, host_.ScreenRect());
}

void CodeFeatures::DropCompletionAsk() {
  if (!ask_) return;
  ask_.reset();
  link_->CancelCompletion();
}

void CodeFeatures::DropStaleCompletionAsk() {
  if (ask_ && !inAskedWord(*ask_)) DropCompletionAsk();
}

std::string CodeFeatures::noCompletionsReason(const std::string& key) const {
  if (const auto err = link_->FirstError(key)) {
    return "No completions — this file does not compile: " + err->Message;
  }
  return "No completions here";
}

void CodeFeatures::RefreshCompletionPrefix() {
  DropStaleCompletionAsk();
  if (!popup_.Visible()) return;
  // The list belongs to its word: once the cursor has left it (a character
  // that is no name's typed, a move before its start or to another line, a
  // backspace past its start) the empty word before the cursor would match
  // every item, and Enter would put one in instead of breaking the line.
  if (!inAskedWord(shownFor_)) {
    popup_.Hide();
    return;
  }
  if (const editor::View* v = host_.ViewOf(host_.TopWindow())) popup_.SetPrefix(v->WordBeforeCursor());
}

void CodeFeatures::acceptCompletion(const lsp::CompletionItem& item) {
  // Only into the buffer the items were asked for.
  if (host_.TopWindow() != shownFor_.window) return;
  if (editor::View* v = host_.ViewOf(host_.TopWindow())) v->ReplaceWordBeforeCursor(item.Insertion());
}

void CodeFeatures::DrawPopup(ui::Painter& p, const theme::Theme& th) {
  // The pop-up belongs to the window and the word it was asked for: once
  // another window is on top (a window key, a click, a window opened) or the
  // cursor has left the word by any other way, it is gone.
  if (popup_.Visible() && !inAskedWord(shownFor_)) popup_.Hide();
  popup_.Draw(p, th);
}

// --- describing ---

bool CodeFeatures::DescribeSymbol() {
  editor::View* v = serverView();
  if (v == nullptr) return false;
  if (!offered(lsp::Feature::Hover)) return true;
  link_->Hover(spotOf(*v), [this, at = here(*v)](base::Expected<std::string> text) {
    if (!stillAt(at)) return;
    if (!text || base::TrimSpace(*text).empty()) {
      host_.Message("Nothing to describe here");
      return;
    }
    host_.PushModal(NewLongMessageDialog("Symbol", trimHover(*text), host_.ScreenRect()), nullptr);
  });
  return true;
}

// --- the language server's status ---

void CodeFeatures::ShowLanguageStatus() { host_.ShowMessage("Language server", base::JoinLines(languageReport())); }

std::vector<std::string> CodeFeatures::languageReport() const {
  const lsp::Report r = link_->Report();
  std::vector<std::string> lines = {r.Status};
  if (!r.ServerPath.empty()) lines.push_back("Server: " + r.ServerPath);
  if (!r.Root.empty()) lines.push_back("Root:   " + r.Root);
  if (r.Ready) {
    const std::vector<std::string> file = currentFileReport();
    lines.insert(lines.end(), file.begin(), file.end());
    return lines;
  }
  lines.insert(lines.end(), {"", "Editing and colouring work without it;", "only completion needs a language server."});
  return lines;
}

std::vector<std::string> CodeFeatures::currentFileReport() const {
  const editor::View* v = host_.ViewOf(host_.TopWindow());
  if (v == nullptr) return {};
  const std::string& path = v->Buffer().Path();
  if (path.empty()) {
    return {"", "This window has no file yet, so the server", "has nothing to answer about. Save it first."};
  }
  std::vector<std::string> lines = {"File:   " + base::BaseName(path)};
  const std::string key = host_.KeyOf(*v);
  if (!link_->Knows(key)) {
    lines.insert(lines.end(), {"", "The server has not been told about it."});
  } else if (const auto err = link_->FirstError(key)) {
    lines.insert(lines.end(), {"Problem: " + err->Message, "", "Completion needs the file's package to compile."});
  }
  return lines;
}

}  // namespace app
