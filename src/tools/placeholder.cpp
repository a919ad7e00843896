/*
 * Parses a tool's command into placeholder spans; listing and filling both work from that parse.
 * Filling copies the text between spans and puts in each value, shell-quoted unless the
 * placeholder is raw. Values are not scanned again, so one containing "{{x}}" stays literal. A
 * malformed command lists no placeholders and is returned unfilled.
 */
#include "tools/placeholder.h"

#include "base/text.h"
#include "tools/tools.h"

namespace tools {

namespace {

struct rawSplit {
  std::string label;
  bool raw = false;
};

// The label inside the braces and whether it ends in "...".
rawSplit splitRaw(std::string_view inside) {
  std::string_view t = base::TrimSpace(inside);
  bool raw = false;
  if (t.size() >= 3 && t.substr(t.size() - 3) == "...") {
    t.remove_suffix(3);
    t = base::TrimSpace(t);
    raw = true;
  }
  return {std::string(t), raw};
}

std::string substitute(const std::string& value, bool raw) { return raw ? value : ShellQuote(value); }

}  // namespace

base::Expected<std::vector<placeholderAt>> parsePlaceholders(std::string_view command) {
  std::vector<placeholderAt> found;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = command.find("{{", pos);
    if (open == std::string_view::npos) return found;
    // The first "}}" after the opening ends it, so a "{{" in between becomes part of the label.
    const std::size_t close = command.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return base::Fail(base::Errorf("{} is never closed", base::Quote(command.substr(open))));
    }
    const std::string_view inside = command.substr(open + 2, close - open - 2);
    rawSplit s = splitRaw(inside);
    // Tested after the "..." is removed, so {{...}} fails just as {{ }} does.
    if (s.label.empty()) {
      return base::Fail(base::Errorf("{{{{{}}}}} asks for a value but does not say what it is", inside));
    }
    found.push_back(placeholderAt{std::move(s.label), s.raw, open, close + 2});
    pos = close + 2;
  }
}

std::vector<Placeholder> Tool::Placeholders() const {
  std::vector<Placeholder> out;
  auto all = parsePlaceholders(Command);
  if (!all) return out;
  for (const auto& at : *all) {
    bool seen = false;
    // A repeated label keeps its first position and raw flag: {{a}} {{a...}} gives one entry, not
    // raw.
    for (const auto& p : out) seen = seen || p.Label == at.Label;
    if (!seen) out.push_back(Placeholder{at.Label, at.Raw});
  }
  return out;
}

std::string Tool::Fill(const std::map<std::string, std::string>& values) const {
  auto all = parsePlaceholders(Command);
  if (!all) return Command;
  std::string out;
  std::size_t pos = 0;
  static const std::string empty;
  for (const auto& at : *all) {
    out.append(Command, pos, at.start - pos);
    const auto v = values.find(at.Label);
    // A label without a value counts as empty: quoted, it still leaves the word ''; raw, it leaves
    // nothing.
    out += substitute(v != values.end() ? v->second : empty, at.Raw);
    pos = at.end;
  }
  out.append(Command, pos, std::string::npos);
  return out;
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Nothing can be escaped inside single quotes, so close them, add an escaped quote and reopen:
    // it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace tools
