// Saves under faults: a saving process killed at any moment, a file system
// that fills up during the save, and a write over a file that fails once it
// has begun. The file on disk is the old bytes or the new ones, whole, or,
// where a file had to be written over, the new bytes lie whole beside it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "base/end_request.h"
#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "base/unique_fd.h"
#include "buffer/buffer.h"
#include "buffer/text_stream.h"
#include "testutil/testutil.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

// About size bytes of numbered lines, each starting with tag.
std::string lines(std::string_view tag, std::size_t size) {
  std::string out;
  out.reserve(size + 64);
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += tag;
    out += " line ";
    out += std::to_string(i);
    out += " of a file that is saved while its editor is killed\n";
  }
  return out;
}

// About size bytes of lines of Chinese text.
std::string wideLines(std::size_t size) {
  static const char* const words[] = {"\xE4\xBF\x9D\xE5\xAD\x98", "\xE6\x96\x87\xE4\xBB\xB6",
                                      "\xE7\xBC\x96\xE8\xBE\x91", "\xE8\xA1\x8C"};
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    for (std::size_t w = 0; w < 12 + i % 7; ++w) out += words[(i + w) % 4];
    out += "\n";
  }
  return out;
}

std::string readAll(const std::string& path) {
  auto bytes = base::ReadFile(path);
  return bytes ? *bytes : std::string("<unreadable: ") + bytes.error().Message() + ">";
}

// What a killed save left beside the files named in keep (its temporary
// file): the names and their bytes.
std::vector<std::pair<std::string, std::string>> leftovers(const std::string& dir,
                                                           const std::vector<std::string>& keep) {
  std::vector<std::pair<std::string, std::string>> out;
  auto names = base::ReadDirNames(dir);
  EXPECT_TRUE(names);
  if (!names) return out;
  for (const auto& n : *names) {
    if (std::find(keep.begin(), keep.end(), n) == keep.end()) {
      out.emplace_back(n, readAll(base::JoinPath({dir, n})));
    }
  }
  return out;
}

void removeLeftovers(const std::string& dir, const std::vector<std::string>& keep) {
  for (const auto& [n, bytes] : leftovers(dir, keep)) ::unlink(base::JoinPath({dir, n}).c_str());
}

// Saves b to path in a child process; the child's pid.
pid_t saveInChild(buffer::Buffer& b, const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = b.SaveAs(path).has_value();
    ::_exit(ok ? 0 : 1);
  }
  return pid;
}

// A buffer opened from text written to path, then edited in every 97th
// line, so that its save writes runs of lines as they were read between
// lines it must encode.
buffer::Buffer openedAndEdited(testutil::TempDir& d, const std::string& rel, const std::string& text) {
  d.Write(rel, text);
  auto b = buffer::Open(d.Join(rel));
  EXPECT_TRUE(b);
  if (!b) return buffer::New();
  for (int line = 3; line < b->LineCount(); line += 97) {
    b->SetCursor(buffer::Position{line, 2});
    b->Insert(line % 2 == 0 ? "edited " : "\xE6\x94\xB9 ");
  }
  return std::move(*b);
}

// How far the save of process pid has written: the size of its new file
// (which may have no name: it is found among the process's open files),
// and, for a file written over once that copy is whole, the whole plus the
// file's size once it was changed.
std::size_t writtenSoFar(pid_t pid, const std::string& dir, const std::vector<std::string>& names, bool inPlace,
                         timespec before) {
  std::size_t beside = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (auto all = base::ReadDirNames(fds)) {
    for (const auto& n : *all) {
      char to[4096];
      const ssize_t len = ::readlink((fds + "/" + n).c_str(), to, sizeof to);
      if (len <= 0) continue;
      const std::string target(to, static_cast<std::size_t>(len));
      if (!target.starts_with(dir + "/")) continue;
      const std::string name = target.substr(dir.size() + 1);
      struct stat st;
      if (std::find(names.begin(), names.end(), name) == names.end() && ::stat((fds + "/" + n).c_str(), &st) == 0) {
        beside = std::max(beside, static_cast<std::size_t>(st.st_size));
      }
    }
  }
  if (!inPlace) return beside;
  struct stat st;
  if (::stat(base::JoinPath({dir, names[0]}).c_str(), &st) != 0) return beside;
  const bool touched = st.st_mtim.tv_sec != before.tv_sec || st.st_mtim.tv_nsec != before.tv_nsec;
  return touched ? beside + static_cast<std::size_t>(st.st_size) : beside;
}

