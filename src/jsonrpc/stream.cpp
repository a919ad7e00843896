/*
 * Reads and writes byte streams: a buffer that cuts input at a delimiter or a length, a stream
 * over a string, and one over file descriptors. The descriptors are non-blocking, so FdStream
 * tries the call first and polls only when it would block, together with an eventfd that Close
 * signals. Read and Write count themselves in and out under a mutex. Whichever comes last, Close
 * or the final call to leave, closes the descriptors.
 */
#include "jsonrpc/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace jsonrpc {

BufferedReader::BufferedReader(Stream& stream, std::size_t size) : stream_(stream), buf_(std::max<std::size_t>(size, 16)) {}

// Unread bytes lie in [start_, end_). They move to the front so that the read gets all the
// remaining room; the caller must make sure there is some.
base::Status BufferedReader::fill() {
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  auto n = stream_.Read(buf_.data() + end_, buf_.size() - end_);
  if (!n) return base::Fail(n.error());
  end_ += *n;
  return base::Ok();
}

// Appends to out and returns true once delim has been included. False means a full buffer without
// delim was handed over, and the caller may call again for the rest. On a read error the bytes
// gathered so far are still appended before the error is returned.
base::Expected<bool> BufferedReader::ReadSlice(char delim, std::string& out) {
  std::size_t searched = start_;
  for (;;) {
    const char* from = buf_.data() + searched;
    const char* hit = static_cast<const char*>(std::memchr(from, delim, end_ - searched));
    if (hit != nullptr) {
      const std::size_t stop = static_cast<std::size_t>(hit - buf_.data()) + 1;
      out.append(buf_.data() + start_, stop - start_);
      start_ = stop;
      return true;
    }
    if (start_ == 0 && end_ == buf_.size()) {
      out.append(buf_.data(), end_);
      start_ = end_ = 0;
      return false;
    }
    // Everything unread has been searched already, so only new bytes are looked at: with start_ 10
    // and end_ 14, the four bytes move to 0 and the search resumes at 4.
    searched = end_ - start_;  // offset after the move fill() makes
    if (auto st = fill(); !st) {
      out.append(buf_.data() + start_, end_ - start_);
      start_ = end_ = 0;
      return base::Fail(st.error());
    }
  }
}

// Replaces out, taking buffered bytes first: for n = 100 with 30 buffered, 70 come from the
// stream. On failure out is cut to what did arrive.
base::Status BufferedReader::ReadFull(std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = std::min(n, end_ - start_);
  std::memcpy(out.data(), buf_.data() + start_, got);
  start_ += got;
  if (start_ == end_) start_ = end_ = 0;
  // The rest goes straight into out, without passing through the buffer.
  while (got < n) {
    auto r = stream_.Read(out.data() + got, n - got);
    if (!r) {
      out.resize(got);
      return base::Fail(r.error());
    }
    got += *r;
  }
  return base::Ok();
}

namespace {

// Without O_NONBLOCK a call could sit inside read or write, where the wake descriptor cannot reach
// it.
void setFlags(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  int fdfl = fcntl(fd, F_GETFD);
  if (fdfl >= 0) fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC);
}

