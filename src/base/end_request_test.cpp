#include "base/end_request.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "testutil/testutil.h"

namespace {

// What a child wrote before it ended, and the signal that ended it (0 when
// it exited).
struct ending {
  std::string said;
  int signal = 0;
};

int gSaid = -1;  // the child's end of the pipe its words go to
void say(std::string_view words) {
  if (::write(gSaid, words.data(), words.size()) != static_cast<ssize_t>(words.size())) ::_exit(3);
}

// The handler of the signal that ends the program at once, as the
// terminal screen has it: the end comes now, or when it may.
extern "C" void endAtOnce(int sig) {
  if (!base::EndAtOnce(sig)) return;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

ending inChild(const std::function<void()>& fn) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {"pipe failed", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    gSaid = fds[1];
    struct sigaction sa {};
    sa.sa_handler = endAtOnce;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGXFSZ, &sa, nullptr);
    fn();
    ::_exit(0);
  }
  ::close(fds[1]);
  ending e;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) e.said.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return e;
}

// The end at once comes at once, but while an EndWaits lives on any
// thread: then it comes as the last one goes. A file named for it is
// removed first; a file that WriteNewFileAt has made whole stays, with
// what its `whole` wrote.
TEST(EndAtOnce, ComesBetweenTheStepsThatHoldItBack) {
  testutil::TempDir d;
  const base::UniqueFd dir(::open(d.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  const std::string text(std::size_t{256} << 10, 'x');
  struct Case {
    std::string name;
    std::function<void()> run;
    std::string said;
    int signal;
    std::vector<std::string> left;  // in the folder afterwards
  };
  const std::vector<Case> cases = {
      {"nothing under way",
       [] {
         ::raise(SIGTERM);
         say("after");
       },
       "",
       SIGTERM,
       {}},
      {"a file named for removal",
       [&] {
         base::UniqueFd f(::openat(dir.Get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
         {
           const base::EndWaits w;
           base::RemovedAtEnd(dir.Get(), "f");
         }
         ::raise(SIGTERM);
         say("after");
       },
       "",
       SIGTERM,
       {}},
      {"a file kept again",
       [&] {
         base::UniqueFd f(::openat(dir.Get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
         {
           const base::EndWaits w;
           base::RemovedAtEnd(dir.Get(), "f");
           base::KeptAtEnd();
         }
         ::raise(SIGTERM);
       },
       "",
       SIGTERM,
       {"f"}},
      {"while an EndWaits lives",
       [] {
         {
           const base::EndWaits w;
           ::raise(SIGTERM);
           say("inside ");
         }
         say("after");
       },
       "inside ",
       SIGTERM,
       {}},
      {"nested",
       [] {
         {
           const base::EndWaits outer;
           {
             const base::EndWaits inner;
             ::raise(SIGTERM);
             say("inner ");
           }
           say("outer ");
         }
         say("after");
       },
       "inner outer ",
       SIGTERM,
       {}},
      {"while another thread holds it back",
       [] {
         std::atomic<int> step{0};
         std::thread t([&] {
           {
             const base::EndWaits w;
             step.store(1);
             while (step.load() != 2) std::this_thread::yield();
             say("released ");
           }
           say("after");
         });
         while (step.load() != 1) std::this_thread::yield();
         ::raise(SIGTERM);  // on this thread, which holds nothing back
         say("waited ");
         step.store(2);
         t.join();
         say("joined");
       },
       "waited released ",
       SIGTERM,
       {}},
      {"WriteNewFileAt, within its whole",
       [&] {
         (void)base::WriteNewFileAt(dir.Get(), "f", "f", text, 0600, [] {
           ::raise(SIGTERM);
           say("named ");
         });
         say("after");
       },
       "named ",
       SIGTERM,
       {"f"}},
      {"WriteNewFileAt, while it writes",
       [&] {
         // Past the limit the kernel signals the writing thread, halfway.
         const rlimit limit{64 << 10, 64 << 10};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) say("setrlimit failed");
         (void)base::WriteNewFileAt(dir.Get(), "f", "f", text, 0600, [] { say("named"); });
         say("after");
       },
       "",
       SIGXFSZ,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ending e = inChild(c.run);
    EXPECT_EQ(e.said, c.said);
    EXPECT_EQ(e.signal, c.signal) << strsignal(e.signal);
    EXPECT_EQ(*base::ReadDirNames(d.Path()), c.left);
    for (const std::string& f : c.left) {
      if (f == "f" && c.name.starts_with("WriteNewFileAt")) {
        EXPECT_EQ(base::ReadFile(d.Join(f)).value_or(""), text);
      }
      ::unlink(d.Join(f).c_str());
    }
  }
}

}  // namespace
