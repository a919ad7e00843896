/*
 * Turns a theme name into a finished table of styles. A name is checked, looked up in the user's
 * directory and then among the embedded files, and the text found is decoded into raw entries. The
 * parent the text names is loaded through the same path, and the file's own entries are then laid
 * over a copy of the parent's table. A depth count travels along the recursion and ends
 * inheritance loops. Each level puts its own context in front of an error, so a message reads from
 * the requested theme down to the cause.
 */
#include "theme/theme.h"

#include <algorithm>
#include <array>
#include <optional>

#include <toml++/toml.h>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "projectfile/toml.h"
#include "theme/embedded.h"

namespace theme {
namespace {

// The requested theme has depth 0, so it may have sixteen ancestors; a file at depth 16 that names
// yet another parent is refused.
constexpr int maxInheritDepth = 16;

// Old built-in names and the file now loaded for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> retiredNames{{
    {"monochrome", "monochrome-dark"},
}};

// The size is part of the type: one key too many does not compile, but one too few leaves an empty
// key at the end. Loading does not check a file's keys against this list.
constexpr std::array<std::string_view, 68> styleKeys{
    "default",
    "desktop",
    "shadow",
    "menu.bar",
    "menu.item",
    "menu.selected",
    "menu.shortcut",
    "menu.disabled",
    "window.frame.active",
    "window.frame.inactive",
    "window.title.active",
    "window.title.inactive",
    "window.body",
    "statusbar",
    "statusbar.key",
    "statusbar.hint",
    "scrollbar",
    "scrollbar.thumb",
    "dialog.frame",
    "dialog.body",
    "dialog.title",
    "dialog.label",
    "button",
    "button.focused",
    "button.shortcut",
    "input",
    "input.focused",
    "input.selection",
    "list",
    "list.selected",
    "list.unfocused",
    "checkbox",
    "checkbox.focused",
    "editor.text",
    "editor.selection",
    "editor.linenumber",
    "editor.currentline",
    "editor.cursor",
    "terminal.text",
    "terminal.cursor",
    "tree.text",
    "tree.directory",
    "tree.selected",
    "tree.unfocused",
    "syntax.identifier",
    "syntax.keyword",
    "syntax.type",
    "syntax.builtin",
    "syntax.constant",
    "syntax.function",
    "syntax.string",
    "syntax.char",
    "syntax.number",
    "syntax.comment",
    "syntax.operator",
    "syntax.punctuation",
    "syntax.heading",
    "syntax.tag",
    "syntax.attribute",
    "syntax.emphasis",
    "syntax.link",
    "completion.frame",
    "completion.item",
    "completion.selected",
    "completion.detail",
    "diagnostic.error",
    "diagnostic.warning",
    "diagnostic.info",
};

// One value of a file's colors table.
struct Entry {
  // Colour words are kept as written and are not checked until entryStyle. Empty means that the
  // key was absent or blank, and the colour below shows through.
  std::string Fg;
  std::string Bg;
  // An absent flag and one written as false both end up false here, so later steps cannot tell
  // them apart.
  bool Bold = false;
  bool Underline = false;
  bool Italic = false;
  bool Reverse = false;
  bool Dim = false;
  bool Blink = false;
};

// One theme file as decoded.
struct File {
  // May be empty; parse then uses the name the theme was loaded by.
  std::string Name;
  std::string Description;
  // Empty means no parent, and the table then starts from fallbackStyle alone.
  std::string Inherits;
  // The order carries no meaning, because resolveStyles sorts the entries before it applies them.
  std::vector<std::pair<std::string, Entry>> Colors;
};

// The TOML form of a key inside a path of keys, for messages.
std::string keyText(std::string_view key) {
  // An empty key needs quotes too, hence the explicit test. With its dot, "menu.bar" is shown as
  // colors."menu.bar", while default is shown as colors.default.
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return bare ? std::string(key) : base::Quote(key);
}

base::Error wrongType(std::string_view where, const toml::node& n, std::string_view want) {
  return base::Errorf("{}: want {}, got {}", where, want, projectfile::TypeName(n));
}

// A missing key is not an error and leaves out untouched, so the default of the field stands. A
// value of another type is an error and is not converted.
base::Status readString(const toml::table& t, std::string_view key, std::string_view where, std::string& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return base::Ok();
  if (!n->is_string()) return base::Fail(wrongType(where, *n, "a string"));
  out = n->as_string()->get();
  return base::Ok();
}

