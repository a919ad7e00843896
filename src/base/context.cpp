/*
 * Keeps contexts as a chain of states, each holding its parent. Cancelling marks one state and
 * runs its hooks, and the hook that each child leaves in its parent passes the end downwards. A
 * passed deadline is not announced: it is found when doneState walks the chain upwards. Parents
 * reach children only through weak pointers, so a parent keeps no child alive.
 */
#include "base/context.h"

#include <map>
#include <vector>

namespace base {

struct Context::State {
  std::mutex mu;
  bool cancelled = false;  // guarded by mu
  std::optional<Error> err;  // guarded by mu; set with cancelled
  std::optional<TimePoint> deadline;  // fixed at creation
  std::shared_ptr<State> parent;  // fixed at creation
  std::uint64_t parentHook = 0;  // id of our OnDone hook in parent
  std::uint64_t nextId = 1;  // guarded by mu
  std::map<std::uint64_t, std::function<void()>> hooks;  // guarded by mu

  void cancel(const Error& why) {
    std::map<std::uint64_t, std::function<void()>> run;
    {
      std::scoped_lock l(mu);
      if (cancelled) return;
      cancelled = true;
      err = why;
      run.swap(hooks);
    }
    // Hooks run after mu is released: a child's hook walks back through this state and locks mu
    // again, which would deadlock.
    for (auto& [id, fn] : run) fn();
  }
};

namespace {

bool doneState(const Context::State* s, std::optional<Error>* why) {
  const auto now = std::chrono::steady_clock::now();
  for (; s != nullptr; s = s->parent.get()) {
    {
      std::scoped_lock l(const_cast<Context::State*>(s)->mu);
      if (s->cancelled) {
        if (why) *why = s->err;
        return true;
      }
    }
    if (s->deadline && now >= *s->deadline) {
      if (why) *why = ErrDeadlineExceeded;
      return true;
    }
  }
  return false;
}

}  // namespace

bool Context::Done() const { return doneState(state_.get(), nullptr); }

Status Context::Err() const {
  std::optional<Error> why;
  if (!doneState(state_.get(), &why)) return Ok();
  return Fail(why.value_or(ErrCanceled));
}

std::optional<TimePoint> Context::Deadline() const { return state_->deadline; }

std::uint64_t Context::OnDone(std::function<void()> fn) const {
  {
    std::scoped_lock l(state_->mu);
    if (!state_->cancelled) {
      const std::uint64_t id = state_->nextId++;
      state_->hooks.emplace(id, std::move(fn));
      return id;
    }
  }
  // Called without the lock, as fn may use this context. Ids start at 1, so 0 means nothing was
  // stored and RemoveOnDone ignores it.
  fn();
  return 0;
}

void Context::RemoveOnDone(std::uint64_t id) const {
  if (id == 0) return;
  std::scoped_lock l(state_->mu);
  state_->hooks.erase(id);
}

Context Background() {
  static const std::shared_ptr<Context::State> root = std::make_shared<Context::State>();
  return Context(root);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = std::make_shared<Context::State>();
  s->parent = parent.state_;
  s->deadline = parent.state_->deadline;
  std::weak_ptr<Context::State> weak = s;
  // Needs s->parent set first, because an already cancelled parent runs this hook at once; the
  // child then starts out cancelled, with parentHook 0.
  s->parentHook = parent.OnDone([weak] {
    if (auto child = weak.lock()) {
      std::optional<Error> why;
      doneState(child->parent.get(), &why);
      child->cancel(why.value_or(ErrCanceled));
    }
  });
  CancelFunc cancel = [s] {
    s->cancel(ErrCanceled);
    if (s->parent) {
      std::scoped_lock l(s->parent->mu);
      s->parent->hooks.erase(s->parentHook);
    }
  };
  return {Context(s), cancel};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, TimePoint deadline) {
  auto [ctx, cancel] = WithCancel(parent);
  // A deadline can only move closer: under a parent ending in 5 s, asking for 10 s keeps 5 s.
  if (!ctx.state_->deadline || deadline < *ctx.state_->deadline) ctx.state_->deadline = deadline;
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::steady_clock::duration d) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + d);
}

}  // namespace base
