#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

#include "base/context.h"
#include "base/crew.h"
#include "base/end_request.h"
#include "base/error.h"
#include "base/file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/timer.h"
#include "base/unique_fd.h"
#include "base/uri.h"
#include "base/utf8.h"

namespace {

using testutil::TempDir;

const base::Error ErrSample{"sample: not found"};

struct Detail {
  int Code;
};

TEST(Error, WrapAnnotateAndIdentity) {
  base::Error wrapped = base::Wrap(ErrSample, "read {}", "/x");
  EXPECT_EQ(wrapped.Message(), "read /x: sample: not found");
  EXPECT_TRUE(wrapped.Is(ErrSample));

  base::Error annotated = base::Annotate(ErrSample, "{}", "/y");
  EXPECT_EQ(annotated.Message(), "sample: not found: /y");
  EXPECT_TRUE(annotated.Is(ErrSample));

  // Same text, different identity.
  const base::Error lookalike{"sample: not found"};
  EXPECT_FALSE(lookalike.Is(ErrSample));
  EXPECT_FALSE(ErrSample.Is(wrapped));
  // Copies keep the identity.
  base::Error copy = ErrSample;
  EXPECT_TRUE(copy.Is(ErrSample));
}

TEST(Error, DetailsAreFoundDownTheChain) {
  base::Error inner = base::Error("inner").WithDetail(Detail{42});
  base::Error outer = base::Wrap(base::Wrap(inner, "middle"), "outer");
  ASSERT_NE(outer.Find<Detail>(), nullptr);
  EXPECT_EQ(outer.Find<Detail>()->Code, 42);
  EXPECT_EQ(ErrSample.Find<Detail>(), nullptr);

  base::Error e = base::ErrnoError("open", "/nope", ENOENT);
  EXPECT_EQ(e.Message(), "open /nope: no such file or directory");
  EXPECT_TRUE(base::HasErrno(base::Wrap(e, "theme: read {}", "/nope"), ENOENT));
  EXPECT_FALSE(base::HasErrno(e, EACCES));
  EXPECT_EQ(base::ErrnoError("getwd", "", EACCES).Message(), "getwd: permission denied");
}

TEST(Text, QuoteAndEscape) {
  struct Case {
    std::string in, quoted, escaped;
  };
  const Case cases[] = {
      {"", "\"\"", ""},
      {"plain", "\"plain\"", "plain"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\\\c"},  // a quote ends only a quoted text
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\"", "\\a\\b\\f\\n\\r\\t\\v"},
      {"\x01\x7f", "\"\\x01\\x7f\"", "\\x01\\x7f"},
      {"é🎉", "\"é🎉\"", "é🎉"},
      {"\xff", "\"\\xff\"", "\\xff"},                    // an undecodable byte
      {"a\xc3", "\"a\\xc3\"", "a\\xc3"},                 // a character cut short
      {"\u00a0", "\"\\u00a0\"", "\\u00a0"},              // a non-ASCII space is not printable
      {"\u200b", "\"\\u200b\"", "\\u200b"},              // a format character
      {"\U000e0001", "\"\\U000e0001\"", "\\U000e0001"},  // a tag character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::Quote(c.in), c.quoted) << "input: " << base::Quote(c.in);
    EXPECT_EQ(base::Escape(c.in), c.escaped) << "input: " << base::Quote(c.in);
  }
}

TEST(Text, Sprintf) {
  struct Case {
    std::string format;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain%!(EXTRA string=text, int=7)"},
      {"%s and %d", "text and 7"},
      {"%q %d", "\"text\" 7"},
      {"%v/%v", "text/7"},
      {"100%% %s%d", "100% text7"},
      {"%[2]d %[1]s", "7 text"},
      {"%[1]s %[1]s", "text text"},
      {"%[2]d %s", "7 %!s(MISSING)"},
      {"%s %d %s", "text 7 %!s(MISSING)"},
      {"%d%d", "%!d(string=text)7"},
      {"%s", "text%!(EXTRA int=7)"},
      {"%s%d end %", "text7 end %!(NOVERB)"},
      {"%[9]s", "%!s(BADINDEX)"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Sprintf(c.format, {"text", 7}), c.out) << "format: " << c.format;
  EXPECT_EQ(base::Sprintf("%q", {"a\"b"}), "\"a\\\"b\"");
}

TEST(Text, PluralTrimLower) {
  EXPECT_EQ(base::Plural(0, "file"), "0 files");
  EXPECT_EQ(base::Plural(1, "file"), "1 file");
  EXPECT_EQ(base::Plural(3, "match"), "3 matchs");  // the rule adds "s", nothing cleverer
  EXPECT_EQ(base::TrimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(base::ToLowerASCII("MiXed É"), "mixed É");
}

TEST(Text, JoinLines) {
  struct Case {
    std::vector<std::string> lines;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a\nb"},
      {{"a", ""}, "a\n"},  // an empty last line still gets its separator
      {{"", "", ""}, "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::JoinLines(c.lines), c.out) << "lines: " << c.lines.size();
}

TEST(Text, Split) {
  using V = std::vector<std::string>;
  EXPECT_EQ(base::Split("", '\n'), V{""});
  EXPECT_EQ(base::Split("a\nb\n", '\n'), (V{"a", "b", ""}));
  EXPECT_EQ(base::Split("/x//y", '/'), (V{"", "x", "", "y"}));
}

TEST(UTF8, LosslessRoundTrip) {
  struct Case {
    std::string name;
    std::string bytes;
    std::u32string chars;
  };
  const Case cases[] = {
      {"ascii", "abc", U"abc"},
      {"two-byte", "\xc3\xa9", U"\u00e9"},
      {"four-byte", "\xf0\x9f\x8e\x89", U"\U0001F389"},
      {"lone continuation", "\x80", U"\xdc80"},
      {"latin-1 e-acute", "caf\xe9", U"caf\xdce9"},
      {"overlong slash", "\xc0\xaf", U"\xdcc0\xdcaf"},
      {"overlong three-byte", "\xe0\x80\xaf", U"\xdce0\xdc80\xdcaf"},
      {"encoded surrogate", "\xed\xa0\x80", U"\xdced\xdca0\xdc80"},
      {"encoded raw-byte char", "\xed\xb3\xbf", U"\xdced\xdcb3\xdcbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", U"\xdcf4\xdc90\xdc80\xdc80"},
      {"truncated", "a\xe2\x82", U"a\xdce2\xdc82"},
      {"truncated then ascii", "\xe2\x82z", U"\xdce2\xdc82z"},
      {"NUL and controls", std::string("\0\r\x1b", 3), std::u32string(U"\0\r\x1b", 3)},
      {"0xff", "\xff\xfe", U"\xdcff\xdcfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u32string decoded = base::DecodeUTF8(c.bytes);
    EXPECT_EQ(decoded, c.chars);
    EXPECT_EQ(base::EncodeUTF8(decoded), c.bytes);
    EXPECT_EQ(base::CountRunes(c.bytes), c.chars.size());
  }
  EXPECT_TRUE(base::ValidUTF8("é🎉"));
  EXPECT_FALSE(base::ValidUTF8("caf\xe9"));
  // Characters that cannot be encoded become U+FFFD.
  EXPECT_EQ(base::EncodeUTF8(std::u32string(1, char32_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(base::EncodeUTF8(std::u32string(1, char32_t(0x110000))), "\xef\xbf\xbd");
}

// RuneLength answers for a byte what DecodeRune does with the bytes it
// begins: a sequence of that many bytes decodes whole, and a byte of length
// 0 is a raw byte of its own whatever follows it.
TEST(UTF8, RuneLengthOfEveryByteIsWhatTheDecoderReads) {
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<unsigned char>(i);
    const std::size_t n = base::RuneLength(b);
    // The lowest continuation bytes a valid sequence may have after b.
    std::string s(1, static_cast<char>(b));
    const unsigned char second = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    s += static_cast<char>(second);
    s += "\x80\x80";
    std::size_t pos = 0;
    const char32_t c = base::DecodeRune(s, pos);
    if (n == 0) {
      EXPECT_TRUE(base::IsRawByte(c)) << i;
      EXPECT_EQ(pos, 1u) << i;
    } else {
      EXPECT_FALSE(base::IsRawByte(c)) << i;
      EXPECT_EQ(pos, n) << i;
    }
    EXPECT_EQ(base::IsContinuationByte(b), i >= 0x80 && i <= 0xBF) << i;
  }
  struct Case {
    unsigned char b;
    std::size_t n;
  };
  const Case cases[] = {{'a', 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0}, {0xC2, 2}, {0xDF, 2},
                        {0xE0, 3}, {0xED, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(base::RuneLength(c.b), c.n) << int(c.b);
}

TEST(UTF8, EveryByteStringSurvives) {
  // Every pair of bytes, and random longer strings.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string s{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(base::EncodeUTF8(base::DecodeUTF8(s)), s) << a << " " << b;
    }
  }
  std::srand(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    const int n = std::rand() % 12;
    for (int k = 0; k < n; ++k) s += static_cast<char>(std::rand() % 256);
    ASSERT_EQ(base::EncodeUTF8(base::DecodeUTF8(s)), s);
  }
}

TEST(Context, CancelPropagatesToChildren) {
  auto [parent, cancelParent] = base::WithCancel(base::Background());
  auto [child, cancelChild] = base::WithCancel(parent);
  EXPECT_FALSE(child.Done());
  EXPECT_TRUE(child.Err());
  std::atomic<int> hooks = 0;
  child.OnDone([&] { ++hooks; });
  cancelParent();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(child.Err().error().Is(base::ErrCanceled));
  EXPECT_EQ(hooks.load(), 1);
  cancelChild();  // a second cancel changes nothing
  EXPECT_EQ(hooks.load(), 1);
  // A hook added after the end runs at once.
  child.OnDone([&] { ++hooks; });
  EXPECT_EQ(hooks.load(), 2);
  EXPECT_FALSE(base::Background().Done());
}

TEST(Context, WaitEndsOnConditionCancelOrDeadline) {
  std::mutex m;
  std::condition_variable cv;
  {
    // The condition comes true on another thread.
    bool ready = false;
    std::thread t([&] {
      std::scoped_lock l(m);
      ready = true;
      cv.notify_all();
    });
    std::unique_lock lk(m);
    EXPECT_TRUE(base::Background().Wait(lk, cv, [&] { return ready; }));
    lk.unlock();
    t.join();
  }
  {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    std::thread t([&, c = cancel] { c(); });
    std::unique_lock lk(m);
    auto s = ctx.Wait(lk, cv, [] { return false; });
    lk.unlock();
    t.join();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(base::ErrCanceled));
  }
  {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(1));
    std::unique_lock lk(m);
    auto s = ctx.Wait(lk, cv, [] { return false; });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(base::ErrDeadlineExceeded));
    EXPECT_TRUE(ctx.Err().error().Is(base::ErrDeadlineExceeded));
    cancel();
  }
  {
    // A context that has ended already: no deadlock, its error at once.
    auto [ctx, cancel] = base::WithCancel(base::Background());
    cancel();
    std::unique_lock lk(m);
    auto s = ctx.Wait(lk, cv, [] { return false; });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(base::ErrCanceled));
  }
  {
    // Waiters that come and go while another thread cancels: the late hook
    // must not touch a waiter's vanished mutex (the sanitizers watch this).
    for (int i = 0; i < 200; ++i) {
      auto [ctx, cancel] = base::WithCancel(base::Background());
      std::thread t([c = cancel] { c(); });
      {
        std::mutex local;
        std::condition_variable localCv;
        std::unique_lock lk(local);
        (void)ctx.Wait(lk, localCv, [] { return true; });
        (void)ctx.Wait(lk, localCv, [&] { return ctx.Done(); });
      }
      t.join();
    }
  }
  {
    // A child's deadline is never later than its parent's.
    auto [parent, c1] = base::WithTimeout(base::Background(), std::chrono::hours(1));
    auto [child, c2] = base::WithTimeout(parent, std::chrono::hours(5));
    EXPECT_EQ(child.Deadline(), parent.Deadline());
    c2();
    c1();
  }
}

TEST(Timer, FiresOnceAfterResetAndNotAfterStop) {
  std::mutex m;
  std::condition_variable cv;
  int fired = 0;
  base::Timer timer([&] {
    std::scoped_lock l(m);
    ++fired;
    cv.notify_all();
  });
  timer.Reset(std::chrono::milliseconds(1));
  {
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return fired == 1; }));
  }
  // A stopped timer does not fire.
  timer.Reset(std::chrono::hours(1));
  EXPECT_TRUE(timer.Stop());
  EXPECT_FALSE(timer.Stop());
  std::scoped_lock l(m);
  EXPECT_EQ(fired, 1);
}

TEST(Timer, TickerTicksUntilStopped) {
  std::atomic<int> ticks = 0;
  base::Ticker ticker(std::chrono::milliseconds(1), [&] { ++ticks; });
  for (int i = 0; i < 30000 && ticks.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ticker.Stop();
  const int after = ticks.load();
  EXPECT_GE(after, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.load(), after);
}

TEST(Path, LexicalHelpers) {
  struct Case {
    std::string in, clean, dir, base, ext;
  };
  const Case cases[] = {
      {"", ".", ".", ".", ""},
      {"a/b/../c/./d.py", "a/c/d.py", "a/b/../c/.", "d.py", ".py"},
      {"/a//b/", "/a/b", "/a/b", "b", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"../../x.tar.gz", "../../x.tar.gz", "../..", "x.tar.gz", ".gz"},
      {"/", "/", "/", "/", ""},
      {".hidden", ".hidden", ".", ".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::CleanPath(c.in), c.clean);
    EXPECT_EQ(base::BaseName(c.in), c.base);
    EXPECT_EQ(base::Extension(c.in), c.ext);
  }
  EXPECT_EQ(base::DirName("a/b/c"), "a/b");
  EXPECT_EQ(base::DirName("/a"), "/");
  EXPECT_EQ(base::DirName("a"), ".");
  EXPECT_EQ(base::JoinPath({"/home/u/", "", ".local", "bin/"}), "/home/u/.local/bin");
  EXPECT_EQ(base::JoinPath({"", ""}), "");
  EXPECT_EQ(*base::RelPath("/a/b", "/a/b/c/d"), "c/d");
  EXPECT_EQ(*base::RelPath("/a/b", "/a/x"), "../x");
  EXPECT_EQ(*base::RelPath("/a/b", "/a/b"), ".");
}



TEST(File, AtomicWriteReplacesAndKeepsNoTemporary) {
  TempDir d;
  const std::string target = d.Path() + "/f.txt";
  ASSERT_TRUE(base::WriteFileAtomic(target, "one", 0600));
  ASSERT_TRUE(base::WriteFileAtomic(target, "two", 0644));
  EXPECT_EQ(*base::ReadFile(target), "two");
  EXPECT_EQ(base::Stat(target)->Mode, 0644u);
  EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 1u);
}

TEST(File, AtomicWriteOfALongName) {
  TempDir d;
  const std::string target = d.Path() + "/" + std::string(250, 'n');
  ASSERT_TRUE(base::WriteFileAtomic(target, "x", 0644));
  EXPECT_EQ(*base::ReadFile(target), "x");
  EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 1u);
}

TEST(File, AtomicWriteFailuresLeaveTheOldFile) {
  TempDir d;
  // The target is a directory: the rename fails, the temporary is removed.
  ASSERT_EQ(::mkdir((d.Path() + "/dir").c_str(), 0755), 0);
  auto s = base::WriteFileAtomic(d.Path() + "/dir", "x", 0644);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Stat(d.Path() + "/dir")->IsDir);
  EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 1u);
  // A vanished directory.
  s = base::WriteFileAtomic(d.Path() + "/gone/f", "x", 0644);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::HasErrno(s.error(), ENOENT)) << s.error().Message();
}

