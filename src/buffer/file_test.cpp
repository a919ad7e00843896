#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/final_path.h"
#include "base/path.h"
#include "base/text.h"
#include "base/utf8.h"
#include "buffer/buffer.h"

namespace {

using buffer::Buffer;
using buffer::Position;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/zavro-buffer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& d : immutable_) setImmutable(d, false);
    ::chmod(dir_.c_str(), 0755);
    for (const auto& d : extraDirs_) ::chmod(d.c_str(), 0755);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string path(std::string_view name) const { return base::JoinPath({dir_, name}); }

  static void write(const std::string& p, std::string_view bytes, mode_t mode = 0644) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << p;
    ASSERT_TRUE(base::WriteAll(fd, bytes, p));
    ::close(fd);
    ::chmod(p.c_str(), mode);
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }
  // Names in d that look like a temporary file of a save.
  static std::vector<std::string> leftovers(const std::string& d) {
    std::vector<std::string> out;
    auto names = base::ReadDirNames(d);
    if (!names) return out;
    for (const auto& n : *names) {
      if (n.size() > 1 && n[0] == '.') out.push_back(n);
    }
    return out;
  }

  // Opens bytes, checks what the buffer holds, then saves them elsewhere:
  // every byte comes back, and neither reload sees a change. lines < 0: any
  // number of lines.
  static void expectRoundTrip(const std::string& in, const std::string& out, const std::string& bytes, int lines) {
    write(in, bytes);
    auto b = buffer::Open(in);
    ASSERT_TRUE(b) << b.error().Message();
    EXPECT_FALSE(b->Modified());
    EXPECT_EQ(b->Revision(), 1u);
    EXPECT_FALSE(b->CanUndo());
    if (lines >= 0) {
      EXPECT_EQ(b->LineCount(), lines);
    }
    EXPECT_EQ(b->Text() == bytes, true) << base::Quote(b->Text().substr(0, 80));
    // The file as it was read: a reload changes nothing.
    auto same = b->Reload();
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    ASSERT_TRUE(b->SaveAs(out));
    EXPECT_TRUE(read(out) == bytes);
    // Unchanged bytes on disk: a reload changes nothing.
    auto changed = b->Reload();
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
  }

  static bool canCreateIn(const std::string& d) {
    const std::string probe = base::JoinPath({d, "probe"});
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  static bool setImmutable(const std::string& d, bool on) {
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string dir_;
  std::vector<std::string> extraDirs_;
  std::vector<std::string> immutable_;
};

// Lines of every kind, of any length up to a few hundred kilobytes, ending
// in LF or CR LF, until the text holds at least `bytes` bytes.
std::string randomLines(std::mt19937& rng, std::size_t bytes) {
  static const char* const pieces[] = {"abc", " ", "\xC3\xA9", "\xE2\x86\x92", "\xF0\x9F\x98\x80",
                                       "\xFF", "\r", "def", "\t", "x = 1"};
  std::string text;
  while (text.size() < bytes) {
    for (unsigned k = 0, n = rng() % 12; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    if (rng() % 500 == 0) text += std::string(rng() % 200000, 'L');
    text += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  return text;
}

TEST_F(Files, OpenAndSaveKeepEveryByte) {
  std::mt19937 rng(3);
  std::string junk(4096, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string bytes;
    int lines;
  };
  const Case cases[] = {
      {"empty file", "", 1},
      {"no final newline", "abc", 1},
      {"final newline", "abc\n", 1},
      {"only newlines", "\n\n\n", 3},
      {"CR LF", "a\r\nb\r\n", 2},
      {"lone CR", "a\rb\rc", 1},
      {"CR at the end", "a\nb\r", 2},
      {"CR CR LF", "a\r\r\nb", 2},
      {"mixed endings", "a\r\nb\nc\n", 3},
      {"mixed endings, mostly CR LF", "a\r\nb\nc\r\nd", 4},
      {"NUL", std::string("a\0b\n\0", 5), 2},
      {"Latin-1", "caf\xE9 na\xEFve\n", 1},
      {"UTF-8", "caf\xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80\n", 1},
      {"invalid bytes", "\xFF\xFE\x80\xBF\n", 1},
      {"overlong forms", "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF \xC1\xBF", 1},
      {"encoded surrogates", "\xED\xA0\x80 \xED\xB2\x80 \xED\xBF\xBF", 1},
      {"truncated sequences", "\xE2\x82 \xF0\x9F\x98 \xC3", 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80 \xF8\x88\x80\x80\x80", 1},
      {"binary junk", junk, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRoundTrip(path("in.txt"), path("out.txt"), c.bytes, c.lines);
  }
}

// Files larger than the reader's 4 MiB piece, read side by side: the pieces
// must join into the same lines. Each is a test of its own, since each is
// several megabytes of work and ctest runs them side by side.
struct PieceCase {
  const char* name;
  std::string (*bytes)();
  int lines;  // < 0: the file's line feeds plus one more
};

std::string randomPieces() {
  std::mt19937 rng(3);
  return randomLines(rng, 9 << 20);
}

// Text padded with 'x' to offset at, then more: to put a piece's edge
// where a case needs it.
std::string& padTo(std::string& s, std::size_t at, std::string_view more) {
  s.resize(at, 'x');
  return s += more;
}

constexpr std::size_t piece = 4 << 20;

// One line over five pieces whose characters of two, three and four bytes
// are split at the pieces' edges, growing wider piece by piece, with a CR
// LF split at the last edge.
std::string charactersSplitAtPieceEdges() {
  std::string s;
  padTo(s, piece - 1, "\xC3\xA9");          // é: one byte before the edge
  padTo(s, piece + piece / 2, "\xE4\xB8\xAD");  // 中 inside a piece
  padTo(s, 2 * piece - 2, "\xE2\x86\x92");  // →: two before
  padTo(s, 3 * piece - 1, "\xF0\x9F\x98\x80");  // 😀: one before
  padTo(s, 4 * piece - 1, "\r\nend\n");
  return s;
}

// Bytes that are not UTF-8 at the pieces' edges: a cut-off character before
// one, stray continuation bytes after the next, then a character that ends
// in stray bytes.
std::string rawBytesAtPieceEdges() {
  std::string s;
  padTo(s, piece - 2, "\xE2\x86y");
  padTo(s, 2 * piece, "\x80\x80\x80\x80\x80q");
  padTo(s, 3 * piece - 1, "\xF0\x9F\x98\x80\x80\x80z");
  return s;
}

// Mostly Chinese text over three pieces, packed where it is read, with the
// lines that cannot be packed so among it: empty, ASCII, CR LF, one byte a
// character beyond ASCII, four bytes, raw bytes, one wider decoded than its
// bytes, and lines too long for a block's bytes. Soon after the packing
// begins, early in the first piece, come many lines that decode wider than
// their bytes, one after the other, until the packed characters catch up
// with the bytes not yet read.
std::string wideTextOverPieces() {
  std::mt19937 rng(5);
  static const char* const words[] = {"\xE6\x96\x87\xE4\xBB\xB6", "\xE7\xBC\x96\xE8\xBE\x91",
                                      "\xE4\xBF\x9D\xE5\xAD\x98", "\xEF\xBC\x8C", "\xE3\x80\x82"};
  static const char* const odd[] = {"", "plain ascii", "caf\xC3\xA9 na\xC3\xAFve", "\xF0\x9F\x98\x80 smile",
                                    "raw \xFF\xFE bytes", "abcdefghij\xE4\xB8\xAD", "ends in CR\r"};
  std::string s;
  while (s.size() < (20u << 10)) s += std::string(words[0]) + words[1] + words[2] + "\n";
  for (int k = 0; k < 400; ++k) s += "abcdefghij\xE4\xB8\xAD\n";
  while (s.size() < (9u << 20)) {
    if (rng() % 10 == 0) {
      s += odd[rng() % std::size(odd)];
    } else if (rng() % 3000 == 0) {
      for (int k = 0; k < 12000; ++k) s += words[k % 3];  // 72 KB: longer than a block packs
    } else if (rng() % 3000 == 0) {
      s += std::string(70000, 'L');
    } else {
      for (unsigned k = 0, n = 4 + rng() % 20; k < n; ++k) s += words[rng() % std::size(words)];
    }
    s += rng() % 5 == 0 ? "\r\n" : "\n";
  }
  return s;
}

const PieceCase pieceCases[] = {
    {"WideTextOverSeveralPieces", wideTextOverPieces, -2},
    {"CharactersSplitAtPieceEdges", charactersSplitAtPieceEdges, 2},
    {"RawBytesAtPieceEdges", rawBytesAtPieceEdges, 1},
    {"ACharacterAcrossAPiece", [] { return std::string((4 << 20) - 1, 'x') + "\xC3\xA9 y\n"; }, 1},
    {"CRLFAcrossAPiece", [] { return std::string((4 << 20) - 1, 'z') + "\r\nend\r\n"; }, 2},
    {"ALineAcrossThreePieces", [] { return std::string((8 << 20) + 16, 'w') + "\xE2\x86\x92\n"; }, 1},
    {"ALineFeedEndingAPiece", [] { return std::string((4 << 20) - 1, 'a') + "\n\xC3\xA9" "b\nc"; }, 3},
    {"ExactlyTwoPieces", [] { return std::string((8 << 20) - 1, 'q') + "\n"; }, 1},
    {"RandomLinesOverSeveralPieces", randomPieces, -2},
    {"RandomLinesWithoutAFinalLineFeed", [] { return randomPieces() + "tail \xC3\xA9"; }, -1},
};

class FilesAcrossPieces : public Files, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(FilesAcrossPieces, OpenAndSaveKeepEveryByte) {
  const std::string bytes = GetParam().bytes();
  int lines = GetParam().lines;
  if (lines < 0) lines += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 2;
  expectRoundTrip(path("in.txt"), path("out.txt"), bytes, lines);
  // Each line holds the characters its bytes decode to as a whole, not only
  // the same bytes again (a character split at an edge would still write
  // back as its bytes).
  auto b = buffer::Open(path("in.txt"));
  ASSERT_TRUE(b) << b.error().Message();
  std::size_t start = 0;
  for (int i = 0; i < b->LineCount(); ++i) {
    std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::size_t next = end + 1;
    if (end > start && bytes[end - 1] == '\r' && end < bytes.size()) --end;
    EXPECT_TRUE(b->LineRunes(i) == base::DecodeUTF8(std::string_view(bytes).substr(start, end - start))) << "line " << i;
    start = next;
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, FilesAcrossPieces, ::testing::ValuesIn(pieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, OpenOfAMissingFileGivesAnEmptyBuffer) {
  const std::string p = path("new.py");
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Path(), p);
  EXPECT_EQ(b->Revision(), 0u);
  EXPECT_FALSE(b->Modified());
  EXPECT_EQ(b->Text(), "");
  ::umask(0077);  // the new file's bits do not depend on the umask
  b->Insert("print(1)\n");
  ASSERT_TRUE(b->Save());
  ::umask(0022);
  EXPECT_EQ(read(p), "print(1)\n");
  EXPECT_EQ(modeOf(p), 0644u);
  EXPECT_FALSE(b->Modified());
}

TEST_F(Files, OpenFailures) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto f = buffer::Open(fifo);  // returns at once: nobody writes to the FIFO
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Is(base::ErrNotRegular));
  EXPECT_EQ(f.error().Message(), fmt::format("buffer: open {}: not a regular file: {}", fifo, fifo));

  auto d = buffer::Open(dir_);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), fmt::format("buffer: open {}: not a regular file: {}", dir_, dir_));

  auto dev = buffer::Open("/dev/zero");
  ASSERT_FALSE(dev);
  EXPECT_TRUE(dev.error().Is(base::ErrNotRegular));

  const std::string notDir = path("file");
  write(notDir, "x");
  auto under = buffer::Open(notDir + "/child");
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().Message(),
            fmt::format("buffer: open {}/child: open {}/child: not a directory", notDir, notDir));
}

// A reload at and beside the size of one read piece, where it turns from
// one read with the lines to a digest first: in each line shape the new
// bytes come back exactly, the same bytes written again change nothing,
// and the version given is the file's as read.
TEST_F(Files, AReloadAtAndBesideOnePieceReadsTheBytesThere) {
  struct shape {
    const char* name;
    std::string unit;
  };
  for (const shape& sh : {shape{"ascii", "value = compute(alpha)\n"}, shape{"crlf", "x = 1\r\n"},
                          shape{"wide", "\xE5\x90\x8D = '\xE5\x80\xA4' # \xC3\xA9\n"}, shape{"one line", "k"}}) {
    for (const std::size_t size : {piece - 1, piece, piece + 1}) {
      const std::string what = std::string(sh.name) + " of " + std::to_string(size) + " bytes";
      std::string bytes;
      while (bytes.size() < size) bytes += sh.unit;
      bytes.resize(size);  // perhaps within a character: such bytes come back as they were
      const std::string p = path("piece.py");
      write(p, "before\n");
      auto b = buffer::Open(p);
      ASSERT_TRUE(b) << what;
      write(p, bytes);
      base::FileStamp version;
      auto changed = b->Reload({}, &version);
      ASSERT_TRUE(changed) << what << ": " << changed.error().Message();
      EXPECT_TRUE(*changed) << what;
      EXPECT_TRUE(b->Text() == bytes) << what;
      EXPECT_EQ(version, base::StampOf(p)) << what;
      write(p, bytes);
      auto same = b->Reload({}, &version);
      ASSERT_TRUE(same) << what;
      EXPECT_FALSE(*same) << what;
      EXPECT_EQ(version, base::StampOf(p)) << what;
    }
  }
}

TEST_F(Files, Reload) {
  const std::string p = path("r.py");
  write(p, "one\ntwo\nthree\n");
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  b->SetCursor(Position{2, 4});
  b->Insert("!");
  ASSERT_TRUE(b->Save());
  const auto rev = b->Revision();

  auto same = b->Reload();
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_TRUE(b->CanUndo());
  EXPECT_EQ(b->Revision(), rev);

  write(p, "ONE\nTWO\n");
  const auto before = b->Revision();
  auto changed = b->Reload();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(b->Text(), "ONE\nTWO\n");
  EXPECT_FALSE(b->CanUndo());
  EXPECT_FALSE(b->CanRedo());
  EXPECT_FALSE(b->Modified());
  EXPECT_EQ(b->Revision(), rev + 1);
  EXPECT_EQ(b->Cursor(), (Position{1, 3}));  // line 2 is gone: clamped
  const auto c = b->ChangesSince(before);
  EXPECT_EQ(c.First, 0);
  EXPECT_EQ(c.OldCount, 3);
  EXPECT_EQ(c.NewCount, 2);

  b->Insert("x");
  auto modified = b->Reload();
  ASSERT_FALSE(modified);
  EXPECT_TRUE(modified.error().Is(buffer::ErrModified));
  EXPECT_EQ(modified.error().Message(), "buffer: unsaved changes; will not reload");

  ASSERT_TRUE(b->Undo());
  ASSERT_TRUE(b->Save());
  ::unlink(p.c_str());
  auto gone = b->Reload();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), fmt::format("buffer: reload {}: open {}: no such file or directory", p, p));
  EXPECT_EQ(b->Text(), "ONE\nTWO\n");

  Buffer untitled = buffer::New();
  auto none = untitled.Reload();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(buffer::ErrNoPath));
  EXPECT_TRUE(untitled.Save().error().Is(buffer::ErrNoPath));
}

