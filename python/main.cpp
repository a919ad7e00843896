// The program: options, the command-line modes, then the editor.

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "flags.h"
#include "profile/profile.h"
#include "pythonlang/profile.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "version/version.h"

namespace {

// The first part of every failure line.
const char* const shortName = "zavro-python";

struct options {
  std::string theme;
  bool listThemes = false;
  std::string loadConfig;
  bool noLSP = false;
  bool version = false;
  std::vector<std::string> files;
};

// Parses the command line. A request for help ends the process with status
// 0, a bad option with status 2, after the parser has written to stderr.
options parseFlags(int argc, char** argv) {
  options o;
  flags::FlagSet set(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  set.String(&o.theme, "theme", "colour theme to start with (default from the project, else zavro-classic)");
  set.Bool(&o.listThemes, "list-themes", "print the available themes and exit");
  set.Bool(&o.noLSP, "no-lsp", "do not start a language server");
  set.Bool(&o.version, "version", "print the version and exit");
  set.String(&o.loadConfig, "load-config",
             "copy the .zavro-python directory found at this repository URL into the working directory, then exit");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const flags::Outcome outcome = set.Parse(args, std::cerr);
  if (outcome != flags::Outcome::Parsed) {
    std::cerr.flush();
    std::exit(flags::ExitStatus(outcome));
  }
  o.files = set.Args();
  return o;
}

// Writes text to standard output, reporting a failed write (a full disk, a
// closed pipe) rather than ending quietly with success.
base::Status writeOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return base::Fail(base::ErrnoError("writing", "standard output", errno));
  }
  return base::Ok();
}

base::Status listThemes(const profile::Profile&) {
  return base::Fail(base::Error("listing themes is not built yet"));
}

base::Status loadConfig(const profile::Profile&, const std::string&) {
  return base::Fail(base::Error("importing a configuration (-load-config) is not built yet"));
}

base::Status edit(const options&, const profile::Profile&) {
  return base::Fail(base::Error("the editor is not built yet; only -version works"));
}

base::Status run(int argc, char** argv) {
  const options o = parseFlags(argc, argv);
  // The languages join the syntax registry here, before anything reads it:
  // the core's own, then the flavour's.
  syntax::RegisterBuiltins();
  pythonlang::Register();
  const profile::Profile p = pythonlang::Profile();

  // The modes, in this order; the first that applies is all that is done.
  if (o.version) return writeOut(fmt::format("{} {}\n", p.Name, version::Current().String()));
  if (o.listThemes) return listThemes(p);
  if (!o.loadConfig.empty()) return loadConfig(p, o.loadConfig);
  return edit(o, p);
}

}  // namespace

int main(int argc, char** argv) {
  const base::Status status = run(argc, argv);
  if (!status) {
    std::fflush(stdout);
    fmt::print(stderr, "{}: {}\n", shortName, status.error().Message());
    return 1;
  }
  return 0;
}
