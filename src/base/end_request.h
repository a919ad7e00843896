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

}  // namespace base