// Every job of a Run is called once, whatever the crew's size, and all of
// them are done when Run returns, from one Run to the next, with the
// hand-offs made late or not.
TEST(Crew, EveryJobRunsOnceBeforeRunReturns) {
  struct Case {
    unsigned tasks;
    bool late;
  };
  // Each hand-off yields, so that the others get ahead of it.
  struct late : base::Probe {
    void HandOff() override { std::this_thread::yield(); }
  } lateProbe;
  const Case cases[] = {{0, false}, {1, false}, {4, false}, {4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("tasks " + std::to_string(c.tasks) + (c.late ? ", late" : ""));
    base::Crew crew(c.tasks, c.late ? &lateProbe : nullptr);
    for (std::size_t n :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}, std::size_t{0}, std::size_t{3}}) {
      std::vector<std::atomic<int>> calls(n);
      crew.Run(n, [&](std::size_t i) { calls[i].fetch_add(1, std::memory_order_relaxed); });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << "job " << i << " of " << n;
    }
  }
}

// A writer whose bytes fall short of the length it counted: the file is
// not replaced, however it is written (renamed over, or written over in
// place through a copy beside it for a file with two names), and the
// error says how far the write got.
// A content written by write, which the file holds once written when it
// holds bytes.
class contentOf : public base::Content {
 public:
  using writer = std::function<base::Expected<std::uint64_t>(int fd, const std::string& what)>;
  contentOf(std::string bytes, writer write) : bytes_(std::move(bytes)), write_(std::move(write)) {}
  base::Expected<std::uint64_t> WriteTo(int fd, const std::string& what, base::Probe*) override {
    return write_(fd, what);
  }
  std::uint64_t Length() const override { return bytes_.size(); }
  base::Expected<bool> HeldBy(int fd, const std::string&, base::Probe*) const override {
    std::string got(bytes_.size() + 1, '\0');
    const ssize_t n = ::pread(fd, got.data(), got.size(), 0);
    return n >= 0 && got.substr(0, static_cast<std::size_t>(n)) == bytes_;
  }