TEST_F(Files, AnEditedFileWithMixedEndingsSavesOnlyWhatChanged) {
  // A few CR LF lines among LF lines: one character typed must not turn
  // every line into CR LF.
  const std::string p = path("mixed.txt");
  write(p, "a\r\nb\nc\r\n");
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Line(0), "a");  // no ending shows as a character
  b->SetCursor({0, 1});
  b->InsertRune(U'X');
  ASSERT_TRUE(b->SaveAs(p));
  EXPECT_EQ(read(p), "aX\r\nb\nc\r\n");

  // Many edits, so that edited lines are packed together again: each keeps
  // its ending still.
  std::string before, after;
  for (int i = 0; i < 3000; ++i) {
    const char* eol = i % 3 == 0 ? "\r\n" : "\n";
    before += "line " + std::to_string(i) + eol;
    after += "line " + std::to_string(i) + (i % 7 == 0 ? "X" : "") + eol;
  }
  write(p, before);
  auto many = buffer::Open(p);
  ASSERT_TRUE(many);
  for (int i = 0; i < 3000; i += 7) {
    many->SetCursor({i, many->LineLen(i)});
    many->InsertRune(U'X');
  }
  EXPECT_TRUE(many->Text() == after);
  while (many->Undo()) {
  }
  EXPECT_TRUE(many->Text() == before);
}

