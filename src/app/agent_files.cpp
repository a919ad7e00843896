// The agent file service: confinement to the project, the hand-over of
// buffer lookups to the main loop, and the disk side.

#include "app/agent_files.h"

#include <cerrno>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"

namespace app {

// Tells refusals by rule from ordinary failures: a missing file or ErrAgentGone gives false.
bool refusedForAgent(const base::Error& err) {
  return err.Is(ErrOutsideProject) || err.Is(base::ErrNotRegular) || err.Is(ErrTooLarge);
}

// Links are resolved before the comparison, so a link inside the project that leads out of it is
// refused. The project must itself be a resolved path, as projectDir gives, or the comparison
// would not match. A relative path is taken from the project.
base::Expected<std::string> confinedPath(const std::string& path, const std::string& project) {
  auto outside = [&] { return base::Fail(base::Annotate(ErrOutsideProject, "{}", path)); };
  auto final = base::FinalPath(base::IsAbsPath(path) ? path : project + "/" + path);
  if (!final) {
    if (base::HasErrno(final.error(), ELOOP)) return base::Fail(base::ErrnoError("open", path, ELOOP));
    return base::Fail(final.error());
  }
  if (auto st = base::Stat(*final)) {
    if (!base::IsWithin(*final, project)) return outside();
    return *final;
  } else if (!base::HasErrno(st.error(), ENOENT)) {
    return base::Fail(st.error());
  }
  // Nothing there yet: the file is placed where the links lead, in a folder
  // that must exist.
  if (auto dir = base::Stat(base::DirName(*final)); !dir || !dir->IsDir) {
    // Tested before the missing folder is reported, so a path outside gets the outside error
    // whether or not its folder exists.
    if (!base::IsWithin(*final, project)) return outside();
    return base::Fail(base::ErrnoError("open", path, ENOENT));
  }
  // The project folder's own path is no place for a new file.
  if (!base::IsWithin(*final, project) || *final == project) return outside();
  return *final;
}

namespace {

base::Expected<std::string> projectDir() {
  auto wd = base::WorkingDir();
  if (!wd) return base::Fail(wd.error());
  return base::FinalPath(*wd);
}

}  // namespace

// Reads shared state, so the caller must hold mu_.
bool AgentFiles::refused(std::uint64_t agent) const { return stopped_ || gone_.contains(agent); }

// Lets one request through at a time, because waiting_ has room for only one. Each success needs
// one leave; a failed enter must not be followed by it.
base::Status AgentFiles::enter(std::uint64_t agent) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return !busy_ || refused(agent); });
  if (refused(agent)) return base::Fail(ErrAgentGone);
  busy_ = true;
  return base::Ok();
}

void AgentFiles::leave() {
  {
    std::scoped_lock l(mu_);
    busy_ = false;
  }
  // cv_ is shared by tasks waiting for their turn and by the one waiting for an answer, so all are
  // woken and each tests its own condition.
  cv_.notify_all();
}

base::Status AgentFiles::ask(request& r) {
  {
    std::unique_lock lk(mu_);
    if (refused(r.agent)) return base::Fail(ErrAgentGone);
    waiting_ = &r;
  }
  // Called without mu_, which Serve needs to pick the request up.
  if (wake_) wake_();
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return r.answered || refused(r.agent); });
  // r lives on the caller's stack, so no pointer to it may stay behind on return.
  if (waiting_ == &r) waiting_ = nullptr;
  if (!r.answered) return base::Fail(ErrAgentGone);
  return base::Ok();
}

base::Status AgentFiles::run(request& r, const std::string& path,
                             const std::function<base::Status(const std::string&)>& disk) {
  if (auto st = enter(r.agent); !st) return st;
  // Made only after enter succeeded, it gives the turn back on every return below. The disk step
  // runs inside the turn too, so disk access from two requests never overlaps.
  struct guard {
    AgentFiles* f;
    ~guard() { f->leave(); }
  } g{this};
  auto project = projectDir();
  if (!project) return base::Fail(project.error());
  auto canon = confinedPath(path, *project);
  if (!canon) return base::Fail(canon.error());
  r.key = *canon;
  if (auto st = ask(r); !st) return st;
  if (r.found) return base::Ok();
  return disk(*canon);
}

