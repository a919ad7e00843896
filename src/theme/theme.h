#pragma once
// A Theme is a named table of cell styles keyed by dotted style keys
// ("menu.selected", "syntax.keyword", "default"). Themes come from TOML files:
// eleven built into the program and any the user keeps in the theme
// directory. A file may inherit from another theme; loading resolves the whole
// chain into one complete table, so drawing needs nothing but Style().

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tty/style.h"

namespace theme {

inline const base::Error ErrNotFound{"theme: not found"};

class Theme {
 public:
  using Table = std::map<std::string, tty::Style, std::less<>>;

  Theme(std::string name, std::string description, Table styles);

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }

  // The style of a key: its own entry, else the entry of the key cut at its
  // last ".", and so on down to "default". Never fails and never allocates.
  tty::Style Style(std::string_view key) const;

  // Every resolved entry (inherited ones included).
  const Table& Styles() const { return styles_; }

 private:
  std::string name_;
  std::string description_;
  Table styles_;
};

using ThemePtr = std::shared_ptr<const Theme>;

// Loads the theme called name: the user's file userDir/name.toml when it
// exists, else the built-in one. userDir may be empty (no user themes).
base::Expected<ThemePtr> Load(std::string_view name, const std::string& userDir);

// The name of the default theme, the one every fallback ends at.
inline constexpr std::string_view defaultName = "zavro-classic";

// The default theme; never fails. A broken user copy of the default theme
// falls back to the built-in one, and only then to a bare table.
ThemePtr Default(const std::string& userDir);

// The sorted names of every loadable theme, built-in and the user's.
std::vector<std::string> Available(const std::string& userDir);

// The names of the built-in themes, sorted.
std::vector<std::string> EmbeddedNames();

// The fixed vocabulary of style keys every built-in theme defines.
std::span<const std::string_view> StyleKeys();

// A colour word of a theme file: a colour name (lower case) or "#rrggbb".
base::Expected<tty::Color> ParseColor(std::string_view text);

// The number of colour names ParseColor knows.
std::size_t ColorNameCount();

// White on black, no attributes: the "default" of a theme without a parent.
inline constexpr tty::Style fallbackStyle =
    tty::Style{}.Foreground(tty::Color::Palette(15)).Background(tty::Color::Palette(0));

}  // namespace theme