TEST_F(Files, UndoAfterSaveMarksModified) {
  const std::string p = path("u.txt");
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  b->Insert("abc");
  ASSERT_TRUE(b->Save());
  EXPECT_FALSE(b->Modified());
  ASSERT_TRUE(b->Undo());
  EXPECT_TRUE(b->Modified());
  ASSERT_TRUE(b->Redo());
  EXPECT_TRUE(b->Modified());
  EXPECT_EQ(b->Text(), "abc");
}

TEST_F(Files, SaveKeepsPermissionBits) {
  const std::string p = path("run.sh");
  write(p, "echo hi\n", 0755);
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  b->Insert("#!/bin/sh\n");
  ASSERT_TRUE(b->Save());
  EXPECT_EQ(modeOf(p), 0755u);
  EXPECT_EQ(read(p), "#!/bin/sh\necho hi\n");
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(Files, SaveWritesThroughSymbolicLinks) {
  const std::string real = path("real");
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  const std::string target = base::JoinPath({real, "target.py"});
  write(target, "old\n", 0600);
  const std::string link = path("link.py");
  ASSERT_EQ(::symlink("real/target.py", link.c_str()), 0);
  const std::string link2 = path("link2.py");  // a link to the link
  ASSERT_EQ(::symlink(link.c_str(), link2.c_str()), 0);

  auto b = buffer::Open(link2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Text(), "old\n");
  b->SetText("new\n");
  ASSERT_TRUE(b->Save());
  EXPECT_EQ(b->Path(), link2);

  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(link2.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read(target), "new\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(leftovers(dir_).empty());
  EXPECT_TRUE(leftovers(real).empty());

  // A link whose target does not exist yet: the target is created.
  const std::string dangling = path("dangling.py");
  ASSERT_EQ(::symlink("real/fresh.py", dangling.c_str()), 0);
  auto d = buffer::Open(dangling);
  ASSERT_TRUE(d);
  d->Insert("fresh\n");
  ASSERT_TRUE(d->Save());
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read(base::JoinPath({real, "fresh.py"})), "fresh\n");
}

// A save writes through the links along its path to the file the path
// names, and says which file that is: the key its owner keeps. A file the
// owner knows from before is written as long as it is no link; one that has
// become a link is followed again.
TEST_F(Files, ASaveSaysWhichFileItsPathNames) {
  const std::string root = *base::FinalPath(dir_);
  ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
  write(path("real/a.py"), "a\n");
  ASSERT_EQ(::symlink("real", path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("real/a.py", path("link.py").c_str()), 0);
  ASSERT_EQ(::symlink("real/fresh.py", path("dangling.py").c_str()), 0);
  ASSERT_EQ(::symlink("real/later.py", path("dangling2.py").c_str()), 0);

  struct Case {
    std::string save, known, want;
  };
  for (const Case& c : {Case{"link.py", "", "/real/a.py"}, Case{"dirlink/./a.py", "", "/real/a.py"},
                        Case{"dirlink/new.py", "", "/real/new.py"},
                        Case{"dangling.py", "", "/real/fresh.py"},  // creates the target
                        Case{"link.py", root + "/real/a.py", "/real/a.py"},
                        Case{"link.py", root + "/link.py", "/real/a.py"},  // known, but a link
                        Case{"dirlink/brand.py", root + "/real/brand.py", "/real/brand.py"},  // known, not there yet
                        Case{"dangling2.py", root + "/dangling2.py", "/real/later.py"}}) {  // known, a link to none
    SCOPED_TRACE(c.save + " known as " + c.known);
    auto b = buffer::Open(path(c.save));
    ASSERT_TRUE(b);
    b->Insert("x\n");
    const std::string text = b->Text();
    auto saved = b->SaveAs(path(c.save), c.known);
    ASSERT_TRUE(saved) << saved.error().Message();
    EXPECT_EQ(saved->File, root + c.want);
    EXPECT_EQ(saved->Version, base::StampOf(root + c.want));
    EXPECT_EQ(read(root + c.want), text);
    EXPECT_EQ(b->Path(), path(c.save));
  }
  struct stat st;
  for (const char* link : {"dirlink", "link.py", "dangling.py", "dangling2.py"}) {
    ASSERT_EQ(::lstat(path(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }

  auto b = buffer::Open(path("link.py"));
  ASSERT_TRUE(b);
  b->Insert("y");
  ASSERT_FALSE(b->SaveAs(path("nowhere/x.py")));
  EXPECT_EQ(b->Path(), path("link.py"));  // a failed save keeps the name it had
  EXPECT_TRUE(b->Modified());
}

// A link along a buffer's path pointed elsewhere: the buffer reads and
// writes the file its owner names, the path staying; Reload tells a new
// text from the one the buffer holds, and gives the version it read.
TEST_F(Files, TheBufferReadsAndWritesTheFileItIsGiven) {
  struct Case {
    const char* name;
    const char* link;  // pointing at first, then at second
    const char* first;
    const char* second;
    const char* open;
  };
  for (const Case& c : {Case{"folder", "current", "one", "two", "current/app.py"},
                        Case{"file", "app.py", "one/app.py", "two/app.py", "app.py"}}) {
    SCOPED_TRACE(c.name);
    const std::string top = path(c.name);
    const auto in = [&](std::string_view rel) { return base::JoinPath({top, rel}); };
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(in("one").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(in("two").c_str(), 0755), 0);
    write(in("one/app.py"), "one\n");
    write(in("two/app.py"), "two\n");
    const std::string link = in(c.link);
    ASSERT_EQ(::symlink(c.first, link.c_str()), 0);
    const std::string first = *base::FinalPath(in("one/app.py"));
    const std::string second = *base::FinalPath(in("two/app.py"));
    base::FileStamp version;
    auto b = buffer::Open(in(c.open), &version);
    ASSERT_TRUE(b);
    EXPECT_EQ(version, base::StampOf(first));

    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(c.second, link.c_str()), 0);
    EXPECT_EQ(b->Reload(first), false);  // the file it had, unchanged
    EXPECT_EQ(b->Reload(second, &version), true);
    EXPECT_EQ(version, base::StampOf(second));
    EXPECT_EQ(b->Path(), in(c.open));
    EXPECT_EQ(b->Text(), "two\n");
    b->Insert("x");
    auto saved = b->SaveAs(b->Path(), second);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->File, second);
    EXPECT_EQ(read(second), "xtwo\n");
    EXPECT_EQ(read(first), "one\n");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Pointed back at a file that now holds the buffer's text: nothing to
    // read, and the history stays.
    write(first, "xtwo\n");
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(c.first, link.c_str()), 0);
    EXPECT_EQ(b->Reload(first, &version), false);
    EXPECT_EQ(version, base::StampOf(first));
    EXPECT_TRUE(b->CanUndo());
  }
}

TEST_F(Files, SaveIntoAVanishedDirectoryFails) {
  const std::string sub = path("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  const std::string p = base::JoinPath({sub, "f.py"});
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  b->Insert("text");
  ASSERT_EQ(::rmdir(sub.c_str()), 0);
  auto s = b->Save();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with(fmt::format("buffer: save {}: ", p))) << s.error().Message();
  EXPECT_TRUE(base::HasErrno(s.error(), ENOENT)) << s.error().Message();
  EXPECT_TRUE(b->Modified());
  EXPECT_EQ(b->Path(), p);
  EXPECT_TRUE(leftovers(dir_).empty());

  auto other = b->SaveAs(path("nowhere/else.py"));
  ASSERT_FALSE(other);
  EXPECT_EQ(b->Path(), p);
  EXPECT_TRUE(b->Modified());
}

TEST_F(Files, SaveIntoAReadOnlyDirectoryFails) {
  const std::string ro = path("ro");
  ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
  extraDirs_.push_back(ro);
  const std::string p = base::JoinPath({ro, "f.py"});
  write(p, "old\n");
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  // Permission bits do not stop a privileged user (tests may run as root):
  // then the directory is made immutable instead, where the file system
  // allows it.
  if (canCreateIn(ro)) {
    if (!setImmutable(ro, true) || canCreateIn(ro)) {
      GTEST_SKIP() << "running with privileges that ignore permission bits, and the directory cannot be made "
                      "immutable here: no read-only directory to save into";
    }
    immutable_.push_back(ro);
  }
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  b->Insert("new ");
  auto s = b->Save();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with(fmt::format("buffer: save {}: ", p))) << s.error().Message();
  EXPECT_TRUE(b->Modified());
  EXPECT_EQ(read(p), "old\n");
  EXPECT_TRUE(leftovers(ro).empty());
}

TEST_F(Files, FailedRenameLeavesNoTemporaryFile) {
  // Fails for any user: a directory stands where the file should go.
  const std::string p = path("taken");
  ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
  write(base::JoinPath({p, "inside"}), "keep");
  Buffer b = buffer::New();
  b.Insert("text");
  auto s = b.SaveAs(p);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with(fmt::format("buffer: save {}: ", p))) << s.error().Message();
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(b.Path(), "");
  EXPECT_EQ(read(base::JoinPath({p, "inside"})), "keep");
  EXPECT_TRUE(leftovers(dir_).empty());
}

}  // namespace

