// Writes to files: the one write loop, through writes a probe makes short
// and interrupted, and a save told to find no link where one stands.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/probe.h"
#include "base/unique_fd.h"
#include "testutil/testutil.h"

namespace {

std::string contentOf(int fd) {
  std::string out;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
}

// Lets each write take what `take` says of the pieces it is given (the
// write's number from 0, and the bytes of the pieces), and notes the most
// pieces a write was given and the writes whose first piece was empty.
class scriptedWrites : public base::Probe {
 public:
  using rule = std::function<std::size_t(std::span<const iovec> pieces, int call, std::size_t total)>;
  explicit scriptedWrites(rule take) : take_(std::move(take)) {}
  std::size_t Write(std::span<const iovec> pieces) override {
    most = std::max(most, pieces.size());
    empty += pieces.empty() || pieces[0].iov_len == 0 ? 1 : 0;
    return take_(pieces, calls++, base::Probe::Write(pieces));
  }
  int calls = 0;
  std::size_t most = 0;
  int empty = 0;

 private:
  rule take_;
};

// Every byte of every piece reaches the file once, in order, whether the
// writes take all they are given or come back short (a byte at a time, at
// the end of a piece or just past it) or interrupted, over as many pieces
// as one write may take and beside that bound, empty pieces among them.
TEST(WriteAll, EveryPieceGoesOutInOrderThroughShortAndInterruptedWrites) {
  struct Way {
    const char* name;
    scriptedWrites::rule take;  // null: no probe
  };
  const Way ways[] = {
      {"no probe", nullptr},
      {"whole", [](std::span<const iovec>, int, std::size_t total) { return total; }},
      {"a byte at a time", [](std::span<const iovec>, int, std::size_t) { return std::size_t{1}; }},
      {"every other write interrupted",
       [](std::span<const iovec>, int call, std::size_t total) { return call % 2 == 0 ? 0 : total; }},
      {"to the end of the first piece",
       [](std::span<const iovec> pieces, int, std::size_t) { return pieces[0].iov_len; }},
      {"a byte into the second piece",
       [](std::span<const iovec> pieces, int, std::size_t total) {
         return pieces.size() > 1 ? pieces[0].iov_len + 1 : total;
       }},
  };
  struct Shape {
    const char* name;
    std::size_t pieces;  // 0: one string
  };
  constexpr std::size_t most = IOV_MAX;
  const Shape shapes[] = {
      {"one string", 0},       {"one piece", 1},         {"a write's pieces less one", most - 1},
      {"a write's pieces", most}, {"a write's pieces and one", most + 1}, {"twice a write's pieces and one", 2 * most + 1},
  };
  for (const Shape& sh : shapes) {
    // Pieces of 1 to 7 bytes, every fifth one empty, each byte telling
    // where it lies.
    std::vector<std::string> bytes;
    std::string want;
    if (sh.pieces == 0) {
      for (int i = 0; i < 3000; ++i) want += static_cast<char>('a' + i % 26);
    }
    for (std::size_t i = 0; i < sh.pieces; ++i) {
      std::string piece;
      if (i % 5 != 4) {
        for (std::size_t k = 0; k <= i % 7; ++k) piece += static_cast<char>('A' + (i + k) % 58);
      }
      want += piece;
      bytes.push_back(std::move(piece));
    }
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string(sh.name) + ", " + w.name);
      const base::UniqueFd fd(::memfd_create("write-all", MFD_CLOEXEC));
      ASSERT_TRUE(fd.Valid());
      std::optional<scriptedWrites> probe;
      if (w.take) probe.emplace(w.take);
      base::Probe* p = probe ? &*probe : nullptr;
      base::Status s;
      if (sh.pieces == 0) {
        s = base::WriteAll(fd.Get(), want, "f.py", p);
      } else {
        std::vector<iovec> pieces;
        for (std::string& b : bytes) pieces.push_back(iovec{b.data(), b.size()});
        s = base::WriteAll(fd.Get(), pieces, "f.py", p);
      }
      ASSERT_TRUE(s) << s.error().Message();
      const std::string got = contentOf(fd.Get());
      const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
      EXPECT_TRUE(got == want) << "the file holds " << got.size() << " bytes of " << want.size()
                               << "; they part at byte " << differ;
      if (probe) {
        EXPECT_LE(probe->most, most) << "a write was given more pieces than one write takes";
        EXPECT_EQ(probe->empty, 0) << "a write began with an empty piece";
      }
    }
  }
}

// A write the system refuses fails, named and with the system's reason,
// whatever pieces it was given.
TEST(WriteAll, ARefusedWriteFailsNamingTheFile) {
  testutil::TempDir d;
  const std::string path = d.Write("f.py", "old\n");
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  std::string a = "one", b = "two";
  std::vector<iovec> pieces{{a.data(), a.size()}, {b.data(), b.size()}};
  const base::Status cases[] = {base::WriteAll(fd.Get(), "text", "f.py"),
                                base::WriteAll(fd.Get(), pieces, "f.py")};
  for (const base::Status& s : cases) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "write f.py: bad file descriptor");
  }
  EXPECT_EQ(contentOf(fd.Get()), "old\n");
}

// A save told that no link stands at its path, where one does (to a file,
// or to none yet), fails saying so and touches nothing: the link and what
// it points at stay as they were, and no file is left beside them. Not
// told, the save replaces the link with the file it writes.
TEST(File, ASaveThatFindsALinkWhereItWasToldOfNoneWritesNothing) {
  struct Case {
    const char* name;
    const char* pointsAt;
    bool targetThere;
  };
  const Case cases[] = {{"a link to a file", "real.py", true}, {"a link to no file yet", "fresh.py", false}};
  for (const Case& c : cases) {
    for (const bool linkFails : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (linkFails ? "" : ", not told"));
      testutil::TempDir d;
      if (c.targetThere) d.Write(c.pointsAt, "old\n");
      const std::string link = d.Join("link.py");
      ASSERT_EQ(::symlink(c.pointsAt, link.c_str()), 0);
      const auto before = base::ReadDirNames(d.Path());
      base::WriteOptions options;
      options.LinkFails = linkFails;
      struct held : base::Content {
        base::Expected<std::uint64_t> WriteTo(int fd, const std::string& what, base::Probe* probe) override {
          if (auto s = base::WriteAll(fd, "new\n", what, probe); !s) return base::Fail(s.error());
          return 4;
        }
        std::uint64_t Length() const override { return 4; }
        base::Expected<bool> HeldBy(int, const std::string&, base::Probe*) const override { return true; }
      } content;
      auto s = base::WriteFileAtomicWith(link, 0644, content, options);
      struct stat st;
      ASSERT_EQ(::lstat(link.c_str(), &st), 0);
      if (!linkFails) {
        ASSERT_TRUE(s) << s.error().Message();
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced";
        EXPECT_EQ(*base::ReadFile(link), "new\n");
        continue;
      }
      ASSERT_FALSE(s) << "saved over a link";
      EXPECT_TRUE(s.error().Is(base::ErrLinkFound));
      EXPECT_EQ(s.error().Message(), "a symbolic link: " + link);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
      char to[64] = {};
      ASSERT_GT(::readlink(link.c_str(), to, sizeof to - 1), 0);
      EXPECT_STREQ(to, c.pointsAt);
      if (c.targetThere) {
        EXPECT_EQ(*base::ReadFile(d.Join(c.pointsAt)), "old\n");
      }
      EXPECT_EQ(*base::ReadDirNames(d.Path()), *before) << "nothing is left beside them";
    }
  }
}

}  // namespace
