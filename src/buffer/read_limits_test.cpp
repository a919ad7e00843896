// Reads that cannot be held, and reads that report on themselves. A file
// whose text would not fit in the memory the process may still take is
// refused before a byte of it is read, and other buffers keep their text.
// A read
// with a progress callback tells how far it has got, also while no piece
// comes, stops when told and then changes nothing; read in parts to do so,
// it holds every byte as a read without one does.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/text.h"
#include "base/utf8.h"
#include "buffer/buffer.h"
#include "buffer/test_util.h"
#include "testutil/testutil.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

// Bytes the process maps now, as its address-space limit counts them.
std::uint64_t mappedNow() {
  FILE* f = std::fopen("/proc/self/statm", "re");
  unsigned long long pages = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lets the process map `room` bytes more than it maps now, in a child of
// the test (set in the test process, the limit would outlast it). Under
// AddressSanitizer what is mapped already is terabytes of shadow, so the
// limit is measured from it.
void limitMemoryTo(std::uint64_t room) {
  struct rlimit lim;
  ::getrlimit(RLIMIT_AS, &lim);
  lim.rlim_cur = mappedNow() + room;
  if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
}

// A file of size bytes that holds almost nothing: a line feed every
// megabyte over holes, so that it has many lines.
void writeSparse(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (std::uint64_t at = MiB - 1; at < size; at += 64 * MiB) ASSERT_EQ(::pwrite(fd, "\n", 1, static_cast<off_t>(at)), 1);
  ::close(fd);
}

// Counts the pieces a read begins.
struct pieceCount : base::Probe {
  void Step(base::FileStep step, const std::string&) override {
    if (step == base::FileStep::PieceBegins) ++begun;
  }
  std::atomic<int> begun{0};
};

// The child's verdict: what failed, on standard error, and its exit code.
struct verdict {
  std::string failed;
  void check(bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  }
  [[noreturn]] void end() const {
    std::fputs(failed.c_str(), stderr);
    std::_Exit(failed.empty() ? 0 : 1);
  }
};

// A gigabyte file beside a process allowed 600 MB: refused with its size
// and the memory free, unread, as an open and as a reload, while another
// buffer keeps its unsaved text; a small file still opens under the same
// limit.
TEST(ReadLimits, AFileLargerThanTheMemoryLeftIsRefusedUnread) {
  testutil::TempDir d("zavro-limits");
  const std::string sparse = d.Join("sparse.py");
  writeSparse(sparse, std::uint64_t{1} << 30);
  const std::string small = d.Write("small.py", std::string(2 * MiB, 'x') + "\n");
  const std::string grows = d.Write("grows.py", "before = 1\n");
  const auto child = [&] {
    limitMemoryTo(600 * MiB);
    verdict v;
    buffer::Buffer other = buffer::testing::WithText("kept = 1\n");
    other.Insert("unsaved ");
    base::FileStamp version;
    auto reloaded = buffer::Open(grows, &version);
    v.check(reloaded.has_value(), "grows.py opens");
    pieceCount pieces;
    buffer::ReadOptions counted;
    counted.Probe = &pieces;
    auto b = buffer::Open(sparse, nullptr, counted);
    v.check(!b && b.error().Is(buffer::ErrTooBig), "the open is refused as too big");
    if (!b) {
      const std::string m = b.error().Message();
      v.check(m.find("sparse.py is 1.0 GB; ") != std::string::npos && m.ends_with(" MB of memory is free"),
              "the refusal says the size and the memory free: " + m);
    }
    v.check(pieces.begun == 0, "nothing read: " + std::to_string(pieces.begun.load()) + " pieces begun");
    // The file a buffer holds grows past the memory left.
    const base::FileStamp held = version;
    if (::rename(sparse.c_str(), grows.c_str()) != 0) std::_Exit(4);
    auto r = reloaded->Reload({}, &version);
    v.check(!r && r.error().Is(buffer::ErrTooBig), "the reload is refused as too big");
    v.check(reloaded->Text() == "before = 1\n" && !reloaded->Modified(), "the reloaded buffer keeps its text");
    v.check(version == held, "and its version: the file counts as changed on disk");
    v.check(other.Text() == "unsaved kept = 1\n" && other.Modified(), "the other buffer keeps its unsaved text");
    auto fits = buffer::Open(small);
    v.check(fits && fits->LineCount() == 1, "a file that fits still opens" + (fits ? "" : ": " + fits.error().Message()));
    v.end();
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A process with less memory left than the margin the editor keeps for
// itself: a file of one read piece costs too little to ask the system
// about and opens; one byte more is asked about and refused.
TEST(ReadLimits, BelowTheMarginAFileOfOnePieceOpensAndALargerOneIsRefused) {
  testutil::TempDir d("zavro-limits");
  struct tc {
    std::uint64_t size;
    bool opens;
  };
  const tc cases[] = {{24, true}, {4 * MiB - 1, true}, {4 * MiB, true}, {4 * MiB + 1, false}};
  std::vector<std::string> paths;
  for (const tc& c : cases) {
    std::string text(c.size, 'x');
    for (std::uint64_t at = 79; at < c.size; at += 80) text[at] = '\n';
    paths.push_back(d.Write("f" + std::to_string(c.size) + ".py", text));
  }
  const auto child = [&] {
    limitMemoryTo(buffer::memoryMargin / 2);
    verdict v;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      auto b = buffer::Open(paths[i]);
      const std::string what = "a file of " + std::to_string(cases[i].size) + " bytes";
      if (cases[i].opens) {
        v.check(b && b->Text().size() == cases[i].size, what + " opens" + (b ? "" : ": " + b.error().Message()));
      } else {
        v.check(!b && b.error().Is(buffer::ErrTooBig), what + " is refused as too big");
      }
    }
    v.end();
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Holds each piece's read at its start, from the piece `from` on (counted
// over every read it is given to), until let go: a file system that gives
// nothing meanwhile.
class gate : public base::Probe {
 public:
  explicit gate(int from) : from_(from) {}
  void Step(base::FileStep step, const std::string&) override {
    if (step != base::FileStep::PieceBegins) return;
    std::unique_lock lock(mu_);
    if (begun_++ < from_) return;
    ++held_;
    cv_.wait(lock, [&] { return open_; });
  }
  bool Holding() {
    std::scoped_lock lock(mu_);
    return held_ > 0;
  }
  void LetGo() {
    {
      std::scoped_lock lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int from_;
  int begun_ = 0, held_ = 0;  // guarded by mu_
  bool open_ = false;         // guarded by mu_
};

// What a progress callback was told.
struct reports {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;  // read, size
  // How many times the count went down: each read of the file, from its
  // start, counts up from nothing (a reload that finds the file changed
  // reads it twice).
  int restarts() const {
    int n = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) n += calls[i].first < calls[i - 1].first ? 1 : 0;
    return n;
  }
};

// A read held still by a slow disk goes on telling the callback, which
// stops it: an open then opens nothing, and a reload, stopped in its pass
// that only digests or in the one that reads the lines, leaves the buffer
// as it was, its version the one it read, so that the file counts as
// changed on disk. Another buffer keeps its unsaved text.
TEST(ReadLimits, AReadHeldStillReportsAndStopsChangingNothing) {
  testutil::TempDir d("zavro-limits", buffer::testing::MemoryFolder());
  const std::string bytes = std::string(12 * MiB + 5, 'a') + "\nend\n";
  const std::size_t pieces = 4;  // of 4 MiB
  struct Case {
    const char* name;
    bool reload;
    int heldFrom;  // pieces let through first
  };
  const Case cases[] = {
      {"an open", false, 0},
      {"a reload, in its digest", true, 1},
      {"a reload, reading the lines", true, static_cast<int>(pieces)},
  };
  buffer::Buffer other = buffer::testing::WithText("kept = 1\n");
  other.Insert("unsaved ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d.Write("f.py", "old = 1\n");
    std::optional<buffer::Buffer> b;
    base::FileStamp version;
    if (c.reload) {
      auto opened = buffer::Open(path, &version);
      ASSERT_TRUE(opened);
      b = std::move(*opened);
    }
    const base::FileStamp held = version;
    d.Write("f.py", bytes);
    reports seen;
    bool heldWhenStopped = false;
    gate slowDisk(c.heldFrom);
    buffer::ReadOptions options;
    options.Progress = [&](std::uint64_t read, std::uint64_t size) {
      seen.calls.emplace_back(read, size);
      if (!slowDisk.Holding()) return true;
      heldWhenStopped = true;
      slowDisk.LetGo();
      return false;
    };
    options.Probe = &slowDisk;
    base::Expected<bool> reloaded = false;
    base::Expected<buffer::Buffer> opened = buffer::New();
    if (c.reload) {
      reloaded = b->Reload({}, &version, options);
    } else {
      opened = buffer::Open(path, nullptr, options);
    }
    slowDisk.LetGo();
    const base::Error* err = c.reload ? (reloaded ? nullptr : &reloaded.error()) : (opened ? nullptr : &opened.error());
    ASSERT_NE(err, nullptr) << "the read went through";
    EXPECT_TRUE(err->Is(buffer::ErrReadStopped)) << err->Message();
    EXPECT_TRUE(heldWhenStopped) << "the callback was told nothing while the read was held";
    ASSERT_FALSE(seen.calls.empty());
    EXPECT_LE(seen.restarts(), c.reload ? 1 : 0);
    for (const auto& [read, size] : seen.calls) {
      EXPECT_EQ(size, bytes.size());
      EXPECT_LE(read, size);
    }
    if (c.reload) {
      EXPECT_EQ(b->Text(), "old = 1\n");
      EXPECT_FALSE(b->Modified());
      EXPECT_EQ(version, held);
      const auto saved = b->SaveAs(path, {}, version);
      ASSERT_FALSE(saved);
      EXPECT_TRUE(saved.error().Is(base::ErrChangedOnDisk)) << saved.error().Message();
    }
    EXPECT_EQ(other.Text(), "unsaved kept = 1\n");
  }
}

// Text padded with 'x' to offset at, then more: to put a part's or a
// piece's edge where a case needs it.
std::string& padTo(std::string& s, std::size_t at, std::string_view more) {
  s.resize(at, 'x');
  return s += more;
}

// Lines of every shape, a few hundred bytes long, until bytes are there.
std::string mixedLines(unsigned seed, std::size_t bytes) {
  std::mt19937 rng(seed);
  static const char* const parts[] = {"abc", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF", "\r", "\t"};
  std::string s;
  while (s.size() < bytes) {
    for (unsigned k = 0, n = rng() % 200; k < n; ++k) s += parts[rng() % std::size(parts)];
    s += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  return s;
}

// A read told of its progress reads each piece in parts of a megabyte:
// characters, line endings and bytes that are not UTF-8 at and beside the
// parts' and the pieces' edges come out as a read in one go gives them,
// the text byte for byte the file's, and the last report has the whole
// file read.
TEST(ReadLimits, AReadInPartsHoldsEveryByte) {
  testutil::TempDir d("zavro-limits", buffer::testing::MemoryFolder());
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string edges;
  padTo(edges, MiB - 1, "\xC3\xA9");            // é: one byte before a part's edge
  padTo(edges, 2 * MiB - 2, "\xE4\xB8\xAD");    // 中: two before
  padTo(edges, 3 * MiB - 1, "\xF0\x9F\x98\x80");  // 😀: one before
  padTo(edges, 4 * MiB - 1, "\r\n");            // CR LF across a piece's edge
  padTo(edges, 5 * MiB - 2, "\xE2\x86y");       // a cut-off character before one
  padTo(edges, 6 * MiB, "\x80\x80\x80q\n");     // stray bytes after it
  std::string feeds;
  for (std::size_t at : {MiB - 1, 2 * MiB, 3 * MiB + 1, 4 * MiB - 1, 5 * MiB}) padTo(feeds, at, "\n");
  std::string wide;
  while (wide.size() < 6 * MiB) wide += "\xE6\x96\x87\xE4\xBB\xB6\xE7\xBC\x96\xE8\xBE\x91\xEF\xBC\x8C\n";
  const Case cases[] = {
      {"characters at the edges", edges},
      {"line feeds at and beside the edges", feeds},
      {"wide text packed where it is read", wide},
      {"lines of every shape", mixedLines(7, 9 * MiB)},
      {"one part exactly, no final line feed", std::string(MiB, 'p')},
      {"one piece exactly", std::string(4 * MiB - 1, 'q') + "\n"},
      {"less than a part", "small = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d.Write("f.txt", c.bytes);
    reports seen;
    buffer::ReadOptions options;
    options.Progress = [&](std::uint64_t read, std::uint64_t size) {
      seen.calls.emplace_back(read, size);
      return true;
    };
    auto inParts = buffer::Open(path, nullptr, options);
    ASSERT_TRUE(inParts) << inParts.error().Message();
    auto inOne = buffer::Open(path);
    ASSERT_TRUE(inOne);
    EXPECT_TRUE(inParts->Text() == c.bytes);
    ASSERT_EQ(inParts->LineCount(), inOne->LineCount());
    for (int i = 0; i < inOne->LineCount(); ++i) {
      ASSERT_TRUE(inParts->LineRunes(i) == inOne->LineRunes(i)) << "line " << i;
    }
    ASSERT_FALSE(seen.calls.empty());
    EXPECT_EQ(seen.restarts(), 0);
    EXPECT_EQ(seen.calls.back(), std::make_pair(std::uint64_t{c.bytes.size()}, std::uint64_t{c.bytes.size()}));
  }
}

}  // namespace
