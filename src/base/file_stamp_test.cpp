// A file's stamp and status: a stamp changes with the file, tells another
// file from the same one, and reads its times as the status does.

#include "base/file_stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "testutil/testutil.h"

namespace {

TEST(FileStamp, ChangesWithTheFile) {
  testutil::TempDir d("zavro-stamp");
  const std::string f = d.Join("f");
  EXPECT_EQ(base::StampOf(f), base::FileStamp{});
  d.Write("f", "abc");
  const base::FileStamp s = base::StampOf(f);
  EXPECT_TRUE(s.Exists);
  EXPECT_EQ(s.Size, 3);
  d.Write("f", "abcd");
  EXPECT_NE(base::StampOf(f), s);
}

// Written over in place, a file is the same file in another version;
// another renamed over its path is another file.
TEST(FileStamp, TellsAnotherFileFromAnotherVersion) {
  testutil::TempDir d("zavro-stamp");
  const std::string f = d.Write("f", "one\n");
  const base::FileStamp first = base::StampOf(f);
  ASSERT_EQ(::truncate(f.c_str(), 1), 0);
  const base::FileStamp cut = base::StampOf(f);
  EXPECT_NE(cut, first);
  EXPECT_TRUE(base::SameFile(cut, first));
  const std::string other = d.Write("other", "two\n");
  ASSERT_EQ(std::rename(other.c_str(), f.c_str()), 0);
  EXPECT_FALSE(base::SameFile(base::StampOf(f), first));
}

// The status and the stamp of one file read its modification time alike,
// and the stamp of a descriptor is that of the file it is open on.
TEST(FileStamp, StatusAndStampAgree) {
  testutil::TempDir d("zavro-stamp");
  const std::string f = d.Write("f", "text\n");
  const auto info = base::Stat(f);
  ASSERT_TRUE(info);
  const base::FileStamp s = base::StampOf(f);
  EXPECT_EQ(info->ModTimeNs, s.ModTimeNs);
  EXPECT_EQ(info->Size, s.Size);
  EXPECT_TRUE(info->IsRegular);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(s.ModTimeNs, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(s.ChangeTimeNs, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
  FILE* open = std::fopen(f.c_str(), "r");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(base::StampOfFd(::fileno(open)), s);
  std::fclose(open);
  EXPECT_EQ(base::StampOfFd(-1), base::FileStamp{});
}

}  // namespace
