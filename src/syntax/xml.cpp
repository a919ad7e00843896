/*
 * Splits XML into classed spans one line at a time. Each line first finishes the comment or CDATA
 * section left open before it, then is taken token by token, the opening characters choosing the
 * routine. Only the xmlCarry value that scanXMLLine takes and returns passes between lines; the
 * position within a line lives in the LineScanner.
 */
#include "syntax/xml.h"

#include "syntax/markup.h"

namespace syntax {
namespace {

// The farthest a reference's ";" may stand after its "&".
constexpr int maxEntityLength = 32;

// Callers rule out xmlGround first, because any value but xmlInCDATA counts as a comment here.
std::u32string_view closer(xmlCarry c) { return c == xmlInCDATA ? U"]]>" : U"-->"; }
Class blockClass(xmlCarry c) { return c == xmlInCDATA ? ClassString : ClassComment; }

bool isXMLNameRune(char32_t r) { return IsWordRune(r) || r == U'-' || r == U'.' || r == U':'; }
// A reference runs on to its ";" through anything but a blank or the start
// of other markup.
bool continuesEntity(char32_t r) { return r != 0 && r != U' ' && r != U'&' && r != U'<'; }

// Attributes up to `closing` or ">", which the caller takes.
void takeXMLAttributes(LineScanner& s, std::u32string_view closing) {
  while (!s.AtEnd()) {
    const char32_t c = s.Peek(0);
    if (IsBlank(c)) {
      s.SkipSpaces();
    } else if (s.HasPrefix(closing) || c == U'>') {
      return;
    } else if (c == U'"' || c == U'\'') {
      TakeQuotedLiteral(s, c, ClassString);
    } else if (isXMLNameRune(c)) {
      s.TakeWhile(isXMLNameRune, ClassAttribute);
    } else if (c == U'=') {
      s.Take(1, ClassOperator);
    } else {
      // A lone "/" or "?" lands here, since `closing` must match whole: in a=x/y the slash gets no
      // span. Stepping over it keeps the loop moving.
      s.Advance(1);
    }
  }
}

void takeXMLProcessingInstruction(LineScanner& s) {
  const int start = s.Pos();
  s.Advance(2);
  while (!s.AtEnd() && isXMLNameRune(s.Peek(0))) s.Advance(1);
  s.Emit(start, s.Pos(), ClassKeyword);
  takeXMLAttributes(s, U"?>");
  if (s.HasPrefix(U"?>")) s.Take(2, ClassKeyword);
}

void takeXMLDeclaration(LineScanner& s) { TakeMarkupDeclaration(s); }

void takeXMLTag(LineScanner& s) {
  TakeTagOpening(s, isXMLNameRune);
  takeXMLAttributes(s, U"/>");
  if (s.HasPrefix(U"/>")) {
    s.Take(2, ClassTag);
  } else if (s.Peek(0) == U'>') {
    s.Take(1, ClassTag);
  }
}

void takeXMLEntity(LineScanner& s) { TakeMarkupReference(s, maxEntityLength, continuesEntity); }

// One token; the block it left open at the line's end, or ground.
xmlCarry stepXML(LineScanner& s) {
  // The longer openings go first: "<!--" and "<![CDATA[" also begin with "<!", and would otherwise
  // be taken as declarations.
  if (s.HasPrefix(U"<!--")) return OpenBlockComment(s, U"<!--", U"-->", ClassComment) ? xmlGround : xmlInComment;
  if (s.HasPrefix(U"<![CDATA[")) return OpenBlockComment(s, U"<![CDATA[", U"]]>", ClassString) ? xmlGround : xmlInCDATA;
  if (s.HasPrefix(U"<?")) {
    takeXMLProcessingInstruction(s);
  } else if (s.HasPrefix(U"<!")) {
    takeXMLDeclaration(s);
  } else if (s.Peek(0) == U'<') {
    takeXMLTag(s);
  } else if (s.Peek(0) == U'&') {
    takeXMLEntity(s);
  } else {
    s.Advance(1);
  }
  return xmlGround;
}

}  // namespace

xmlCarry scanXMLLine(LineScanner& s, xmlCarry open) {
  // When the closer is not on this line the same carry goes on; otherwise the text after it is
  // scanned as usual.
  if (open != xmlGround && !FinishBlockComment(s, closer(open), blockClass(open))) return open;
  while (!s.AtEnd()) {
    const xmlCarry left = stepXML(s);
    if (left != xmlGround) return left;
  }
  return xmlGround;
}

std::vector<SpanList> highlightXML(std::string_view src) { return ScanLines<xmlCarry>(src, scanXMLLine); }

}  // namespace syntax
