#pragma once
// That the program has been asked to end (a signal from another program):
// long work looks for it at its safe points and gives way, so that what
// must come before the end, the rescue of unsaved work, comes at once
// rather than after that work. The request is made from a signal handler,
// and so is one lock-free flag, read by any thread.

#include "base/error.h"

namespace base {

// What work that gave way to a request to end fails with.
inline const Error ErrEndRequested{"stopped: the program is ending"};

// Asks the program to end. Async-signal-safe.
void RequestEnd() noexcept;
// Withdraws the request (a new run of the program's loop begins).
void ClearEndRequest() noexcept;
// Whether the program has been asked to end, while this thread holds no
// FinishFirst.
bool EndRequested() noexcept;

// While one lives, EndRequested() answers false on its thread: work that
// would leave damage if it stopped halfway (a file being written over in
// place, which holds only what has been written) goes on to its end.
class FinishFirst {
 public:
  FinishFirst() noexcept;
  ~FinishFirst();
  FinishFirst(const FinishFirst&) = delete;
  FinishFirst& operator=(const FinishFirst&) = delete;
};

// The end at once: a second signal, which ends the program without
// waiting for the rescue of unsaved work to finish, comes between two of
// the rescue's steps and never inside one, so that each copy the rescue
// makes is either whole and named on standard error or not there at all.
// While an EndWaits lives on any thread, the end at once waits, and comes
// as the last one goes (its signal raised again there).
class EndWaits {
 public:
  EndWaits() noexcept;
  ~EndWaits();
  EndWaits(const EndWaits&) = delete;
  EndWaits& operator=(const EndWaits&) = delete;
};

// For the handler of the signal that ends the program at once: true when
// it may end now, once the file that is being written (RemovedAtEnd) has
// been removed; false when an EndWaits lives, which raises sig again as it
// goes. While another thread's end at once is under way it does not
// return. Async-signal-safe.
bool EndAtOnce(int sig) noexcept;

// The file name in the folder open as dirFd (AT_FDCWD: name is a path) is
// being written and is not whole yet: the end at once removes it. One file
// at a time: a second one named takes the place of the first. Set and
// cleared only while an EndWaits lives, so that the end comes either
// before the file is there or while it is named here.
void RemovedAtEnd(int dirFd, const char* name) noexcept;
// The file named last is whole (or gone): the end leaves it.
void KeptAtEnd() noexcept;

}  // namespace base