 private:
  std::string bytes_;
  writer write_;
};

// The bytes written, and counted as `counted` by their holder.
contentOf miscounted(const std::string& bytes, std::uint64_t counted) {
  return contentOf(std::string(counted, 'n'), [bytes, counted](int fd, const std::string& what) -> base::Expected<std::uint64_t> {
    if (auto w = base::WriteAll(fd, bytes, what); !w) return base::Fail(w.error());
    return counted;
  });
}

TEST(File, AWriteShortOfItsLengthLeavesTheOldFile) {
  struct Case {
    const char* name;
    bool linked;
    std::size_t wrote, counted;
  };
  const Case cases[] = {
      {"renamed, one byte short", false, 9, 10},    {"renamed, one byte over", false, 11, 10},
      {"renamed, nothing written", false, 0, 4096}, {"in place, one byte short", true, 9, 10},
      {"in place, half written", true, 2048, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string target = d.Path() + "/f.py";
    ASSERT_TRUE(base::WriteFileAtomic(target, "old text\n", 0644));
    if (c.linked) {
      ASSERT_EQ(::link(target.c_str(), (d.Path() + "/g.py").c_str()), 0);
    }
    contentOf content = miscounted(std::string(c.wrote, 'n'), c.counted);
    auto s = base::WriteFileAtomicWith(target, 0644, content);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(),
              "write " + target + ": wrote " + std::to_string(c.wrote) + " of " + std::to_string(c.counted) + " bytes");
    EXPECT_EQ(*base::ReadFile(target), "old text\n");
    EXPECT_EQ(base::ReadDirNames(d.Path())->size(), c.linked ? 2u : 1u) << "the temporary file is removed";
  }
}

