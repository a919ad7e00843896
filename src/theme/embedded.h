#pragma once
// The built-in theme files, compiled into the program from themes/*.toml.

#include <cstddef>
#include <span>
#include <string_view>

namespace theme {

struct EmbeddedFile {
  std::string_view Path;  // "themes/NAME.toml"
  std::string_view Text;
};

// Sorted by path.
std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace theme
