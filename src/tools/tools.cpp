/*
 * Turns the project's tools file into a checked List that menus query by name. Load drives the
 * path: decode copies the TOML records into Tool values, check refuses the whole file at its first
 * bad tool, and then tools that name no menu get the profile's default one. Since that fill comes
 * after the checks, check may meet an empty Menu, while a loaded List holds the names that In
 * compares and MenuNames gathers.
 */
#include "tools/tools.h"

#include <algorithm>

#include "base/text.h"
#include "projectfile/file.h"
#include "projectfile/toml.h"
#include "tools/placeholder.h"

namespace tools {

namespace {

// The order here is the order in which the error for a bad output lists the choices.
constexpr std::string_view outputs[] = {OutputPopup, OutputTerminal, OutputEditor};

bool knownOutput(std::string_view o) {
  for (const auto k : outputs) {
    if (o == k) return true;
  }
  return false;
}

std::string outputNames() {
  std::string out;
  for (const auto k : outputs) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

// The placeholder that stands inside single or double quotes as /bin/sh
// reads the command, if any. Its value is quoted already, and quotes inside
// quotes mean nothing: "{{msg}}" given $(touch x) would run the touch.
// Raw placeholders go in unquoted and may stand anywhere.
const placeholderAt* quotedInQuotes(std::string_view command, const std::vector<placeholderAt>& found) {
  enum class quote { none, single, dbl };
  quote q = quote::none;
  std::size_t i = 0;
  // One scan serves all placeholders: i and q carry over from one to the next, so found must be in
  // order of start. In echo "{{msg}}" the quote at 5 sets dbl and the scan stops at start 6 still
  // inside it, so that placeholder is returned.
  for (const placeholderAt& p : found) {
    for (; i < p.start; ++i) {
      const char c = command[i];
      // Single quotes come first because a backslash means nothing inside them; only the closing
      // quote is looked for.
      if (q == quote::single) {
        if (c == '\'') q = quote::none;
      } else if (c == '\\') {
        ++i;  // the next character is escaped
      } else if (c == '\'' && q == quote::none) {
        q = quote::single;
      } else if (c == '"') {
        q = q == quote::dbl ? quote::none : quote::dbl;
      }
    }
    if (!p.Raw && q != quote::none) return &p;
    i = std::max(i, p.end);  // a placeholder's own text is no shell text
  }
  return nullptr;
}

// The text without its hot-key marks, as a menu shows it.
std::string withoutMarks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '~') out += c;
  }
  return out;
}

base::Status checkPlaceholders(const Tool& t, const std::string& path) {
  auto p = parsePlaceholders(t.Command);
  if (!p) return base::Fail(base::Wrap(p.error(), "reading {}: tool {}", path, base::Quote(t.Name)));
  // q points into *p, so it is valid only while p lives.
  if (const placeholderAt* q = quotedInQuotes(t.Command, *p)) {
    return base::Fail(base::Errorf("reading {}: placeholder {} stands inside quotes in tool {}: values are quoted for you",
                                   path, t.Command.substr(q->start, q->end - q->start),
                                   base::Quote(withoutMarks(t.Name))));
  }
  return base::Ok();
}

base::Status check(const std::vector<Tool>& list, const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Tool& t = list[i];
    // The name is checked first since messages further down quote it; a nameless tool is given by
    // its place, counted from 1. An empty Output passes, as Where reads it as popup.
    if (t.Name.empty()) return base::Fail(base::Errorf("reading {}: tool {} has no name", path, i + 1));
    if (t.Command.empty()) {
      return base::Fail(base::Errorf("reading {}: tool {} has no command", path, base::Quote(t.Name)));
    }
    if (auto st = projectfile::NoNUL(t.Command, "tool.command"); !st) {
      return base::Fail(base::Wrap(st.error(), "reading {}", path));
    }
    if (!t.Output.empty() && !knownOutput(t.Output)) {
      return base::Fail(base::Errorf("reading {}: tool {} has output {}; want one of {}", path, base::Quote(t.Name),
                                     base::Quote(t.Output), outputNames()));
    }
    if (auto st = checkPlaceholders(t, path); !st) return st;
  }
  return base::Ok();
}

base::Expected<std::vector<Tool>> decode(const projectfile::Document& doc) {
  std::vector<Tool> list;
  auto read = projectfile::ReadRecords(doc.Table, doc.Path, "tool", [&](const toml::table& t, const std::string& at) {
    Tool& tool = list.emplace_back();
    // The braced list runs all four reads before the loop looks at a result; the first failure in
    // this order is the one returned. A key that is absent leaves its field empty for check to
    // judge.
    for (auto st : {projectfile::ReadString(t, "name", at + "name", tool.Name),
                    projectfile::ReadString(t, "command", at + "command", tool.Command),
                    projectfile::ReadString(t, "output", at + "output", tool.Output),
                    projectfile::ReadString(t, "menu", at + "menu", tool.Menu)}) {
      if (!st) return st;
    }
    return base::Ok();
  });
  if (!read) return base::Fail(read.error());
  return list;
}

}  // namespace

projectfile::File File(const profile::Profile& p) {
  return projectfile::File(p, {"tools.toml", "", ErrExists});
}

Output Tool::Where() const { return Output.empty() ? std::string(OutputPopup) : Output; }

std::vector<Tool> List::In(std::string_view menu) const {
  std::vector<Tool> out;
  for (const Tool& t : tools_) {
    if (t.Menu == menu) out.push_back(t);
  }
  return out;
}

std::vector<std::string> List::MenuNames() const {
  // Starting from the default name keeps it listed even when no tool uses it. Menus Python, Tools,
  // Python, Build, Tools with default Python give Python, Tools, Build.
  std::vector<std::string> names{defaultMenu_};
  for (const Tool& t : tools_) {
    bool seen = false;
    for (const auto& n : names) seen = seen || n == t.Menu;
    if (!seen) names.push_back(t.Menu);
  }
  return names;
}

std::string Path(const profile::Profile& p, const std::string& projectDir) { return File(p).Path(projectDir); }

bool Exists(const profile::Profile& p, const std::string& projectDir) { return File(p).Exists(projectDir); }

std::string DefaultMenuName(const profile::Profile& p) { return withoutMarks(p.ToolsMenu); }

base::Expected<List> Load(const profile::Profile& p, const std::string& projectDir) {
  const std::string menu = DefaultMenuName(p);
  std::vector<Tool> list;
  auto st = File(p).Load(projectDir, [&](const projectfile::Document& doc) -> base::Status {
    auto got = decode(doc);
    if (!got) return base::Fail(got.error());
    if (auto checked = check(*got, doc.Path); !checked) return checked;
    list = std::move(*got);
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  // The name filled in has no tildes, so with the title "~P~ython" a tool that omits menu and one
  // that writes menu = "Python" share a menu.
  for (Tool& t : list) {
    if (t.Menu.empty()) t.Menu = menu;
  }
  return List(std::move(list), menu);
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir) {
  return File(p).Create(projectDir, p.Templates.Tools);
}

}  // namespace tools
