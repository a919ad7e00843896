#pragma once
// A Session is one program running on a pseudo-terminal of its own: the
// leader of a new session with the slave side as its controlling terminal
// and standard streams, and the master side kept here. The terminal view
// reads and writes the master through it, tells it the window size, and
// closes it, which ends every process of the program's session.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "sys/process.h"

namespace terminal {

// What a terminal program is started with.
struct Options {
  // The program; empty: $SHELL, else /bin/sh. A name without a "/" is
  // looked up on PATH.
  std::string Shell;
  std::vector<std::string> Args;
  // Its working directory; empty: the editor's.
  std::string Dir;
  // The size in cells; sizes of 0 or less become 1 (NewView turns a Width
  // of 0 or less into 80 by 24 before it starts the program).
  int Width = 0;
  int Height = 0;
  // The whole environment ("NAME=value"); absent: the editor's. TERM is
  // always replaced by TERM=xterm-256color.
  std::optional<std::vector<std::string>> Env;
};

// The value Start fails with where there are no pseudo-terminals.
inline const base::Error ErrUnsupported{"terminal: not supported on linux yet"};

// How long closing waits for the session's programs to end after the
// hang-up before they are killed.
inline constexpr std::chrono::milliseconds hangupGrace{500};

// The program a terminal starts, and its environment, from the options
// (exposed for tests).
std::string ProgramOf(const Options& options);
std::vector<std::string> EnvironmentOf(const std::optional<std::vector<std::string>>& env);

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // What Wait saw.
  struct Ready {
    bool Readable = false;  // output, or its end, is there to read
    bool Writable = false;  // input can be written without blocking
    bool Woken = false;     // Wake was called
  };
  // Blocks until the master has output (or its end), can take input (only
  // when wantWrite), or Wake is called. The reader task's one wait.
  base::Expected<Ready> Wait(bool wantWrite);
  // Ends a Wait under way (or the next one) at once; safe on any task.
  void Wake();
  // Reads what output is there without blocking: 0 bytes and no error when
  // there is none yet, an error once the output has ended.
  base::Expected<std::size_t> Read(char* buf, std::size_t n);
  // Writes what the terminal takes now without blocking; the count taken.
  base::Expected<std::size_t> Write(std::string_view bytes);
  // Tells the program its window size; sizes of 0 or less become 1.
  base::Status Resize(int width, int height);
  // Closes the master, then ends every process of the program's session
  // (the hang-up, hangupGrace, then SIGKILL) and reaps the program. Only
  // once no task uses the session any more. The result is the master's
  // close. Later calls do nothing.
  base::Status Close();
  // The last element of the program's path ("sh").
  std::string Command() const;
  pid_t Pid() const { return process_->Pid(); }

 private:
  friend base::Expected<std::unique_ptr<Session>> Start(const Options& options);
  Session() = default;

  base::UniqueFd master_;
  base::UniqueFd wakeRead_;
  base::UniqueFd wakeWrite_;
  std::unique_ptr<sys::Process> process_;
  std::string program_;
  bool closed_ = false;
};

// Opens a pseudo-terminal of the options' size and starts the program on
// it. Every descriptor of the pair is close-on-exec, so no other child ever
// holds this terminal open; none outlives a failed start.
base::Expected<std::unique_ptr<Session>> Start(const Options& options);

}  // namespace terminal
