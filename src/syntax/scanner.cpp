/*
 * Takes quoted stretches and block comments off one line, and cuts a text into decoded lines with
 * a state handed from each to the next. The stretch routines move the scanner's cursor past what
 * they take and emit it as one span; those that return bool say whether the stretch closed, from
 * which a language can choose its next state. LineSplitter fills a buffer that its caller reuses,
 * and ScanLines runs a step over each line.
 */
#include "syntax/scanner.h"

#include <cstring>

#include "base/utf8.h"

namespace syntax {

void TakeQuoted(LineScanner& s, char32_t quote, Class c) {
  const int start = s.Pos();
  s.Advance(1);
  FinishQuoted(s, start, quote, c);
}

bool FinishQuoted(LineScanner& s, int start, char32_t quote, Class c) {
  bool closed = false;
  while (!s.AtEnd() && !closed) {
    const char32_t r = s.Peek(0);
    // SkipEscape refuses a backslash that ends the line; it then falls through to Advance as an
    // ordinary character, so the loop still moves on.
    if (r == U'\\' && SkipEscape(s)) continue;
    closed = r == quote;
    s.Advance(1);
  }
  s.Emit(start, s.Pos(), c);
  return closed;
}

void TakeQuotedLiteral(LineScanner& s, char32_t quote, Class c) {
  const int start = s.Pos();
  s.Advance(1);
  while (!s.AtEnd()) {
    const char32_t r = s.Peek(0);
    s.Advance(1);
    if (r == quote) break;
  }
  s.Emit(start, s.Pos(), c);
}

int indexRunesFrom(std::u32string_view line, int from, std::u32string_view needle) {
  if (from < 0) from = 0;
  if (static_cast<std::size_t>(from) > line.size()) return -1;
  const auto i = line.find(needle, static_cast<std::size_t>(from));
  return i == std::u32string_view::npos ? -1 : static_cast<int>(i);
}

bool OpenBlockComment(LineScanner& s, std::u32string_view opener, std::u32string_view closer, Class c) {
  const int start = s.Pos();
  const int at = indexRunesFrom(s.Line(), start + static_cast<int>(opener.size()), closer);
  if (at < 0) {
    s.SetPos(s.Len());
    s.Emit(start, s.Len(), c);
    return false;
  }
  s.SetPos(at + static_cast<int>(closer.size()));
  s.Emit(start, s.Pos(), c);
  return true;
}

bool FinishBlockComment(LineScanner& s, std::u32string_view closer, Class c) {
  // Both search and span start at column 0 whatever the cursor, so this must run before anything
  // else is taken from the line.
  const int at = indexRunesFrom(s.Line(), 0, closer);
  if (at < 0) {
    s.TakeRest(c);
    return false;
  }
  s.SetPos(at + static_cast<int>(closer.size()));
  s.Emit(0, s.Pos(), c);
  return true;
}

void DecodeLine(std::string_view bytes, std::u32string& line) {
  // Each character takes at least one byte, so the byte count is room enough until the final
  // resize.
  line.resize(bytes.size());
  std::size_t n = 0, pos = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  while (pos < bytes.size()) {
    if (p[pos] < 0x80) {
      line[n++] = p[pos++];
    } else {
      line[n++] = base::DecodeRune(bytes, pos);
    }
  }
  line.resize(n);
}

bool LineSplitter::Next(std::u32string& line) {
  if (done_) return false;
  const char* base = src_.data() + pos_;
  const std::size_t left = src_.size() - pos_;
  const void* nl = left ? std::memchr(base, '\n', left) : nullptr;
  std::string_view bytes;
  if (nl == nullptr) {
    bytes = std::string_view(base, left);
    done_ = true;
  } else {
    const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
    bytes = std::string_view(base, len);
    // Only one CR goes: "a\r\r\n" gives "a\r".
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    pos_ += len + 1;
  }
  DecodeLine(bytes, line);
  return true;
}

std::vector<std::u32string> splitLines(std::string_view src) {
  std::vector<std::u32string> out;
  LineSplitter lines(src);
  std::u32string line;
  while (lines.Next(line)) out.push_back(line);
  return out;
}

// The list is added before the step runs, so a line without spans still has its entry.
std::vector<SpanList> ScanLines(std::string_view src, const LineStep& step) {
  std::vector<SpanList> out;
  LineSplitter lines(src);
  std::u32string line;
  LineState state = 0;
  while (lines.Next(line)) state = step(line, state, out.emplace_back());
  return out;
}

}  // namespace syntax
