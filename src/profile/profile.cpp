#include "profile/profile.h"

#include "base/path.h"

namespace profile {

std::string Profile::envPrefix() const {
  std::string p = Slug;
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

std::string Profile::RescueDir() const {
  const std::string state = base::UserStateDir();
  if (state.empty()) return "";
  return base::JoinPath({state, Slug, "rescue"});
}

}  // namespace profile
