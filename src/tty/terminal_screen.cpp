#include "tty/terminal_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/end_request.h"

namespace tty {

namespace {

// Turning the terminal's modes on and off, in matching pairs.
constexpr std::string_view kAltScreenOn = "\x1b[?1049h";   // alternate screen, saving the cursor
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";  // main screen again, cursor restored
constexpr std::string_view kAutowrapOff = "\x1b[?7l";      // DECAWM off: the last column never wraps or scrolls
constexpr std::string_view kAutowrapOn = "\x1b[?7h";       // DECAWM on
constexpr std::string_view kCursorHide = "\x1b[?25l";      // DECTCEM: hide the cursor
// Mouse: button events (1000), motion with a button (1002), all motion
// (1003), reported in the SGR form (1006). 1000 and 1002 are implied by 1003
// but some terminals want them first.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view kPasteOn = "\x1b[?2004h";   // bracketed paste: pastes arrive between markers
constexpr std::string_view kPasteOff = "\x1b[?2004l";  // bracketed paste off

// Everything the terminal may need put back when a signal or exit() ends
// the program with the screen still up:
// paste and mouse off, default attributes, the terminal's own cursor shape
// and colour (DECSCUSR 0, OSC 112), cursor shown, autowrap on, main screen.
constexpr char kSignalRestore[] =
    "\x1b[?2004l"
    "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
    "\x1b[0m"
    "\x1b[0 q"
    "\x1b]112\x1b\\"
    "\x1b[?25h"
    "\x1b[?7h"
    "\x1b[?1049l";

// The state the signal handlers use. Handlers read only atomics and the
// saved settings, which are written before termIn is published.
std::atomic<bool> gClaimed{false};
std::atomic<int> gTermIn{-1};
std::atomic<int> gTermOut{-1};
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gResized{false};
// The first signal of kEndSignals, waiting to become an EndEvent.
std::atomic<int> gEndSignal{0};
termios gSaved{};

// The signals that end the program from outside. With the terminal raw,
// Ctrl-C and Ctrl-\ are keys, so SIGINT and SIGQUIT too come only from
// another program (a script, a timeout, a process manager).
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction gOldWinch{};
struct sigaction gOldEnd[std::size(kEndSignals)]{};
bool gEndInstalled[std::size(kEndSignals)]{};

// The program's own faults, and abort(): the program cannot go on.
constexpr int kDeadlySignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gOldDeadly[std::size(kDeadlySignals)]{};
// The hook of the screen that is up, or null.
std::atomic<const FatalHook*> gFatalHook{nullptr};
// The thread handling the first deadly signal, and that signal.
std::atomic<pid_t> gFatalThread{0};
std::atomic<int> gFatalSignal{0};

void writeAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Ends the program of sig as if no handler existed: the default action,
// the signal unblocked, and raised again.
[[noreturn]] void dieOf(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: each of these signals ends the process by default
}

extern "C" void onWinch(int) {
  const int saved = errno;
  gResized.store(true);
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char r = 'r';
    [[maybe_unused]] ssize_t n = write(fd, &r, 1);  // full pipe: the flag is still seen
  }
  errno = saved;
}

// Puts the terminal back from the saved state alone; async-signal-safe.
void restoreFromSaved() {
  const int saved = errno;
  const int in = gTermIn.exchange(-1);
  const int out = gTermOut.load();
  if (in >= 0) {
    writeAll(out, kSignalRestore, sizeof kSignalRestore - 1);
    tcsetattr(in, TCSANOW, &gSaved);
  }
  errno = saved;
}

// exit() called with the screen still up (the destructor never runs).
extern "C" void onExit() { restoreFromSaved(); }

// SIGTERM, SIGHUP, SIGINT and SIGQUIT: the first becomes an EndEvent
// through the wake pipe, and asks long work (a save) to give way so that
// the event is read at once; a second (the program did not end) puts the
// terminal back and dies of the signal as if no handler existed.
extern "C" void onEndSignal(int sig) {
  // A deadly signal is being handled: its rescue ends the program.
  if (gFatalThread.load() != 0) {
    for (;;) pause();
  }
  int none = 0;
  const int fd = gWakeFd.load();
  if (fd >= 0 && gEndSignal.compare_exchange_strong(none, sig)) {
    base::RequestEnd();
    const int saved = errno;
    const char e = 'e';
    [[maybe_unused]] ssize_t n = write(fd, &e, 1);  // full pipe: the flag is still seen
    errno = saved;
    return;
  }
  // The end at once waits for the rescue's step under way.
  if (!base::EndAtOnce(sig)) return;
  restoreFromSaved();
  dieOf(sig);
}

// A rescue that has not finished within its limit: it is given up, and
// the copy it was writing with it.
extern "C" void onRescueStuck(int) {
  (void)base::EndAtOnce(gFatalSignal.load());
  restoreFromSaved();
  dieOf(gFatalSignal.load());
}

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: the terminal is put back,
// the hook runs on the thread that took the signal (on its signal stack,
// should its own be exhausted), writing on standard error as it goes, and
// the program dies of the signal. A second fault inside the hook ends the
// program at once; another thread's fault meanwhile waits for the first to
// end it.
extern "C" void onDeadlySignal(int sig) {
  const pid_t self = gettid();
  pid_t first = 0;
  if (!gFatalThread.compare_exchange_strong(first, self)) {
    if (first == self) {
      restoreFromSaved();
      dieOf(gFatalSignal.load());
    }
    for (;;) pause();
  }
  gFatalSignal.store(sig);
  restoreFromSaved();
  if (const FatalHook* hook = gFatalHook.load(); hook != nullptr && *hook) {
    // A hook that hangs, on a lock the fault left held, is given up.
    struct sigaction stuck {};
    stuck.sa_handler = onRescueStuck;
    sigemptyset(&stuck.sa_mask);
    stuck.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &stuck, nullptr);
    alarm(TerminalScreen::kRescueLimitSeconds);
    try {
      (*hook)(sig);
    } catch (...) {
      // What was saved before the failure stays saved, and said.
    }
  }
  dieOf(sig);
}

void installHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onWinch;
  sigaction(SIGWINCH, &sa, &gOldWinch);
  sa.sa_handler = onEndSignal;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction old {};
    sigaction(kEndSignals[i], nullptr, &old);
    // A signal the program was started ignoring (nohup) stays ignored.
    gEndInstalled[i] = old.sa_handler != SIG_IGN;
    if (gEndInstalled[i]) sigaction(kEndSignals[i], &sa, &gOldEnd[i]);
  }
  // The rescue is not interrupted by the signals that end the program
  // otherwise, and a fault inside it comes back here (SA_NODEFER) rather
  // than killing the program with the terminal still raw.
  struct sigaction deadly {};
  deadly.sa_handler = onDeadlySignal;
  deadly.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&deadly.sa_mask);
  for (const int sig : kEndSignals) sigaddset(&deadly.sa_mask, sig);
  sigaddset(&deadly.sa_mask, SIGWINCH);
  for (std::size_t i = 0; i < std::size(kDeadlySignals); ++i) {
    sigaction(kDeadlySignals[i], &deadly, &gOldDeadly[i]);
  }
}

void restoreHandlers() {
  sigaction(SIGWINCH, &gOldWinch, nullptr);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (gEndInstalled[i]) sigaction(kEndSignals[i], &gOldEnd[i], nullptr);
    gEndInstalled[i] = false;
  }
  for (std::size_t i = 0; i < std::size(kDeadlySignals); ++i) sigaction(kDeadlySignals[i], &gOldDeadly[i], nullptr);
}

std::string base64(std::string_view in) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (in.size() - i == 1) {
    const unsigned v = byte(i) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

base::Expected<std::pair<int, int>> wakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return base::Fail(base::ErrnoError("pipe", "for wake-ups", errno));
  return std::pair{fds[0], fds[1]};
}

}  // namespace

base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreen() {
  auto pipe = wakePipe();
  if (!pipe) return base::Fail(pipe.error());
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    return std::unique_ptr<TerminalScreen>(new TerminalScreen(fd, fd, true, "/dev/tty", pipe->first, pipe->second));
  }
  const int openErr = errno;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    return std::unique_ptr<TerminalScreen>(
        new TerminalScreen(STDIN_FILENO, STDOUT_FILENO, false, "standard input", pipe->first, pipe->second));
  }
  close(pipe->first);
  close(pipe->second);
  return base::Fail(base::ErrnoError("open", "/dev/tty", openErr));
}

base::Expected<std::unique_ptr<TerminalScreen>> NewTerminalScreenOn(int inFd, int outFd) {
  auto pipe = wakePipe();
  if (!pipe) return base::Fail(pipe.error());
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(inFd, outFd, false, "terminal", pipe->first, pipe->second));
}

TerminalScreen::TerminalScreen(int inFd, int outFd, bool owned, std::string name, int wakeRead, int wakeWrite)
    : in_(inFd), out_(outFd), owned_(owned), name_(std::move(name)), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
  int w = 0;
  int h = 0;
  readSize(w, h);
  grid_.Resize(w, h);
}

TerminalScreen::~TerminalScreen() {
  Fini();
  open_.store(false);
  close(wakeRead_);
  close(wakeWrite_);
  if (owned_) close(in_);
}

