#pragma once
// The pieces behind Current(), exposed for the tests.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "version/version.h"

namespace version {

inline constexpr std::size_t shortCommitLength = 7;
inline constexpr std::size_t pseudoTailLength = 28;

struct BuildSetting {
  std::string Key;
  std::string Value;
};

// What the build recorded about the checkout it was built from: the module
// version ("(devel)" for a checkout) and settings such as vcs.revision and
// vcs.modified.
struct BuildInfo {
  std::string MainVersion;
  std::vector<BuildSetting> Settings;
};

// Everything the build put into the program (generated at build time).
struct BuildInputs {
  std::string stamp;
  std::string commit;
  std::string built;
  std::optional<BuildInfo> record;
};
const BuildInputs& buildInputs();

std::optional<BuildInfo> readBuildInfo();
Info resolve(std::string_view stamp, std::string_view commit, std::string_view built,
             const std::optional<BuildInfo>& info);
Info fromBuildInfo(const BuildInfo& info);
std::map<std::string, std::string> settingsOf(const BuildInfo& info);
std::string develNumber(const std::map<std::string, std::string>& settings);
std::string trimV(std::string_view text);
std::string shorten(std::string_view text);
bool isPseudoVersion(std::string_view number);
std::string_view withoutBuildMetadata(std::string_view number);
bool hasPseudoTail(std::string_view tail);

}  // namespace version
