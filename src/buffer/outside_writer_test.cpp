// Another program writes the file while the buffer reads or saves it: at
// each step of the read and of the save (base::FileStep) in turn, an
// outside writer rewrites the file, truncates it, appends to it or renames
// another file over it. Whatever it did, the buffer either holds
// one whole version of the file with that version's stamp, or holds a
// stamp the file no longer has, so that the change is seen; and no save
// that reports success leaves the stamp of the file over bytes that differ
// from its text. A write to the file being read, once, is seen and the file
// read again: the buffer then holds the file as it is now, with its stamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "buffer/buffer.h"
#include "buffer/test_util.h"
#include "testutil/outside_writer.h"
#include "testutil/testutil.h"

namespace {

using testutil::OutsideWriter;

constexpr std::size_t MiB = 1 << 20;

std::string disk(const std::string& path) {
  auto bytes = base::ReadFile(path);
  return bytes ? *bytes : "<" + bytes.error().Message() + ">";
}

// About size bytes of Python lines, some of them not ASCII.
std::string pythonLines(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(size + 80);
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += "value_" + std::to_string(i) + " = compute(alpha, beta)";
    if (rng() % 7 == 0) out += "  # r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87";
    out += "\n";
  }
  out.resize(size);
  return out;
}

// What the buffer may hold after the read or the save that gave version:
// with the stamp the file has now, exactly the file's bytes; else any text,
// as its window is then told the file changed.
::testing::AssertionResult holdsItsVersion(const base::FileStamp& version, const std::string& path,
                                           const std::string& text) {
  const base::FileStamp now = base::StampOf(path);
  if (version != now) return ::testing::AssertionSuccess();
  const std::string bytes = disk(path);
  if (bytes == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the buffer has the stamp of the file on disk (" << now.Size
                                       << " bytes) but holds " << text.size() << " bytes of other text";
}

// What the buffer must hold when the file it read was changed once and the
// read saw it: the file as it is now, read again, with the stamp it has.
::testing::AssertionResult holdsTheFileNow(const buffer::Buffer& b, const base::FileStamp& version,
                                           const std::string& path) {
  const std::string bytes = disk(path);
  if (version != base::StampOf(path)) {
    return ::testing::AssertionFailure() << "the buffer has a stamp the file no longer has, as if the read that "
                                            "saw the change had not been made again";
  }
  if (b.Text() != bytes) {
    return ::testing::AssertionFailure() << "the buffer holds " << b.Text().size() << " bytes, the file "
                                         << bytes.size() << " bytes of other text";
  }
  return ::testing::AssertionSuccess();
}

struct readCase {
  const char* name;
  std::size_t size;  // of the file as it is before the outside writer
  bool reported = false;  // with a progress callback: each piece read in parts
};

class OutsideWriterRead : public ::testing::TestWithParam<readCase> {};

// An open, and a reload, met at each of their steps by each outside writer.
TEST_P(OutsideWriterRead, TheBufferHoldsOneVersionOrKnowsItChanged) {
  const readCase& c = GetParam();
  testutil::TempDir d("zavro-outside", buffer::testing::MemoryFolder());
  const std::string path = d.Join("f.py");
  const std::string old = pythonLines(c.size, 1);
  // Before the read: the file holds old and, for a reload, the buffer has
  // read another version.
  base::FileStamp version;  // as the last read gave it
  const auto before = [&](bool reload, std::optional<buffer::Buffer>& b) {
    b.reset();
    if (reload) {
      d.Write("f.py", "first = 0\n");
      auto first = buffer::Open(path, &version);
      ASSERT_TRUE(first);
      b = std::move(*first);
    }
    d.Write("f.py", old);
  };
  buffer::ReadOptions options;
  if (c.reported) options.Progress = [](std::uint64_t, std::uint64_t) { return true; };
  const auto read = [&](bool reload, std::optional<buffer::Buffer>& b, OutsideWriter& writer) {
    options.Probe = &writer;
    if (reload) {
      ASSERT_TRUE(b);
      auto r = b->Reload({}, &version, options);
      ASSERT_TRUE(r) << r.error().Message();
      return;
    }
    auto opened = buffer::Open(path, &version, options);
    ASSERT_TRUE(opened) << opened.error().Message();
    b = std::move(*opened);
  };
  for (bool reload : {false, true}) {
    std::vector<base::FileStep> met;
    {
      std::optional<buffer::Buffer> b;
      before(reload, b);
      OutsideWriter counting(path);
      read(reload, b, counting);
      met = counting.Met();
    }
    ASSERT_GE(met.size(), 4u) << "the steps of a read";
    for (testutil::Outside what : testutil::AllOutside) {
      for (const long at : testutil::StepsToTry(met, false)) {
        std::optional<buffer::Buffer> b;
        std::string said;
        before(reload, b);
        {
          OutsideWriter writer(path, what, at);
          read(reload, b, writer);
          said = writer.Said();
        }
        SCOPED_TRACE(std::string(reload ? "reload" : "open") + ", " + said);
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->Modified());
        EXPECT_TRUE(holdsItsVersion(version, path, b->Text()));
        // A file renamed over the one being read leaves the descriptor on
        // the old file, whose text is one version; any other write is to
        // the file read, which a read after it takes whole.
        if (what != testutil::Outside::RenameOver) {
          EXPECT_TRUE(holdsTheFileNow(*b, version, path));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutsideWriterRead,
                         ::testing::Values(readCase{"small", 3000},
                                           // pieces read side by side by two tasks
                                           readCase{"two_pieces", 4 * MiB + 4097},
                                           // and read in parts of a megabyte
                                           readCase{"two_pieces_in_parts", 4 * MiB + 4097, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct saveCase {
  const char* name;
  std::size_t size;
  bool inPlace;  // the file has a second name, so it is written over in place
};

class OutsideWriterSave : public ::testing::TestWithParam<saveCase> {};

// A save met at each of its steps by each outside writer. A save that
// reports success leaves the buffer with the file's stamp only where the
// file holds its text; one that fails leaves the buffer modified, and a
// file it had begun to write over has the whole text beside it.
TEST_P(OutsideWriterSave, NoSavedOverADiskThatDiffers) {
  const saveCase& c = GetParam();
  testutil::TempDir d("zavro-outside", buffer::testing::MemoryFolder());
  const std::string path = d.Join("f.py");
  const std::string old = pythonLines(c.size, 2);
  d.Write("f.py", old);
  auto opened = buffer::Open(path);
  ASSERT_TRUE(opened);
  buffer::Buffer b = std::move(*opened);
  b.SetCursor({b.LineCount() / 2, 3});
  b.Insert("\xC3\xA9");
  // The file as it was, and the buffer with a change more to save.
  const auto fresh = [&] {
    const auto names = base::ReadDirNames(d.Path());
    for (const std::string& n : *names) ::unlink(d.Join(n).c_str());
    d.Write("f.py", old);
    if (c.inPlace) {
      EXPECT_EQ(::link(path.c_str(), d.Join("second-name.py").c_str()), 0);
    }
    b.SetCursor({0, 0});
    b.Insert("x");
  };
  std::vector<base::FileStep> met;
  {
    fresh();
    OutsideWriter counting(path);
    ASSERT_TRUE(b.Save(&counting));
    met = counting.Met();
  }
  ASSERT_GE(met.size(), 3u) << "the steps of a save";
  for (testutil::Outside what : testutil::AllOutside) {
    for (const long at : testutil::StepsToTry(met, c.size > 1 * MiB)) {
      fresh();
      const std::string text = b.Text();
      base::Expected<buffer::Saved> saved;
      std::string said;
      {
        OutsideWriter writer(path, what, at);
        saved = b.Save(&writer);
        said = writer.Said();
      }
      SCOPED_TRACE(said);
      if (saved) {
        EXPECT_FALSE(b.Modified());
        EXPECT_TRUE(holdsItsVersion(saved->Version, path, text));
        continue;
      }
      EXPECT_TRUE(b.Modified());
      const std::string message = saved.error().Message();
      if (c.inPlace && message.find("the new text is in ") != std::string::npos) {
        const std::string copy = message.substr(message.find("the new text is in ") + 19);
        EXPECT_TRUE(disk(copy) == text) << "the copy named holds " << disk(copy).size() << " bytes";
        EXPECT_NE(message.find("was changed by another program while it was written"), std::string::npos) << message;
      } else {
        ADD_FAILURE() << "a save failed without a cause of its own: " << message;
      }
    }
  }
}

// A line another program appends while the new text is copied over a file
// with two names, once the copy is written and before the file is cut to
// the text's length: the cut would take the line off, and the read-back
// would then find the file holding the text. The save fails instead, the
// line still at the file's end and the whole text in the copy it names,
// whether the new text is longer than the old or shorter.
TEST(OutsideWriterSaveInPlace, AnAppendBeforeTheCutIsNotCutOff) {
  const struct {
    const char* name;
    std::size_t oldSize, newSize;
  } cases[] = {
      {"longer", 3000, 4000},
      {"shorter", 4000, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir d("zavro-outside", buffer::testing::MemoryFolder());
    const std::string path = d.Join("f.py");
    const std::string old = pythonLines(c.oldSize, 3);
    buffer::Buffer b;
    const auto fresh = [&] {
      const auto names = base::ReadDirNames(d.Path());
      for (const std::string& n : *names) ::unlink(d.Join(n).c_str());
      d.Write("f.py", old);
      EXPECT_EQ(::link(path.c_str(), d.Join("second-name.py").c_str()), 0);
      auto opened = buffer::Open(path);
      ASSERT_TRUE(opened);
      b = std::move(*opened);
      b.SetText(pythonLines(c.newSize, 4));
    };
    std::vector<base::FileStep> met;
    {
      fresh();
      OutsideWriter counting(path);
      ASSERT_TRUE(b.Save(&counting));
      met = counting.Met();
    }
    const auto cut = std::find(met.begin(), met.end(), base::FileStep::CopyWritten);
    ASSERT_NE(cut, met.end()) << "a save in place writes the copy over the file";
    fresh();
    const std::string text = b.Text();
    base::Expected<buffer::Saved> saved;
    std::string said;
    {
      OutsideWriter writer(path, testutil::Outside::Append, cut - met.begin());
      saved = b.Save(&writer);
      said = writer.Said();
    }
    SCOPED_TRACE(said);
    ASSERT_FALSE(saved) << "Saved over a file whose appended line was cut off";
    const std::string message = saved.error().Message();
    EXPECT_NE(message.find("was changed by another program while it was written"), std::string::npos) << message;
    EXPECT_TRUE(b.Modified());
    EXPECT_TRUE(disk(path).ends_with("APPENDED = 2\n")) << "the appended line is still there";
    const std::size_t named = message.find("the new text is in ");
    ASSERT_NE(named, std::string::npos) << message;
    EXPECT_TRUE(disk(message.substr(named + 19)) == text) << "the copy named holds the whole text";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, OutsideWriterSave,
                         ::testing::Values(saveCase{"renamed_small", 3000, false},
                                           saveCase{"in_place_small", 3000, true},
                                           // over a round of the writer, and read back in pieces
                                           saveCase{"renamed_two_rounds", 17 * MiB, false},
                                           saveCase{"in_place_two_rounds", 17 * MiB, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
