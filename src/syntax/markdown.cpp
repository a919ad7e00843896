#include "syntax/markdown.h"

namespace syntax {
namespace {

// The fewest fence characters that open or close a fenced block.
constexpr int fenceMinimum = 3;

int leadingBlanks(std::u32string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return static_cast<int>(i);
}

bool closesFence(std::u32string_view line, char32_t open) {
  std::size_t i = static_cast<std::size_t>(leadingBlanks(line));
  int run = 0;
  for (; i < line.size() && line[i] == open; ++i) ++run;
  if (run < fenceMinimum) return false;
  for (; i < line.size(); ++i) {
    if (!IsBlank(line[i])) return false;
  }
  return true;
}

// The fence character the line opens, or 0.
char32_t fenceOpener(std::u32string_view line) {
  const auto rest = line.substr(static_cast<std::size_t>(leadingBlanks(line)));
  if (rest.starts_with(U"```")) return U'`';
  if (rest.starts_with(U"~~~")) return U'~';
  return 0;
}

void takeListMarker(LineScanner& s) {
  const char32_t c = s.Peek(0);
  if ((c == U'-' || c == U'*' || c == U'+') && s.Peek(1) == U' ') {
    s.Take(1, ClassPunctuation);
    return;
  }
  int n = 0;
  while (IsDigit(s.Peek(n))) ++n;
  if (n > 0 && (s.Peek(n) == U'.' || s.Peek(n) == U')') && s.Peek(n + 1) == U' ') s.Take(n + 1, ClassPunctuation);
}

// The first index at or after `from` of one character, remembering the
// answer: the inline steps ask for the next "]", ")" or backtick from
// positions that only move forward, so a line of many "[" and one late "]"
// is searched once rather than once per "[".
class nextOf {
 public:
  nextOf(std::u32string_view line, char32_t r) : line_(line), r_(r) {}
  int From(int from) {
    // The first match at or after askedFrom_ is found_, so it is also the
    // first at or after any later start up to it; none there means none
    // after either.
    if (asked_ && askedFrom_ <= from && (found_ < 0 || from <= found_)) return found_;
    asked_ = true;
    askedFrom_ = from;
    found_ = indexRunesFrom(line_, from, std::u32string_view(&r_, 1));
    return found_;
  }

 private:
  std::u32string_view line_;
  char32_t r_;
  bool asked_ = false;
  int askedFrom_ = 0;
  int found_ = -1;
};

struct inlineSearch {
  nextOf backtick, bracket, paren;
  explicit inlineSearch(std::u32string_view line) : backtick(line, U'`'), bracket(line, U']'), paren(line, U')') {}
};

void takeCodeSpan(LineScanner& s, inlineSearch& find) {
  const int close = find.backtick.From(s.Pos() + 1);
  if (close < 0) {
    s.Advance(1);
    return;
  }
  s.Take(close + 1 - s.Pos(), ClassString);
}

void takeLink(LineScanner& s, int offset, inlineSearch& find) {
  const int bracket = s.Pos() + offset;
  const int close = find.bracket.From(bracket + 1);
  if (close >= 0 && close + 1 < s.Len() && s.Line()[static_cast<std::size_t>(close + 1)] == U'(') {
    const int paren = find.paren.From(close + 2);
    if (paren >= 0) {
      s.Take(paren + 1 - s.Pos(), ClassLink);
      return;
    }
  }
  s.Advance(offset + 1);  // the text inside is scanned on
}

// The end of the first run of exactly n markers at or after from, or -1;
// runs of another length are skipped whole.
int findRun(std::u32string_view line, int from, char32_t marker, int n) {
  int i = from;
  const int len = static_cast<int>(line.size());
  while (i < len) {
    if (line[static_cast<std::size_t>(i)] != marker) {
      ++i;
      continue;
    }
    int j = i;
    while (j < len && line[static_cast<std::size_t>(j)] == marker) ++j;
    if (j - i == n) return j;
    i = j;
  }
  return -1;
}

void takeEmphasis(LineScanner& s) {
  const char32_t marker = s.Peek(0);
  int n = 0;
  while (s.Peek(n) == marker) ++n;
  const int end = findRun(s.Line(), s.Pos() + n, marker, n);
  if (end < 0) {
    s.Advance(n);
    return;
  }
  s.Take(end - s.Pos(), ClassEmphasis);
}

void scanMarkdownInline(LineScanner& s) {
  inlineSearch find(s.Line());
  while (!s.AtEnd()) {
    const char32_t c = s.Peek(0);
    if (c == U'`') {
      takeCodeSpan(s, find);
    } else if (c == U'!' && s.Peek(1) == U'[') {
      takeLink(s, 1, find);
    } else if (c == U'[') {
      takeLink(s, 0, find);
    } else if (c == U'*' || c == U'_') {
      takeEmphasis(s);
    } else {
      s.Advance(1);
    }
  }
}

void scanMarkdownBlock(LineScanner& s) {
  s.SkipSpaces();
  if (s.Peek(0) == U'#') {
    s.TakeRest(ClassHeading);
    return;
  }
  if (isHorizontalRule(s.Line())) {
    s.TakeRest(ClassPunctuation);
    return;
  }
  if (s.Peek(0) == U'>') {
    s.Take(1, ClassPunctuation);
  } else {
    takeListMarker(s);
  }
  scanMarkdownInline(s);
}

}  // namespace

bool isHorizontalRule(std::u32string_view line) {
  const auto rest = line.substr(static_cast<std::size_t>(leadingBlanks(line)));
  if (rest.empty()) return false;
  const char32_t marker = rest.front();
  if (marker != U'*' && marker != U'-' && marker != U'_') return false;
  int markers = 0;
  for (char32_t r : rest) {
    if (r == marker) {
      ++markers;
    } else if (!IsBlank(r)) {
      return false;
    }
  }
  // Counting markers, not characters: "-  " is a list item, not a rule.
  return markers >= 3;
}

char32_t scanMarkdownLine(LineScanner& s, char32_t fence) {
  if (fence != 0) {
    s.TakeRest(ClassString);
    return closesFence(s.Line(), fence) ? 0 : fence;
  }
  if (const char32_t opened = fenceOpener(s.Line())) {
    s.TakeRest(ClassString);
    return opened;
  }
  scanMarkdownBlock(s);
  return 0;
}

std::vector<SpanList> highlightMarkdown(std::string_view src) { return ScanLines<char32_t>(src, scanMarkdownLine); }

}  // namespace syntax
