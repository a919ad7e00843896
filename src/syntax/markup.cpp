/*
 * Takes the pieces of angle-bracket markup, each from the column where its opening character
 * stands.
 */
#include "syntax/markup.h"

namespace syntax {

void TakeMarkupDeclaration(LineScanner& s) {
  const int start = s.Pos();
  while (!s.AtEnd() && s.Peek(0) != U'>') s.Advance(1);
  s.Advance(1);
  s.Emit(start, s.Pos(), ClassKeyword);
}

void TakeTagOpening(LineScanner& s, bool (*isName)(char32_t)) {
  const int start = s.Pos();
  s.Advance(1);
  if (s.Peek(0) == U'/') s.Advance(1);
  while (!s.AtEnd() && isName(s.Peek(0))) s.Advance(1);
  s.Emit(start, s.Pos(), ClassTag);
}

void TakeMarkupReference(LineScanner& s, int limit, bool (*continues)(char32_t)) {
  // The limit counts the semicolon: in "&amp;" it is at offset 4, so a limit of 4 takes all five
  // characters and a limit of 3 passes only the "&".
  for (int i = 1; i <= limit; ++i) {
    const char32_t r = s.Peek(i);
    if (r == U';') {
      s.Take(i + 1, ClassConstant);
      return;
    }
    if (!continues(r)) break;
  }
  s.Advance(1);
}

}  // namespace syntax
