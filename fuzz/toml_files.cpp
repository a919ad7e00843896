// Every reader of the configuration's TOML files given the same bytes: the
// settings, snippets, tools and agents files of a project and of the user,
// a user theme, and the project-file parser and record reader they share.
// A reader may refuse a file with an error but never crash.
//
// The settings rewrite must keep the file's meaning: when it succeeds on a
// file that parses, the new file parses to the same table apart from
// editor.theme, which holds the name set.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "acp/agents.h"
#include "base/file.h"
#include "check.h"
#include "profile/profile.h"
#include "projectfile/toml.h"
#include "settings/settings.h"
#include "snippets/snippets.h"
#include "theme/theme.h"
#include "tmp_dir.h"
#include "tools/tools.h"

namespace {

const profile::Profile& fuzzProfile() {
  static const profile::Profile p = [] {
    profile::Profile q;
    q.Name = "Fuzz";
    q.Slug = "zavro-fuzz";
    q.Language = "Python";
    q.ToolsMenu = "~T~ools";
    // The user's folder too lies in the scratch directory.
    setenv(q.DirEnvVar().c_str(), (FuzzTmpDir() + "/user").c_str(), 1);
    setenv(q.SnippetDirEnvVar().c_str(), (FuzzTmpDir() + "/user").c_str(), 1);
    setenv(q.ThemeDirEnvVar().c_str(), (FuzzTmpDir() + "/user/themes").c_str(), 1);
    return q;
  }();
  return p;
}

// The table without editor.theme, and without an [editor] left empty.
toml::table withoutTheme(toml::table t) {
  if (auto* editor = t["editor"].as_table()) {
    editor->erase("theme");
    if (editor->empty()) t.erase("editor");
  }
  return t;
}

void checkRewrite(std::string_view input, const std::string& path) {
  auto before = projectfile::ParseTOML(input);
  const std::string name = input.size() % 2 ? "cobalt" : "a \"quoted\" \\ name\t\xc3\xa9";
  if (!settings::SetTheme(path, name)) return;  // refused: the file stays as it was
  auto after = base::ReadFile(path);
  FUZZ_CHECK(after.has_value());
  if (!before) return;
  auto parsed = projectfile::ParseTOML(*after);
  FUZZ_CHECK(parsed.has_value());
  const auto theme = (*parsed)["editor"]["theme"].value<std::string>();
  FUZZ_CHECK(theme && *theme == name);
  FUZZ_CHECK(withoutTheme(*before) == withoutTheme(*parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const profile::Profile& p = fuzzProfile();
  const std::string project = FuzzTmpDir() + "/project";
  const std::string user = FuzzTmpDir() + "/user";
  static const bool dirs = [&] {
    for (const std::string& d : {project, project + "/" + p.ProjectDir(), user, user + "/themes"}) {
      (void)base::MkdirAll(d, 0755);
    }
    return true;
  }();
  (void)dirs;

  const std::string settingsPath = settings::Path(p, project);
  for (const std::string& path : {settingsPath, snippets::ProjectPath(p, project), snippets::UserPath(p),
                                   tools::Path(p, project), acp::ProjectPath(p, project), acp::UserPath(p),
                                   user + "/themes/fuzzed.toml"}) {
    WriteTo(path, input);
  }

  (void)settings::Load(p, project);
  (void)snippets::Load(p, project);
  (void)tools::Load(p, project);
  (void)acp::Load(p, project);
  if (auto t = theme::Load("fuzzed", user + "/themes")) FUZZ_CHECK(*t != nullptr);
  (void)theme::ParseColor(input);
  if (auto doc = projectfile::ParseTOML(input)) {
    (void)projectfile::ReadRecords(*doc, "f.toml", "tool", [](const toml::table& t, const std::string& at) {
      std::string s;
      (void)projectfile::ReadString(t, "name", at + "name", s);
      return base::Ok();
    });
  }
  checkRewrite(input, settingsPath);
  return 0;
}
