// Saves under faults: a saving process killed at any moment, and a file
// system that fills up during the save. Either way the file on disk is the
// old bytes or the new ones, whole.

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "buffer/buffer.h"
#include "testutil/testutil.h"

namespace {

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

std::string readAll(const std::string& path) {
  auto bytes = base::ReadFile(path);
  return bytes ? *bytes : std::string("<unreadable: ") + bytes.error().Message() + ">";
}

// Removes what a killed save left beside the file (its temporary file).
void removeLeftovers(const std::string& dir, const std::string& keep) {
  auto names = base::ReadDirNames(dir);
  ASSERT_TRUE(names);
  for (const auto& n : *names) {
    if (n != keep) ::unlink(base::JoinPath({dir, n}).c_str());
  }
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

TEST(SaveFaults, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  testutil::TempDir d;
  const std::string sources = d.Join("sources");
  const std::string target = d.Join("target");
  ASSERT_TRUE(base::MkdirAll(sources, 0755));
  ASSERT_TRUE(base::MkdirAll(target, 0755));
  // Two different texts of 50 MB, of different lengths, so that a mix of
  // the two or a cut-off file is told from both.
  const std::string oldBytes = lines("old", 50u << 20);
  const std::string newBytes = lines("new text", (50u << 20) + 4096);
  d.Write("sources/old.py", oldBytes);
  d.Write("sources/new.py", newBytes);
  auto oldBuf = buffer::Open(base::JoinPath({sources, "old.py"}));
  auto newBuf = buffer::Open(base::JoinPath({sources, "new.py"}));
  ASSERT_TRUE(oldBuf && newBuf);
  const std::string path = base::JoinPath({target, "big.py"});
  d.Write("target/big.py", oldBytes);

  // How long a save takes here, to spread the kills over it.
  const auto started = std::chrono::steady_clock::now();
  const pid_t probe = saveInChild(*oldBuf, path);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto saveTime = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(readAll(path), oldBytes);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 6 / 5 + 1;
  std::uniform_int_distribution<long long> moment(0, span);

  bool holdsNew = false;
  int killedMidway = 0, finished = 0;
  constexpr int rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    buffer::Buffer& next = holdsNew ? *oldBuf : *newBuf;
    const pid_t pid = saveInChild(next, path);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      ++killedMidway;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ++finished;
    }
    const std::string now = readAll(path);
    const bool isOld = now == oldBytes;
    const bool isNew = now == newBytes;
    ASSERT_TRUE(isOld || isNew) << "the file holds " << now.size() << " bytes, neither the old "
                                << oldBytes.size() << " nor the new " << newBytes.size();
    // A save that ran to its end left the new bytes.
    if (WIFEXITED(status)) {
      ASSERT_EQ(isNew, !holdsNew);
    }
    holdsNew = isNew;
    removeLeftovers(target, "big.py");
  }
  std::printf("%d saves killed midway, %d finished before the kill\n", killedMidway, finished);
  EXPECT_GT(killedMidway, 0);
}

TEST(SaveFaults, FullFileSystemFailsAndKeepsTheOldFile) {
  testutil::TempDir d;
  const std::string mnt = d.Join("small");
  ASSERT_TRUE(base::MkdirAll(mnt, 0755));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); saving to a full file system is not tried";
  }
  struct unmount {
    std::string at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } guard{mnt};

  const std::string path = base::JoinPath({mnt, "a.py"});
  const std::string oldBytes = lines("old", 400u << 10);
  ASSERT_TRUE(base::WriteFileAtomic(path, oldBytes, 0644));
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
  EXPECT_NE(msg.find("no space left on device"), std::string::npos) << msg;
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
  EXPECT_EQ(readAll(path), oldBytes);
  EXPECT_TRUE(b->Modified());
  auto names = base::ReadDirNames(mnt);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"a.py"});
}

}  // namespace