// Keeps SIGPIPE from this thread while it writes, so a peer that has gone
// shows as EPIPE and not as a signal that ends the program.
class noSigPipe {
 public:
  noSigPipe() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~noSigPipe() {
    // A failed write leaves SIGPIPE pending on this thread, so it is taken off before the old mask
    // returns. One that was pending beforehand is not ours to swallow.
    if (gotEPIPE_ && !wasPending_) {
      const timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void SawEPIPE() { gotEPIPE_ = true; }

 private:
  sigset_t set_;
  sigset_t old_;
  bool wasPending_ = false;
  bool gotEPIPE_ = false;
};

}  // namespace

base::Expected<std::size_t> StringStream::Read(char* buf, std::size_t n) {
  if (pos_ == data_.size()) return base::Fail(ErrEOF);
  const std::size_t k = std::min({n, piece_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

// If both numbers are the same, only w owns the descriptor, so a failure closes it once.
base::Expected<std::shared_ptr<FdStream>> FdStream::New(int readFd, int writeFd) {
  // Owned from here on: a failure below closes them.
  base::UniqueFd w(writeFd), r(readFd != writeFd ? readFd : -1);
  base::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return base::Fail(base::ErrnoError("eventfd", "", errno));
  setFlags(readFd);
  if (writeFd != readFd) setFlags(writeFd);
  (void)w.Release();
  (void)r.Release();
  return std::shared_ptr<FdStream>(new FdStream(readFd, writeFd, std::move(wake)));
}

FdStream::FdStream(int readFd, int writeFd, base::UniqueFd wakeFd)
    : readFd_(readFd), writeFd_(writeFd), wakeFd_(std::move(wakeFd)) {}

FdStream::~FdStream() { (void)Close(); }

bool FdStream::enter() {
  std::scoped_lock l(mu_);
  if (closed_) return false;
  ++active_;
  return true;
}

// Descriptors stay open while a call is inside, since a closed number could be reused by another
// open and the call would then touch the wrong file.
void FdStream::leave() {
  std::scoped_lock l(mu_);
  --active_;
  if (closed_ && active_ == 0 && !fdsClosed_) (void)closeFds();
}

// Called with mu_ held. The second descriptor is closed even if the first fails, and the first
// error is the one returned.
base::Status FdStream::closeFds() {
  fdsClosed_ = true;
  base::Status first = base::Ok();
  if (close(writeFd_) != 0) first = base::Fail(base::ErrnoError("close", "", errno));
  if (readFd_ != writeFd_ && close(readFd_) != 0 && first) first = base::Fail(base::ErrnoError("close", "", errno));
  return first;
}

base::Status FdStream::Close() {
  std::scoped_lock l(mu_);
  if (closed_) return base::Ok();
  closed_ = true;
  const std::uint64_t one = 1;
  // Nothing drains the eventfd, so it stays readable and this one write wakes a reader and a
  // writer alike.
  ssize_t w = write(wakeFd_.Get(), &one, sizeof one);
  (void)w;
  if (active_ == 0) return closeFds();
  return base::Ok();
}

base::Expected<std::size_t> FdStream::Read(char* buf, std::size_t n) {
  if (!enter()) return base::Fail(ErrClosed);
  struct guard {
    FdStream* s;
    ~guard() { s->leave(); }
  } g{this};
  for (;;) {
    const ssize_t r = read(readFd_, buf, n);
    if (r > 0) return static_cast<std::size_t>(r);
    if (r == 0) return base::Fail(ErrEOF);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return base::Fail(base::ErrnoError("read", "", errno));
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return base::Fail(base::ErrnoError("poll", "", errno));
    // Checked before reading again, so when data and the wake arrive together, closing wins.
    if (fds[1].revents != 0) return base::Fail(ErrClosed);
  }
}

// written tells how much went out even when an error is returned. ctx is consulted only when the
// descriptor would block, so data that fits at once is written even under a cancelled context.
base::Status FdStream::Write(const base::Context& ctx, std::string_view data, std::size_t& written) {
  written = 0;
  if (!enter()) return base::Fail(ErrClosed);
  struct guard {
    FdStream* s;
    ~guard() { s->leave(); }
  } g{this};
  noSigPipe quiet;
  while (written < data.size()) {
    const ssize_t r = write(writeFd_, data.data() + written, data.size() - written);
    if (r > 0) {
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE) quiet.SawEPIPE();
      return base::Fail(base::ErrnoError("write", "", errno));
    }
    // The peer is not reading: wait until it does, the stream is closed or
    // the context ends. Polling in short slices notices a cancelled context.
    if (auto st = ctx.Err(); !st) return st;
    int timeoutMs = 100;
    if (auto dl = ctx.Deadline()) {
      // Rounding up keeps 0.4 ms from becoming a zero timeout that would spin until the deadline.
      // With 30 ms left the poll waits 30, with 5000 it waits 100.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - std::chrono::steady_clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, timeoutMs));
    }
    pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {wakeFd_.Get(), POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return base::Fail(base::ErrnoError("poll", "", errno));
    if (fds[1].revents != 0) return base::Fail(ErrClosed);
  }
  return base::Ok();
}

}  // namespace jsonrpc