base::Status readFlag(const toml::table& t, std::string_view key, std::string_view where, bool& out) {
  const toml::node* n = t.get(key);
  if (n == nullptr) return base::Ok();
  if (!n->is_boolean()) return base::Fail(wrongType(where, *n, "a boolean"));
  out = n->as_boolean()->get();
  return base::Ok();
}

// Decodes the document; keys the record lacks are ignored. Any failure is the
// text of the cause of "invalid TOML: ...".
base::Expected<File> decode(std::string_view text) {
  toml::table doc;
  try {
    // The parser reports bad syntax by throwing; the exception is turned into an error value here
    // because the callers work with Expected.
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return base::Fail(
        base::Errorf("line {}, column {}: {}", e.source().begin.line, e.source().begin.column, e.description()));
  }
  File f;
  if (auto s = readString(doc, "name", "name", f.Name); !s) return base::Fail(s.error());
  if (auto s = readString(doc, "description", "description", f.Description); !s) return base::Fail(s.error());
  if (auto s = readString(doc, "inherits", "inherits", f.Inherits); !s) return base::Fail(s.error());
  const toml::node* colors = doc.get("colors");
  // A file without colours is valid and takes over its parent's table unchanged.
  if (colors == nullptr) return f;
  if (!colors->is_table()) return base::Fail(wrongType("colors", *colors, "a table"));
  // Just one level of keys is read, so a dotted style key has to be quoted in the file. Unquoted,
  // menu.bar is TOML for a table "menu" holding a table "bar", and that inner table is ignored as
  // an unknown key.
  for (const auto& [k, v] : *colors->as_table()) {
    const std::string key(k.str());
    const std::string where = "colors." + keyText(key);
    if (!v.is_table()) return base::Fail(wrongType(where, v, "a table"));
    const toml::table& t = *v.as_table();
    Entry e;
    // These pointers, like the flag pointers below, refer into e, so all reading has to be done
    // before e is moved into the list.
    const std::pair<std::string_view, std::string*> texts[] = {{"fg", &e.Fg}, {"bg", &e.Bg}};
    for (const auto& [name, field] : texts) {
      if (auto s = readString(t, name, where + "." + std::string(name), *field); !s) return base::Fail(s.error());
    }
    const std::pair<std::string_view, bool*> flags[] = {
        {"bold", &e.Bold}, {"underline", &e.Underline}, {"italic", &e.Italic}, {"reverse", &e.Reverse},
        {"dim", &e.Dim},   {"blink", &e.Blink},
    };
    for (const auto& [name, field] : flags) {
      if (auto s = readFlag(t, name, where + "." + std::string(name), *field); !s) return base::Fail(s.error());
    }
    f.Colors.emplace_back(key, std::move(e));
  }
  return f;
}

// The draw-time lookup over a table being built or a finished one.
tty::Style lookup(const Theme::Table& table, std::string_view key) {
  // Cuts one part off the end per round: "menu.bar.extra.deep" is tried whole, then as
  // "menu.bar.extra", then as "menu.bar". Shortening a view and searching with the transparent
  // std::less<> need no temporary string.
  for (;;) {
    if (auto it = table.find(key); it != table.end()) return it->second;
    const std::size_t dot = key.rfind('.');
    if (dot == std::string_view::npos) break;
    key = key.substr(0, dot);
  }
  // Reached when no part of the key has an entry. A table without "default" gives a plain Style
  // instead of failing.
  if (auto it = table.find(std::string_view("default")); it != table.end()) return it->second;
  return tty::Style{};
}

// "menu.bar" gives "menu", and "menu" gives "default". "default" gives itself, so a file's default
// entry builds on the inherited default already in the table.
std::string_view parentKey(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view("default") : key.substr(0, dot);
}

// Words that leave the colour below in place, in either case. Blanks are not trimmed, so "
// default" is not recognised and goes on to ParseColor, which rejects it.
bool keepsBase(std::string_view word) {
  const std::string lower = base::ToLowerASCII(word);
  return lower.empty() || lower == "default" || lower == "-";
}

