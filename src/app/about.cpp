/*
 * Puts together the About text line by line, leaving out the commit and build lines when the
 * version info has nothing for them.
 */
#include "app/about.h"

#include <vector>

#include "base/text.h"

namespace app {

std::string aboutText(const std::string& name, const std::string& language, const version::Info& info,
                      const std::string& themeName) {
  std::vector<std::string> lines = {
      name + " " + info.Number,           "", "A classic text-mode editor for " + language + ",",
      "with windows, menus and dialogs.", "",
  };
  if (!info.Commit.empty()) lines.push_back("Commit: " + info.Commit);
  // An empty build time drops the line instead of leaving a bare label.
  if (const std::string built = info.BuiltAt(); !built.empty()) lines.push_back("Built:  " + built);
  lines.push_back("Theme:  " + themeName);
  return base::JoinLines(lines);
}

}  // namespace app
