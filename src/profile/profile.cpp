/*
 * Derives a profile's variable names and folders from its Slug and the environment. A folder's own
 * override variable comes first, then a place under the user's configuration folder. ThemeDir
 * builds on UserDir, so overriding the user folder moves the themes along with it.
 */
#include "profile/profile.h"

#include "base/path.h"

namespace profile {

std::string Profile::envPrefix() const {
  std::string p = Slug;
  // Touches only dashes and ASCII lower-case letters, whatever the locale: "zavro-python" becomes
  // "ZAVRO_PYTHON".
  for (char& c : p) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return p;
}

std::string Profile::DirEnvVar() const { return envPrefix() + "_DIR"; }
std::string Profile::ThemeDirEnvVar() const { return envPrefix() + "_THEME_DIR"; }
std::string Profile::SnippetDirEnvVar() const { return envPrefix() + "_SNIPPET_DIR"; }
std::string Profile::ProjectDir() const { return "." + Slug; }

std::string Profile::UserDir() const {
  const std::string v = base::Getenv(DirEnvVar().c_str());
  // A variable set to the empty string counts as not set.
  if (!v.empty()) return v;
  const std::string config = base::UserConfigDir();
  if (!config.empty()) return base::JoinPath({config, Slug});
  return "";
}

std::string Profile::ThemeDir() const {
  const std::string v = base::Getenv(ThemeDirEnvVar().c_str());
  if (!v.empty()) return v;
  const std::string user = UserDir();
  if (!user.empty()) return base::JoinPath({user, "themes"});
  return "";
}

std::vector<std::string> Profile::RescueDirs() const {
  std::vector<std::string> dirs;
  for (const std::string& state : base::UserStateDirs()) dirs.push_back(base::JoinPath({state, Slug, "rescue"}));
  return dirs;
}

std::string Profile::RescueTempTemplate() const { return base::JoinPath({base::TempDir(), Slug + "-rescue-XXXXXX"}); }

}  // namespace profile
