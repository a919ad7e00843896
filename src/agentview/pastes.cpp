// Folded pastes: a long or multi-line paste stands in the input box as one
// token, edited as a unit, and is put back in place of its token only when
// the prompt is sent.

#include "agentview/view.h"
#include "base/text.h"
#include "base/utf8.h"

namespace agentview {

// Lines are newlines plus one, so "a\nb" has 2 lines and 3 characters.
std::string pasteToken(int number, std::string_view text) {
  const std::int64_t lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const auto chars = static_cast<std::int64_t>(base::CountRunes(text));
  return base::Sprintf("[Pasted #%d · %s · %s]",
                       {number, base::Plural(lines, "line"), base::Plural(chars, "char")});
}

void View::Paste(std::string_view pasted) {
  std::string text;
  text.reserve(pasted.size());
  // CR LF and a lone CR both become one newline, so neither counts twice in the token.
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    if (pasted[i] == '\r') {
      text += '\n';
      if (i + 1 < pasted.size() && pasted[i + 1] == '\n') ++i;
    } else {
      text += pasted[i];
    }
  }
  // Drops one final newline, so "line\n" stays inline. A paste of just a newline ends up empty and
  // leaves the focus alone.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return;
  onInput_ = true;
  if (text.find('\n') == std::string::npos && base::CountRunes(text) <= pasteInlineLimit) {
    insertText(base::DecodeUTF8(text));
    return;
  }
  // The rising number keeps tokens distinct even when the same text is pasted twice.
  ++pasteCount_;
  std::string token = pasteToken(pasteCount_, text);
  pastes_.push_back(acp::Paste{token, std::move(text)});
  insertText(base::DecodeUTF8(token));
}

bool View::pasteClipboard() {
  if (!OnPaste) return false;
  Paste(OnPaste());
  return true;
}

// Spans are in character columns and grouped by paste, not sorted by position.
std::vector<tokenSpan> View::tokensIn(std::u32string_view line) const {
  std::vector<tokenSpan> out;
  for (const acp::Paste& p : pastes_) {
    const std::u32string token = base::DecodeUTF8(p.Token);
    if (token.empty()) continue;
    std::size_t at = 0;
    while ((at = line.find(token, at)) != std::u32string_view::npos) {
      out.push_back({static_cast<int>(at), static_cast<int>(at + token.size())});
      at += token.size();
    }
  }
  return out;
}

// A paste whose token was deleted from the text is left out.
std::vector<acp::Paste> View::pastesIn(std::string_view text) const {
  std::vector<acp::Paste> out;
  for (const acp::Paste& p : pastes_) {
    if (text.find(p.Token) != std::string_view::npos) out.push_back(p);
  }
  return out;
}

void View::leaveToken() {
  for (const tokenSpan& s : tokensIn(input_[static_cast<std::size_t>(cursor_)])) {
    if (column_ > s.start && column_ < s.end) {
      // The nearer end wins, and a tie goes to the end. In a token at 0 to 31, column 15 goes to 0
      // and column 16 to 31.
      column_ = (column_ - s.start < s.end - column_) ? s.start : s.end;
      return;
    }
  }
}

}  // namespace agentview