base::Status TerminalScreen::Init() {
  if (init_) return base::Ok();
  if (gClaimed.exchange(true)) return base::Fail(base::Errorf("{}: another screen holds the terminal", name_));
  if (tcgetattr(in_, &saved_) != 0) {
    const int err = errno;
    gClaimed.store(false);
    return base::Fail(base::ErrnoError("tcgetattr", name_, err));
  }
  termios raw = saved_;
  // No break, parity or stripping games, no CR/NL translation (Enter arrives
  // as CR), no XON/XOFF flow control (Ctrl-S and Ctrl-Q arrive as keys).
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // output exactly as written
  // No echo, no line editing, no signals from Ctrl-C, Ctrl-Z, Ctrl-\ (they
  // arrive as keys), no Ctrl-V literal-next.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;  // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSANOW, &raw) != 0) {
    const int err = errno;
    gClaimed.store(false);
    return base::Fail(base::ErrnoError("tcsetattr", name_, err));
  }
  gSaved = saved_;
  gEndSignal.store(0);
  base::ClearEndRequest();
  endPosted_ = false;
  gTermOut.store(out_);
  gWakeFd.store(wakeWrite_);
  gTermIn.store(in_);
  gFatalHook.store(fatalHook_ ? &fatalHook_ : nullptr);
  installHandlers();
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(onExit); });
  init_ = true;
  ended_ = false;
  givenBack_ = false;
  open_.store(true);
  decoder_ = InputDecoder();
  pending_.clear();

  int w = 0;
  int h = 0;
  readSize(w, h);
  grid_.Resize(w, h);
  std::string setup;
  setup += kAltScreenOn;
  setup += kAutowrapOff;
  setup += kCursorHide;
  if (mouse_) setup += kMouseOn;
  if (paste_) setup += kPasteOn;
  writeOut(setup);
  encoder_.Invalidate();
  return base::Ok();
}

void TerminalScreen::GiveBack() {
  if (!init_ || givenBack_) return;
  std::string restore;
  if (paste_) restore += kPasteOff;
  if (mouse_) restore += kMouseOff;
  encoder_.Restore(restore);
  restore += kAutowrapOn;
  restore += kAltScreenOff;
  // A signal arriving from here on finds nothing left to restore.
  gTermIn.store(-1);
  writeOut(restore);
  tcsetattr(in_, TCSANOW, &saved_);
  // Once on the main screen, anything more (a second "main screen again",
  // which restores the cursor) would go over what is written after it.
  givenBack_ = true;
}

void TerminalScreen::Fini() {
  if (!init_) return;
  GiveBack();
  restoreHandlers();
  gFatalHook.store(nullptr);
  gWakeFd.store(-1);
  gTermOut.store(-1);
  gClaimed.store(false);
  init_ = false;
  ended_ = true;
  open_.store(false);
}

void TerminalScreen::OnFatalSignal(FatalHook hook) {
  // Out of the handler's sight while it changes.
  gFatalHook.store(nullptr);
  fatalHook_ = std::move(hook);
  if (init_ && fatalHook_) gFatalHook.store(&fatalHook_);
}

void TerminalScreen::EnableMouse() {
  if (mouse_) return;
  mouse_ = true;
  if (init_) writeOut(kMouseOn);
}

void TerminalScreen::DisableMouse() {
  if (!mouse_) return;
  mouse_ = false;
  if (init_) writeOut(kMouseOff);
}

void TerminalScreen::EnablePaste() {
  if (paste_) return;
  paste_ = true;
  if (init_) writeOut(kPasteOn);
}

void TerminalScreen::DisablePaste() {
  if (!paste_) return;
  paste_ = false;
  if (init_) writeOut(kPasteOff);
}

void TerminalScreen::ShowCursor(int x, int y) {
  cursor_.Visible = true;
  cursor_.X = x;
  cursor_.Y = y;
}

void TerminalScreen::SetCursorStyle(CursorShape shape, Color color) {
  cursor_.Shape = shape;
  cursor_.Col = color;
}

void TerminalScreen::Show() {
  if (!init_) return;
  // A frame drawn again as it stands, the cursor where it was, costs
  // nothing: not even a look at every cell.
  if (!grid_.Changed() && encoder_.Valid() && shownCursor_ == cursor_) {
    lastCellBytes_ = 0;
    return;
  }
  buf_.clear();
  // The grid's changes are cleared here after each frame and nowhere else.
  encoder_.Encode(grid_, cursor_, buf_, true);
  lastCellBytes_ = encoder_.CellBytes();
  grid_.ClearChanged();
  shownCursor_ = cursor_;
  writeOut(buf_);
}

void TerminalScreen::SetClipboard(std::string_view text) {
  if (!init_) return;
  // OSC 52: set the clipboard ("c") to the base64 of the text.
  std::string seq = "\x1b]52;c;";
  seq += base64(text);
  seq += "\x1b\\";
  writeOut(seq);
}

