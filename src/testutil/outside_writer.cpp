/*
 * Changes a file at one chosen moment of a read or save that is under way. Each probe call naming
 * the watched path takes the next number and is recorded under the mutex; the call with the chosen
 * number writes the file before it returns, so the observed code carries on with the change in
 * place. The record from Met can go to StepsToTry, whose numbers can serve as the chosen step of
 * further writers.
 */
#include "testutil/outside_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/file.h"
#include "base/unique_fd.h"

namespace testutil {

namespace {

const char* nameOf(Outside w) {
  switch (w) {
    case Outside::Rewrite: return "rewritten";
    case Outside::Truncate: return "truncated";
    case Outside::Append: return "appended to";
    case Outside::RenameOver: return "renamed over";
  }
  return "?";
}

const char* nameOf(base::FileStep s) {
  switch (s) {
    case base::FileStep::ReadOpened: return "the read's open";
    case base::FileStep::PieceBegins: return "a piece's start";
    case base::FileStep::PieceEnded: return "a piece's end";
    case base::FileStep::ReadEnded: return "the read's end";
    case base::FileStep::RoundWritten: return "a round written";
    case base::FileStep::Written: return "the text written";
    case base::FileStep::CopyBegins: return "the copy's start";
    case base::FileStep::CopyWritten: return "the copy written, not yet cut";
    case base::FileStep::CopyEnded: return "the copy's end";
    case base::FileStep::RenameBegins: return "the rename's start";
    case base::FileStep::RenameEnded: return "the rename's end";
  }
  return "?";
}

}  // namespace

void WriteFromOutside(Outside what, const std::string& p) {
  switch (what) {
    case Outside::Rewrite: {
      // Truncating in place keeps the inode, so a descriptor opened earlier sees the change too.
      // Without O_CREAT a missing file fails the assertion.
      const base::UniqueFd fd(::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
      ASSERT_TRUE(fd.Valid()) << p;
      ASSERT_TRUE(base::WriteAll(fd.Get(), "NEW = 1\n", p));
      break;
    }
    case Outside::Truncate: {
      struct stat st;
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      // The division rounds down: 9 bytes become 4, and 1 byte becomes none.
      ASSERT_EQ(::truncate(p.c_str(), st.st_size / 2), 0) << p;
      break;
    }
    case Outside::Append: {
      const base::UniqueFd fd(::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
      ASSERT_TRUE(fd.Valid()) << p;
      ASSERT_TRUE(base::WriteAll(fd.Get(), "APPENDED = 2\n", p));
      break;
    }
    case Outside::RenameOver: {
      // The rename gives the path another inode, while descriptors opened before it still refer to
      // the old file.
      const std::string other = p + ".other";
      ::unlink(other.c_str());
      ASSERT_TRUE(base::WriteNewFile(other, "RENAMED = 3\n", 0644));
      ASSERT_EQ(::rename(other.c_str(), p.c_str()), 0) << p;
      break;
    }
  }
}

OutsideWriter::OutsideWriter(std::string path, Outside what, long at) : path_(std::move(path)), what_(what), at_(at) {}

void OutsideWriter::Step(base::FileStep step, const std::string& path) {
  if (path != path_) return;
  // The atomic counter hands out each number once, so at most one call acts even when several
  // tasks step together.
  const long n = steps_.fetch_add(1);
  {
    std::scoped_lock l(mu_);
    met_.push_back(step);
  }
  if (n != at_) return;
  WriteFromOutside(what_, path_);
  // Taken again only after the write, so the mutex is not held during file work and Said reports a
  // finished attempt.
  std::scoped_lock l(mu_);
  acted_ = true;
  actedAt_ = step;
}

std::vector<base::FileStep> OutsideWriter::Met() const {
  std::scoped_lock l(mu_);
  return met_;
}

std::string OutsideWriter::Said() const {
  std::scoped_lock l(mu_);
  if (!acted_) return fmt::format("never {} (step {} of {})", nameOf(what_), at_, met_.size());
  return fmt::format("{} at step {} ({})", nameOf(what_), at_, nameOf(actedAt_));
}

std::vector<long> StepsToTry(const std::vector<base::FileStep>& met, bool onlyRepeated) {
  std::vector<long> out;
  for (std::size_t i = 0; i < met.size(); ++i) {
    const auto same = [&](base::FileStep s) { return s == met[i]; };
    // With steps A B B C, onlyRepeated gives just 1, the first B; without it the result is 0 1 2
    // 3.
    const bool repeated = std::count_if(met.begin(), met.end(), same) > 1;
    const bool first = std::find_if(met.begin(), met.end(), same) == met.begin() + static_cast<std::ptrdiff_t>(i);
    if (!onlyRepeated || (repeated && first)) out.push_back(static_cast<long>(i));
  }
  return out;
}

}  // namespace testutil