// Whether now is after written over before from its start and cut off
// before the file was cut to its new length: a start of after, then the
// rest of before, if any.
bool writtenOver(const std::string& now, const std::string& before, const std::string& after) {
  std::size_t k = 0;
  while (k < now.size() && k < after.size() && now[k] == after[k]) ++k;
  return now.size() == std::max(k, before.size()) && now.compare(k, std::string::npos, before, std::min(k, before.size())) == 0;
}

// Saves are killed when they have written a random share of what they
// write, on both ways a save goes: a new file renamed over the old one,
// and, for a file with a second hard link, a whole copy put beside it and
// then the file itself written over. The renamed file is always the old
// bytes or the new ones, whole, and nothing is left beside it: the new file
// has no name until it is whole (but for the moment between its naming and
// its rename, when it is whole). The file written over is whole once its
// save ends; cut off, it holds the new bytes written over the old from its
// start, the whole new bytes lie beside it, and it stays one file under
// both names.
TEST(SaveFaults, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  testutil::TempDir d;
  // Two different texts, of different lengths, so that a mix of the two or
  // a cut-off file is told from both; each at least four times what a save
  // holds in memory on its own, with wide and edited lines among lines as
  // they were read.
  const std::size_t size = 4 * buffer::TextStream::RoundBuffer;
  buffer::Buffer oldBuf = openedAndEdited(d, "sources/old.py", lines("old", size / 2) + wideLines(size / 4) +
                                                                   lines("old tail", size / 4));
  buffer::Buffer newBuf = openedAndEdited(d, "sources/new.py", wideLines(size / 4) + lines("new text", size / 2) +
                                                                   lines("new tail", size / 4 + 4096));
  const std::string oldBytes = oldBuf.Text(), newBytes = newBuf.Text();
  ASSERT_NE(oldBytes.size(), newBytes.size());

  struct way {
    const char* name;
    std::string dir;
    bool inPlace;
    bool holdsNew = false;
    int killedMidway = 0, finished = 0;
  };
  way ways[] = {{"renamed over", d.Join("renamed"), false}, {"written in place", d.Join("inplace"), true}};
  const std::string file = "big.py";
  for (way& w : ways) {
    ASSERT_TRUE(base::MkdirAll(w.dir, 0755));
    ASSERT_TRUE(base::WriteFileAtomic(base::JoinPath({w.dir, file}), oldBytes, 0644));
  }
  const std::string other = base::JoinPath({ways[1].dir, "other-name.py"});
  ASSERT_EQ(::link(base::JoinPath({ways[1].dir, file}).c_str(), other.c_str()), 0);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // The share of what a save writes at which it is killed (a file written
  // over is written twice). The first save of each way is let finish, and
  // every third after it, so that both ends are met whatever the seed. The
  // rounds are counted rather than timed, so that a busy machine takes
  // longer instead of trying fewer (fewer under ThreadSanitizer, many times
  // slower); a save killed near its end may finish all the same, so they go
  // on past the count, up to twice it, until each way has had one killed
  // midway.
  std::uniform_real_distribution<double> share(0.0, 1.0);
  const int rounds = underThreadSanitizer ? 24 : 72, roundsAtMost = 2 * rounds;
  const auto done = [&](int round) {
    bool all = round >= rounds;
    for (const way& w : ways) all = all && w.killedMidway > 0 && w.finished > 0;
    return all || round >= roundsAtMost;
  };
  int round = 0;
  for (; !done(round); ++round) {
    way& w = ways[round % 2];
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + w.name);
    const std::string path = base::JoinPath({w.dir, file});
    const std::string& before = w.holdsNew ? newBytes : oldBytes;
    const std::string& after = w.holdsNew ? oldBytes : newBytes;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::vector<std::string> names =
        w.inPlace ? std::vector<std::string>{file, base::BaseName(other)} : std::vector<std::string>{file};
    const bool letFinish = round < 2 || round / 2 % 3 == 2;
    const auto threshold = letFinish ? SIZE_MAX
                                     : static_cast<std::size_t>(share(rng) * static_cast<double>(after.size()) *
                                                                (w.inPlace ? 2 : 1));

    const pid_t pid = saveInChild(w.holdsNew ? oldBuf : newBuf, path);
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    std::size_t seen = 0;
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      ASSERT_GE(r, 0);
      if (r == pid) {
        ended = true;
        break;
      }
      seen = std::max(seen, writtenSoFar(pid, w.dir, names, w.inPlace, st.st_mtim));
      if (seen > 0 && seen >= threshold) break;
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the save neither ended nor wrote " << threshold << " bytes";
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    if (WIFSIGNALED(status)) {
      if (seen > 0) ++w.killedMidway;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ++w.finished;
    }

    const std::string now = readAll(path);
    const bool isBefore = now == before, isAfter = now == after;
    if (WIFEXITED(status)) {
      ASSERT_TRUE(isAfter) << "a save that ended left " << now.size() << " bytes";
    }
    if (w.inPlace) {
      ASSERT_TRUE(isBefore || isAfter || writtenOver(now, before, after))
          << "the file holds " << now.size() << " bytes that are not the " << after.size()
          << " saved written over the " << before.size() << " there before";
      struct stat a, b;
      ASSERT_EQ(::stat(path.c_str(), &a), 0);
      ASSERT_EQ(::stat(other.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
      EXPECT_EQ(a.st_nlink, 2u);
      if (!isBefore && !isAfter) {
        const auto beside = leftovers(w.dir, names);
        ASSERT_EQ(beside.size(), 1u) << "a save cut off while it wrote over the file left no whole copy";
        EXPECT_TRUE(beside[0].second == after)
            << "the copy beside the file holds " << beside[0].second.size() << " bytes, not the " << after.size()
            << " saved";
        // Cut off: the next round starts from the old bytes again.
        const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(fd.Valid());
        ASSERT_TRUE(base::WriteAll(fd.Get(), before, path));
      }
      removeLeftovers(w.dir, names);
    } else {
      ASSERT_TRUE(isBefore || isAfter) << "the file holds " << now.size() << " bytes, neither the old "
                                       << before.size() << " nor the new " << after.size();
      for (const auto& [name, bytes] : leftovers(w.dir, names)) {
        EXPECT_TRUE(bytes == after) << "a killed save left " << name << " of " << bytes.size() << " bytes";
      }
      removeLeftovers(w.dir, names);
    }
    w.holdsNew = w.holdsNew != isAfter;
  }
  for (const way& w : ways) {
    std::printf("%s: %d saves killed midway, %d finished before the kill\n", w.name, w.killedMidway, w.finished);
    EXPECT_GT(w.killedMidway, 0) << w.name;
    EXPECT_GT(w.finished, 0) << w.name;
  }
  std::printf("%d rounds\n", round);
}

// A tmpfs of the given size on a fresh folder of d, unmounted when it
// goes. Mounting needs a privilege a test may lack: Mounted() says whether
// it worked, WhyNot() why not.
class SmallFileSystem {
 public:
  SmallFileSystem(const testutil::TempDir& d, const std::string& size) : path_(d.Join("small")) {
    if (!base::MkdirAll(path_, 0755)) {
      whyNot_ = "cannot make " + path_;
    } else if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0) {
      whyNot_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
    }
  }
  ~SmallFileSystem() {
    if (Mounted()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return whyNot_.empty(); }
  const std::string& WhyNot() const { return whyNot_; }
  const std::string& Path() const { return path_; }

  // Fills the file system with the file name until only free bytes are left.
  void FillUntil(const std::string& name, std::size_t free) const {
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(path_.c_str(), &vfs), 0);
    const std::size_t now = static_cast<std::size_t>(vfs.f_bavail) * vfs.f_frsize;
    ASSERT_GT(now, free);
    ASSERT_TRUE(base::WriteNewFile(base::JoinPath({path_, name}), std::string(now - free, 'f'), 0644));
  }

 private:
  std::string path_;
  std::string whyNot_;
};

