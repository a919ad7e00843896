#pragma once
// A stack of its own for one thread's signal handlers. A thread that has
// overflowed its stack gets SIGSEGV with no room left to run a handler on;
// with a SignalStack in place the handler runs there instead (for handlers
// installed with SA_ONSTACK). The stack is the thread's alone, so each
// thread the program starts makes one: StartThread starts them that way.

#include <signal.h>

#include <cstddef>
#include <thread>
#include <utility>

namespace base {

class SignalStack {
 public:
  // Room for a handler that does real work (writing files), not only for
  // the bare minimum the system asks.
  static constexpr std::size_t Size = std::size_t{256} << 10;

  // Gives the calling thread's handlers this stack; a thread that cannot
  // have one (no memory to map) goes on without.
  SignalStack();
  // Puts back what the thread had before. On the thread that made it.
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* map_ = nullptr;  // the stack, with a guard page below it
  std::size_t mapSize_ = 0;
  std::size_t guard_ = 0;
  stack_t old_{};
};

// A thread that runs fn with a SignalStack of its own.
template <class F>
std::thread StartThread(F&& fn) {
  return std::thread([fn = std::forward<F>(fn)]() mutable {
    SignalStack stack;
    fn();
  });
}

}  // namespace base
