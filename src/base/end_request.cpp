#include "base/end_request.h"

#include <atomic>

namespace base {

namespace {

std::atomic<bool> gEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The FinishFirst scopes open on this thread.
thread_local int tFinishing = 0;

}  // namespace

void RequestEnd() noexcept { gEndRequested.store(true); }

void ClearEndRequest() noexcept { gEndRequested.store(false); }

bool EndRequested() noexcept { return tFinishing == 0 && gEndRequested.load(); }

FinishFirst::FinishFirst() noexcept { ++tFinishing; }

FinishFirst::~FinishFirst() { --tFinishing; }

}  // namespace base