TEST(SaveFaults, FullFileSystemFailsAndKeepsTheOldFile) {
  testutil::TempDir d;
  const SmallFileSystem fs(d, "1m");
  if (!fs.Mounted()) GTEST_SKIP() << fs.WhyNot() << "; saving to a full file system is not tried";
  const std::string mnt = fs.Path();

  // Both ways a save goes: renamed over, and written over a file with a
  // second name, whose new text is put whole beside it first: the full
  // disk is found before the file is touched.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a file with a second name" : "a file renamed over");
    const std::string path = base::JoinPath({mnt, "a.py"});
    const std::string second = base::JoinPath({mnt, "b.py"});
    const std::string oldBytes = lines("old", 400u << 10);
    ASSERT_TRUE(base::WriteFileAtomic(path, oldBytes, 0644));
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    }
    auto b = buffer::Open(path);
    ASSERT_TRUE(b);
    // Together with the old file, more than the file system holds.
    b->MoveBufferEnd();
    b->Insert(lines("more", 800u << 10));
    ASSERT_TRUE(b->Modified());

    auto st = b->Save();
    ASSERT_FALSE(st);
    const std::string& msg = st.error().Message();
    std::printf("the save failed: %s\n", msg.c_str());
    // The file being saved is named, not the temporary file, which is gone.
    EXPECT_EQ(msg, "buffer: save " + path + ": write " + *base::FinalPath(path) + ": no space left on device");
    const std::string now = readAll(path);
    EXPECT_TRUE(now == oldBytes) << "the file holds " << now.size() << " bytes, not the old " << oldBytes.size();
    EXPECT_TRUE(b->Modified());
    auto names = base::ReadDirNames(mnt);
    ASSERT_TRUE(names);
    const std::vector<std::string> kept = linked ? std::vector<std::string>{"a.py", "b.py"}
                                                 : std::vector<std::string>{"a.py"};
    EXPECT_EQ(*names, kept);
    if (linked) {
      EXPECT_TRUE(readAll(second) == oldBytes) << "the second name lost the old text";
    }
    ::unlink(path.c_str());
    ::unlink(second.c_str());
  }
}