// base comes in as the style of the parent key and leaves with the entry's changes. The foreground
// is checked first, so an entry with two bad colours reports "fg".
base::Expected<tty::Style> entryStyle(const Entry& e, tty::Style base) {
  if (!keepsBase(e.Fg)) {
    auto c = ParseColor(e.Fg);
    if (!c) return base::Fail(base::Wrap(c.error(), "fg"));
    base.Fg = *c;
  }
  if (!keepsBase(e.Bg)) {
    auto c = ParseColor(e.Bg);
    if (!c) return base::Fail(base::Wrap(c.error(), "bg"));
    base.Bg = *c;
  }
  // A flag only adds: an inherited attribute cannot be switched off.
  const std::pair<bool, std::uint16_t> flags[] = {
      {e.Bold, tty::AttrBold},     {e.Underline, tty::AttrUnderline},
      {e.Italic, tty::AttrItalic}, {e.Reverse, tty::AttrReverse},
      {e.Dim, tty::AttrDim},       {e.Blink, tty::AttrBlink},
  };
  for (const auto& [set, attr] : flags) {
    if (set) base = base.With(attr);
  }
  return base;
}

int dots(std::string_view key) { return static_cast<int>(std::count(key.begin(), key.end(), '.')); }

// Applies the file's entries over base, ancestors before descendants, so a
// key always builds on what the same file set for its ancestors.
base::Status resolveStyles(std::vector<std::pair<std::string, Entry>> entries, Theme::Table& table) {
  // "default" has no dots, like "menu" or "button", so it needs its own rule to come first. After
  // it come keys with fewer dots: default, menu, syntax, menu.bar. Ordering by name last makes the
  // first error reported the same on each run.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const bool ad = a.first == "default", bd = b.first == "default";
    if (ad != bd) return ad;
    const int da = dots(a.first), db = dots(b.first);
    if (da != db) return da < db;
    return a.first < b.first;
  });
  for (const auto& [key, entry] : entries) {
    // The lookup starts from the parent key, so an entry replaces an inherited entry of the same
    // key instead of extending it. Keys the file does not mention keep the inherited style, even
    // where the file changes their parent key.
    auto st = entryStyle(entry, lookup(table, parentKey(key)));
    if (!st) return base::Fail(base::Wrap(st.error(), "colors.{}", base::Quote(key)));
    table[key] = *st;
  }
  return base::Ok();
}

// Declared ahead because the calls form a circle: loadNamed reaches parse, parse calls
// inheritedStyles, and that calls loadNamed for the parent.
base::Expected<ThemePtr> loadNamed(std::string_view name, const std::string& userDir, int depth);

base::Expected<Theme::Table> inheritedStyles(const std::string& parent, const std::string& userDir, int depth) {
  if (parent.empty()) return Theme::Table{{"default", fallbackStyle}};
  // Comes after the test for an empty parent, so a file at the limit still loads if it inherits
  // from nothing.
  if (depth >= maxInheritDepth) {
    return base::Fail(base::Errorf("inherits: chain deeper than {}, probably a loop", maxInheritDepth));
  }
  auto p = loadNamed(parent, userDir, depth + 1);
  if (!p) return base::Fail(base::Wrap(p.error(), "inherits {}", base::Quote(parent)));
  // Returns a copy: the loaded parent is const, and the child needs a table of its own to write
  // into.
  return (*p)->Styles();
}

// A parsed theme; name is empty when the file has no name key.
base::Expected<ThemePtr> parse(std::string_view text, const std::string& userDir, int depth,
                               std::string_view fallbackName) {
  auto f = decode(text);
  if (!f) return base::Fail(base::Wrap(f.error(), "invalid TOML"));
  auto table = inheritedStyles(f->Inherits, userDir, depth);
  // Passed on without more context, since inheritedStyles has already put "inherits" into the
  // text.
  if (!table) return base::Fail(table.error());
  if (auto s = resolveStyles(std::move(f->Colors), *table); !s) return base::Fail(s.error());
  std::string name = f->Name.empty() ? std::string(fallbackName) : f->Name;
  return std::make_shared<const Theme>(std::move(name), std::move(f->Description), std::move(*table));
}

// The name becomes part of a file path, and a separator or ".." could lead out of the theme
// directory. Parents named by "inherits" pass through here as well. Both failures build on
// ErrNotFound, so callers can test for that one error.
base::Status validateName(std::string_view name) {
  if (name.empty()) return base::Fail(base::Annotate(ErrNotFound, "empty name"));
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return base::Fail(base::Annotate(ErrNotFound, "{} is not a plain theme name", base::Quote(name)));
  }
  return base::Ok();
}

std::optional<std::string_view> embeddedText(std::string_view name) {
  const std::string path = "themes/" + std::string(name) + ".toml";
  for (const EmbeddedFile& f : EmbeddedFiles()) {
    if (f.Path == path) return f.Text;
  }
  return std::nullopt;
}

