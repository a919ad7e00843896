// The program as a user runs it: its output streams and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pythonlang/profile.h"
#include "version/version.h"

namespace {

struct Outcome {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the program with args, its standard output and error caught in files.
Outcome runProgram(const std::vector<std::string>& args) {
  char dirTmpl[] = "/tmp/zavro-main-XXXXXX";
  if (mkdtemp(dirTmpl) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  const std::string dir = dirTmpl;
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  std::vector<std::string> argv{ZAVRO_PYTHON_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  Outcome o;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "could not run " << ZAVRO_PYTHON_BINARY;
  } else if (WIFEXITED(wstatus)) {
    o.status = WEXITSTATUS(wstatus);
  }
  o.out = slurp(outPath);
  o.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(dir.c_str());
  return o;
}

std::string usageLine() { return std::string("Usage of ") + ZAVRO_PYTHON_BINARY + ":\n"; }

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

TEST(Program, BadOptions) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus\n"},
      {{"-theme"}, "flag needs an argument: -theme\n"},
      {{"-version=maybe"}, "invalid boolean value \"maybe\" for -version: parse error\n"},
  };
  for (const auto& [args, complaint] : cases) {
    const Outcome o = runProgram(args);
    EXPECT_EQ(o.status, 2) << args[0];
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, complaint.size()), complaint);
    EXPECT_EQ(o.err.substr(complaint.size(), usageLine().size()), usageLine());
    EXPECT_NE(o.err.find("  -version\n    \tprint the version and exit\n"), std::string::npos) << o.err;
  }
}

TEST(Program, Help) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    const Outcome o = runProgram({flag});
    EXPECT_EQ(o.status, 0) << flag;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, usageLine().size()), usageLine()) << o.err;
    EXPECT_NE(o.err.find("  -theme string\n"), std::string::npos) << o.err;
  }
}

// The modes that come later say so plainly and fail, rather than pretend.
TEST(Program, ModesNotBuiltYet) {
  const std::vector<std::string> cases[] = {
      {"-list-themes"}, {"-load-config", "https://example.com/r.git"}, {}, {"-load-config=", "a.py"}};
  for (const auto& args : cases) {
    const Outcome o = runProgram(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("zavro-python: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("not built yet"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
  }
}

TEST(Program, VersionToAFullDisk) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string cmd = std::string("'") + ZAVRO_PYTHON_BINARY + "' -version >/dev/full 2>/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
