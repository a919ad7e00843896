#pragma once
// The tool runner: a tool's filled command line runs through /bin/sh in a
// session of its own, its standard output and error joined into one pipe; a
// reader task keeps the last lines it prints, wakes the owner after every
// line, and at the end records the exit status. The main loop polls the run
// through the locked accessors and may stop it at any time.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "sys/process.h"

namespace tools {

inline constexpr std::size_t maxLines = 10000;
// How long a stopped run still waits for its output to end, in case some
// process that left the group keeps the pipe open.
inline constexpr std::chrono::seconds stopGrace{2};
// The longest line kept whole; a longer one keeps its first maxLineBytes
// (CutLine) and the capture goes on with the next line.
inline constexpr std::size_t maxLineBytes = std::size_t{1} << 20;
inline constexpr std::string_view lineCutMark = " … line cut";
// line cut to at most maxLineBytes at a character boundary, followed by
// lineCutMark; a line that fits, as it is.
std::string CutLine(std::string line);

// The program and arguments that run command through the shell: "/bin/sh",
// {"-c", command}. Terminal windows run tools with the same.
std::pair<std::string, std::vector<std::string>> ShellArgs(const std::string& command);

// How a run is stopped: kill() every process of it, release() once it has
// been waited for.
class group {
 public:
  virtual ~group() = default;
  virtual void kill() = 0;
  virtual void release() = 0;
};

// What a viewer of a run has not seen yet, taken under the run's lock in one
// go: the lines captured from a given number on (every line the run ever
// captured is numbered from 0, dropped ones included), as far as they are
// still kept, with the counts and the end as they stood then.
struct Tail {
  std::vector<std::string> Lines;
  std::int64_t Dropped = 0;  // as Dropped()
  std::int64_t Total = 0;    // lines captured in all, dropped ones included
  bool Finished = false;     // as Done()
  int Exit = -1;
};

class Run {
 public:
  // A run still going is stopped, and its reader joined.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // A copy of the captured lines, oldest first (at most maxLines).
  std::vector<std::string> Lines() const;
  // How many of the earliest lines were let go to respect maxLines.
  std::int64_t Dropped() const;
  // Whether the process has been waited for, and then its exit status: 0 to
  // 255, or -1 when a signal ended it or waiting failed.
  std::pair<bool, int> Done() const;
  // The lines from number `from` on that are still kept, and the state of
  // the run: a copy of at most what is kept, however long the run.
  tools::Tail LinesFrom(std::int64_t from) const;
  const std::string& Command() const { return command; }
  // Kills the whole process group of a run that has not finished; does not
  // wait. The reader then sees the output end and records -1.
  void Stop();

 private:
  friend base::Expected<std::unique_ptr<Run>> Start(const std::string& command, const std::string& dir,
                                                    std::function<void()> onLine);
  Run(std::string command, std::unique_ptr<sys::Process> process, std::function<void()> onLine, base::Pipe wake);

  void read(base::UniqueFd output);
  void append(std::string line);
  void finish();
  void notify() const;
  bool graceOver() const;

  const std::string command;
  mutable std::mutex mu;
  std::deque<std::string> lines;
  std::int64_t dropped = 0;
  bool finished = false;
  int exit = -1;
  std::unique_ptr<sys::Process> process;
  std::unique_ptr<tools::group> grp;
  const std::function<void()> onLine;

  // Stop() tells the reader through this pipe to give the output at most
  // stopGrace more.
  base::UniqueFd wakeRead;
  base::UniqueFd wakeWrite;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> stopped{false};
  std::atomic<std::int64_t> stoppedAtNs{0};
  std::thread reader;
};

// Starts command in folder dir ("" for the editor's own) and returns at once.
// onLine, when set, is called on the reader task after each captured line
// and once at the end. Fails with "running COMMAND: CAUSE" when the shell
// cannot be started.
base::Expected<std::unique_ptr<Run>> Start(const std::string& command, const std::string& dir,
                                           std::function<void()> onLine);

}  // namespace tools