// A file with a second name on a nearly full disk. Its new text fits
// beside it; writing it over the file then needs that room again, less
// what the file itself holds. Where the disk cannot give it, the save
// fails before the file is touched and no copy is left; where the file's
// own blocks make up the room, the save goes through.
TEST(SaveFaults, AFileWrittenOverIsLeftAsItWasWhenTheDiskCannotTakeItsNewText) {
  const std::size_t mib = 1u << 20;
  struct {
    const char* name;
    std::size_t cutTo;  // what the file still holds when it is saved, 0 for all of it
    bool fits;
  } cases[] = {
      {"the file was cut short outside", 1 * mib, false},
      {"the file holds its old text", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir d;
    const SmallFileSystem fs(d, "8m");
    if (!fs.Mounted()) GTEST_SKIP() << fs.WhyNot() << "; saving to a nearly full disk is not tried";
    const std::string path = base::JoinPath({fs.Path(), "f.py"});
    const std::string second = base::JoinPath({fs.Path(), "f2.py"});
    ASSERT_TRUE(base::WriteNewFile(path, lines("old", 3 * mib), 0644));
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    auto b = buffer::Open(path);
    ASSERT_TRUE(b);
    b->InsertRune(U'x');
    if (c.cutTo > 0) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cutTo)), 0);
    }
    const std::string outside = readAll(path);
    ASSERT_NO_FATAL_FAILURE(fs.FillUntil("filler", 3 * mib + mib / 2));

    auto st = b->Save();
    auto names = base::ReadDirNames(fs.Path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"f.py", "f2.py", "filler"})) << "a copy was left beside the file";
    struct stat a, s2;
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    ASSERT_EQ(::stat(second.c_str(), &s2), 0);
    EXPECT_EQ(a.st_ino, s2.st_ino);
    const std::string now = readAll(path);
    if (c.fits) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_TRUE(now == b->Text()) << "the file holds " << now.size() << " bytes, not the " << b->Text().size() << " saved";
      EXPECT_FALSE(b->Modified());
      continue;
    }
    ASSERT_FALSE(st);
    const std::string& msg = st.error().Message();
    EXPECT_EQ(msg, "buffer: save " + path + ": write " + *base::FinalPath(path) + ": no space left on device");
    EXPECT_TRUE(base::HasErrno(st.error(), ENOSPC)) << msg;
    EXPECT_TRUE(now == outside) << "the file holds " << now.size() << " bytes, not the " << outside.size()
                                << " it held before the save";
    EXPECT_TRUE(b->Modified());
  }
}