namespace {

using buffer::Range;

class OpenedFiles : public Files {};

TEST_F(OpenedFiles, EditsOfAnOpenedFileUndoBackToItsBytes) {
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    text += "line " + std::to_string(i);
    if (i % 7 == 0) text += " caf\xC3\xA9";
    if (i % 11 == 0) text += " \xD0\x96";
    if (i % 13 == 0) text += " \xFF";
    text += "\n";
  }
  const std::string p = path("many.txt");
  write(p, text);
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  for (int step = 0; step < 300; ++step) {
    const int line = static_cast<int>(rng() % static_cast<unsigned>(b->LineCount()));
    const Position at{line, static_cast<int>(rng() % 12)};
    switch (rng() % 4) {
      case 0:
        b->ReplaceRange(Range{at, Position{line + static_cast<int>(rng() % 3000), 2}}, "cut\n");
        break;
      case 1: {
        std::string many;
        for (int i = static_cast<int>(rng() % 2500); i > 0; --i) many += "x\xC3\xA9\n";
        b->SetCursor(at);
        b->Insert(many);
        break;
      }
      case 2:
        b->SetCursor(at);
        b->DeleteLine();
        break;
      default:
        b->SetCursor(at);
        b->InsertRune(U'\u0416');
        break;
    }
  }
  while (b->Undo()) {
  }
  EXPECT_TRUE(b->Text() == text);
  EXPECT_EQ(b->LineCount(), 6000);
  while (b->Redo()) {
  }
  const std::string edited = b->Text();
  ASSERT_TRUE(b->Save());
  EXPECT_TRUE(read(p) == edited);
}

