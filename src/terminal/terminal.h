#pragma once
// A Terminal is one program running in an emulated terminal: the program's
// pseudo-terminal session, the parser and screen its output goes through
// (on a reader task of its own), the queue of input waiting for the program
// to read it, and a refresher task that asks for a redraw at most once per
// refreshInterval while output arrives. It draws nothing: the terminal View
// shows it.
//
// Input never blocks the caller: it joins a queue that the reader task
// writes as fast as the program reads it. A program that stops reading
// fills the queue up to inputLimit; past that, input is refused (OnRefused)
// rather than held or waited for. The reader task queues the answers to the
// program's queries the same way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "terminal/child.h"
#include "terminal/parser.h"
#include "tty/event.h"

namespace terminal {

inline constexpr std::chrono::milliseconds refreshInterval{16};
inline constexpr std::size_t readChunk = 8192;
inline constexpr std::size_t inputLimit = std::size_t{1} << 20;

// What a terminal is opened with: its program's options, the name it goes
// by and the callbacks that follow its output.
struct TerminalOptions {
  terminal::Options Options;
  // The title until the program sets one.
  std::string Name;
  // New output to show; called on the refresher task.
  std::function<void()> OnChange;
  // The program's output has ended; called on the refresher task, once,
  // after the last OnChange, so that nothing changes after it.
  std::function<void()> OnExit;
  // Input was refused because the program has not read what came before;
  // called on the caller's task (the one handing over keys).
  std::function<void()> OnRefused;
};

class Terminal {
 public:
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Resizes the screen and tells the program; nothing when the size is
  // unchanged. Sizes of 0 or less become 1.
  void Resize(int width, int height);
  // The key as the program wants it (cursor keys in the mode it chose);
  // false when the key sends nothing or the output has ended.
  bool SendKey(const tty::KeyEvent& ev);
  // Pasted text as the program wants it (bracketed when it asked for
  // that); false when the output has ended and nothing was sent.
  bool Paste(std::string_view text);
  // The program's title, else the name, else the program's base name.
  std::string Title() const;
  // Ends the program's session and the tasks; the first call's result,
  // later ones do nothing.
  base::Status Close();
  // The output has ended (or the terminal was closed).
  bool Exited() const { return closed_.load(); }
  // How many chunks of output have been parsed: a view scrolled back goes
  // to the live screen when this moves.
  std::uint64_t Outputs() const { return outputs_.load(); }
  // The bytes waiting for the program to read them.
  std::size_t Queued() const;
  // The program's process id (tests).
  pid_t Pid() const { return session_->Pid(); }
  // Runs f on the screen under the terminal's lock.
  void WithScreen(const std::function<void(const Screen&)>& f) const;

 private:
  friend base::Expected<std::unique_ptr<Terminal>> OpenTerminal(TerminalOptions options);
  Terminal(std::unique_ptr<Session> session, int width, int height, TerminalOptions options);

  void read();
  void refresh();
  void finish();
  void raiseClosed();
  // Adds bytes to the input unless that would pass inputLimit. Answers to
  // the program's queries join it too, behind the keys before them; one
  // that does not fit is dropped without a word, so a program that floods
  // queries without reading can neither grow the queue nor raise notices.
  bool queue(std::string_view bytes);
  bool send(std::string_view bytes);
  void writeQueued();

  std::unique_ptr<Session> session_;
  mutable std::mutex mu_;  // the parser and its screen
  Parser parser_;
  std::atomic<std::uint64_t> outputs_{0};
  // Input not yet taken by the program, under its own lock so that a key
  // never waits for a parse.
  mutable std::mutex inputMu_;
  std::string input_;
  std::size_t inputSent_ = 0;  // the front of input_ already written
  // The refresher's signals: a redraw is wanted, and the end.
  std::mutex signalMu_;
  std::condition_variable signal_;
  bool dirty_ = false;
  bool readerDone_ = false;  // the reader has let go of the input queue
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopping_{false};
  std::string name_;
  std::function<void()> onChange_;
  std::function<void()> onExit_;
  std::function<void()> onRefused_;
  std::once_flag closeOnce_;
  base::Status closeResult_;
  std::thread reader_;
  std::thread refresher_;
};

// Starts the program and the tasks. A Width of 0 or less gives 80 by 24.
// Start failures come back unchanged.
base::Expected<std::unique_ptr<Terminal>> OpenTerminal(TerminalOptions options);

}  // namespace terminal