// What a save must keep of the file it replaces. The tests run as root
// here; what an ordinary user may not do is tried as one.
class KeepingWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reachable and writable for the unprivileged user.
    ASSERT_EQ(::chmod(d.Path().c_str(), 0777), 0);
  }
  std::string make(const std::string& name, std::string_view text, mode_t mode, uid_t uid, gid_t gid) {
    const std::string p = d.Write(name, text);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    if (testutil::RunningAsRoot()) {
      EXPECT_EQ(::chown(p.c_str(), uid, gid), 0);
    }
    return p;
  }
  static struct stat statOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
  }
  TempDir d;
};

TEST_F(KeepingWrite, AFileTheUserMayNotWriteIsNotReplaced) {
  const std::string p = make("ro.txt", "old", 0444, testutil::unprivilegedUID, testutil::unprivilegedGID);
  // In a folder the user may write, the rename would go through: it must
  // not.
  const std::string got = testutil::AsUnprivileged([&] {
    auto s = base::WriteFileAtomic(p, "new", 0444);
    return s ? std::string("saved") : s.error().Message();
  });
  EXPECT_EQ(got, "open " + p + ": permission denied");
  EXPECT_EQ(*base::ReadFile(p), "old");
  EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 1u);
  if (!testutil::RunningAsRoot()) GTEST_SKIP() << "root, who may write anything, is not at hand";
  ASSERT_TRUE(base::WriteFileAtomic(p, "new", 0444));
  EXPECT_EQ(*base::ReadFile(p), "new");
  EXPECT_EQ(statOf(p).st_mode & 0777, 0444u);
}

