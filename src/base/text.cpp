/*
 * Classifies characters by Unicode category, escapes and formats text, and does small string work.
 * The predicates rest on categoryOf, whose "unassigned" for a non-scalar value makes them false
 * for undecodable bytes. Quote and Escape share escapeInto, which asks IsPrint what may stay as it
 * is; Sprintf hands each argument to formatArg, which goes through Quote for %q. Nothing is kept
 * between calls.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include <iterator>

#include "base/unicode.h"
#include "base/utf8.h"

namespace base {

namespace {

// The general category of c; anything that is not a scalar value (an
// undecodable byte among them) is unassigned.
utf8proc_category_t categoryOf(char32_t c) {
  return IsScalar(c) ? utf8proc_category(static_cast<utf8proc_int32_t>(c)) : UTF8PROC_CATEGORY_CN;
}

}  // namespace

bool IsLetter(char32_t c) {
  switch (categoryOf(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t c) {
  // ASCII is answered without a category lookup.
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return categoryOf(c) == UTF8PROC_CATEGORY_ND;
}

bool IsMark(char32_t c) {
  switch (categoryOf(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

bool IsPrint(char32_t c) {
  // The space separators are not among the categories below, so the ASCII space is let through
  // here, while others such as U+00A0 count as not printable and get escaped.
  if (c == U' ') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (!IsScalar(c)) return false;
  if (IsLetter(c)) return true;
  switch (categoryOf(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

namespace {

// The text with backslash escapes, as Quote writes it; the double quote is
// escaped only where it would end a quoted text.
void escapeInto(std::string& out, std::string_view text, bool quoted) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // DecodeRune moves pos past what it read; nothing else in the loop advances it.
    const char32_t c = DecodeRune(text, pos);
    switch (c) {
      case U'\a': out += "\\a"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\v': out += "\\v"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += quoted ? "\\\"" : "\""; continue;
      default: break;
    }
    if (IsRawByte(c)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c - 0xDC00));
    } else if (IsPrint(c)) {
      AppendUTF8(out, c);
    } else if (c < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
    }
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  escapeInto(out, text, true);
  out += '"';
  return out;
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escapeInto(out, text, false);
  return out;
}

namespace {

std::string quoteChar(std::int64_t v) {
  // %q of an integer: a single-quoted character literal, as Go writes it.
  if (v < 0 || v > 0x10FFFF) return "'\\ufffd'";
  const char32_t c = static_cast<char32_t>(v);
  // In a character literal the two quotes swap roles: Quote leaves the single one bare and escapes
  // the double one, so both are answered before Quote is used.
  if (c == U'\'') return "'\\''";
  if (c == U'"') return "'\"'";
  std::string s;
  AppendUTF8(s, c);
  std::string q = Quote(s);
  // Quote's double quotes are cut off and single ones put on, so 10 gives '\n' with the escape
  // spelled out.
  return "'" + q.substr(1, q.size() - 2) + "'";
}

void formatArg(std::string& out, char verb, const SprintfArg& arg) {
  const auto& v = arg.Value();
  if (const auto* s = std::get_if<std::string>(&v)) {
    switch (verb) {
      case 's':
      case 'v': out += *s; return;
      case 'q': out += Quote(*s); return;
      // A verb that does not fit is reported in the output instead of failing: %d given "hi"
      // writes %!d(string=hi).
      default: out += fmt::format("%!{}(string={})", verb, *s); return;
    }
  }
  const std::int64_t i = std::get<std::int64_t>(v);
  switch (verb) {
    case 'd':
    case 'v': out += fmt::format("{}", i); return;
    case 'q': out += quoteChar(i); return;
    default: out += fmt::format("%!{}(int={})", verb, i); return;
  }
}

}  // namespace

std::string Sprintf(std::string_view format, std::initializer_list<SprintfArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  const SprintfArg* argv = args.begin();
  const std::size_t argc = args.size();
  // The index of the argument the next verb takes. An explicit index moves it, and later verbs go
  // on from there: "%[2]s %s" with a, b, c gives "b c".
  std::size_t next = 0;
  bool reordered = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char ch = format[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (format[i] == '[') {
      std::size_t j = i + 1;
      std::size_t n = 0;
      bool ok = j < format.size() && format[j] >= '0' && format[j] <= '9';
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        // Digits past the limit are read but no longer added, so a very long index cannot overflow
        // and wrap round into the valid range.
        if (n < 1000000) n = n * 10 + static_cast<std::size_t>(format[j] - '0');
        ++j;
      }
      if (ok && j < format.size() && format[j] == ']' && n >= 1 && n <= argc) {
        next = n - 1;
        reordered = true;
        i = j + 1;
      } else {
        // As Go does: the verb is consumed and named, and unused arguments
        // are no longer reported.
        reordered = true;
        i = (j < format.size() && format[j] == ']') ? j + 1 : j;
        if (i < format.size()) {
          out += fmt::format("%!{}(BADINDEX)", format[i]);
          ++i;
        } else {
          out += "%!(BADINDEX)";
        }
        continue;
      }
      if (i >= format.size()) {
        out += "%!(NOVERB)";
        break;
      }
    }
    // The verb is exactly one byte; flags and widths are not parsed, so "%5d" with 7 writes
    // "%!5(int=7)d".
    const char verb = format[i++];
    if (next >= argc) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    formatArg(out, verb, argv[next++]);
  }
  // Once an index was given, skipped arguments may be meant, so leftovers are reported only for
  // purely sequential templates: "%d" with 1 and "x" gives "1%!(EXTRA string=x)".
  if (!reordered && next < argc) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < argc; ++k) {
      if (k > next) out += ", ";
      const auto& v = argv[k].Value();
      if (const auto* s = std::get_if<std::string>(&v)) {
        out += "string=" + *s;
      } else {
        out += fmt::format("int={}", std::get<std::int64_t>(v));
      }
    }
    out += ')';
  }
  return out;
}

std::string Plural(std::int64_t n, std::string_view noun) {
  // Only exactly 1 goes without the "s": 0 gives "0 files".
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return Plural(static_cast<std::int64_t>(bytes), "byte");
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // From here v is in units[u], starting with KB: 1536 bytes make 1.5. The largest 64-bit size
  // comes to 16.0 EB, so the units suffice.
  double v = static_cast<double>(bytes) / 1024;
  std::size_t u = 0;
  // 1023.96 KB would round to "1024.0 KB": it is "1.0 MB".
  while (v >= 1024 - 0.05 && u + 1 < std::size(units)) {
    v /= 1024;
    ++u;
  }
  return fmt::format("{:.1f} {}", v, units[u]);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Works byte by byte; the bytes of a multi-byte UTF-8 character lie outside A to Z and stay as
    // they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result is a view into the caller's text, valid only as long as that text; a text of blanks
// alone gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Separators go between lines only, so {"a", ""} gives "a\n", which Split at '\n' turns back
    // into the same two. No lines and one empty line both give "".
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    // The rest after the last separator is a part even when empty: "a," gives "a" and "".
    if (at == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace base
