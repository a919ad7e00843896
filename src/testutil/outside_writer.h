#pragma once
// Another program writing a file while the editor reads or saves it, at a
// chosen step of the read or the save (base::FileStep): the file rewritten
// (cut to nothing, then a short new text, as a shell's "> f"), truncated to
// half, appended to, or replaced by another file renamed over it (as
// formatters and checkouts write). The writer acts once, on whichever task
// meets the step.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/probe.h"

namespace testutil {

enum class Outside { Rewrite, Truncate, Append, RenameOver };
inline constexpr Outside AllOutside[] = {Outside::Rewrite, Outside::Truncate, Outside::Append, Outside::RenameOver};

// Does it to path now.
void WriteFromOutside(Outside what, const std::string& path);

// A probe that counts the steps of the reads and saves of path it is given
// to and, at step `at` (from 0, in the order met; -1 never), writes the
// file as `what` says.
class OutsideWriter : public base::Probe {
 public:
  OutsideWriter(std::string path, Outside what = Outside::Rewrite, long at = -1);
  OutsideWriter(const OutsideWriter&) = delete;
  OutsideWriter& operator=(const OutsideWriter&) = delete;

  // The steps met so far, in order.
  std::vector<base::FileStep> Met() const;
  // What it did and where, for a failure's message: "rewritten at step 3
  // (a piece's start)", or "never acted".
  std::string Said() const;

  void Step(base::FileStep step, const std::string& path) override;

 private:

  std::string path_;
  Outside what_;
  long at_;
  std::atomic<long> steps_{0};
  mutable std::mutex mu_;
  std::vector<base::FileStep> met_;  // guarded by mu_
  bool acted_ = false;               // guarded by mu_
  base::FileStep actedAt_{};         // guarded by mu_
};

// The steps at which to act, of those a read or save met: all, or, where
// it met some many times (a large text written in several rounds, read in
// several pieces), the first of those alone, the others being a small
// file's too.
std::vector<long> StepsToTry(const std::vector<base::FileStep>& met, bool onlyRepeated);

}  // namespace testutil
