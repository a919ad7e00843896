/*
 * Scans HTML a line at a time into spans. scanHTMLLine first finishes a comment left open above,
 * then calls stepHTML, which picks a token by its opening characters. A comment still open at the
 * line's end is the only state handed on.
 */
#include "syntax/html.h"

#include "syntax/markup.h"

namespace syntax {
namespace {

// The farthest a reference's ";" may stand after its "&".
constexpr int entityLimit = 32;

bool isTagNameRune(char32_t r) { return IsWordRune(r) || r == U'-' || r == U':'; }
bool isAttributeStart(char32_t r) { return isTagNameRune(r) || r == U'@'; }
bool isAttributeRune(char32_t r) { return IsWordRune(r) || r == U'-' || r == U':' || r == U'@' || r == U'.'; }

bool continuesEntity(char32_t r) { return IsWordRune(r) || r == U'#'; }

void takeDoctype(LineScanner& s) { TakeMarkupDeclaration(s); }

// Runs to ">", "/>" or the line's end. isAttributeRune must accept all that isAttributeStart does,
// or TakeWhile would take nothing and the loop would not end.
void takeAttributes(LineScanner& s) {
  while (!s.AtEnd()) {
    const char32_t c = s.Peek(0);
    if (c == U'>') {
      s.Take(1, ClassTag);
      return;
    }
    if (s.HasPrefix(U"/>")) {
      s.Take(2, ClassTag);
      return;
    }
    if (c == U'"' || c == U'\'') {
      TakeQuotedLiteral(s, c, ClassString);
    } else if (isAttributeStart(c)) {
      s.TakeWhile(isAttributeRune, ClassAttribute);
    } else if (c == U'=') {
      s.Take(1, ClassOperator);
    } else {
      s.Advance(1);
    }
  }
}

void takeTag(LineScanner& s) {
  TakeTagOpening(s, isTagNameRune);
  takeAttributes(s);
}

void takeEntity(LineScanner& s) { TakeMarkupReference(s, entityLimit, continuesEntity); }

// One token; true when it left a comment open at the line's end.
bool stepHTML(LineScanner& s) {
  // The longest opener is tested first: "<!--" also begins with "<!" and "<", so another order
  // would take comments for declarations or tags.
  if (s.HasPrefix(U"<!--")) return !OpenBlockComment(s, U"<!--", U"-->", ClassComment);
  if (s.HasPrefix(U"<!")) {
    takeDoctype(s);
  } else if (s.Peek(0) == U'<') {
    takeTag(s);
  } else if (s.Peek(0) == U'&') {
    takeEntity(s);
  } else {
    s.Advance(1);
  }
  return false;
}

}  // namespace

htmlCarry scanHTMLLine(LineScanner& s, htmlCarry open) {
  if (open == htmlInComment && !FinishBlockComment(s, U"-->", ClassComment)) return htmlInComment;
  while (!s.AtEnd()) {
    if (stepHTML(s)) return htmlInComment;
  }
  return htmlGround;
}

std::vector<SpanList> highlightHTML(std::string_view src) { return ScanLines<htmlCarry>(src, scanHTMLLine); }

}  // namespace syntax