// A file with a second name in a folder that takes no new file, so that
// no copy can be put beside it and it is written over directly: on a disk
// without room for its new text, the room is reserved before the file is
// touched, and the save fails with the file as it was.
TEST(SaveFaults, AFileWrittenOverWithoutACopyIsLeftAsItWasWhenTheDiskIsFull) {
  if (!testutil::RunningAsRoot()) GTEST_SKIP() << "a small file system needs root to mount";
  const std::size_t mib = 1u << 20;
  testutil::TempDir d;
  ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);  // reachable for the unprivileged user
  const SmallFileSystem fs(d, "4m");
  if (!fs.Mounted()) GTEST_SKIP() << fs.WhyNot() << "; saving to a full disk is not tried";
  const std::string path = base::JoinPath({fs.Path(), "f.py"});
  const std::string old = lines("old", mib);
  ASSERT_TRUE(base::WriteNewFile(path, old, 0666));
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // whatever the umask: the unprivileged user writes it
  ASSERT_EQ(::link(path.c_str(), base::JoinPath({fs.Path(), "f2.py"}).c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(fs.FillUntil("filler", mib));
  ASSERT_EQ(::chmod(fs.Path().c_str(), 0555), 0);
  auto b = buffer::Open(path);
  ASSERT_TRUE(b);
  b->MoveBufferEnd();
  b->Insert(lines("more", 2 * mib));  // the file would grow by twice the room left
  const std::string got = testutil::AsUnprivileged([&] {
    auto st = b->Save();
    return st ? std::string("saved") : st.error().Message();
  });
  ASSERT_EQ(::chmod(fs.Path().c_str(), 0755), 0);
  EXPECT_EQ(got, "buffer: save " + path + ": write " + path + ": no space left on device");
  const std::string now = readAll(path);
  EXPECT_TRUE(now == old) << "the file holds " << now.size() << " bytes, not the " << old.size() << " it held";
}

// A write over the file that fails all the same, once the file is touched
// (here the process may not write a file past half the new text, as with a
// quota): the copy beside the file stays, whole, and the error names it.
TEST(SaveFaults, AFailedWriteOverTheFileKeepsTheCopyAndNamesIt) {
  testutil::TempDir d;
  const std::string path = d.Write("f.py", lines("old", 1u << 20));
  const std::string second = d.Join("f2.py");
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  const std::string newBytes = lines("new", 3u << 20);
  const std::size_t limit = newBytes.size() / 2;

  const std::string got = testutil::InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The copy beside the file is written whole; only then does the limit
    // come, for the write over the file.
    struct limited : base::Content {
      const std::string& bytes;
      std::size_t limit;
      limited(const std::string& b, std::size_t l) : bytes(b), limit(l) {}
      base::Expected<std::uint64_t> WriteTo(int fd, const std::string& what, base::Probe*) override {
        if (auto s = base::WriteAll(fd, bytes, what); !s) return base::Fail(s.error());
        struct rlimit lim;
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return base::Fail(base::ErrnoError("setrlimit", "", errno));
        return bytes.size();
      }
      std::uint64_t Length() const override { return bytes.size(); }
      base::Expected<bool> HeldBy(int, const std::string&, base::Probe*) const override { return false; }
    } content(newBytes, limit);
    auto s = base::WriteFileAtomicWith(path, 0644, content);
    return s ? std::string("saved") : s.error().Message();
  });

  const auto beside = leftovers(d.Path(), {"f.py", "f2.py"});
  ASSERT_EQ(beside.size(), 1u) << got;
  const std::string copy = d.Join(beside[0].first);
  EXPECT_EQ(got, "write " + path + ": file too large; the new text is in " + copy);
  EXPECT_TRUE(beside[0].second == newBytes) << "the copy holds " << beside[0].second.size() << " bytes, not the "
                                            << newBytes.size() << " saved";
  const std::string now = readAll(path);
  EXPECT_TRUE(now.size() <= limit && newBytes.starts_with(now))
      << "the file holds " << now.size() << " bytes that are not the start of the new text";
  EXPECT_TRUE(readAll(second) == now);
}