void TerminalScreen::writeOut(std::string_view bytes) {
  if (givenBack_) return;
  while (!bytes.empty()) {
    const ssize_t n = write(out_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{out_, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // The terminal is gone or broken: what it shows is unknown now.
    encoder_.Invalidate();
    return;
  }
}

void TerminalScreen::readSize(int& w, int& h) const {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    w = ws.ws_col;
    h = ws.ws_row;
    return;
  }
  if (ioctl(in_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    w = ws.ws_col;
    h = ws.ws_row;
    return;
  }
  // A terminal that does not know its size: the environment, else 80x24.
  auto env = [](const char* name, int def) {
    const char* v = std::getenv(name);
    if (v == nullptr) return def;
    const long n = std::strtol(v, nullptr, 10);
    return n > 0 && n < 10000 ? static_cast<int>(n) : def;
  };
  w = env("COLUMNS", 80);
  h = env("LINES", 24);
}

bool TerminalScreen::PostWakeup() {
  if (!open_.load()) return false;
  const char c = 'w';
  return write(wakeWrite_, &c, 1) == 1;  // non-blocking: a full pipe drops it
}

void TerminalScreen::takeDecoded() {
  while (auto e = decoder_.Next()) pending_.push_back(std::move(*e));
}

void TerminalScreen::readInput() {
  char buf[4096];
  const ssize_t n = read(in_, buf, sizeof buf);
  if (n > 0) {
    decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    lastInput_ = std::chrono::steady_clock::now();
    takeDecoded();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // End of input or a hung-up terminal: what is held is all there will be,
  // the text of an unfinished paste included.
  decoder_.EndPaste();
  decoder_.Flush();
  takeDecoded();
  ended_ = true;
}

void TerminalScreen::readWakeups() {
  char buf[256];
  bool wake = false;
  for (;;) {
    const ssize_t n = read(wakeRead_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'w') wake = true;
    }
  }
  if (gResized.exchange(false)) {
    int w = 0;
    int h = 0;
    readSize(w, h);
    grid_.Resize(w, h);
    encoder_.Invalidate();
    pending_.push_back(ResizeEvent{w, h});
  }
  if (const int sig = gEndSignal.load(); sig != 0 && !endPosted_) {
    endPosted_ = true;
    pending_.push_back(EndEvent{sig});
  }
  // Any number of wake-ups since the last look make one more pass.
  if (wake) pending_.push_back(InterruptEvent{});
}

std::optional<Event> TerminalScreen::PollEvent() { return nextEvent(std::nullopt); }

std::optional<Event> TerminalScreen::PollEventFor(std::chrono::milliseconds wait) {
  return nextEvent(std::chrono::steady_clock::now() + wait);
}

std::optional<Event> TerminalScreen::nextEvent(std::optional<std::chrono::steady_clock::time_point> deadline) {
  using std::chrono::milliseconds;
  const auto until = [](std::chrono::steady_clock::time_point t) {
    // Rounded up: a poll that ends before the moment would only poll again.
    const auto left = std::chrono::ceil<milliseconds>(t - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, INT_MAX));
  };
  for (;;) {
    if (!pending_.empty()) {
      Event e = std::move(pending_.front());
      pending_.pop_front();
      return e;
    }
    if (!init_) return std::nullopt;
    if (ended_) {
      // The terminal is gone; a hang-up signal that came with it still
      // goes out, so the program knows to save its work.
      readWakeups();
      std::erase_if(pending_, [](const Event& e) { return !std::holds_alternative<EndEvent>(e); });
      if (pending_.empty()) return std::nullopt;
      continue;
    }
    int timeout = deadline ? until(*deadline) : -1;
    // A paste that goes quiet (a slow link, or an end marker that got lost)
    // hands on what it has once the quiet limit has passed.
    const bool pasting = decoder_.InPaste();
    std::optional<std::chrono::steady_clock::time_point> held;  // when what is held goes on
    if (pasting || decoder_.Incomplete()) {
      held = lastInput_ + (pasting ? pasteQuiet_ : kEscapeTimeout);
      timeout = timeout < 0 ? until(*held) : std::min(timeout, until(*held));
    }
    pollfd fds[2] = {{in_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int rc = poll(fds, 2, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (rc == 0) {
      if (held && std::chrono::steady_clock::now() >= *held) {
        if (pasting) {
          decoder_.EndPaste();
        } else {
          decoder_.Flush();  // nothing more came in time: a lone ESC is Escape
        }
        takeDecoded();
        continue;
      }
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return std::nullopt;
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) readInput();
    if (fds[1].revents & POLLIN) readWakeups();
  }
}

}  // namespace tty