base::Expected<std::string> AgentFiles::Read(std::uint64_t agent, const std::string& path) {
  request r;
  r.agent = agent;
  std::string text;
  auto st = run(r, path, [&](const std::string& canon) -> base::Status {
    auto info = base::Stat(canon);
    if (!info) {
      // Rebuilds the error with the path the agent asked for in place of the resolved one.
      const base::Errno* e = info.error().Find<base::Errno>();
      return base::Fail(e != nullptr ? base::ErrnoError("open", path, e->Code) : info.error());
    }
    if (!info->IsRegular) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));
    if (info->Size > agentFileLimit) return base::Fail(base::Annotate(ErrTooLarge, "{}", path));
    auto read = base::ReadFile(canon);
    if (!read) return base::Fail(read.error());
    // It may have grown since.
    if (static_cast<std::int64_t>(read->size()) > agentFileLimit) {
      return base::Fail(base::Annotate(ErrTooLarge, "{}", path));
    }
    text = std::move(*read);
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  // Serve sets found on a read only together with text, so the dereference holds. An unmodified
  // buffer leaves found false and the text comes from disk.
  return r.found ? std::move(*r.text) : std::move(text);
}

base::Status AgentFiles::Write(std::uint64_t agent, const std::string& path, const std::string& content) {
  if (static_cast<std::int64_t>(content.size()) > agentFileLimit) {
    return base::Fail(base::Annotate(ErrTooLarge, "{}", path));
  }
  request r;
  r.agent = agent;
  r.write = true;
  r.content = content;
  return run(r, path, [&](const std::string& canon) -> base::Status {
    // A new file gets 0644; an existing one keeps its mode.
    mode_t mode = 0644;
    if (auto info = base::Stat(canon); info) {
      if (!info->IsRegular) return base::Fail(base::Annotate(base::ErrNotRegular, "{}", path));
      mode = info->Mode;
    }
    return base::WriteFileAtomic(canon, content, mode);
  });
}

// Serve, Forget and Stop all run on the main loop, so a request Serve holds
// cannot be given up under it.
void AgentFiles::Serve(const ViewFinder& find) {
  request* r = nullptr;
  {
    std::scoped_lock l(mu_);
    // Taken out of the slot under the lock, then handled without it, so the editor work does not
    // hold up other tasks.
    r = waiting_;
    waiting_ = nullptr;
  }
  if (r == nullptr) return;
  // The requesting task waits until answered is set, so r stays valid.
  if (editor::View* v = find(r->key)) {
    if (r->write) {
      // An open file is changed in its buffer only; found then makes run skip the disk write.
      v->ReplaceText(r->content);
      r->found = true;
    } else if (v->Buffer().Modified()) {
      r->text = v->Buffer().Text();
      r->found = true;
    }
  }
  {
    std::scoped_lock l(mu_);
    // Set last, because the requesting task may return and destroy r as soon as it sees it.
    r->answered = true;
  }
  cv_.notify_all();
}

void AgentFiles::Forget(std::uint64_t agent) {
  {
    std::scoped_lock l(mu_);
    // The id stays in the set, so later requests under it fail at once, as do those still waiting
    // for a turn.
    gone_.insert(agent);
    if (waiting_ != nullptr && waiting_->agent == agent) waiting_ = nullptr;
  }
  cv_.notify_all();
}

void AgentFiles::Stop() {
  {
    std::scoped_lock l(mu_);
    // Works like Forget for all agents at once, and nothing here undoes it.
    stopped_ = true;
    waiting_ = nullptr;
  }
  cv_.notify_all();
}

}  // namespace app