// A line typed into turns from one byte a character to two and to four,
// wherever it lies (read in place, or packed with the lines around it, at
// the edges of the store's blocks); after every keystroke and every undo
// the file saved is the text a plain model of the lines gives.
TEST_F(OpenedFiles, ALineWideningByEditsSavesAndUndoesByteForByte) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters
  const struct {
    const char* name;
    std::string other;  // the text of the lines not typed into
  } cases[] = {{"among ASCII lines", "row"}, {"among Chinese lines", chinese + chinese}};
  const int lines = 3000;
  const int typedInto[] = {0, 1023, 1024, 2047, 2048, lines - 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u32string> model;
    std::string text;
    for (int i = 0; i < lines; ++i) {
      const bool typed = std::find(std::begin(typedInto), std::end(typedInto), i) != std::end(typedInto);
      const std::string line = typed ? "ab" : c.other + std::to_string(i);
      model.push_back(base::DecodeUTF8(line));
      text += line + (i % 3 == 0 ? "\r\n" : "\n");
    }
    const auto modelText = [&] {
      std::string out;
      for (int i = 0; i < lines; ++i) {
        out += base::EncodeUTF8(model[static_cast<std::size_t>(i)]);
        if (i + 1 < lines) out += i % 3 == 0 ? "\r\n" : "\n";
      }
      return out + "\n";
    };
    const std::string p = path("widening.txt");
    write(p, text);
    auto b = buffer::Open(p);
    ASSERT_TRUE(b);
    ASSERT_EQ(modelText(), text);
    std::vector<std::string> saved{text};  // the file after each step
    for (const int line : typedInto) {
      for (const char32_t typed : {U'x', U'\u00E9', U'\u0416', U'\u0A0A', U'\U0001F600', U'y'}) {
        b->SetCursor(Position{line, 1});
        b->InsertRune(typed);
        model[static_cast<std::size_t>(line)].insert(1, 1, typed);
        ASSERT_TRUE(b->Save());
        saved.push_back(read(p));
        ASSERT_TRUE(saved.back() == modelText()) << "line " << line << " after U+" << std::hex << unsigned(typed);
      }
      b->SetCursor(Position{line, 3});
      b->Backspace();
      model[static_cast<std::size_t>(line)].erase(2, 1);
      ASSERT_TRUE(b->Save());
      saved.push_back(read(p));
      ASSERT_TRUE(saved.back() == modelText()) << "line " << line << " after a backspace";
    }
    // Every keystroke was a change of its own (the cursor was set before
    // each): undone one by one, each save gives the file of the step before.
    saved.pop_back();
    while (b->Undo()) {
      ASSERT_TRUE(b->Save());
      ASSERT_FALSE(saved.empty());
      ASSERT_TRUE(read(p) == saved.back()) << saved.size() << " steps from the start";
      saved.pop_back();
    }
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(read(p) == text);
  }
}

