#pragma once
// The agent file service: agents read and write the project's files through
// the editor. A file open in an editing window is served from its buffer
// (a read sees unsaved changes when it has them; a write becomes one
// undoable change of the buffer, left unsaved); every other file is read
// from or written to disk.
//
// An agent is served only the project folder: a path is made canonical
// (links followed, ".." resolved) and refused unless it lies inside the
// canonical working directory. Only regular files of at most
// agentFileLimit bytes are read, and no write is larger; writes to disk are
// atomic and keep the replaced file's permission bits (0644 for a new
// file).
//
// Requests arrive on the agent sessions' tasks, one at a time; buffers and
// windows are the main loop's, so a request that may concern a buffer waits
// for the loop to look (Serve). A session's waiting requests are failed by
// Forget before the session is closed, so a session's reader that waits
// here never holds up the Close that waits for that reader.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "editor/view.h"

namespace app {

inline constexpr std::int64_t agentFileLimit = std::int64_t{16} << 20;

inline const base::Error ErrOutsideProject{"outside the project"};
inline const base::Error ErrTooLarge{"larger than 16 MiB"};
inline const base::Error ErrAgentGone{"the agent's window has been closed"};

// True for the refusals that keep an agent inside the project (as opposed
// to a file that cannot be read or written).
bool refusedForAgent(const base::Error& err);

class AgentFiles {
 public:
  // The view of the buffer open for a final path, on the main loop; null
  // when none.
  using ViewFinder = std::function<editor::View*(const std::string& key)>;

  explicit AgentFiles(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~AgentFiles() { Stop(); }
  AgentFiles(const AgentFiles&) = delete;
  AgentFiles& operator=(const AgentFiles&) = delete;

  // On an agent task: the file's text for the agent numbered agent.
  base::Expected<std::string> Read(std::uint64_t agent, const std::string& path);
  base::Status Write(std::uint64_t agent, const std::string& path, const std::string& content);

  // On the main loop: answers the request waiting for the loop, if any. A
  // write into an open buffer goes through its view, as an edit like the
  // user's: the window shows it modified, and autosave and the language
  // server hear of it.
  void Serve(const ViewFinder& find);
  // Fails the agent's waiting requests and refuses its later ones.
  void Forget(std::uint64_t agent);
  // Fails every waiting request and refuses every later one.
  void Stop();

 private:
  struct request {
    std::uint64_t agent = 0;
    bool write = false;
    std::string key;      // the canonical path
    std::string content;  // of a write
    bool answered = false;
    bool found = false;          // a buffer served it
    std::optional<std::string> text;  // a read's buffer text
  };

  // Waits for this service to be free for agent; an error when the agent
  // is forgotten first.
  base::Status enter(std::uint64_t agent);
  void leave();
  // Serves r for the path: the service held for r's agent, the path made
  // canonical and confined, the loop asked for a buffer, and disk called
  // with the canonical path when no buffer served it.
  base::Status run(request& r, const std::string& path, const std::function<base::Status(const std::string&)>& disk);
  // Hands r to the loop and waits for its answer.
  base::Status ask(request& r);
  bool refused(std::uint64_t agent) const;

  std::function<void()> wake_;
  mutable std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;
  bool busy_ = false;             // a request is being served
  request* waiting_ = nullptr;    // the request the loop has yet to answer
  std::set<std::uint64_t> gone_;  // forgotten agents
  bool stopped_ = false;
};

// The file an agent's path names (base::FinalPath, a relative path read
// from project), inside project (canonical), or the refusal. A file that
// does not exist yet is placed where the links lead, in a folder that must
// exist.
base::Expected<std::string> confinedPath(const std::string& path, const std::string& project);

}  // namespace app