TEST_F(KeepingWrite, OwnerAndGroupAreKept) {
  if (!testutil::RunningAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string p = make("theirs.txt", "old", 0640, 1234, 4321);
  const ino_t before = statOf(p).st_ino;
  ASSERT_TRUE(base::WriteFileAtomic(p, "new", 0640));
  const struct stat st = statOf(p);
  EXPECT_EQ(*base::ReadFile(p), "new");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
  EXPECT_NE(st.st_ino, before);  // still the atomic rename
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(KeepingWrite, AFileTheUserMayNotGiveAwayIsWrittenInPlace) {
  if (!testutil::RunningAsRoot()) GTEST_SKIP() << "a file of another owner needs root to make";
  // Root's file, writable by everyone, in a folder the user may write: a
  // rename would hand it to the user.
  const std::string p = make("roots.txt", "old text", 0666, 0, 0);
  const ino_t before = statOf(p).st_ino;
  const std::string got = testutil::AsUnprivileged([&] {
    auto s = base::WriteFileAtomic(p, "new", 0666);
    return s ? std::string("saved") : s.error().Message();
  });
  EXPECT_EQ(got, "saved");
  const struct stat st = statOf(p);
  EXPECT_EQ(*base::ReadFile(p), "new");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 1u);  // no temporary left
}

TEST_F(KeepingWrite, AHardLinkedFileIsWrittenInPlace) {
  // Shorter and longer than before, and longer than one piece of a copy.
  const std::string longer = std::string(3 << 20, 'y') + "end";
  for (const std::string& text : {std::string("new"), longer, std::string()}) {
    const std::string p = make("a.txt", "old text", 0640, ::geteuid(), ::getegid());
    const std::string other = d.Join("b.txt");
    ASSERT_EQ(::link(p.c_str(), other.c_str()), 0);
    ASSERT_TRUE(base::WriteFileAtomic(p, text, 0644));
    EXPECT_EQ(*base::ReadFile(p), text);
    EXPECT_EQ(*base::ReadFile(other), text);
    EXPECT_EQ(statOf(p).st_ino, statOf(other).st_ino);
    EXPECT_EQ(statOf(p).st_nlink, 2u);
    EXPECT_EQ(statOf(p).st_mode & 0777, 0640u);  // the file's own bits
    EXPECT_EQ(base::ReadDirNames(d.Path())->size(), 2u);  // no copy left beside it
    ::unlink(p.c_str());
    ::unlink(other.c_str());
  }
}

TEST_F(KeepingWrite, AHardLinkedFileInAFolderThatTakesNoNewFileIsStillWritten) {
  if (!testutil::RunningAsRoot()) GTEST_SKIP() << "a folder root may still write needs an unprivileged user";
  const std::string p = make("a.txt", "old text", 0666, ::geteuid(), ::getegid());
  ASSERT_EQ(::link(p.c_str(), d.Join("b.txt").c_str()), 0);
  ASSERT_EQ(::chmod(d.Path().c_str(), 0555), 0);
  const std::string got = testutil::AsUnprivileged([&] {
    auto s = base::WriteFileAtomic(p, "new", 0666);
    return s ? std::string("saved") : s.error().Message();
  });
  ASSERT_EQ(::chmod(d.Path().c_str(), 0777), 0);
  EXPECT_EQ(got, "saved");
  EXPECT_EQ(*base::ReadFile(d.Join("b.txt")), "new");
}

// A request to end (a signal from another program) that comes while the
// new text is written: a save that would replace the file by a rename, or
// copy its text over a file with two names from beside it, stops before it
// touches the file, the file whole and no temporary file left, since the
// rescue keeps the text. A write over the file itself goes on, its writer
// not even told: it would cut the file short. In a child process, which the request ends
// with.
TEST_F(KeepingWrite, ARequestToEndStopsASaveBeforeItReplacesTheFileAndNotOnceItWritesOverIt) {
  struct Case {
    const char* name;
    bool linked;        // the file has a second name
    bool lockedFolder;  // its folder takes no new file
    const char* want;   // what the writer saw, and how the save ended
  };
  const Case cases[] = {
      {"replaced by a rename", false, false, "told, stopped"},
      {"copied over, from beside it", true, false, "told, stopped"},
      {"written over in place", true, true, "not told, saved"},
  };
  const uid_t uid = testutil::RunningAsRoot() ? testutil::unprivilegedUID : ::geteuid();
  const gid_t gid = testutil::RunningAsRoot() ? testutil::unprivilegedGID : ::getegid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = make("a.txt", "old text", 0666, uid, gid);
    const std::string other = d.Join("b.txt");
    if (c.linked) {
      ASSERT_EQ(::link(p.c_str(), other.c_str()), 0);
    }
    if (c.lockedFolder) {
      ASSERT_EQ(::chmod(d.Path().c_str(), 0555), 0);
    }
    const std::string got = testutil::AsUnprivileged([&] {
      bool told = false;
      contentOf content("new text", [&](int fd, const std::string& what) -> base::Expected<std::uint64_t> {
        base::RequestEnd();  // as the signal's handler does, in the middle
        told = base::EndRequested();
        if (auto w = base::WriteAll(fd, "new text", what); !w) return base::Fail(w.error());
        return 8;
      });
      auto s = base::WriteFileAtomicWith(p, 0666, content);
      const std::string ended = s ? "saved" : s.error().Is(base::ErrEndRequested) ? "stopped" : s.error().Message();
      return std::string(told ? "told, " : "not told, ") + ended;
    });
    ASSERT_EQ(::chmod(d.Path().c_str(), 0777), 0);
    EXPECT_EQ(got, c.want);
    const bool saved = std::string_view(c.want).ends_with("saved");
    EXPECT_EQ(*base::ReadFile(p), saved ? "new text" : "old text");
    if (c.linked) {
      EXPECT_EQ(*base::ReadFile(other), saved ? "new text" : "old text");
    }
    EXPECT_EQ(base::ReadDirNames(d.Path())->size(), c.linked ? 2u : 1u) << "the temporary file is removed";
    ::unlink(p.c_str());
    ::unlink(other.c_str());
  }
}

