/*
 * Binds the command-line options to fields of one record by address, so the record must stay in
 * place until parsing ends; files is not filled here.
 */
#include "options.h"

void RegisterOptions(flags::FlagSet& set, ProgramOptions& o) {
  set.String(&o.theme, "theme", "colour theme to start with (default from the project, else zavro-classic)");
  set.Bool(&o.listThemes, "list-themes", "print the available themes and exit");
  set.Bool(&o.noLSP, "no-lsp", "do not start a language server");
  set.Bool(&o.version, "version", "print the version and exit");
  set.String(&o.loadConfig, "load-config",
             "copy the .zavro-python directory found at this repository URL into the working directory, then exit");
}
