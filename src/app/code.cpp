// The language server's commands at the cursor: completion and describing
// the symbol there. While no server is ready (with -no-lsp, before the
// start, after a failure or once it has stopped) the link's status text
// tells the user why nothing comes.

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

namespace {

// The cursor's line, character column and line text (empty past the end).
struct cursorAt {
  int line;
  int col;
  std::string text;
};
cursorAt cursorOf(const editor::View& v) {
  const buffer::Position c = v.Buffer().Cursor();
  return {c.Line, c.Col, v.Buffer().Line(c.Line)};
}

}  // namespace

void App::RequestCompletion() {
  editor::View* v = activeView();
  if (v == nullptr) return;
  if (!language_->Ready()) {
    Message(language_->Status());
    return;
  }
  const std::string path = v->Buffer().Path();
  const cursorAt at = cursorOf(*v);
  auto items = language_->Complete(base::Background(), path, at.line, at.col, at.text);
  if (!items) {
    Message(items.error().Is(lsp::ErrNotReady) ? language_->Status() : "Completion: " + items.error().Message());
    return;
  }
  if (items->empty()) {
    Message(noCompletionsReason(path));
    return;
  }
  const auto [x, y] = v->CursorScreenPosition();
  completionFor_ = desktop_->Active();
  completion_.Show(std::move(*items), v->WordBeforeCursor(), x, y, screenRect());
}

std::string App::noCompletionsReason(const std::string& path) const {
  if (const auto err = language_->FirstError(path)) {
    return "No completions — this file does not compile: " + err->Message;
  }
  return "No completions here";
}

void App::refreshCompletionPrefix() {
  if (!completion_.Visible()) return;
  if (const editor::View* v = activeView()) completion_.SetPrefix(v->WordBeforeCursor());
}

void App::acceptCompletion(const lsp::CompletionItem& item) {
  // Only into the buffer the items were asked for.
  if (desktop_->Active() != completionFor_) return;
  if (editor::View* v = activeView()) v->ReplaceWordBeforeCursor(item.Insertion());
}

void App::DescribeSymbol() {
  editor::View* v = activeView();
  if (v == nullptr) {
    ShowKeyboardHelp();
    return;
  }
  const cursorAt at = cursorOf(*v);
  auto text = language_->Hover(base::Background(), v->Buffer().Path(), at.line, at.col, at.text);
  if (!text || base::TrimSpace(*text).empty()) {
    Message("Nothing to describe here");
    return;
  }
  ShowMessage("Symbol", trimHover(*text));
}

}  // namespace app