// A save writes lines that lie as they were read from where they lie and
// encodes the others; edited anywhere (the last line too), the file saved
// is the text byte for byte, and its stamp is that of the bytes written.
// Large files edited at random places, then saved, and undone back to the
// bytes read and saved again: a test each, so that ctest runs them side by
// side.
struct EditedCase {
  const char* name;
  std::string (*bytes)();
};

std::string asciiRows() {
  std::string ascii;
  for (int i = 0; ascii.size() < (9u << 20); ++i) ascii += "row " + std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
  return ascii;
}

const EditedCase editedCases[] = {
    {"ASCIILines", asciiRows},
    {"ASCIILinesWithoutAFinalLineFeed", [] { return asciiRows() + "last"; }},
    {"RandomLines",
     [] {
       std::mt19937 rng(17);
       return randomLines(rng, 5 << 20);
     }},
    {"AWideLineLongerThanASaveHolds",
     [] {
       std::string wideLine;
       while (wideLine.size() < (5u << 20)) wideLine += "\xE7\xBC\x96\xE8\xBE\x91\xF0\x9F\x98\x80 ";
       return "first\n" + wideLine + "\nlast\n";
     }},
};

class EditedLargeFile : public Files, public ::testing::WithParamInterface<EditedCase> {};

TEST_P(EditedLargeFile, SavesAsItsText) {
  std::mt19937 rng(17);
  const std::string bytes = GetParam().bytes();
  const std::string p = path("edited.txt");
  write(p, bytes);
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  for (int step = 0; step < 200; ++step) {
    const int lines = b->LineCount();
    const int line = step % 10 == 0 ? lines - 1 : static_cast<int>(rng() % static_cast<unsigned>(lines));
    b->SetCursor(Position{line, static_cast<int>(rng() % 6)});
    switch (rng() % 5) {
      case 0:
        b->Insert("\xE6\x94\xB9");
        break;
      case 1:
        b->Insert("new\nlines\r\n");
        break;
      case 2:
        b->DeleteLine();
        break;
      case 3:
        b->MoveLineEnd();
        b->Delete();
        break;
      default:
        b->InsertRune(U'x');
    }
  }
  ASSERT_TRUE(b->Save());
  EXPECT_TRUE(read(p) == b->Text());
  auto changed = b->Reload();
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed) << "the stamp of the save is not that of the bytes saved";
  // Undone back to the bytes read, it saves them again.
  while (b->Undo()) {
  }
  ASSERT_TRUE(b->Save());
  EXPECT_TRUE(read(p) == bytes);
}

