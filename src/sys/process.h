#pragma once
// Child processes: pipes to the child's standard streams, a working
// directory, an environment, and a process group or a new session (with a
// controlling terminal when one is given). Every descriptor the parent keeps
// is close-on-exec; the child starts with default signal dispositions and an
// empty signal mask.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace sys {

enum class Group {
  Inherit,     // stays in the parent's process group
  NewGroup,    // leader of a process group of its own
  NewSession,  // leader of a new session (and so of its own group)
};

// What to connect one of the child's standard streams to.
enum class Stdio {
  Null,     // /dev/null
  Pipe,     // a pipe the parent reads or writes
  Inherit,  // the parent's own descriptor
  Stdout,   // (for stderr only) the same as the child's stdout
  Tty,      // the terminal named by Options::Tty
};

struct Options {
  // Program to run: a path with a "/" is used as given, otherwise it is
  // looked up on PATH.
  std::string Path;
  // argv, including argv[0]; empty means { Path }.
  std::vector<std::string> Args;
  // Working directory; empty means the parent's.
  std::string Dir;
  // The whole environment ("NAME=value"); nullopt inherits the parent's.
  std::optional<std::vector<std::string>> Env;
  Stdio Stdin = Stdio::Null;
  Stdio Stdout = Stdio::Null;
  Stdio Stderr = Stdio::Null;
  Group Grp = Group::Inherit;
  // The slave side of a pseudo-terminal: with Group::NewSession it becomes
  // the child's controlling terminal; streams set to Stdio::Tty use it.
  std::string Tty;
};

struct ExitStatus {
  int Code = -1;    // exit code when the child exited, else -1
  int Signal = 0;   // the signal that ended it, else 0
  bool Exited() const { return Signal == 0; }
  bool Success() const { return Signal == 0 && Code == 0; }
};

class Process {
 public:
  ~Process();  // closes the parent's pipe ends; does not kill or reap
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // The parent's end of each pipe, or -1. Ownership stays with the Process
  // unless taken with Take*.
  int Stdin() const { return stdin_.Get(); }
  int Stdout() const { return stdout_.Get(); }
  int Stderr() const { return stderr_.Get(); }
  // Hands the descriptor to the caller, who closes it.
  int TakeStdin();
  int TakeStdout();
  int TakeStderr();
  // Closes the parent's end of the child's stdin (the child sees end of file).
  void CloseStdin();

  // Sends sig to the child, or to its whole process group when it leads one.
  base::Status Signal(int sig);
  // SIGKILL to the child or its group.
  base::Status Kill();
  // Waits for the child to end and reaps it (once; later calls return the
  // same status).
  base::Expected<ExitStatus> Wait();
  // The status when the child has ended (reaping it), else nullopt.
  std::optional<ExitStatus> TryWait();

  // Ends the child and, when it leads a process group, everything still in
  // that group (its own children included): sig to the group, up to grace
  // for the child to end, then SIGKILL to the whole group, then the child is
  // reaped. The child is reaped only after the last signal, so its group's id
  // cannot pass to another process in between. The one way every owner of a
  // child (the language server, agents, tools) stops it.
  base::Expected<ExitStatus> StopGroup(int sig, std::chrono::milliseconds grace);
  // Ends every process of the session the child leads (started with
  // Group::NewSession), the way a terminal's hang-up does, background jobs
  // and their children included: sig to each process group of the session,
  // up to grace for all of them to end, then SIGKILL to the groups still
  // there, then the child is reaped. The session's id stays the child's pid
  // until that reaping, so no other session can be hit.
  base::Expected<ExitStatus> StopSession(int sig, std::chrono::milliseconds grace);

 private:
  friend base::Expected<std::unique_ptr<Process>> Start(const Options& opts);
  Process() = default;
  pid_t pid_ = -1;
  bool leader_ = false;
  base::UniqueFd stdin_;
  base::UniqueFd stdout_;
  base::UniqueFd stderr_;
  std::optional<ExitStatus> status_;
};

// The options that run program with args after it (argv[0] being the
// program as named) in dir (empty: the parent's); the streams, the
// environment and the group are Options' own until the caller sets them.
Options Command(const std::string& program, const std::vector<std::string>& args, const std::string& dir);

// Starts a child. Fails when the program cannot be found ("executable file
// not found in $PATH: NAME") or executed ("exec PATH: permission denied"), or
// the directory cannot be entered ("chdir DIR: no such file or directory");
// callers put their own operation in front.
base::Expected<std::unique_ptr<Process>> Start(const Options& opts);

// The absolute path of an executable: a name with a "/" is checked as it is;
// otherwise each directory of PATH is searched in order (an empty entry is
// the working directory). Fails with ErrNotFound ("executable file not found
// in $PATH: NAME").
inline const base::Error ErrNotFound{"executable file not found in $PATH"};
base::Expected<std::string> LookPath(const std::string& name);
// The same search over the given directories (empty entries skipped).
base::Expected<std::string> LookPathIn(const std::string& name, const std::vector<std::string>& dirs);

// The process groups that still have a live (not zombie) member in the
// session sid, read from /proc.
std::vector<pid_t> SessionGroups(pid_t sid);

// The dispositions the editor itself runs with: a write to a closed pipe
// and a write past the limit on the size of a file (ulimit -f) fail, with
// EPIPE and EFBIG ("file too large"), rather than raise SIGPIPE and
// SIGXFSZ, which would end the editor with its unsaved work. A child
// started here gets the defaults back.
void IgnoreWriteSignals();

// The parent's environment as "NAME=value" entries.
std::vector<std::string> Environ();
// env with NAME set to value (replacing any earlier entry).
std::vector<std::string> SetEnv(std::vector<std::string> env, const std::string& name, const std::string& value);

}  // namespace sys
