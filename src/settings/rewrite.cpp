// Setting one key of a TOML file in place, line by line, so that comments,
// spacing, order and every other key stay exactly as the user wrote them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "settings/settings.h"

namespace settings {

namespace {

using Lines = std::vector<std::string_view>;

Lines splitLines(std::string_view data) {
  Lines lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = data.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(data.substr(start));
      return lines;
    }
    lines.push_back(data.substr(start, nl - start));
    start = nl + 1;
  }
}

bool endsWithCR(std::string_view line) { return !line.empty() && line.back() == '\r'; }

// The position of the first c outside quoted parts of s, or npos. A part in
// double quotes honours backslash escapes; one in single quotes is literal.
std::size_t findOutsideQuotes(std::string_view s, char c) {
  char open = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (open == '"') {
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        open = 0;
      }
    } else if (open == '\'') {
      if (ch == '\'') open = 0;
    } else if (ch == '"' || ch == '\'') {
      open = ch;
    } else if (ch == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) { return base::TrimSpace(s); }

std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The bare name of a table header line ("[editor]", "[[editor]]",
// "[ 'editor' ]"), or nullopt when the line is not a header. Blanks, tabs and
// a CR around the line and a comment after the header do not matter.
std::optional<std::string> tableHeader(std::string_view line) {
  std::string_view t = trimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  if (const std::size_t hash = findOutsideQuotes(t, '#'); hash != std::string_view::npos) {
    t = trimBlanks(t.substr(0, hash));
  }
  if (t.size() < 2 || t.back() != ']') return std::nullopt;
  std::string_view name = trimChars(t, "[]");
  name = trimBlanks(name);
  name = trimChars(name, "\"'");
  name = trimBlanks(name);
  return std::string(name);
}

bool isBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The key a key/value line sets, its dotted parts joined with ".", and the
// position of its "="; nullopt for anything else (a comment, a blank line, a
// value's continuation). Each part may be bare or quoted.
struct KeyLine {
  std::string path;
  std::size_t eq = 0;
};

std::optional<KeyLine> keyOf(std::string_view line) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  KeyLine k;
  skipBlanks();
  for (;;) {
    std::string part;
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
      const char q = line[i++];
      const std::size_t close = line.find(q, i);
      if (close == std::string_view::npos) return std::nullopt;
      part = line.substr(i, close - i);
      i = close + 1;
    } else {
      const std::size_t from = i;
      while (i < line.size() && isBareKeyChar(line[i])) ++i;
      if (i == from) return std::nullopt;
      part = line.substr(from, i - from);
    }
    if (!k.path.empty()) k.path += '.';
    k.path += part;
    skipBlanks();
    if (i < line.size() && line[i] == '.') {
      ++i;
      skipBlanks();
      continue;
    }
    break;
  }
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  k.eq = i;
  return k;
}

std::string fullKey(std::string_view table, std::string_view key) {
  if (table.empty()) return std::string(key);
  return fmt::format("{}.{}", table, key);
}

// Whether line, standing in table current, sets key of table want.
bool setsKey(std::string_view line, std::string_view current, std::string_view want, std::string_view key) {
  const auto k = keyOf(line);
  return k && fullKey(current, k->path) == fullKey(want, key);
}

// The first line that sets key in table, or nullopt.
std::optional<std::size_t> findKey(const Lines& lines, std::string_view table, std::string_view key) {
  std::string current;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto h = tableHeader(lines[i])) {
      current = *h;
      continue;
    }
    if (setsKey(lines[i], current, table, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> findTable(const Lines& lines, std::string_view table) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto h = tableHeader(lines[i]); h && *h == table) return i;
  }
  return std::nullopt;
}

// A line that defines table through dotted keys ("editor.autosave = true" at
// the top), and the prefix that names table from where that line stands. A
// header for table must not be added to such a file: TOML forbids defining a
// table twice.
struct DottedDef {
  std::size_t line = 0;
  std::string prefix;
};

std::optional<DottedDef> findDottedDefinition(const Lines& lines, std::string_view table) {
  std::string current;
  const std::string want = std::string(table) + ".";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto h = tableHeader(lines[i])) {
      current = *h;
      continue;
    }
    // Only a line in a table above the wanted one can define it this way.
    if (!current.empty() && std::string_view(table).rfind(current + ".", 0) != 0) continue;
    const auto k = keyOf(lines[i]);
    if (!k) continue;
    const std::string full = fullKey(current, k->path);
    if (full.rfind(want, 0) != 0) continue;
    // The part of the table's name below the current table.
    std::string prefix = current.empty() ? std::string(table) : std::string(table).substr(current.size() + 1);
    return DottedDef{i, prefix + "."};
  }
  return std::nullopt;
}

std::string rewriteLine(std::string_view line, std::string_view quoted) {
  const std::size_t eq = findOutsideQuotes(line, '=');
  if (eq == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, eq + 1));
  out += ' ';
  out += quoted;
  const std::string_view rest = line.substr(eq + 1);
  if (const std::size_t hash = findOutsideQuotes(rest, '#'); hash != std::string_view::npos) {
    out += ' ';
    out += trimBlanks(rest.substr(hash));
  }
  if (endsWithCR(line)) out += '\r';
  return out;
}

bool holdsNonSpace(std::string_view s) { return !base::TrimSpace(s).empty(); }

// The line break the file uses: CR LF when its first line ends so.
std::string_view lineBreakOf(std::string_view data) {
  const std::size_t nl = data.find('\n');
  if (nl != std::string_view::npos && nl > 0 && data[nl - 1] == '\r') return "\r\n";
  return "\n";
}

std::string appendTable(std::string_view data, std::string_view table, std::string_view br) {
  std::string out(data);
  if (!out.empty() && out.back() != '\n') out += br;
  if (holdsNonSpace(data)) out += br;
  out += fmt::format("[{}]", table);
  out += br;
  return out;
}

}  // namespace

std::string quote(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    const char32_t c = base::DecodeRune(value, i);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // TOML allows no other control character in a basic string.
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
          base::AppendUTF8(out, base::IsRawByte(c) ? base::replacementChar : c);
        }
    }
  }
  out += '"';
  return out;
}

std::string replaceKey(std::string_view data, std::string_view table, std::string_view key, std::string_view value) {
  const Lines lines = splitLines(data);
  const std::string quoted = quote(value);
  std::vector<std::string> out(lines.begin(), lines.end());

  if (const auto at = findKey(lines, table, key)) {
    out[*at] = rewriteLine(lines[*at], quoted);
    return base::JoinLines(out);
  }
  if (const auto at = findTable(lines, table)) {
    std::string line = fmt::format("{} = {}", key, quoted);
    if (endsWithCR(lines[*at])) line += '\r';
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at) + 1, std::move(line));
    return base::JoinLines(out);
  }
  if (const auto def = findDottedDefinition(lines, table)) {
    const std::string_view model = lines[def->line];
    const std::size_t indent = model.find_first_not_of(" \t");
    std::string line(model.substr(0, indent == std::string_view::npos ? 0 : indent));
    line += fmt::format("{}{} = {}", def->prefix, key, quoted);
    if (endsWithCR(model)) line += '\r';
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(def->line) + 1, std::move(line));
    return base::JoinLines(out);
  }
  const std::string_view br = lineBreakOf(data);
  std::string result = appendTable(data, table, br);
  result += fmt::format("{} = {}", key, quoted);
  result += br;
  return result;
}

}  // namespace settings
