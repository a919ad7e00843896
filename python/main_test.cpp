// The program as a user runs it: its output streams and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pythonlang/profile.h"
#include "version/version.h"

namespace {

// A death by signal leaves status at -1, as does a run that could not be made at all; 127 means
// the child failed before or at execve.
struct Outcome {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a child that ended before creating its
// output file reads as one that printed nothing.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the program with args, its standard output and error caught in files,
// in a session of its own (so without a controlling terminal), in dir when
// given, with env added to the environment.
Outcome runProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                   const std::vector<std::string>& env = {}) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dirTmpl[] = "/tmp/zavro-main-XXXXXX";
  if (mkdtemp(dirTmpl) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  const std::string dir = dirTmpl;
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  std::vector<std::string> argv{ZAVRO_PYTHON_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers reach into the strings of argv, which must not be changed or resized from here
  // until execve has used them.
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  // The environment is built before the fork, so that the child has little left to do but system
  // calls.
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    // The '=' stays part of the name: "HOME=/root" gives "HOME=", which a caller's "HOME=/tmp/x"
    // matches and "HOMEPAGE=x" does not.
    const std::string name = v.substr(0, v.find('=') + 1);
    // The caller's values replace inherited ones, and no inherited folder
    // override of the program's own may steer it.
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    if (!replaced && name.rfind("ZAVRO_PYTHON_", 0) != 0) envs.push_back(v);
  }
  // The caller's entries are added unfiltered, so a test can still set a ZAVRO_PYTHON_ variable on
  // purpose.
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // _exit, unlike exit, neither runs the test process's exit handlers in the child nor flushes
    // its copied stream buffers a second time.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // The paths are absolute, so the chdir above does not move them. dup2 does not copy the
    // close-on-exec flag: descriptors 0 to 2 survive execve while these originals are closed by
    // it.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  Outcome o;
  int wstatus = 0;
  // Waiting for the child comes before reading the files, as only then is its output complete.
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "could not run " << ZAVRO_PYTHON_BINARY;
  } else if (WIFEXITED(wstatus)) {
    o.status = WEXITSTATUS(wstatus);
  }
  o.out = slurp(outPath);
  o.err = slurp(errPath);
  // rmdir removes only an empty folder, so both files have to go first.
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(dir.c_str());
  return o;
}

// The usage heading is expected to name the program by the very path that runProgram passes as
// argv[0].
std::string usageLine() { return std::string("Usage of ") + ZAVRO_PYTHON_BINARY + ":\n"; }

// -version must win over the other options wherever it stands among them. Comparing the whole
// output also shows that no theme list was printed beside it.
TEST(Program, Version) {
  const std::string want = "Zavro Python " + version::Current().String() + "\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version"}, {"-version", "-list-themes"}, {"-list-themes", "-version", "a.py"},
           {"-load-config", "https://example.com/r.git", "-version"}}) {
    const Outcome o = runProgram(args);
    EXPECT_EQ(o.status, 0) << args[0];
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(pythonlang::Profile().Name, "Zavro Python");
}

// Standard error must hold the complaint, then at once the usage heading, then the option list.
// For -theme the complaint is 31 characters long with its newline, so the heading has to start at
// offset 31.
TEST(Program, BadOptions) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus\n"},
      {{"-theme"}, "flag needs an argument: -theme\n"},
      {{"-version=maybe"}, "invalid boolean value \"maybe\" for -version: parse error\n"},
  };
  for (const auto& [args, complaint] : cases) {
    const Outcome o = runProgram(args);
    // Status 2 sets a wrong command line apart from a failure while running, which gives 1.
    EXPECT_EQ(o.status, 2) << args[0];
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, complaint.size()), complaint);
    EXPECT_EQ(o.err.substr(complaint.size(), usageLine().size()), usageLine());
    EXPECT_NE(o.err.find("  -version\n    \tprint the version and exit\n"), std::string::npos) << o.err;
  }
}

// Help that was asked for is a success, yet its text still goes to standard error.
TEST(Program, Help) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    const Outcome o = runProgram({flag});
    EXPECT_EQ(o.status, 0) << flag;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, usageLine().size()), usageLine()) << o.err;
    EXPECT_NE(o.err.find("  -theme string\n"), std::string::npos) << o.err;
  }
}

using testutil::TempDir;

TEST(Program, ListThemes) {
  TempDir config;
  // The unclosed bracket makes this theme unreadable; it must still be listed, with its error as
  // the description, and the status must stay 0.
  config.Write("zavro-python/themes/mine.toml", "description = [broken\n");
  const Outcome o = runProgram({"-list-themes", "a.py"}, "", {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The descriptions line up one blank after the longest name.
  EXPECT_NE(o.out.find("\nzavro-classic     The reference"), std::string::npos) << o.out;
  // catppuccin-frappe has 17 characters, so each description starts at offset 18: zavro-classic
  // with its 13 gets five blanks, and mine gets fourteen.
  EXPECT_NE(o.out.find("\ncatppuccin-frappe The Catppuccin"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nmine              (cannot be loaded: theme: "), std::string::npos) << o.out;
  const std::string tail = "\n\nYour own themes go in " + config.Path() + "/zavro-python/themes\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap round.
  ASSERT_GE(o.out.size(), tail.size());
  EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail) << o.out;
}

TEST(Program, LoadConfigFailure) {
  TempDir project;
  const Outcome o = runProgram({"-load-config", "not a url"}, project.Path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the prefix.
  EXPECT_EQ(o.err.rfind("zavro-python: configrepo: ", 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

// Without a terminal the editor cannot start: one failure line, status 1.
TEST(Program, EditorNeedsATerminal) {
  // An empty value in -load-config= counts as no request to copy, so that run goes on to the
  // editor like the others.
  TempDir project;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-no-lsp", "a.py"}, {"-load-config=", "a.py"}}) {
    const Outcome o = runProgram(args, project.Path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("zavro-python: opening the terminal: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// A broken settings file is said first and does not stop the start, which
// here then fails at the terminal.
TEST(Program, BrokenSettingsAreReported) {
  TempDir project;
  project.Write(".zavro-python/settings.toml", "[editor\n");
  const Outcome o = runProgram({"-no-lsp"}, project.Path());
  EXPECT_EQ(o.status, 1);
  const std::size_t nl = o.err.find('\n');
  // Were there no newline, nl + 1 would wrap to 0 and the last check would look at the first line
  // again.
  ASSERT_NE(nl, std::string::npos) << o.err;
  EXPECT_EQ(o.err.rfind("zavro-python: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.substr(0, nl).find("settings.toml"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.substr(nl + 1).rfind("zavro-python: opening the terminal: ", 0), 0u) << o.err;
}

// Writes to /dev/full fail as on a full disk, and the program must report that in its status. The
// shell does the redirection, since runProgram always sends output to a file.
TEST(Program, VersionToAFullDisk) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string cmd = std::string("'") + ZAVRO_PYTHON_BINARY + "' -version >/dev/full 2>/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