// A request to end (a signal from another program) while a stream writes:
// the round going out is written whole, and the stream stops before the
// next. A stream that only digests is no save, and goes on.
TEST(SaveFaults, ARequestToEndStopsAWritingStreamBeforeItsNextRound) {
  const std::size_t round = buffer::TextStream::RoundBytes;
  const std::string got = testutil::InChild([&] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe failed");
    const base::UniqueFd readEnd(fds[0]);
    base::UniqueFd writeEnd(fds[1]);
    std::size_t read = 0;
    std::thread reader([&] {
      std::vector<char> buf(std::size_t{1} << 16);
      for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // As the signal's handler does, while the first round goes out.
        if (read == 0) base::RequestEnd();
        read += static_cast<std::size_t>(n);
      }
    });
    const std::string text(2 * round + 1, 'x');
    buffer::TextStream out(writeEnd.Get(), "a.py");
    base::Status s = out.Stable(text.data(), text.size());
    if (s) {
      if (auto f = out.Finish(); !f) s = base::Fail(f.error());
    }
    writeEnd.Reset();
    reader.join();
    buffer::TextStream digest(-1, "");
    const bool digested = digest.Stable(text.data(), text.size()) && digest.Finish();
    return fmt::format("{}; {} bytes written; {}", s ? "wrote all" : s.error().Message(), read,
                       digested ? "digested" : "not digested");
  });
  EXPECT_EQ(got, fmt::format("write a.py: stopped: the program is ending; {} bytes written; digested", round));
}

// A request to end that comes before or during a save: a save that would
// replace its file, or put the copy beside a file with two names that it
// then writes over it, stops while only its own file is written; the file
// keeps its text and the buffer its changes, for the rescue. One that
// writes over the file itself, its folder taking no copy, goes on to its
// end: it would leave the file cut.
TEST(SaveFaults, ARequestToEndStopsASaveUntilItWritesOverTheFile) {
  struct Case {
    const char* name;
    bool linked;        // the file has a second name
    bool lockedFolder;  // its folder takes no new file
    bool saved;
  };
  const Case cases[] = {
      {"replaced by a rename", false, false, false},
      {"copied over from beside it", true, false, false},
      {"written over in place", true, true, true},
  };
  const std::string more = lines("new", 256u << 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir d;
    ASSERT_EQ(::chmod(d.Path().c_str(), 0777), 0);
    const std::string path = d.Write("a.py", "old text");
    const std::string second = d.Join("b.py");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    if (testutil::RunningAsRoot()) {
      ASSERT_EQ(::chown(path.c_str(), testutil::unprivilegedUID, testutil::unprivilegedGID), 0);
    }
    if (c.linked) {
      ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    }
    if (c.lockedFolder) {
      ASSERT_EQ(::chmod(d.Path().c_str(), 0555), 0);
    }
    const std::string got = testutil::AsUnprivileged([&] {
      auto b = buffer::Open(path);
      if (!b) return b.error().Message();
      b->MoveBufferEnd();
      b->Insert(more);
      base::RequestEnd();
      auto s = b->Save();
      const std::string ended = s ? "saved" : s.error().Is(base::ErrEndRequested) ? "stopped" : s.error().Message();
      return ended + (b->Modified() ? ", modified" : ", unmodified");
    });
    ASSERT_EQ(::chmod(d.Path().c_str(), 0777), 0);
    EXPECT_EQ(got, c.saved ? "saved, unmodified" : "stopped, modified");
    const std::string now = readAll(path);
    EXPECT_TRUE(now == (c.saved ? "old text" + more : "old text")) << "the file holds " << now.size() << " bytes";
    if (c.linked) {
      EXPECT_TRUE(readAll(second) == now) << "the second name holds other text";
    }
    EXPECT_TRUE(leftovers(d.Path(), {"a.py", "b.py"}).empty()) << "no temporary file is left";
  }
}

}  // namespace