TEST(File, ReadFileRefusesWhatIsNotARegularFile) {
  TempDir d;
  const std::string fifo = d.Path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto r = base::ReadFile(fifo);  // must not block
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrNotRegular));
  EXPECT_EQ(r.error().Message(), "not a regular file: " + fifo);
  EXPECT_TRUE(base::ReadFile(d.Path()).error().Is(base::ErrNotRegular));
  auto missing = base::ReadFile(d.Path() + "/none");
  EXPECT_EQ(missing.error().Message(), "open " + d.Path() + "/none: no such file or directory");

  std::string big(300000, 'x');
  big[12345] = '\0';
  ASSERT_TRUE(base::WriteFileAtomic(d.Path() + "/big", big, 0644));
  EXPECT_EQ(*base::ReadFile(d.Path() + "/big"), big);
}

TEST(File, MkdirAllAndListing) {
  TempDir d;
  ASSERT_TRUE(base::MkdirAll(d.Path() + "/a/b/c", 0755));
  ASSERT_TRUE(base::MkdirAll(d.Path() + "/a/b/c", 0755));
  std::ofstream(d.Path() + "/a/z");
  std::ofstream(d.Path() + "/a/m");
  EXPECT_EQ(*base::ReadDirNames(d.Path() + "/a"), (std::vector<std::string>{"b", "m", "z"}));
  EXPECT_FALSE(base::MkdirAll(d.Path() + "/a/z/sub", 0755));
}

}  // namespace

