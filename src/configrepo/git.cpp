/*
 * Runs the outside git program and builds the steps of an import on top of it. fetch asks the
 * remotes in turn for their refs, settles ref and path against the list of the first one that
 * answers, and clones from that same remote. Every git call goes through run, which starts one
 * process, gathers both output streams in a single poll loop, and turns a failed exit or a
 * finished context into an error that names the git subcommand.
 */
#include "configrepo/git.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "base/text.h"
#include "base/unique_fd.h"
#include "sys/process.h"

namespace configrepo {

namespace {

std::string exitText(const sys::ExitStatus& st) {
  if (st.Exited()) return fmt::format("exit status {}", st.Code);
  return "signal: " + base::ToLowerASCII(::strsignal(st.Signal));
}

}  // namespace

base::Expected<std::string> git::run(const base::Context& ctx, const std::vector<std::string>& args) const {
  // args must not be empty: its first entry is the subcommand, used in each error below.
  const std::string& name = args.front();
  // The pipe the cancellation hook writes to, shared with the hook, so that
  // a hook still running after its removal never writes to a closed
  // descriptor.
  auto pipe = base::NewPipe(O_NONBLOCK);
  if (!pipe) return base::Fail(base::Wrap(pipe.error(), "configrepo: git {}", name));
  auto wake = std::make_shared<base::Pipe>(std::move(*pipe));

  sys::Options o;
  o.Path = path;
  o.Args = {path};
  o.Args.insert(o.Args.end(), args.begin(), args.end());
  // git must never stop to ask for a user name or password.
  o.Env = sys::SetEnv(sys::Environ(), "GIT_TERMINAL_PROMPT", "0");
  o.Stdin = sys::Stdio::Null;
  o.Stdout = sys::Stdio::Pipe;
  o.Stderr = sys::Stdio::Pipe;
  auto proc = sys::Start(o);
  if (!proc) return base::Fail(base::Wrap(proc.error(), "configrepo: git {}", name));

  // poll cannot watch a context, so the hook writes a byte that wakes it. The loop then sees
  // ctx.Done() at its top.
  const std::uint64_t hook = ctx.OnDone([wake] {
    const char b = 1;
    ssize_t unused = ::write(wake->Write.Get(), &b, 1);
    (void)unused;
  });
  std::string out, err;
  pollfd p[3] = {{(*proc)->Stdout(), POLLIN, 0}, {(*proc)->Stderr(), POLLIN, 0}, {wake->Read.Get(), POLLIN, 0}};
  std::string* sink[2] = {&out, &err};
  bool killed = false;
  char buf[16384];
  // Runs until both streams have ended. They are read side by side because git would stall on a
  // full error pipe if only its output were being read.
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    int timeout = -1;
    if (!killed) {
      if (ctx.Done()) {
        (void)(*proc)->Kill();
        killed = true;
        // poll ignores negative descriptors. From here on the loop only drains what is left, with
        // no timeout.
        p[2].fd = -1;
        continue;
      }
      if (const auto dl = ctx.Deadline()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - std::chrono::steady_clock::now());
        // The cast cuts to whole milliseconds, so 0.4 ms left becomes 0; adding 1 avoids a zero
        // timeout that would spin until the deadline.
        timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1;
      }
    }
    const int r = ::poll(p, 3, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[2].fd >= 0 && p[2].revents != 0) {
      // The read end does not block, so this stops with an error once the pipe is empty.
      while (::read(p[2].fd, buf, sizeof buf) > 0) {
      }
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed stream may report only a hang-up, and the
      // read that returns 0 is what retires it.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        p[i].fd = -1;
        continue;
      }
      sink[i]->append(buf, static_cast<std::size_t>(n));
    }
  }
  ctx.RemoveOnDone(hook);
  auto st = (*proc)->Wait();
  // Comes before the exit status, which would only tell of the kill; wrapping the context's error
  // lets callers recognise a cancellation.
  if (killed) return base::Fail(base::Wrap(ctx.Err().error(), "configrepo: git {}", name));
  if (!st) return base::Fail(base::Wrap(st.error(), "configrepo: git {}", name));
  if (!st->Success()) {
    const std::string_view complaint = base::TrimSpace(err);
    // After a death by signal the signal is reported, even if git had written something.
    if (st->Exited() && !complaint.empty()) return base::Fail(base::Errorf("configrepo: git {}: {}", name, complaint));
    return base::Fail(base::Errorf("configrepo: git {}: {}", name, exitText(*st)));
  }
  return out;
}

base::Expected<std::vector<std::string>> git::lsRemote(const base::Context& ctx, const std::string& remote) const {
  // "--" before the address: one that begins with "-" stays an address.
  auto out = run(ctx, {"ls-remote", "--heads", "--tags", "--", remote});
  if (!out) return base::Fail(out.error());
  return parseRefs(*out);
}

base::Status git::clone(const base::Context& ctx, const std::string& remote, const std::string& ref,
                        const std::string& dir) const {
  std::vector<std::string> args = {"clone", "--quiet", "--depth", "1"};
  // One argument, so that a ref can never be taken for an option.
  if (!ref.empty()) args.push_back("--branch=" + ref);
  args.insert(args.end(), {"--", remote, dir});
  auto out = run(ctx, args);
  if (!out) return base::Fail(out.error());
  return base::Ok();
}

base::Expected<git::answer> git::firstAnswering(const base::Context& ctx,
                                                const std::vector<std::string>& remotes) const {
  std::string failures;
  for (const auto& remote : remotes) {
    auto refs = lsRemote(ctx, remote);
    if (refs) return answer{remote, std::move(*refs)};
    // With the context done, the other remotes would fail the same way.
    if (ctx.Done()) return base::Fail(refs.error());
    if (!failures.empty()) failures += '\n';
    failures += refs.error().Message();
  }
  return base::Fail(base::Errorf("configrepo: no repository answered: {}", failures));
}

base::Expected<git::fetched> git::fetch(const base::Context& ctx, const std::vector<std::string>& remotes,
                                        const Source& src, const std::string& dir) const {
  auto a = firstAnswering(ctx, remotes);
  if (!a) return base::Fail(a.error());
  // Ref and path may both change here, so the settled pair is returned and not the one from src.
  const resolved r = resolveRef(a->refs, src.Ref, src.Path);
  if (auto st = clone(ctx, a->remote, r.Ref, dir); !st) return base::Fail(st.error());
  return fetched{a->remote, r.Ref, r.Path};
}

}  // namespace configrepo