INSTANTIATE_TEST_SUITE_P(OpenedFiles, EditedLargeFile, ::testing::ValuesIn(editedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A large file is read in chunks side by side; every line must come out
// as a plain split of the bytes gives it, wherever the chunks fall.
TEST_F(OpenedFiles, LinesOfALargeFileAreThoseOfItsBytes) {
  std::mt19937 rng(11);
  const std::string text = randomLines(rng, 13 << 20) + "no line feed";
  const std::string p = path("large.txt");
  write(p, text);
  auto b = buffer::Open(p);
  ASSERT_TRUE(b) << b.error().Message();
  std::size_t at = 0;
  int i = 0;
  for (; at <= text.size(); ++i) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::size_t end = nl;
    if (nl < text.size() && end > at && text[end - 1] == '\r') --end;
    ASSERT_LT(i, b->LineCount());
    ASSERT_EQ(b->Line(i), text.substr(at, end - at)) << "line " << i;
    at = nl + 1;
  }
  EXPECT_EQ(b->LineCount(), i);
}

// A file that grows while it is read (a log being written) opens as a
// prefix of what it became: nothing out of place, nothing twice.
TEST_F(OpenedFiles, AFileGrowingWhileItIsReadOpensAsAPrefixOfIt) {
  const std::string p = path("growing.log");
  // Over the reader's 4 MiB piece, so that pieces are read side by side
  // while it grows.
  write(p, std::string(5 << 20, 'g') + "\n");
  // The writer goes on, a little at a time, until the opens are done or
  // the file has grown by 8 MiB.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(p, std::ios::app | std::ios::binary);
    std::size_t written = 0;
    for (int n = 0; !stop && written < (8 << 20); ++n) {
      const std::string entry = "entry " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(n % 97), '.') + "\n";
      out << entry;
      written += entry.size();
      if (n % 64 == 0) {
        out.flush();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  });
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto b = buffer::Open(p);
    if (!b) ADD_FAILURE() << b.error().Message();
    if (b) seen.push_back(b->Text());
  }
  stop = true;
  writer.join();
  const std::string final = read(p);
  for (const std::string& t : seen) {
    ASSERT_GE(t.size(), std::size_t{5 << 20});
    EXPECT_TRUE(final.starts_with(t)) << "an open of " << t.size() << " bytes";
  }
}

// Some files say they are empty and are not: they are read to their end.
TEST_F(OpenedFiles, AFileWhoseSizeSaysNothingIsReadToItsEnd) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) GTEST_SKIP() << "no /proc here";
  auto b = buffer::Open("/proc/self/mountinfo");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_GT(b->LineCount(), 1);
  EXPECT_TRUE(b->Text().starts_with(read("/proc/self/mountinfo").substr(0, 10)));
}

TEST_F(OpenedFiles, ALineLongerThanAReadChunk) {
  const std::string longLine = std::string(9 << 20, 'q') + "\xC3\xA9";
  const std::string p = path("long.txt");
  write(p, "first\n" + longLine + "\nlast");
  auto b = buffer::Open(p);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->LineCount(), 3);
  EXPECT_EQ(b->LineLen(1), (9 << 20) + 1);
  EXPECT_EQ(b->Line(2), "last");
  EXPECT_TRUE(b->Text() == "first\n" + longLine + "\nlast");
}

}  // namespace