namespace {
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
}  // namespace

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
  auto p = base::NewPipe(O_NONBLOCK);
  ASSERT_TRUE(p) << p.error().Message();
  const int r = p->Read.Get(), w = p->Write.Get();
  EXPECT_TRUE(::fcntl(r, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(w, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(r, F_GETFL) & O_NONBLOCK);
  {
    base::UniqueFd moved = std::move(p->Read);  // the moved-from owner closes nothing
    EXPECT_FALSE(p->Read.Valid());
    EXPECT_EQ(moved.Get(), r);
    p->Read.Reset();
    EXPECT_TRUE(isOpen(r));
  }
  EXPECT_FALSE(isOpen(r));

  const int kept = p->Write.Release();
  p->Write.Reset();
  EXPECT_TRUE(isOpen(kept));
  base::UniqueFd again(kept);
  EXPECT_TRUE(again.Close("the pipe"));
  EXPECT_FALSE(isOpen(kept));
  EXPECT_FALSE(again.Valid());
  EXPECT_TRUE(again.Close("the pipe"));  // nothing held: nothing to report
}

TEST(UniqueFd, CloseReportsAFailedClose) {
  auto p = base::NewPipe();
  ASSERT_TRUE(p);
  const int fd = p->Read.Get();
  ASSERT_EQ(::close(fd), 0);  // closed behind the owner's back
  auto st = p->Read.Close("the pipe");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "close the pipe: bad file descriptor");
  EXPECT_FALSE(p->Read.Valid());
}

