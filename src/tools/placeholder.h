#pragma once
// {{label}} placeholders of a tool's command (internal to tools).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tools {

// One occurrence in a command: its label, whether it is raw, and the byte
// offsets of its opening "{{" and just past its closing "}}".
struct placeholderAt {
  std::string Label;
  bool Raw = false;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Every occurrence in order, or why the command's placeholders are malformed.
base::Expected<std::vector<placeholderAt>> parsePlaceholders(std::string_view command);

}  // namespace tools
