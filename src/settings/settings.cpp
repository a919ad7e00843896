/*
 * Turns the editor table of settings.toml into a checked Settings value, and puts a new theme into
 * the same text. Load runs parse inside a callback that the projectfile layer calls with the
 * document. SetTheme keeps a fixed order: read, parse, let replaceKey edit the raw text, have
 * checkRewrite parse the result and compare both trees, then write. The trees only judge the edit;
 * printing one back would lose comments and spacing.
 */
#include "settings/settings.h"

#include <optional>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "projectfile/file.h"
#include "projectfile/projectfile.h"
#include "projectfile/toml.h"

namespace settings {

namespace {

// Keys are looked up by name, so unknown ones pass; without an editor table the defaults come
// back.
base::Expected<Settings> parse(const toml::table& doc, const std::string& path) {
  Settings s;
  const toml::node* editorNode = doc.get("editor");
  if (editorNode == nullptr) return s;
  const toml::table* editor = editorNode->as_table();
  if (editor == nullptr) {
    return base::Fail(base::Wrap(projectfile::TypeError(*editorNode, "editor", "a table"), "reading {}", path));
  }
  std::string delay;
  // Tells a missing key from an empty one: a missing key keeps the default of 2s, while
  // autosave_delay = "" must fail.
  bool hasDelay = editor->contains("autosave_delay");
  // The braced list runs all three reads before the loop looks at a status, so of several wrong
  // types the first in this order is reported.
  for (auto st : {projectfile::ReadString(*editor, "theme", "editor.theme", s.Theme),
                  projectfile::ReadBool(*editor, "autosave", "editor.autosave", s.Autosave),
                  projectfile::ReadString(*editor, "autosave_delay", "editor.autosave_delay", delay)}) {
    if (!st) return base::Fail(base::Wrap(st.error(), "reading {}", path));
  }
  if (hasDelay) {
    auto d = ParseDuration(delay);
    if (!d) {
      return base::Fail(base::Errorf("reading {}: autosave_delay {} is not a duration such as \"2s\"", path,
                                     base::Quote(delay)));
    }
    // "0" and "-1s" are valid to ParseDuration, so the sign needs its own check.
    if (d->count() <= 0) {
      return base::Fail(base::Errorf("reading {}: autosave_delay must be positive, not {}", path, base::Quote(delay)));
    }
    s.AutosaveDelay = *d;
  }
  return s;
}

// The text as it will read back from the file: undecodable bytes become
// U+FFFD, as quote writes them.
std::string asWritten(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    const char32_t c = base::DecodeRune(value, i);
    base::AppendUTF8(out, base::IsRawByte(c) ? base::replacementChar : c);
  }
  return out;
}

// Whether next is old with editor.theme set to theme and nothing else
// changed. A file the line-based rewrite cannot handle (an inline table, a
// multi-line value that looks like a header) fails this instead of being
// written broken.
base::Status checkRewrite(const toml::table& old, std::string_view next, const std::string& theme) {
  auto parsed = projectfile::ParseTOML(next);
  if (!parsed) return base::Fail(parsed.error());
  toml::table now = std::move(*parsed);
  toml::table* nowEditor = now["editor"].as_table();
  const toml::node* t = nowEditor != nullptr ? nowEditor->get("theme") : nullptr;
  // Compared with asWritten(theme), because quote stores U+FFFD for a byte such as 0xFF and the
  // raw name would not match.
  if (t == nullptr || t->as_string() == nullptr || t->as_string()->get() != asWritten(theme)) {
    return base::Fail(base::Error("editor.theme did not take the new value"));
  }
  // The theme is taken out of both trees, so the comparison below sees only the other settings.
  toml::table before = old;
  if (toml::table* e = before["editor"].as_table()) e->erase("theme");
  nowEditor->erase("theme");
  // For "a = 1" replaceKey appends an [editor] holding just the theme; once emptied it must go, or
  // the new table would count as a change.
  if (nowEditor->empty() && !before.contains("editor")) now.erase("editor");
  if (now != before) return base::Fail(base::Error("other settings would change"));
  return base::Ok();
}

}  // namespace

projectfile::File File(const profile::Profile& p) {
  return projectfile::File(p, {"settings.toml", "", ErrExists});
}

std::string Path(const profile::Profile& p, const std::string& projectDir) {
  return File(p).Path(projectDir);
}

bool Exists(const profile::Profile& p, const std::string& projectDir) { return File(p).Exists(projectDir); }

base::Expected<Settings> Load(const profile::Profile& p, const std::string& projectDir) {
  const projectfile::File file = File(p);
  std::optional<Settings> read;
  auto st = file.Load(projectDir, [&](const projectfile::Document& doc) -> base::Status {
    auto s = parse(doc.Table, doc.Path);
    if (!s) return base::Fail(s.error());
    read = *s;
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  // read is still empty when the callback did not run; a file that exists but is empty does set
  // it, to the defaults.
  if (!read) return base::Fail(base::Annotate(ErrNotFound, "{}", file.Path(projectDir)));
  return *read;
}

std::pair<std::string, base::Status> Create(const profile::Profile& p, const std::string& projectDir,
                                            const std::string& themeName) {
  return File(p).Create(
      projectDir, base::Sprintf(p.Templates.Settings, {themeName, FormatDuration(DefaultAutosaveDelay)}));
}

base::Status SetTheme(const std::string& path, const std::string& themeName) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(base::Wrap(data.error(), "reading {}", path));
  // A file that does not parse is the user's to mend: nothing is written
  // into it. One that does must stay valid and change only in its theme.
  auto old = projectfile::ParseTOML(*data);
  if (!old) return base::Fail(base::Wrap(old.error(), "reading {}", path));
  const std::string next = replaceKey(*data, "editor", "theme", themeName);
  if (auto st = checkRewrite(*old, next, themeName); !st) {
    return base::Fail(base::Wrap(st.error(), "writing {}: cannot set editor.theme in this file by itself", path));
  }
  return projectfile::Write(path, next);
}

}  // namespace settings