TEST(Text, IsLetterOfAnyScript) {
  for (char32_t c : {U'a', U'Z', U'É', U'ω', U'Ж', U'字', U'ا'}) EXPECT_TRUE(base::IsLetter(c)) << std::uint32_t(c);
  for (char32_t c : {U'1', U'٣', U'-', U' ', U'\u0301', U'🎉', char32_t{0xDC80}, char32_t{0x110000}}) {
    EXPECT_FALSE(base::IsLetter(c)) << std::uint32_t(c);
  }
}

TEST(Text, DigitsAndMarksOfAnyScript) {
  struct Case {
    char32_t c;
    bool digit, mark;
  };
  const Case cases[] = {
      {U'0', true, false},       {U'9', true, false},       {U'٣', true, false},   // Arabic-Indic three
      {U'७', true, false},       {U'９', true, false},      {U'a', false, false},  // Devanagari, fullwidth
      {U'²', false, false},      {U'Ⅻ', false, false},      {U'½', false, false},  // other numbers are no digits
      {U'/', false, false},      {U':', false, false},      {U' ', false, false},
      {U'\u0301', false, true},  {U'\u093F', false, true},  {U'\u20DD', false, true},  // Mn, Mc, Me
      {U'\u200D', false, false}, {U'\u00AD', false, false},  // format characters are no marks
      {char32_t{0xDC80}, false, false}, {char32_t{0xD800}, false, false}, {char32_t{0x110000}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::IsDigit(c.c), c.digit) << std::uint32_t(c.c);
    EXPECT_EQ(base::IsMark(c.c), c.mark) << std::uint32_t(c.c);
  }
}

TEST(Text, EqualFoldASCII) {
  struct Case {
    std::u32string word;
    std::string ascii;
    bool equal;
  };
  const Case cases[] = {
      {U"from", "FROM", true}, {U"FrOm", "FROM", true}, {U"True", "true", true}, {U"", "", true},
      {U"fro", "FROM", false}, {U"froms", "FROM", false}, {U"a_b", "A_B", true}, {U"a-b", "A_B", false},
      // Only ASCII letters fold: the Kelvin sign does not stand for K, nor
      // a dotless or dotted i for I, nor a byte past ASCII for a character.
      {U"\u212Aey", "KEY", false}, {U"\u0131f", "IF", false}, {U"\u0130f", "if", false},
      {U"\u00C3", "\xC3", false}, {U"@[`{", "@[`{", true}, {U"@", "`", false}, {U"[", "{", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::EqualFoldASCII(c.word, c.ascii), c.equal) << base::EncodeUTF8(c.word) << " ~ " << c.ascii;
  }
}

namespace {

TEST(URI, NamesThatLookLikeURLPartsAreEscaped) {
  // What a blank, "%", "#" or "?" in a file name would otherwise turn into:
  // another file, a fragment or a query.
  struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/p/my notes.py", "file:///p/my%20notes.py"},
      {"/p/50%.py", "file:///p/50%25.py"},
      {"/p/#1.py", "file:///p/%231.py"},
      {"/p/why?.py", "file:///p/why%3F.py"},
      {"/p/sub/../x//y.py", "file:///p/x/y.py"},
      {"/p/[x].py", "file:///p/%5Bx%5D.py"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::PathToURI(c.path), c.uri) << c.path;
    EXPECT_EQ(base::PathToURI(base::URIToPath(c.uri)), c.uri) << c.uri;
  }
  EXPECT_EQ(base::PathToURI("rel/x.py"), base::PathToURI(*base::WorkingDir() + "/rel/x.py"));
  EXPECT_EQ(base::PercentDecode("a%20b%2f"), "a b/");
  EXPECT_EQ(base::PercentDecode("bad%2"), std::nullopt);
}

TEST(URI, OnlyFileURIsAreConverted) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"FILE:///tmp/x.py", "/tmp/x.py"},
      {"file://somehost/tmp/x.py", "/tmp/x.py"},
      {"file:///tmp/a%2Fb", "/tmp/a/b"},
      {"file:///tmp/x.py#frag", "/tmp/x.py"},
      {"file:///tmp/bad%zzescape", "file:///tmp/bad%zzescape"},
      {"https://example.com/a.py", "https://example.com/a.py"},
      {"/plain/path.py", "/plain/path.py"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::URIToPath(c.in), c.want) << c.in;
}

}  // namespace
