/*
 * Shares out job indices between the caller and the tasks through counters under one mutex: next_
 * hands out each index once, done_ counts finished calls. Run returns when done_ reaches count_,
 * and the destructor wakes idle tasks to stop and waits for them.
 */
#include "base/crew.h"

namespace base {

Crew::Crew(unsigned tasks, Probe* probe) : wanted_(tasks), probe_(probe) {}

Crew::~Crew() {
  {
    std::scoped_lock lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  tasks_.Wait();
}

void Crew::start() {
  started_ = true;
  for (unsigned i = 0; i < wanted_; ++i) {
    if (!tasks_.TryGo([this] { work(); })) break;
  }
}

void Crew::Run(std::size_t n, const std::function<void(std::size_t)>& job) {
  if (n == 0) return;
  if (n > 1 && !started_) start();
  {
    std::scoped_lock lock(mu_);
    job_ = &job;
    next_ = 0;
    count_ = n;
    done_ = 0;
  }
  if (n > 1) wake_.notify_all();
  // The caller takes jobs too, so that a crew without tasks still gets
  // through them.
  for (;;) {
    std::size_t i;
    {
      std::scoped_lock lock(mu_);
      if (next_ == count_) break;
      i = next_++;
    }
    AtHandOff(probe_);
    job(i);
    AtHandOff(probe_);
    std::scoped_lock lock(mu_);
    ++done_;
  }
  AtHandOff(probe_);
  std::unique_lock lock(mu_);
  finished_.wait(lock, [&] { return done_ == count_; });
  job_ = nullptr;
}

void Crew::work() {
  for (;;) {
    const std::function<void(std::size_t)>* job;
    std::size_t i;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && next_ < count_); });
      if (stopping_) return;
      // The pointer stays valid outside the lock, since Run cannot return before this job is
      // counted in done_.
      job = job_;
      i = next_++;
    }
    AtHandOff(probe_);
    (*job)(i);
    AtHandOff(probe_);
    bool last;
    {
      std::scoped_lock lock(mu_);
      // With count_ 3, only the thread raising done_ from 2 to 3 sees true, so one task at most
      // notifies.
      last = ++done_ == count_;
    }
    if (last) finished_.notify_one();
  }
}

}  // namespace base
