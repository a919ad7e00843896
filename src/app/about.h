#pragma once
// The text of Help ▸ About: the program, its version and build, and the
// theme in use.

#include <string>

#include "version/version.h"

namespace app {

std::string aboutText(const std::string& name, const std::string& language, const version::Info& info,
                      const std::string& themeName);

}  // namespace app
