// The program: options, the command-line modes, then the editor.

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/project_root.h"
#include "base/context.h"
#include "base/error.h"
#include "base/path.h"
#include "base/signal_stack.h"
#include "base/width.h"
#include "configrepo/configrepo.h"
#include "flags.h"
#include "options.h"
#include "profile/profile.h"
#include "settings/settings.h"
#include "sys/process.h"
#include "theme/theme.h"
#include "tty/terminal_screen.h"
#include "pythonlang/profile.h"
#include "pythonlang/register.h"
#include "syntax/registry.h"
#include "version/version.h"

namespace {

// The first part of every failure line.
const char* const shortName = "zavro-python";

// Parses the command line. A request for help ends the process with status
// 0, a bad option with status 2, after the parser has written to stderr.
ProgramOptions parseFlags(int argc, char** argv) {
  ProgramOptions o;
  flags::FlagSet set(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  RegisterOptions(set, o);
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

// The -list-themes mode: each loadable theme with its description, a broken
// one with its error, and where the user's own go.
base::Status listThemes(const profile::Profile& p) {
  const std::string dir = p.ThemeDir();
  const std::vector<std::string> names = theme::Available(dir);
  // The descriptions start in one column, after the longest name.
  std::size_t width = 0;
  for (const std::string& name : names) width = std::max(width, base::TextWidth(std::string_view(name)));
  std::string out;
  for (const std::string& name : names) {
    const std::string padded = name + std::string(width - base::TextWidth(std::string_view(name)), ' ');
    auto t = theme::Load(name, dir);
    if (t) {
      out += fmt::format("{} {}\n", padded, (*t)->Description());
    } else {
      out += fmt::format("{} (cannot be loaded: {})\n", padded, t.error().Message());
    }
  }
  if (!dir.empty()) out += fmt::format("\nYour own themes go in {}\n", dir);
  return writeOut(out);
}

// The report of -load-config.
std::string describeLoad(const configrepo::Result& r) {
  std::string out = fmt::format("Copied {} from {}", r.Dir, r.Remote);
  if (!r.Ref.empty()) out += fmt::format(" ({})", r.Ref);
  out += ":\n";
  for (const std::string& f : r.Files) out += fmt::format("  {}\n", f);
  return out;
}

// The -load-config mode: the repository's configuration folder copied into
// the working directory.
base::Status loadConfig(const profile::Profile& p, const std::string& url) {
  auto r = configrepo::Load(base::Background(), p, url, ".");
  if (!r) return base::Fail(r.error());
  return writeOut(describeLoad(*r));
}

// Writes text to standard error. A terminal that hung up takes nothing,
// and there is nobody left to tell: the failure is not an error of the
// program's (fmt::print would throw it, and end the program of SIGABRT
// instead of the signal or status it is ending with).
void say(const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

// The working directory and its project settings; the defaults when there
// are none, and also when the file is broken (said on stderr first, and
// its error given back for the status bar: stderr is hidden behind the
// full screen).
struct projectSettings {
  std::string folder;
  settings::Settings settings;
  std::string error;  // empty when the file was read or is not there
};

projectSettings loadProjectSettings(const profile::Profile& p) {
  auto wd = base::WorkingDir();
  std::string folder = wd ? *wd : std::string(".");
  auto s = settings::Load(p, folder);
  if (s) return {folder, *s, {}};
  if (s.error().Is(settings::ErrNotFound)) return {folder, settings::Settings{}, {}};
  say(fmt::format("{}: {}\n", shortName, s.error().Message()));
  return {folder, settings::Settings{}, s.error().Message()};
}

// The terminal, taken over, with every mouse event and bracketed paste.
base::Expected<std::unique_ptr<tty::TerminalScreen>> newScreen() {
  auto s = tty::NewTerminalScreen();
  if (!s) return base::Fail(base::Wrap(s.error(), "opening the terminal"));
  if (auto st = (*s)->Init(); !st) return base::Fail(base::Wrap(st.error(), "initialising the terminal"));
  (*s)->EnableMouse();
  (*s)->EnablePaste();
  return s;
}

std::string themeName(const std::string& option, const std::string& project) {
  if (!option.empty()) return option;
  if (!project.empty()) return project;
  return std::string(theme::defaultName);
}

// The files named on the command line, each in its window, or one untitled
// buffer when none is named.
void openFiles(app::App& a, const std::vector<std::string>& files) {
  if (files.empty()) {
    a.NewFile();
    return;
  }
  for (const std::string& f : files) a.Open(f);
}

// The editor: start-up, the main loop and the shutdown, in that order.
base::Status edit(const ProgramOptions& o, const profile::Profile& p) {
  auto [folder, s, settingsError] = loadProjectSettings(p);
  auto screen = newScreen();
  if (!screen) return base::Fail(screen.error());
  int endSignal = 0;
  {
    std::unique_ptr<app::App> a = app::New(**screen, themeName(o.theme, s.Theme), p);
    // A deadly signal cannot wait for the loop: its handler rescues the
    // work itself, for as long as the App is there.
    (*screen)->OnFatalSignal([&a](int) { a->RescueNow(); });
    struct unhook {
      tty::TerminalScreen& screen;
      ~unhook() { screen.OnFatalSignal(nullptr); }
    } unhooked{**screen};
    if (settings::Exists(p, folder)) a->UseSettings(s, settings::Path(p, folder));
    openFiles(*a, o.files);
    // Shown on the first frame, where the user looks.
    if (!settingsError.empty()) a->Message(settingsError);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    const std::string root = app::ProjectRoot(o.files, p);
    // Started once the first frame is on screen, which it never delays.
    (void)a->Run([&] {
      if (!o.noLSP) a->StartLanguageServer(ctx, root);
    });
    a->Language().Stop(base::Background());
    cancel();
    endSignal = a->EndSignal();
  }
  // Restoring the terminal comes last (the screen's destructor would also
  // do it on any other way out); the end without questions gave it back
  // before its rescue, whose list is on standard error already.
  (*screen)->Fini();
  if (endSignal != 0) {
    // The work is safe: end of the signal as its sender expects.
    std::signal(endSignal, SIG_DFL);
    std::raise(endSignal);
  }
  return base::Ok();
}

base::Status run(int argc, char** argv) {
  const ProgramOptions o = parseFlags(argc, argv);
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
  // Room for the deadly-signal handler should this thread exhaust its stack.
  const base::SignalStack signalStack;
  // A write to a closed pipe (a language server that died, `| head`) or
  // past a limit on the size of files is an error to report, not a signal
  // that ends the editor with unsaved work.
  sys::IgnoreWriteSignals();
  const base::Status status = run(argc, argv);
  if (!status) {
    std::fflush(stdout);
    say(fmt::format("{}: {}\n", shortName, status.error().Message()));
    return 1;
  }
  return 0;
}
