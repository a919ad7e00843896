#pragma once
// A Profile is everything particular to one flavour of the editor: its names,
// the language it serves, how a project root is recognised, which language
// server to start and the texts of the project files it creates. The core
// gets it by value from the flavour at start-up and never changes it.

#include <string>
#include <vector>

namespace profile {

struct Server {
  std::string Command;              // looked up on the search path first
  std::vector<std::string> Args;
  std::string InstallHint;          // shown when the server cannot be found
  std::vector<std::string> Dirs;    // further folders searched, in order; empty entries skipped
};

struct Templates {
  std::string Settings;
  std::string Snippets;
  std::string Tools;
  std::string Agents;
};

struct Profile {
  std::string Name;       // display name, "Zavro Python"
  std::string Slug;       // short name, "zavro-python"
  std::string Language;   // display name of the language served
  std::string ToolsMenu;  // title of the default tools menu, hot key between tildes
  std::vector<std::string> RootMarkers;
  profile::Server Server;
  profile::Templates Templates;

  // NAME_DIR etc.: the environment variables that override the folders.
  std::string DirEnvVar() const;
  std::string ThemeDirEnvVar() const;
  std::string SnippetDirEnvVar() const;
  // "." + Slug: the per-project configuration folder inside the project.
  std::string ProjectDir() const;
  // The per-user configuration folder, or "" when there is none.
  std::string UserDir() const;
  // The folder of the user's theme files, or "".
  std::string ThemeDir() const;
  // Where the rescue of unsaved work puts what neither a file's folder nor
  // the working directory takes, in the order tried: SLUG/rescue in each of
  // the user's state folders ($XDG_STATE_HOME, ~/.local/state).
  std::vector<std::string> RescueDirs() const;
  // The last resort of the rescue: the template of a new private folder
  // made with mkdtemp, $TMPDIR/SLUG-rescue-XXXXXX (else in /tmp).
  std::string RescueTempTemplate() const;

 private:
  std::string envPrefix() const;
};

}  // namespace profile
