#pragma once
// A Crew is a few tasks that work beside their caller on a list of jobs:
// Run(n, job) calls job(i) once for every i below n, on the caller's thread
// and on the crew's tasks, and returns when every call has returned. So the
// jobs of one Run happen before whatever the caller does next, and before
// the jobs of its next Run: work handed from one Run to the next needs no
// lock of its own.
//
// The tasks start with the first Run that has more than one job, as many
// as asked for and the system gives; with none, the caller does every job.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "base/probe.h"
#include "base/tasks.h"

namespace base {

class Crew {
 public:
  // At most `tasks` tasks beside the caller. probe, when given, is told of
  // every hand-off (Probe::HandOff): as each thread takes a job, as it
  // finishes one and before the caller waits for the rest, so that a test
  // can make each of those moments come later than it would and try the
  // orders a busy machine gives.
  explicit Crew(unsigned tasks, Probe* probe = nullptr);
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew();

  // Calls job(i) for every i below n, and returns when all are done. Only
  // one thread runs a crew.
  void Run(std::size_t n, const std::function<void(std::size_t)>& job);

 private:
  void start();
  void work();

  unsigned wanted_;
  Probe* const probe_;  // null: none
  bool started_ = false;
  std::mutex mu_;
  std::condition_variable wake_;                           // for the tasks: jobs came, or the end
  std::condition_variable finished_;                       // for the caller: the last job is done
  const std::function<void(std::size_t)>* job_ = nullptr;  // guarded by mu_
  std::size_t next_ = 0, count_ = 0, done_ = 0;            // guarded by mu_
  bool stopping_ = false;                                  // guarded by mu_
  TaskGroup tasks_;                                        // last: joined first
};

}  // namespace base