// Makes one step and does not follow chains, so a retired name must map directly to a file that
// exists.
std::string_view successor(std::string_view name) {
  for (const auto& [old, now] : retiredNames) {
    if (name == old) return now;
  }
  return name;
}

base::Expected<ThemePtr> loadFileAt(const std::string& path, const std::string& userDir, int depth) {
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(base::Wrap(text.error(), "theme: read {}", path));
  // The local variable does not hide the namespace of the same name, because a name before "::" is
  // looked up among namespaces and types only.
  std::string base = base::BaseName(path);
  if (base.ends_with(".toml")) base.resize(base.size() - 5);
  auto t = parse(*text, userDir, depth, base);
  if (!t) return base::Fail(base::Wrap(t.error(), "theme: {}", path));
  return t;
}

base::Expected<ThemePtr> loadEmbedded(std::string_view name, const std::string& userDir, int depth) {
  const std::string_view now = successor(name);
  const auto text = embeddedText(now);
  // The message names the successor, which differs from the requested name if that name is
  // retired.
  if (!text) return base::Fail(base::Annotate(ErrNotFound, "{}", base::Quote(now)));
  // Passes userDir on, so the parent of a built-in theme may come from a user's file.
  auto t = parse(*text, userDir, depth, now);
  if (!t) return base::Fail(base::Wrap(t.error(), "theme: embedded {}", now));
  return t;
}

base::Expected<ThemePtr> loadNamed(std::string_view name, const std::string& userDir, int depth) {
  if (auto s = validateName(name); !s) return base::Fail(s.error());
  if (!userDir.empty()) {
    const std::string path = base::JoinPath({userDir, std::string(name) + ".toml"});
    // Anything of that name shadows the built-in theme; what is not a
    // regular file fails to read (without blocking) and says so.
    if (base::Stat(path)) return loadFileAt(path, userDir, depth);
  }
  return loadEmbedded(name, userDir, depth);
}

// The theme names of a directory: its regular files ending in ".toml".
void tomlBaseNames(const std::string& dir, std::vector<std::string>& out) {
  // A directory that cannot be read adds no names and is not reported.
  auto names = base::ReadDirNames(dir);
  if (!names) return;
  for (const std::string& n : *names) {
    // The size test drops a file called just ".toml", whose theme name would be empty and which
    // validateName would refuse.
    if (!n.ends_with(".toml") || n.size() == 5) continue;
    auto info = base::Stat(base::JoinPath({dir, n}));
    if (!info || !info->IsRegular) continue;
    out.push_back(n.substr(0, n.size() - 5));
  }
}

}  // namespace

Theme::Theme(std::string name, std::string description, Table styles)
    : name_(std::move(name)), description_(std::move(description)), styles_(std::move(styles)) {}

tty::Style Theme::Style(std::string_view key) const { return lookup(styles_, key); }

base::Expected<ThemePtr> Load(std::string_view name, const std::string& userDir) { return loadNamed(name, userDir, 0); }

// Returns the first of three attempts that works; the last one touches no file and so cannot fail
// to load.
ThemePtr Default(const std::string& userDir) {
  if (auto t = Load(defaultName, userDir)) return *t;
  // The user's copy is broken: the built-in one still gives a full table.
  if (auto t = loadEmbedded(defaultName, "", 0)) return *t;
  return std::make_shared<const Theme>(std::string(defaultName), "", Theme::Table{{"default", fallbackStyle}});
}

// Cuts a fixed number of characters from both ends, so each embedded path must have the form
// "themes/NAME.toml".
std::vector<std::string> EmbeddedNames() {
  std::vector<std::string> out;
  for (const EmbeddedFile& f : EmbeddedFiles()) {
    std::string_view p = f.Path;
    p.remove_prefix(std::string_view("themes/").size());
    p.remove_suffix(std::string_view(".toml").size());
    out.emplace_back(p);
  }
  // Path order is not name order: '-' sorts before '.', so "a-b.toml" comes before "a.toml", while
  // the name "a" comes before "a-b".
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Available(const std::string& userDir) {
  std::vector<std::string> out = EmbeddedNames();
  if (!userDir.empty()) tomlBaseNames(userDir, out);
  std::sort(out.begin(), out.end());
  // unique removes only neighbouring duplicates, which is why the list is sorted first. A user
  // file named like a built-in theme is then listed once. Nothing is parsed here, so a broken file
  // is listed too.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::span<const std::string_view> StyleKeys() { return styleKeys; }

}  // namespace theme
