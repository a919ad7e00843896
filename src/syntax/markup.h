#pragma once
// What the HTML and XML scanners share: a declaration ("<!DOCTYPE ...>"),
// the opening of a tag up to its name, and a character reference. Each
// markup language says which characters its names and references take.

#include "syntax/scanner.h"

namespace syntax {

// At "<!": from there to the next ">" included (or the line's end) is one
// keyword span.
void TakeMarkupDeclaration(LineScanner& s);

// At "<": the "<" (or "</") and the run of name characters after it are one
// tag span; the attributes are the caller's.
void TakeTagOpening(LineScanner& s, bool (*isName)(char32_t));

// At "&": when a ";" stands within limit characters after it and every
// character before that continues the reference (Peek's 0 past the line's
// end never does), the stretch through the ";" is one constant span;
// otherwise only the "&" is passed, with no span.
void TakeMarkupReference(LineScanner& s, int limit, bool (*continues)(char32_t));

}  // namespace syntax
